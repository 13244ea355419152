// SqliteDb: one SQLite connection for the program's GBK texts. SQL, values and
// names go in as GBK and are stored as UTF-8; texts come back as GBK.
// Statements are raw sqlite3_stmt handles that the caller steps, reads and
// finalizes. Every value belongs in a "?" parameter, never in the SQL text.
//
// One connection may serve several threads: it is opened in serialized mode,
// and a reader/writer lock keeps Close and Open from pulling the connection
// away while another thread prepares or runs a statement on it. A statement
// handed out before a Close stays valid until it is finalized.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

// Conversion helpers of the class: GBK (or another code page) to UTF-8 and back.
// A text that cannot be converted becomes the empty text.
std::string SqliteDb_TextToUtf8(std::string_view text, unsigned codePage = 936);
std::string SqliteDb_Utf8ToText(std::string_view utf8);
std::string SqliteDb_Utf8PtrToText(const char* utf8);  // "" for nullptr

// Column type words and constraint words used by CreateTable and AddColumn.
std::string SqliteDb_TypeName(int type);          // 1 "Byte" ... 12 "Text"; "" otherwise
std::string SqliteDb_Constraints(int attributes); // bits 1, 2, 4

// One column definition for SqliteDb::CreateTable and SqliteDb::AddColumn.
struct SqliteColumn {
    std::string name;
    int type = 12;          // SqliteDb_TypeName code
    int length = 0;         // "(length)" when above 0 (AddColumn: type 10 only)
    int attributes = 0;     // 1 primary key, 2 autoincrement, 4 not null, 8 extra clause
    std::string defaultValue;  // CreateTable: " Default value" when not empty
    std::string extra;      // AddColumn: appended when attribute bit 8 is set
};

class SqliteDb {
public:
    using Stmt = sqlite3_stmt*;
    using ScalarFn = void (*)(sqlite3_context*, int, sqlite3_value**);
    using DestroyFn = void (*)(void*);
    using BusyFn = int (*)(void*, int);
    using ExecCallback = int (*)(void*, int, char**, char**);  // sees UTF-8 texts
    using ProgressFn = void (*)(int remaining, int pageCount);
    using Table = std::vector<std::vector<std::string>>;

    SqliteDb();
    ~SqliteDb();  // does not close: the owner calls Close
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    static SqliteDb* Create();          // nullptr when out of memory
    static void Destroy(SqliteDb* db);  // accepts nullptr

    // Handle and library.
    sqlite3* GetHandle() const { return m_db; }
    void SetHandle(sqlite3* db);
    // Empty path: a private ":memory:" database. A key needs an encrypting
    // SQLite build; with a plain one a key makes Open fail.
    bool Open(const char* path = nullptr, std::string_view key = {}, bool create = false);
    bool Close();
    bool Rekey(std::string_view key = {});
    int ErrCode();
    std::string ErrMsg();
    static std::string LibVersion();
    static int LibVersionNumber();
    bool SetBusyTimeout(int ms);
    bool SetBusyHandler(BusyFn handler, void* arg);
    void Interrupt();
    int Changes();
    int64_t LastInsertRowid();

    // Prepare and step.
    Stmt Prepare(std::string_view sql);
    static bool Finalize(Stmt st);
    static std::string StatementSql(Stmt st);
    static std::string ExpandedSql(Stmt st);
    static bool Step(Stmt st);          // true exactly on a row
    static bool StepFinalize(Stmt st);  // true on done
    static int StepCode(Stmt st);
    static bool Reset(Stmt st);
    static int DataCount(Stmt st);

    // Binding by name (":name", "@name", "$name" or "?NNN").
    static bool BindBlobByName(Stmt st, std::string_view name, std::string_view bytes);
    static bool BindTextByName(Stmt st, std::string_view name, std::string_view gbk);
    static bool BindTextBytesByName(Stmt st, std::string_view name, std::string_view bytes);
    static bool BindIntByName(Stmt st, std::string_view name, int value);
    static bool BindInt64ByName(Stmt st, std::string_view name, int64_t value);
    static bool BindDoubleByName(Stmt st, std::string_view name, double value);
    static bool BindNullByName(Stmt st, std::string_view name);
    static bool ClearBindings(Stmt st);
    static int BindParameterCount(Stmt st);
    static int BindParameterIndex(Stmt st, std::string_view name);
    static std::string BindParameterName(Stmt st, int index);

    // Statements with up to five GBK values for the "?" parameters 1 to 5; a
    // nullptr value ends the list (later ones are ignored).
    bool Execute(std::string_view sql, const char* v1 = nullptr, const char* v2 = nullptr,
                 const char* v3 = nullptr, const char* v4 = nullptr, const char* v5 = nullptr);
    Stmt Query(std::string_view sql, const char* v1 = nullptr, const char* v2 = nullptr,
               const char* v3 = nullptr, const char* v4 = nullptr, const char* v5 = nullptr);
    std::string QueryText(std::string_view sql, const char* v1 = nullptr, const char* v2 = nullptr,
                          const char* v3 = nullptr);
    int QueryInt(std::string_view sql, const char* v1 = nullptr, const char* v2 = nullptr,
                 const char* v3 = nullptr);
    bool Exec(std::string_view sql, ExecCallback callback = nullptr, void* arg = nullptr,
              std::string* errMsg = nullptr);
    // First row: the column names; NULL cells read as "".
    bool GetTable(std::string_view sql, Table* table, std::string* errMsg = nullptr);
    bool Begin() { return Execute("BEGIN"); }
    bool Commit() { return Execute("COMMIT"); }
    bool Rollback() { return Execute("ROLLBACK"); }

    // Columns (0-based).
    static int ColumnCount(Stmt st);
    static int ColumnBytes(Stmt st, int col);
    static std::string ColumnName(Stmt st, int col);
    static std::string ColumnTableName(Stmt st, int col);
    static std::string ColumnDatabaseName(Stmt st, int col);
    static std::string ColumnOriginName(Stmt st, int col);
    static std::string ColumnDeclType(Stmt st, int col);
    static int ColumnIndex(Stmt st, std::string_view name);  // -1 when absent
    static int ColumnType(Stmt st, int col);
    static std::string ColumnText(Stmt st, int col);  // "" for NULL
    static int ColumnInt(Stmt st, int col);
    static int64_t ColumnInt64(Stmt st, int col);
    static double ColumnDouble(Stmt st, int col);
    static std::string ColumnBlob(Stmt st, int col);

    // Schema. Names, definitions and clauses are spliced into the SQL, so they
    // must be the program's own constants; values are bound.
    Stmt ListTables();
    Stmt ListIndexes(std::string_view table);
    Stmt ListViews();
    Stmt ListTriggers(std::string_view table);
    bool TableExists(std::string_view name);
    bool CreateTable(std::string_view name, const std::vector<SqliteColumn>& columns);
    bool DropTable(std::string_view name);
    bool RenameTable(std::string_view from, std::string_view to);
    bool AddColumn(std::string_view table, const SqliteColumn& column);
    bool CreateIndex(std::string_view index, std::string_view table, std::string_view columns,
                     bool unique = false);
    bool DropIndex(std::string_view name);
    bool CreateView(std::string_view name, std::string_view select, bool temporary = false);
    bool DropView(std::string_view name);
    // timing 1 BEFORE, 2 AFTER; event 0 INSERT, 1 DELETE, 2 UPDATE, 3 UPDATE OF columns.
    bool CreateTrigger(std::string_view name, std::string_view table, int timing, int event,
                       std::string_view body, std::string_view columns = {},
                       bool temporary = false);
    bool DropTrigger(std::string_view name);
    bool Vacuum();
    bool Attach(std::string_view file, std::string_view alias);
    bool Detach(std::string_view alias);

    // Online backup of this database into a database file.
    bool BackupTo(std::string_view file, ProgressFn progress = nullptr,
                  const char* sourceName = nullptr);

    // User functions.
    bool CreateScalarFunction(std::string_view name, int argCount, ScalarFn fn,
                              void* userData = nullptr, DestroyFn destroy = nullptr);
    bool CreateScalarFunctionEx(std::string_view name, int argCount, void* userData, ScalarFn fn,
                                DestroyFn destroy = nullptr);
    static void* UserData(sqlite3_context* ctx);
    static int ValueInt(sqlite3_value** args, int i);
    static int64_t ValueInt64(sqlite3_value** args, int i);
    static double ValueDouble(sqlite3_value** args, int i);
    static std::string ValueText(sqlite3_value** args, int i);
    static std::string ValueBlob(sqlite3_value** args, int i);
    static int ValueType(sqlite3_value** args, int i);
    // isStatic: the bytes are passed as they stand (already UTF-8) and must
    // outlive the statement; otherwise GBK text is converted and copied.
    static void ResultText(sqlite3_context* ctx, std::string_view text, bool isStatic = false);
    static void ResultBlob(sqlite3_context* ctx, std::string_view bytes, bool isStatic = false);
    static void ResultInt(sqlite3_context* ctx, int value);
    static void ResultInt64(sqlite3_context* ctx, int64_t value);
    static void ResultDouble(sqlite3_context* ctx, double value);
    static void ResultNull(sqlite3_context* ctx);
    static void ResultError(sqlite3_context* ctx, std::string_view gbkMessage);
    static void ResultErrorCode(sqlite3_context* ctx, int code);

private:
    Stmt PrepareBound(std::string_view sql, const char* const* values, int count);

    sqlite3* m_db = nullptr;
    // Shared around every use of the connection, exclusive around Open, Close
    // and SetHandle.
    SRWLOCK m_lock = SRWLOCK_INIT;
};
