// SqliteDb over the real sqlite3.dll: open/close, the Execute/Query value road
// with hostile texts, GBK in and out, statements, tables, schema helpers,
// backup and user functions.
#include "service/sqlite_db.h"

#include <gtest/gtest.h>

#include <string>

#include "service/text_codec.h"
#include "sqlite3.h"

namespace {

using namespace std::string_literals;

// Fixture that opens a private in-memory database for each test and creates search_cache(text,
// key) before the test body runs. TearDown closes the connection even when an assertion fails.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open(nullptr, {}, true));
        ASSERT_TRUE(db.Execute("create table search_cache (text TEXT, key TEXT)"));
    }
    void TearDown() override { db.Close(); }

    // Runs QueryInt with at most one bound value. The default nullptr binds nothing, which fits
    // queries with no placeholder.
    int Count(const char* sql, const char* v = nullptr) { return db.QueryInt(sql, v); }

    SqliteDb db;
};

TEST(SqliteOpen, PrivateMemoryDatabasesAndCloseRules) {
    SqliteDb a, b;
    EXPECT_FALSE(a.Close());  // nothing open yet
    // Both an empty path and nullptr are opened with the create flag set. The TableExists checks
    // below expect each connection to see only its own tables.
    ASSERT_TRUE(a.Open("", {}, true));
    ASSERT_TRUE(b.Open(nullptr, {}, true));
    EXPECT_TRUE(a.Execute("create table only_a (x)"));
    EXPECT_TRUE(a.TableExists("only_a"));
    EXPECT_FALSE(b.TableExists("only_a"));
    EXPECT_TRUE(a.Close());
    // After a successful Close the handle reads null. A second Close then returns false, and
    // Execute and Query fail instead of reaching a closed connection.
    EXPECT_EQ(a.GetHandle(), nullptr);
    EXPECT_FALSE(a.Close());
    EXPECT_FALSE(a.Execute("select 1"));
    EXPECT_EQ(a.Query("select 1"), nullptr);
    // The static statement helpers return false when given a null statement.
    EXPECT_FALSE(SqliteDb::Finalize(nullptr));
    EXPECT_FALSE(SqliteDb::Step(nullptr));
    EXPECT_TRUE(b.Close());
}

TEST(SqliteOpen, FailedOpenKeepsHandleForClose) {
    SqliteDb db;
    // Without the create flag a missing file cannot be opened.
    EXPECT_FALSE(db.Open("Z:\\no\\such\\dir\\cache.db", {}, false));
    // The failed open still leaves a handle behind, so Close must run to release it and bring
    // GetHandle back to null.
    EXPECT_NE(db.GetHandle(), nullptr);
    db.Close();
    EXPECT_EQ(db.GetHandle(), nullptr);
}

TEST(SqliteOpen, KeyWithoutEncryptingBuildFails) {
    // A plain library cannot encrypt: the data must not silently stay in the clear.
    SqliteDb db;
    EXPECT_FALSE(db.Open(nullptr, "secret", true));
    // Rekey is expected to fail as well, because the same plain library is in use.
    EXPECT_FALSE(db.Rekey("other"));
    db.Close();
}

TEST_F(SqliteTest, ExecuteResultRules) {
    EXPECT_FALSE(db.Execute("SELECT 1"));  // the step yields a row
    EXPECT_TRUE(db.Begin());
    EXPECT_FALSE(db.Execute("BEGIN"));  // already inside a transaction
    EXPECT_TRUE(db.Commit());
    EXPECT_FALSE(db.Execute("no such statement"));
    // Three values against two placeholders: binding the third one fails, so Execute reports
    // failure.
    EXPECT_FALSE(db.Execute("insert into search_cache values(?, ?)", "a", "b", "c"));  // bind fails

    // Values 1 and 3 given, 2 missing: only value 1 is bound.
    ASSERT_TRUE(db.Execute("create table t3 (a, b, c)"));
    ASSERT_TRUE(db.Execute("insert into t3 values(?, ?, ?)", "one", nullptr, "three"));
    // Exactly one row was inserted, so the first Step yields it and the second Step at the end
    // reports no more rows.
    SqliteDb::Stmt st = db.Query("select a, b, c from t3");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnText(st, 0), "one");
    EXPECT_EQ(SqliteDb::ColumnType(st, 1), SQLITE_NULL);
    EXPECT_EQ(SqliteDb::ColumnType(st, 2), SQLITE_NULL);
    // ColumnText of a NULL column is expected to come back as an empty string, not a failure.
    EXPECT_EQ(SqliteDb::ColumnText(st, 2), "");
    EXPECT_FALSE(SqliteDb::Step(st));
    EXPECT_TRUE(SqliteDb::Finalize(st));
}

// Texts that would break spliced SQL travel as bound values and come back unchanged.
TEST_F(SqliteTest, HostileTextsRoundTripUnchanged) {
    // Each of the 5000 characters is two bytes in GBK.
    std::string longGbk;
    for (int i = 0; i < 5000; ++i) longGbk += (i % 2) ? "中" : "镕";  // 10 000 bytes
    const std::string texts[] = {
        "it's",
        "'); drop table search_cache; --",
        "100%",
        "a_b",
        "back\\slash \"quoted\"",
        "荣耀 V20 Pro",
        longGbk,
        "　 full-width blank",
        "",
    };
    // n ends at 9, one key for each text, and the count check below expects exactly that.
    int n = 0;
    for (const std::string& t : texts) {
        std::string key = "k" + std::to_string(n++);
        ASSERT_TRUE(db.Execute("insert into search_cache (text, key) values (?, ?)", t.c_str(),
                               key.c_str()));
    }
    EXPECT_EQ(Count("select count(*) from search_cache"), n);
    n = 0;
    for (const std::string& t : texts) {
        std::string key = "k" + std::to_string(n++);
        // The text is read back by its key, so a row that was stored altered or under the wrong
        // key fails here.
        EXPECT_EQ(db.QueryText("select text from search_cache where key = ?", key.c_str()), t);
        // The bound text matches itself exactly, quotes and all.
        EXPECT_EQ(Count("select count(*) from search_cache where text = ?", t.c_str()), 1) << key;
    }
    // Stored as UTF-8 inside.
    EXPECT_EQ(db.QueryText("select hex(text) from search_cache where key = 'k5'"),
              "E88DA3E88080205632302050726F");
}

TEST_F(SqliteTest, LikePatternsStayPatterns) {
    const char* rows[][2] = {
        {"华为 P30 Pro", "huaweip30pro"}, {"it's", "it's"}, {"50%", "50%"},
        {"5000", "5000"}, {"abc", "abc"}};
    // Values are bound, never spliced, so rows like it's or 50% are stored as given.
    for (auto& r : rows) ASSERT_TRUE(db.Execute("insert into search_cache values (?, ?)", r[0], r[1]));
    struct Case {
        std::string keyword;
        int matches;
    };
    // The expected counts trace the rows. "50%" matches both 50% and 5000, "a" matches only abc,
    // and the quote matches only it's. The injection text matches nothing because it is compared
    // as plain text.
    const Case cases[] = {
        {"P30 Pro", 1}, {"华为 P30", 1}, {"'", 1}, {"50%", 2}, {"a", 1},
        {"') or 1=1 --", 0}, {"zzz", 0},
    };
    for (const Case& c : cases) {
        std::string pattern = Text_LikePattern(c.keyword);
        EXPECT_EQ(Count("select count(*) from search_cache where text like ?", pattern.c_str()),
                  c.matches)
            << c.keyword;
    }
}

TEST_F(SqliteTest, BlobsAndRawBytes) {
    std::string binary;
    // Bytes 1 through 255, 255 in all. That is why ColumnBytes below expects 255.
    for (int i = 1; i < 256; ++i) binary.push_back(static_cast<char>(i));
    ASSERT_TRUE(db.Execute("create table b (k, v)"));
    SqliteDb::Stmt st = db.Prepare("insert into b values (:k, :v)");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(SqliteDb::BindParameterCount(st), 2);
    // Named parameters are numbered from 1 in order of appearance, so :k is 1 and :v is 2.
    EXPECT_EQ(SqliteDb::BindParameterIndex(st, ":v"), 2);
    EXPECT_EQ(SqliteDb::BindParameterName(st, 1), ":k");
    EXPECT_TRUE(SqliteDb::BindTextByName(st, ":k", "bin"));
    EXPECT_TRUE(SqliteDb::BindBlobByName(st, ":v", binary));
    // A name that is not in the statement makes the bind fail instead of being ignored.
    EXPECT_FALSE(SqliteDb::BindIntByName(st, ":missing", 1));
    EXPECT_TRUE(SqliteDb::StepFinalize(st));

    // UTF-8 bytes outside GBK, stored unconverted, read back through the GBK converter.
    st = db.Prepare("insert into b values ('emoji', @v)");
    EXPECT_TRUE(SqliteDb::BindTextBytesByName(st, "@v", u8"a😀z"));
    EXPECT_TRUE(SqliteDb::StepFinalize(st));

    st = db.Query("select v from b where k = ?", "bin");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnType(st, 0), SQLITE_BLOB);
    EXPECT_EQ(SqliteDb::ColumnBlob(st, 0), binary);
    EXPECT_EQ(SqliteDb::ColumnBytes(st, 0), 255);
    SqliteDb::Finalize(st);

    std::string emoji = db.QueryText("select v from b where k = 'emoji'");
    ASSERT_GE(emoji.size(), 3u);
    EXPECT_EQ(emoji.front(), 'a');
    EXPECT_EQ(emoji.back(), 'z');
    // Everything between a and z must read back as '?' only, since the emoji has no GBK form.
    EXPECT_EQ(emoji.substr(1, emoji.size() - 2).find_first_not_of('?'), std::string::npos);
}

TEST_F(SqliteTest, NumbersNamesAndStatementText) {
    ASSERT_TRUE(db.Execute("create table n (i INTEGER, big BIGINT, d REAL, s VARCHAR(9))"));
    SqliteDb::Stmt st = db.Prepare("insert into n values ($i, $big, $d, $s)");
    EXPECT_TRUE(SqliteDb::BindIntByName(st, "$i", -7));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The value survives only if
    // the 64-bit integer path is used all the way through.
    EXPECT_TRUE(SqliteDb::BindInt64ByName(st, "$big", 9007199254740993LL));
    EXPECT_TRUE(SqliteDb::BindDoubleByName(st, "$d", 2.5));
    EXPECT_TRUE(SqliteDb::BindTextByName(st, "$s", "中"));
    // ExpandedSql splices in the current bindings and returns GBK text, while StatementSql keeps
    // the original placeholders.
    EXPECT_EQ(SqliteDb::ExpandedSql(st), "insert into n values (-7, 9007199254740993, 2.5, '中')");
    EXPECT_EQ(SqliteDb::StatementSql(st), "insert into n values ($i, $big, $d, $s)");
    EXPECT_EQ(SqliteDb::StepCode(st), SQLITE_DONE);
    EXPECT_EQ(db.LastInsertRowid(), 1);
    EXPECT_EQ(db.Changes(), 1);
    // Reset and reuse with the NULL binding.
    EXPECT_TRUE(SqliteDb::Reset(st));
    EXPECT_TRUE(SqliteDb::BindNullByName(st, "$s"));
    EXPECT_TRUE(SqliteDb::StepFinalize(st));

    st = db.Query("select i, big, d, s as 名 from n order by rowid");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnCount(st), 4);
    EXPECT_EQ(SqliteDb::DataCount(st), 4);
    EXPECT_EQ(SqliteDb::ColumnInt(st, 0), -7);
    EXPECT_EQ(SqliteDb::ColumnInt64(st, 1), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(SqliteDb::ColumnDouble(st, 2), 2.5);
    // The Chinese alias is read back as a GBK column name, and ColumnIndex finds the same name
    // again. An unknown name gives -1.
    EXPECT_EQ(SqliteDb::ColumnName(st, 3), "名");  // GBK column name
    EXPECT_EQ(SqliteDb::ColumnIndex(st, "名"), 3);
    EXPECT_EQ(SqliteDb::ColumnIndex(st, "nope"), -1);
    EXPECT_EQ(SqliteDb::ColumnDeclType(st, 3), "VARCHAR(9)");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnType(st, 3), SQLITE_NULL);
    EXPECT_TRUE(SqliteDb::Finalize(st));
}

TEST_F(SqliteTest, ExecAndGetTable) {
    std::string err;
    // The error text is handed back through err and names the missing table.
    EXPECT_FALSE(db.Exec("select * from missing_table", nullptr, nullptr, &err));
    EXPECT_NE(err.find("missing_table"), std::string::npos) << err;
    // Exec runs both statements of one string. A success leaves err empty.
    EXPECT_TRUE(db.Exec("insert into search_cache values ('中', 'a'); "
                        "insert into search_cache values (NULL, 'b')",
                        nullptr, nullptr, &err));
    EXPECT_EQ(err, "");

    SqliteDb::Table table;
    ASSERT_TRUE(db.GetTable("select text, key from search_cache order by key", &table));
    // The header row comes first. The NULL text of key b is read back as an empty string.
    SqliteDb::Table expected = {{"text", "key"}, {"中", "a"}, {"", "b"}};
    EXPECT_EQ(table, expected);
    EXPECT_FALSE(db.GetTable("select nope from search_cache", &table, &err));
    EXPECT_FALSE(err.empty());
}

// The data-definition helpers compose exactly these statements (SQLite keeps the text).
TEST_F(SqliteTest, SchemaHelpers) {
    // The test expects codes 3 and 10 to print as Integer and VarChar(size), flags 1, 2 and 4 as
    // Primary Key, AutoIncrement and Not Null, and the fifth field as the default. The exact text
    // is in the expectation below.
    SqliteColumn id{"id", 3, 0, 1 | 2, "", ""};
    SqliteColumn name{"name", 10, 20, 4, "'x'", ""};
    ASSERT_TRUE(db.CreateTable("roms", {id, name}));
    EXPECT_EQ(db.QueryText("select sql from sqlite_master where name = 'roms'"),
              "CREATE TABLE roms (id Integer Primary Key AutoIncrement,name VarChar(20) Not Null "
              "Default 'x')");
    EXPECT_TRUE(db.TableExists("roms"));
    // A name that carries quotes and a tautology is expected not to find the table.
    EXPECT_FALSE(db.TableExists("roms' or '1'='1"));

    SqliteColumn note{"note", 12, 5, 8, "", "collate nocase"};
    ASSERT_TRUE(db.AddColumn("roms", note));
    // Type 12 is expected to print as Text with no size, and the sixth field is appended after it.
    EXPECT_NE(db.QueryText("select sql from sqlite_master where name = 'roms'").find("note Text collate nocase"),
              std::string::npos);

    ASSERT_TRUE(db.CreateIndex("roms_name", "roms", "name", true));
    SqliteDb::Stmt st = db.ListIndexes("roms");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnText(st, 0), "roms_name");
    EXPECT_EQ(SqliteDb::ColumnText(st, 1), "CREATE UNIQUE INDEX roms_name on roms(name)");
    SqliteDb::Finalize(st);

    ASSERT_TRUE(db.Execute("create table log (what)"));
    // With 2 and 0 the stored text, shown below, reads AFTER INSERT. The insert that follows must
    // fire it and copy the GBK name into log.
    ASSERT_TRUE(db.CreateTrigger("roms_log", "roms", 2, 0, "insert into log values (new.name);"));
    ASSERT_TRUE(db.Execute("insert into roms (name) values (?)", "中"));
    EXPECT_EQ(db.QueryText("select what from log"), "中");
    st = db.ListTriggers("roms");
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_EQ(SqliteDb::ColumnText(st, 1),
              "CREATE TRIGGER roms_log AFTER INSERT ON roms BEGIN insert into log values (new.name); END");
    SqliteDb::Finalize(st);

    ASSERT_TRUE(db.CreateView("roms_v", "select name from roms"));
    EXPECT_EQ(db.QueryText("select name from roms_v"), "中");

    int tables = 0;
    st = db.ListTables();
    while (SqliteDb::Step(st)) ++tables;
    SqliteDb::Finalize(st);
    EXPECT_EQ(tables, 3);  // search_cache, roms, log (sqlite_sequence left out)

    EXPECT_TRUE(db.DropView("roms_v"));
    EXPECT_TRUE(db.DropTrigger("roms_log"));
    EXPECT_TRUE(db.DropIndex("roms_name"));
    EXPECT_TRUE(db.RenameTable("roms", "roms2"));
    EXPECT_TRUE(db.TableExists("roms2"));
    EXPECT_TRUE(db.DropTable("roms2"));
    EXPECT_FALSE(db.TableExists("roms2"));
    EXPECT_TRUE(db.Vacuum());
}

// Counts the progress callbacks from BackupTo. It is reset before the backup, so a copy that never
// reports progress leaves it at 0.
int g_progressCalls = 0;
void CountProgress(int, int) { ++g_progressCalls; }

TEST_F(SqliteTest, BackupAttachDetach) {
    for (int i = 0; i < 200; ++i) {
        std::string t = "中 row " + std::to_string(i);
        ASSERT_TRUE(db.Execute("insert into search_cache values (?, ?)", t.c_str(), "k"));
    }
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    std::string file = std::string(dir) + "tarvomi_backup_中.db";  // GBK file name
    // Removes any file left over from an earlier run so that the backup writes a fresh copy.
    DeleteFileA(file.c_str());
    g_progressCalls = 0;
    ASSERT_TRUE(db.BackupTo(file, CountProgress));
    EXPECT_GT(g_progressCalls, 0);

    SqliteDb copy;
    // The backup file name contains a GBK character, so opening it again also checks that the path
    // handling matches BackupTo.
    ASSERT_TRUE(copy.Open(file.c_str()));
    EXPECT_EQ(copy.QueryInt("select count(*) from search_cache"), 200);
    EXPECT_EQ(copy.QueryText("select text from search_cache where rowid = 1"), "中 row 0");
    copy.Close();

    ASSERT_TRUE(db.Attach(file, "saved"));
    EXPECT_EQ(db.QueryInt("select count(*) from saved.search_cache"), 200);
    EXPECT_TRUE(db.Detach("saved"));
    // Once detached, the saved schema name no longer resolves and the query fails.
    EXPECT_FALSE(db.Exec("select count(*) from saved.search_cache"));
    DeleteFileA(file.c_str());
}

// GBK length of its argument, counting a double-byte character once.
void GbkChars(sqlite3_context* ctx, int, sqlite3_value** args) {
    std::string text = SqliteDb::ValueText(args, 0);
    int n = 0;
    // A byte of 0x81 or above is taken as a lead byte and skips its trail byte. "a中b" is 4 bytes
    // but 3 characters, and with factor 10 the result is 30.
    for (size_t i = 0; i < text.size(); ++i, ++n)
        if (static_cast<unsigned char>(text[i]) >= 0x81) ++i;
    // UserData returns the pointer given when the function was registered, here &factor.
    SqliteDb::ResultInt(ctx, n * *static_cast<int*>(SqliteDb::UserData(ctx)));
}

void Tagged(sqlite3_context* ctx, int, sqlite3_value** args) {
    // A NULL argument makes the call fail, and the error text is then read back through ErrMsg.
    if (SqliteDb::ValueType(args, 0) == SQLITE_NULL) return SqliteDb::ResultError(ctx, "空 null");
    if (SqliteDb::ValueType(args, 0) == SQLITE_BLOB)
        return SqliteDb::ResultBlob(ctx, SqliteDb::ValueBlob(args, 0) + "!");
    if (SqliteDb::ValueType(args, 0) == SQLITE_INTEGER)
        return SqliteDb::ResultInt64(ctx, SqliteDb::ValueInt64(args, 0) * 2);
    SqliteDb::ResultText(ctx, "[" + SqliteDb::ValueText(args, 0) + "]");
}

TEST_F(SqliteTest, UserFunctions) {
    // Static, so the address handed to the registration stays valid for as long as the function
    // can be called.
    static int factor = 10;
    ASSERT_TRUE(db.CreateScalarFunction("gbk_chars", 1, GbkChars, &factor));
    ASSERT_TRUE(db.CreateScalarFunctionEx("tagged", 1, nullptr, Tagged));
    EXPECT_EQ(db.QueryInt("select gbk_chars(?)", "a中b"), 30);
    EXPECT_EQ(db.QueryText("select tagged(?)", "中"), "[中]");
    // 0x21 is '!', so x'00ff' plus the appended byte dumps as 00FF21.
    EXPECT_EQ(db.QueryText("select hex(tagged(x'00ff'))"), "00FF21");
    // An integer argument is doubled, so 21 becomes 42, read back as text.
    EXPECT_EQ(db.QueryText("select tagged(21)"), "42");
    EXPECT_FALSE(db.Exec("select tagged(NULL)"));
    EXPECT_EQ(db.ErrMsg(), "空 null");
    EXPECT_NE(db.ErrCode(), SQLITE_OK);
}

TEST(SqliteLib, VersionAndNames) {
    // The loaded library must report the same version as the header compiled against.
    EXPECT_EQ(SqliteDb::LibVersion(), SQLITE_VERSION);
    EXPECT_EQ(SqliteDb::LibVersionNumber(), SQLITE_VERSION_NUMBER);
    EXPECT_EQ(SqliteDb_TypeName(10), "VarChar");
    // Code 9 has no name and yields an empty string.
    EXPECT_EQ(SqliteDb_TypeName(9), "");
    EXPECT_EQ(SqliteDb_Constraints(1 | 2 | 4), "Primary Key AutoIncrement Not Null");
    EXPECT_EQ(SqliteDb_Utf8PtrToText(nullptr), "");
    EXPECT_EQ(SqliteDb_TextToUtf8("中a"), u8"中" u8"a");
    EXPECT_EQ(SqliteDb_Utf8ToText(u8"中" u8"a"), "中a");
}

}  // namespace
