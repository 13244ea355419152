// SqliteDb core: GBK/UTF-8 conversion, open and close under the connection
// lock, prepare/bind/step, the Execute/Query value road and the column readers.
#include "service/sqlite_db.h"
#include "service/srw_guard.h"

#include <climits>
#include <new>

#include "service/text_codec.h"
#include "sqlite3.h"

namespace {

// Empty text counts as ASCII; any byte from 0x80 up marks multibyte text.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Calls that only an encrypting build or a build with column metadata exports.
FARPROC SqliteOptional(const char* name) {
    // GetModuleHandleW only finds a library already loaded in the process and neither loads it nor
    // adds a reference, so a missing module or export yields null.
    HMODULE lib = GetModuleHandleW(L"sqlite3.dll");
    return lib ? GetProcAddress(lib, name) : nullptr;
}

using KeyFn = int (*)(sqlite3*, const void*, int);
using ColumnMetaFn = const char* (*)(sqlite3_stmt*, int);

// The result is empty for a null statement, for a missing export, or when the call returns null.
std::string ColumnMeta(const char* fnName, sqlite3_stmt* st, int col) {
    if (!st) return std::string();
    auto fn = reinterpret_cast<ColumnMetaFn>(reinterpret_cast<void*>(SqliteOptional(fnName)));
    return fn ? SqliteDb_Utf8PtrToText(fn(st, col)) : std::string();
}

// Gives 0 for a null statement or an empty name, the same value SQLite gives for an unknown name,
// so every caller tests i <= 0; the name must include its prefix character, converted to UTF-8 for
// SQLite's exact match.
int BindName(sqlite3_stmt* st, std::string_view name) {
    if (!st || name.empty()) return 0;
    return sqlite3_bind_parameter_index(st, SqliteDb_TextToUtf8(name).c_str());
}

}  // namespace

// ---- conversions -------------------------------------------------------------

std::string SqliteDb_TextToUtf8(std::string_view text, unsigned codePage) {
    // ASCII reads the same in GBK and UTF-8: most SQL and keys skip the round trip.
    if (IsAscii(text)) return std::string(text);
    // The UTF-8 buffer is n * 3 bytes with n <= len, so this bound keeps it within int; for
    // example, 715,827,882 bytes give at most 2,147,483,646. Larger input gives an empty string.
    if (text.size() > static_cast<size_t>(INT_MAX / 3)) return std::string();
    // One call each way into buffers of the largest possible size: a code page
    // byte gives at most one UTF-16 unit, a unit at most three UTF-8 bytes.
    const int len = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0');
    int n = MultiByteToWideChar(codePage, 0, text.data(), len, wide.data(), len);
    // A failed conversion gives an empty string, which cannot be told apart from empty text.
    if (n <= 0) return std::string();
    // For example, one CJK character is two GBK bytes, which become one UTF-16 unit, a 3-byte
    // buffer, and three UTF-8 bytes.
    std::string utf8(static_cast<size_t>(n) * 3, '\0');
    int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, utf8.data(), n * 3, nullptr, nullptr);
    if (m <= 0) return std::string();
    utf8.resize(static_cast<size_t>(m));
    return utf8;
}

std::string SqliteDb_Utf8ToText(std::string_view utf8) {
    // ASCII text is returned as is, cut at its first NUL byte; for example, "ab\0c" gives "ab".
    if (IsAscii(utf8)) return std::string(utf8.substr(0, utf8.find('\0')));
    return Text_Utf8ToAnsi(utf8, 936);
}

// A null pointer from SQLite gives an empty string, so NULL and empty text read the same.
std::string SqliteDb_Utf8PtrToText(const char* utf8) {
    return utf8 ? SqliteDb_Utf8ToText(utf8) : std::string();
}

// ---- life cycle -----------------------------------------------------------------

SqliteDb::SqliteDb() = default;
SqliteDb::~SqliteDb() = default;

// Allocation failure gives null instead of throwing; Destroy is the matching release.
SqliteDb* SqliteDb::Create() { return new (std::nothrow) SqliteDb(); }
void SqliteDb::Destroy(SqliteDb* db) { delete db; }

// The exclusive lock keeps every shared-lock call from using the old pointer while it changes.
void SqliteDb::SetHandle(sqlite3* db) {
    SrwExclusiveGuard g(&m_lock);
    m_db = db;
}

// The exclusive lock waits for all shared holders, so no statement is prepared on a connection
// that is being replaced.
bool SqliteDb::Open(const char* path, std::string_view key, bool create) {
    SrwExclusiveGuard g(&m_lock);
    // A connection still open would be lost: let it go first.
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    // A null or empty path opens an in-memory database; a file name is converted from GBK to the
    // UTF-8 that sqlite3_open_v2 expects.
    std::string file = (path && *path) ? SqliteDb_TextToUtf8(path) : std::string(":memory:");
    // Serialized mode: the search caches are read and rebuilt from several threads.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    m_db = db;  // kept even on failure; Close releases it
    if (rc != SQLITE_OK) return false;
    // The key is applied right after opening, before any statement reads the file.
    if (!key.empty()) {
        auto keyFn = reinterpret_cast<KeyFn>(reinterpret_cast<void*>(SqliteOptional("sqlite3_key")));
        // Without an encrypting build the data would sit in the clear: refuse.
        if (!keyFn || keyFn(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) return false;
    }
    return true;
}

bool SqliteDb::Close() {
    SrwExclusiveGuard g(&m_lock);
    // Returns false when nothing is open.
    if (!m_db) return false;
    // close_v2 waits for statements still held by readers before it frees anything.
    int rc = sqlite3_close_v2(m_db);
    m_db = nullptr;
    return rc == SQLITE_OK;
}

bool SqliteDb::Rekey(std::string_view key) {
    // Only the shared lock is taken, so Open, Close and SetHandle are held off while other readers
    // go on.
    SrwSharedGuard g(&m_lock);
    auto fn = reinterpret_cast<KeyFn>(reinterpret_cast<void*>(SqliteOptional("sqlite3_rekey")));
    if (!m_db || !fn) return false;
    return fn(m_db, key.data(), static_cast<int>(key.size())) == SQLITE_OK;
}

int SqliteDb::ErrCode() {
    // SQLITE_MISUSE stands for "no connection" here.
    SrwSharedGuard g(&m_lock);
    return m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
}

std::string SqliteDb::ErrMsg() {
    SrwSharedGuard g(&m_lock);
    return m_db ? SqliteDb_Utf8PtrToText(sqlite3_errmsg(m_db)) : std::string();
}

// Neither call needs a connection, so neither takes the lock.
std::string SqliteDb::LibVersion() { return SqliteDb_Utf8PtrToText(sqlite3_libversion()); }
int SqliteDb::LibVersionNumber() { return sqlite3_libversion_number(); }

bool SqliteDb::SetBusyTimeout(int ms) {
    SrwSharedGuard g(&m_lock);
    return m_db && sqlite3_busy_timeout(m_db, ms) == SQLITE_OK;
}

bool SqliteDb::SetBusyHandler(BusyFn handler, void* arg) {
    SrwSharedGuard g(&m_lock);
    return m_db && sqlite3_busy_handler(m_db, handler, arg) == SQLITE_OK;
}

void SqliteDb::Interrupt() {
    SrwSharedGuard g(&m_lock);
    if (m_db) sqlite3_interrupt(m_db);
}

int SqliteDb::Changes() {
    SrwSharedGuard g(&m_lock);
    return m_db ? sqlite3_changes(m_db) : 0;
}

int64_t SqliteDb::LastInsertRowid() {
    SrwSharedGuard g(&m_lock);
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// ---- prepare and step -------------------------------------------------------------

SqliteDb::Stmt SqliteDb::Prepare(std::string_view sql) {
    // The length -1 lets SQLite read up to the terminator, and only the first statement is
    // compiled. sqlite3_finalize accepts a null statement. The caller owns the result and releases
    // it with Finalize.
    SrwSharedGuard g(&m_lock);
    if (!m_db) return nullptr;
    std::string utf8 = SqliteDb_TextToUtf8(sql);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// Prepares sql and binds the given values to parameters 1..count; the lock is held by the caller.
SqliteDb::Stmt SqliteDb::PrepareBound(std::string_view sql, const char* const* values, int count) {
    if (!m_db) return nullptr;
    // ASCII SQL and values (the common case) go to SQLite without a copy.
    std::string converted;
    if (!IsAscii(sql)) {
        converted = SqliteDb_TextToUtf8(sql);
        sql = converted;
    }
    // SQLite takes the length as an int.
    if (sql.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    sqlite3_stmt* st = nullptr;
    // Text holding only whitespace or comments prepares successfully but gives a null statement,
    // which counts as failure here.
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
            SQLITE_OK ||
        !st) {
        sqlite3_finalize(st);
        return nullptr;
    }
    // Binding stops at the first null value; for example, Execute(sql, "a", nullptr, "c") binds
    // only ?1, and unbound parameters read as NULL.
    for (int i = 0; i < count && values[i]; ++i) {
        std::string_view v = values[i];
        if (!IsAscii(v)) {
            // converted may be overwritten by the next value, because the statement is already
            // prepared and SQLITE_TRANSIENT has SQLite copy the bytes during the bind call.
            converted = SqliteDb_TextToUtf8(v);
            v = converted;
        }
        if (v.size() > static_cast<size_t>(INT_MAX) ||
            sqlite3_bind_text(st, i + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) !=
                SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
    }
    return st;
}

bool SqliteDb::Execute(std::string_view sql, const char* v1, const char* v2, const char* v3,
                       const char* v4, const char* v5) {
    // Arguments left out are null, which ends binding at that slot.
    const char* values[5] = {v1, v2, v3, v4, v5};
    SrwSharedGuard g(&m_lock);
    sqlite3_stmt* st = PrepareBound(sql, values, 5);
    if (!st) return false;
    // Only one step runs, so a statement that yields a row returns SQLITE_ROW, and Execute answers
    // false.
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

SqliteDb::Stmt SqliteDb::Query(std::string_view sql, const char* v1, const char* v2,
                               const char* v3, const char* v4, const char* v5) {
    const char* values[5] = {v1, v2, v3, v4, v5};
    SrwSharedGuard g(&m_lock);
    // The statement is returned unstepped and the lock is released on return; the caller steps it
    // and must Finalize it.
    return PrepareBound(sql, values, 5);
}

std::string SqliteDb::QueryText(std::string_view sql, const char* v1, const char* v2,
                                const char* v3) {
    const char* values[3] = {v1, v2, v3};
    SrwSharedGuard g(&m_lock);
    sqlite3_stmt* st = PrepareBound(sql, values, 3);
    std::string text;
    // Only the first column of the first row is read; no row or a failure gives an empty string,
    // the same as an empty value.
    if (st && sqlite3_step(st) == SQLITE_ROW) text = ColumnText(st, 0);
    sqlite3_finalize(st);
    return text;
}

int SqliteDb::QueryInt(std::string_view sql, const char* v1, const char* v2, const char* v3) {
    const char* values[3] = {v1, v2, v3};
    SrwSharedGuard g(&m_lock);
    sqlite3_stmt* st = PrepareBound(sql, values, 3);
    int value = 0;
    // No row or a failure gives 0.
    if (st && sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

// Statement calls take no lock, and sqlite3_close_v2 defers freeing the connection until its
// statements are finalized.
bool SqliteDb::Finalize(Stmt st) { return st && sqlite3_finalize(st) == SQLITE_OK; }

std::string SqliteDb::StatementSql(Stmt st) {
    return st ? SqliteDb_Utf8PtrToText(sqlite3_sql(st)) : std::string();
}

std::string SqliteDb::ExpandedSql(Stmt st) {
    if (!st) return std::string();
    // SQLite allocates the expanded text and it must be released with sqlite3_free, so it is
    // copied first; a null result gives an empty string.
    char* sql = sqlite3_expanded_sql(st);
    std::string text = SqliteDb_Utf8PtrToText(sql);
    sqlite3_free(sql);
    return text;
}

// False both when rows run out and on error; StepCode tells these apart.
bool SqliteDb::Step(Stmt st) { return st && sqlite3_step(st) == SQLITE_ROW; }

// The statement is finalized whatever the step returned, so st must not be used afterwards.
bool SqliteDb::StepFinalize(Stmt st) {
    if (!st) return false;
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

int SqliteDb::StepCode(Stmt st) { return st ? sqlite3_step(st) : SQLITE_MISUSE; }
bool SqliteDb::Reset(Stmt st) { return st && sqlite3_reset(st) == SQLITE_OK; }
int SqliteDb::DataCount(Stmt st) { return st ? sqlite3_data_count(st) : 0; }

// ---- binding by name ------------------------------------------------------------------

bool SqliteDb::BindBlobByName(Stmt st, std::string_view name, std::string_view bytes) {
    int i = BindName(st, name);
    // SQLITE_TRANSIENT copies the bytes, so the caller's buffer may go away after the call.
    if (i <= 0 || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    return sqlite3_bind_blob(st, i, bytes.data(), static_cast<int>(bytes.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteDb::BindTextByName(Stmt st, std::string_view name, std::string_view gbk) {
    // GBK text is converted to UTF-8 first; the temporary string lives until the bind has copied
    // it.
    return BindTextBytesByName(st, name, SqliteDb_TextToUtf8(gbk));
}

bool SqliteDb::BindTextBytesByName(Stmt st, std::string_view name, std::string_view bytes) {
    int i = BindName(st, name);
    if (i <= 0 || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    return sqlite3_bind_text(st, i, bytes.data(), static_cast<int>(bytes.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteDb::BindIntByName(Stmt st, std::string_view name, int value) {
    int i = BindName(st, name);
    return i > 0 && sqlite3_bind_int(st, i, value) == SQLITE_OK;
}

bool SqliteDb::BindInt64ByName(Stmt st, std::string_view name, int64_t value) {
    int i = BindName(st, name);
    return i > 0 && sqlite3_bind_int64(st, i, value) == SQLITE_OK;
}

bool SqliteDb::BindDoubleByName(Stmt st, std::string_view name, double value) {
    int i = BindName(st, name);
    return i > 0 && sqlite3_bind_double(st, i, value) == SQLITE_OK;
}

bool SqliteDb::BindNullByName(Stmt st, std::string_view name) {
    int i = BindName(st, name);
    return i > 0 && sqlite3_bind_null(st, i) == SQLITE_OK;
}

bool SqliteDb::ClearBindings(Stmt st) { return st && sqlite3_clear_bindings(st) == SQLITE_OK; }
int SqliteDb::BindParameterCount(Stmt st) { return st ? sqlite3_bind_parameter_count(st) : 0; }
int SqliteDb::BindParameterIndex(Stmt st, std::string_view name) { return BindName(st, name); }

std::string SqliteDb::BindParameterName(Stmt st, int index) {
    return st ? SqliteDb_Utf8PtrToText(sqlite3_bind_parameter_name(st, index)) : std::string();
}

// ---- columns ----------------------------------------------------------------------------

int SqliteDb::ColumnCount(Stmt st) { return st ? sqlite3_column_count(st) : 0; }
int SqliteDb::ColumnBytes(Stmt st, int col) { return st ? sqlite3_column_bytes(st, col) : 0; }

std::string SqliteDb::ColumnName(Stmt st, int col) {
    return st ? SqliteDb_Utf8PtrToText(sqlite3_column_name(st, col)) : std::string();
}

std::string SqliteDb::ColumnTableName(Stmt st, int col) {
    return ColumnMeta("sqlite3_column_table_name", st, col);
}
std::string SqliteDb::ColumnDatabaseName(Stmt st, int col) {
    return ColumnMeta("sqlite3_column_database_name", st, col);
}
std::string SqliteDb::ColumnOriginName(Stmt st, int col) {
    return ColumnMeta("sqlite3_column_origin_name", st, col);
}

std::string SqliteDb::ColumnDeclType(Stmt st, int col) {
    return st ? SqliteDb_Utf8PtrToText(sqlite3_column_decltype(st, col)) : std::string();
}

// The name is converted to UTF-8 and compared byte for byte, case included, with SQLite's column
// names; the first match wins, and the result is -1 when none matches.
int SqliteDb::ColumnIndex(Stmt st, std::string_view name) {
    if (!st) return -1;
    std::string utf8 = SqliteDb_TextToUtf8(name);
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(st, i);
        if (c && utf8 == c) return i;
    }
    return -1;
}

int SqliteDb::ColumnType(Stmt st, int col) { return st ? sqlite3_column_type(st, col) : SQLITE_NULL; }

std::string SqliteDb::ColumnText(Stmt st, int col) {
    if (!st) return std::string();
    // The text is fetched before its byte count so that the count measures the UTF-8 form actually
    // returned.
    const unsigned char* p = sqlite3_column_text(st, col);
    if (!p) return std::string();
    int n = sqlite3_column_bytes(st, col);
    // Text holding NUL bytes is cut at the first one when it is ASCII.
    return SqliteDb_Utf8ToText(std::string_view(reinterpret_cast<const char*>(p), n));
}

int SqliteDb::ColumnInt(Stmt st, int col) { return st ? sqlite3_column_int(st, col) : 0; }
int64_t SqliteDb::ColumnInt64(Stmt st, int col) { return st ? sqlite3_column_int64(st, col) : 0; }
double SqliteDb::ColumnDouble(Stmt st, int col) { return st ? sqlite3_column_double(st, col) : 0; }

std::string SqliteDb::ColumnBlob(Stmt st, int col) {
    if (!st) return std::string();
    // A zero-length blob comes back as a null pointer, which gives an empty string, the same as
    // SQL NULL.
    const void* p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    if (!p || n <= 0) return std::string();
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}
