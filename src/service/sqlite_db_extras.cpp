// SqliteDb's further families: one-shot exec and tables, schema statements,
// online backup, user functions with their value and result calls.
#include <climits>

#include "service/sqlite_db.h"
#include "service/srw_guard.h"
#include "service/text_codec.h"
#include "sqlite3.h"

namespace {

// Builds one column clause: the name, the type word, then constraint words. Example: {name "id",
// type 3, attributes 1|2} gives "id Integer Primary Key AutoIncrement". The length suffix applies
// to every type in CreateTable but only to type 10 in AddColumn, so {name "n", type 10, length 20}
// gives "n VarChar(20)" in both. The default is written only for CreateTable, and the extra clause
// only for AddColumn with attribute bit 8.
std::string ColumnDefinition(const SqliteColumn& c, bool forAddColumn) {
    std::string def = c.name + " " + SqliteDb_TypeName(c.type);
    if (c.length > 0 && (!forAddColumn || c.type == 10)) def += "(" + std::to_string(c.length) + ")";
    std::string constraints = SqliteDb_Constraints(c.attributes);
    // SqliteDb_Constraints starts with a space when bit 1 is clear (attributes 2 gives "
    // AutoIncrement"), so leading spaces are skipped before one separator is added; attributes 0
    // gives npos and nothing is appended.
    size_t first = constraints.find_first_not_of(' ');
    if (first != std::string::npos) def += " " + constraints.substr(first);
    if (!forAddColumn && !c.defaultValue.empty()) def += " Default " + c.defaultValue;
    if (forAddColumn && (c.attributes & 8) && !c.extra.empty()) def += " " + c.extra;
    return def;
}

}  // namespace

// Code 9 and any code outside 1 to 12 give the empty word, leaving the column without a declared
// type.
std::string SqliteDb_TypeName(int type) {
    switch (type) {
        case 1: return "Byte";
        case 2: return "Smallint";
        case 3: return "Integer";
        case 4: return "BigInt";
        case 5: return "Decimal";
        case 6: return "Double";
        case 7: return "Bit";
        case 8: return "DateTime";
        case 10: return "VarChar";
        case 11: return "Blob";
        case 12: return "Text";
        default: return std::string();
    }
}

std::string SqliteDb_Constraints(int attributes) {
    std::string words;
    if (attributes & 1) words += "Primary Key";
    if (attributes & 2) words += " AutoIncrement";
    if (attributes & 4) words += " Not Null";
    return words;
}

// ---- one-shot statements -------------------------------------------------------

bool SqliteDb::Exec(std::string_view sql, ExecCallback callback, void* arg, std::string* errMsg) {
    // Cleared first so the caller sees "" when there is no connection, rather than text from an
    // earlier call.
    if (errMsg) errMsg->clear();
    SrwSharedGuard g(&m_lock);
    if (!m_db) return false;
    char* err = nullptr;
    // The GBK SQL is converted to UTF-8. The callback runs inside this call while the shared lock
    // is held, and it sees row texts as UTF-8. sqlite3_exec may run several statements separated
    // by semicolons.
    int rc = sqlite3_exec(m_db, SqliteDb_TextToUtf8(sql).c_str(), callback, arg, &err);
    // err is null on success, which yields ""; sqlite3_free accepts null.
    if (errMsg) *errMsg = SqliteDb_Utf8PtrToText(err);
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

bool SqliteDb::GetTable(std::string_view sql, Table* table, std::string* errMsg) {
    if (errMsg) errMsg->clear();
    if (table) table->clear();
    SrwSharedGuard g(&m_lock);
    if (!m_db) return false;
    char** cells = nullptr;
    char* err = nullptr;
    int rows = 0, cols = 0;
    int rc = sqlite3_get_table(m_db, SqliteDb_TextToUtf8(sql).c_str(), &cells, &rows, &cols, &err);
    if (errMsg) *errMsg = SqliteDb_Utf8PtrToText(err);
    sqlite3_free(err);
    // sqlite3_get_table returns (rows + 1) * cols cells, the first cols of them the column names.
    // Example: 2 rows of 3 columns give 9 cells and a Table of 3 rows, with cell (r, c) at index r
    // * 3 + c. A statement with no result columns leaves the Table empty.
    if (rc == SQLITE_OK && table && cells && cols > 0) {
        table->resize(static_cast<size_t>(rows) + 1);
        for (int r = 0; r <= rows; ++r) {
            auto& row = (*table)[static_cast<size_t>(r)];
            row.reserve(static_cast<size_t>(cols));
            for (int c = 0; c < cols; ++c) row.push_back(SqliteDb_Utf8PtrToText(cells[r * cols + c]));
        }
    }
    // Freed on every path; sqlite3_free_table accepts null.
    sqlite3_free_table(cells);
    return rc == SQLITE_OK;
}

// ---- schema ------------------------------------------------------------------------

SqliteDb::Stmt SqliteDb::ListTables() {
    // sqlite_sequence is the internal table SQLite keeps for AutoIncrement columns, so it is left
    // out. The caller steps and finalizes the returned statement.
    return Prepare("select tbl_name,sql from sqlite_master where type='table' and "
                   "tbl_name!='sqlite_sequence'");
}

SqliteDb::Stmt SqliteDb::ListViews() {
    return Prepare("select name,sql from sqlite_master where type='view'");
}

SqliteDb::Stmt SqliteDb::ListIndexes(std::string_view table) {
    // Copied so Query gets a null-terminated GBK value to bind as parameter 1; a string_view need
    // not be terminated.
    std::string t(table);
    return Query("select name,sql from sqlite_master where type='index' and tbl_name=?", t.c_str());
}

SqliteDb::Stmt SqliteDb::ListTriggers(std::string_view table) {
    std::string t(table);
    return Query("select name,sql from sqlite_master where type='trigger' and tbl_name=?", t.c_str());
}

bool SqliteDb::TableExists(std::string_view name) {
    std::string n(name);
    // Matches type 'table' only, so a view with this name counts as absent.
    return QueryInt("select count(*) from sqlite_master where type='table' and name=?", n.c_str()) !=
           0;
}

// Example: name "t" with columns {id, type 3, attributes 1} and {n, type 10, length 20, default
// "0"} gives "create table t (id Integer Primary Key,n VarChar(20) Default 0)".
bool SqliteDb::CreateTable(std::string_view name, const std::vector<SqliteColumn>& columns) {
    std::string sql = "create table " + std::string(name);
    if (!columns.empty()) {
        sql += " (";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) sql += ",";
            sql += ColumnDefinition(columns[i], false);
        }
        sql += ")";
    }
    return Exec(sql);
}

bool SqliteDb::DropTable(std::string_view name) {
    // "if exists" makes a missing table a success. DropView and DropTrigger below have no such
    // clause and fail on a missing name.
    return Exec("drop table if exists " + std::string(name));
}

bool SqliteDb::RenameTable(std::string_view from, std::string_view to) {
    return Exec("alter table " + std::string(from) + " rename to " + std::string(to));
}

bool SqliteDb::AddColumn(std::string_view table, const SqliteColumn& column) {
    return Exec("alter table " + std::string(table) + " add column " + ColumnDefinition(column, true));
}

bool SqliteDb::CreateIndex(std::string_view index, std::string_view table, std::string_view columns,
                           bool unique) {
    // "if not exists" makes an existing index name a success and leaves that index unchanged.
    // columns is spliced as written, e.g. "a, b desc".
    return Exec(std::string("create ") + (unique ? "unique " : "") + "index if not exists " +
                std::string(index) + " on " + std::string(table) + "(" + std::string(columns) + ")");
}

bool SqliteDb::DropIndex(std::string_view name) {
    return Exec("drop index if exists " + std::string(name));
}

bool SqliteDb::CreateView(std::string_view name, std::string_view select, bool temporary) {
    return Exec(std::string("CREATE ") + (temporary ? "TEMPORARY " : "") + "VIEW " +
                std::string(name) + " AS " + std::string(select));
}

bool SqliteDb::DropView(std::string_view name) { return Exec("DROP VIEW " + std::string(name)); }

bool SqliteDb::CreateTrigger(std::string_view name, std::string_view table, int timing, int event,
                             std::string_view body, std::string_view columns, bool temporary) {
    // Example: name "tr", table "t", timing 2, event 3, columns "a,b", body "delete from x;" gives
    // "CREATE TRIGGER tr AFTER UPDATE OF a,b ON t BEGIN delete from x; END". Each statement in
    // body needs its own terminating semicolon. A timing other than 1 or 2 adds no word, which
    // SQLite reads as BEFORE.
    std::string sql = std::string("CREATE ") + (temporary ? "TEMPORARY " : "") + "TRIGGER " +
                      std::string(name) + " ";
    if (timing == 1) sql += "BEFORE ";
    if (timing == 2) sql += "AFTER ";
    switch (event) {
        case 0: sql += "INSERT "; break;
        case 1: sql += "DELETE "; break;
        case 2: sql += "UPDATE "; break;
        case 3: sql += "UPDATE OF " + std::string(columns) + " "; break;
        default: break;
    }
    sql += "ON " + std::string(table) + " BEGIN " + std::string(body) + " END";
    return Exec(sql);
}

bool SqliteDb::DropTrigger(std::string_view name) { return Exec("DROP TRIGGER " + std::string(name)); }
bool SqliteDb::Vacuum() { return Exec("VACUUM"); }

bool SqliteDb::Attach(std::string_view file, std::string_view alias) {
    std::string f(file);
    // Uses Execute rather than Exec so the file path is converted and bound as a value; only the
    // alias is spliced.
    return Execute("attach database ? as " + std::string(alias), f.c_str());
}

bool SqliteDb::Detach(std::string_view alias) {
    return Exec("Detach Database " + std::string(alias));
}

// ---- backup -------------------------------------------------------------------------

bool SqliteDb::BackupTo(std::string_view file, ProgressFn progress, const char* sourceName) {
    SrwSharedGuard g(&m_lock);
    if (!m_db) return false;
    sqlite3* dest = nullptr;
    // sqlite3_open creates the file when it is absent. It can hand back a handle even on failure,
    // so dest is closed on this path too.
    if (sqlite3_open(SqliteDb_TextToUtf8(file).c_str(), &dest) != SQLITE_OK) {
        sqlite3_close(dest);
        return false;
    }
    sqlite3_backup* backup =
        sqlite3_backup_init(dest, "main", m_db, (sourceName && *sourceName) ? sourceName : "main");
    if (!backup) {
        sqlite3_close(dest);
        return false;
    }
    // Copies five pages per step. Example: 12 pages give steps reporting 7, 2 and 0 remaining of
    // 12, and the last step returns SQLITE_DONE. On BUSY or LOCKED it sleeps 250 ms and retries;
    // any other code ends the loop, and sqlite3_backup_finish reports it. The shared lock is held
    // throughout, so Close waits until the copy ends.
    int rc;
    do {
        rc = sqlite3_backup_step(backup, 5);
        if (progress) progress(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(250);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    bool ok = sqlite3_backup_finish(backup) == SQLITE_OK;
    sqlite3_close(dest);
    return ok;
}

// ---- user functions ------------------------------------------------------------------

bool SqliteDb::CreateScalarFunction(std::string_view name, int argCount, ScalarFn fn, void* userData,
                                    DestroyFn destroy) {
    SrwSharedGuard g(&m_lock);
    if (!m_db || name.empty()) return false;
    // SQLITE_UTF8 makes SQLite pass UTF-8 arguments, which ValueText converts to GBK. Null step
    // and final functions make the function scalar. When the empty-name check above returns false,
    // destroy is not called on userData.
    return sqlite3_create_function_v2(m_db, SqliteDb_TextToUtf8(name).c_str(), argCount, SQLITE_UTF8,
                                      userData, fn, nullptr, nullptr, destroy) == SQLITE_OK;
}

bool SqliteDb::CreateScalarFunctionEx(std::string_view name, int argCount, void* userData,
                                      ScalarFn fn, DestroyFn destroy) {
    // Same registration as CreateScalarFunction, with userData placed before fn.
    return CreateScalarFunction(name, argCount, fn, userData, destroy);
}

void* SqliteDb::UserData(sqlite3_context* ctx) { return ctx ? sqlite3_user_data(ctx) : nullptr; }

// i is the 0-based argument index and must be below the argument count SQLite passes to the
// function.
int SqliteDb::ValueInt(sqlite3_value** args, int i) { return sqlite3_value_int(args[i]); }
int64_t SqliteDb::ValueInt64(sqlite3_value** args, int i) { return sqlite3_value_int64(args[i]); }
double SqliteDb::ValueDouble(sqlite3_value** args, int i) { return sqlite3_value_double(args[i]); }
int SqliteDb::ValueType(sqlite3_value** args, int i) { return sqlite3_value_type(args[i]); }

std::string SqliteDb::ValueText(sqlite3_value** args, int i) {
    // The text is fetched before the byte count, so the count is for the UTF-8 form just produced.
    const unsigned char* p = sqlite3_value_text(args[i]);
    if (!p) return std::string();
    int n = sqlite3_value_bytes(args[i]);
    return SqliteDb_Utf8ToText(std::string_view(reinterpret_cast<const char*>(p), n));
}

std::string SqliteDb::ValueBlob(sqlite3_value** args, int i) {
    // The bytes come back unconverted; a NULL or empty value gives "".
    const void* p = sqlite3_value_blob(args[i]);
    int n = sqlite3_value_bytes(args[i]);
    if (!p || n <= 0) return std::string();
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

void SqliteDb::ResultText(sqlite3_context* ctx, std::string_view text, bool isStatic) {
    // With isStatic set, the bytes go to SQLite unconverted and uncopied. Because the length
    // parameter is an int, larger texts become a too-big error.
    if (isStatic) {
        if (text.size() > static_cast<size_t>(INT_MAX)) return sqlite3_result_error_toobig(ctx);
        return sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    std::string utf8 = SqliteDb_TextToUtf8(text);
    if (utf8.size() > static_cast<size_t>(INT_MAX)) return sqlite3_result_error_toobig(ctx);
    // SQLITE_TRANSIENT makes SQLite copy utf8 before the local string is destroyed on return.
    sqlite3_result_text(ctx, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteDb::ResultBlob(sqlite3_context* ctx, std::string_view bytes, bool isStatic) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return sqlite3_result_error_toobig(ctx);
    sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()),
                        isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

void SqliteDb::ResultInt(sqlite3_context* ctx, int value) { sqlite3_result_int(ctx, value); }
void SqliteDb::ResultInt64(sqlite3_context* ctx, int64_t value) { sqlite3_result_int64(ctx, value); }
void SqliteDb::ResultDouble(sqlite3_context* ctx, double value) { sqlite3_result_double(ctx, value); }
void SqliteDb::ResultNull(sqlite3_context* ctx) { sqlite3_result_null(ctx); }

void SqliteDb::ResultError(sqlite3_context* ctx, std::string_view gbkMessage) {
    // The message is converted so SQLite, which copies it, reports UTF-8.
    std::string utf8 = SqliteDb_TextToUtf8(gbkMessage);
    sqlite3_result_error(ctx, utf8.c_str(), static_cast<int>(utf8.size()));
}

void SqliteDb::ResultErrorCode(sqlite3_context* ctx, int code) { sqlite3_result_error_code(ctx, code); }
