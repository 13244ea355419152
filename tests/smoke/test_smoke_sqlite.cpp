// sqlite3.dll from the set-up loads, runs serialized, and keeps UTF-8 text intact.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

TEST(SmokeSqlite, OpensQueriesAndRoundTripsChinese) {
  EXPECT_EQ(sqlite3_threadsafe(), 1);  // serialized mode
  sqlite3* db = nullptr;
  // SQLITE_OPEN_FULLMUTEX asks for serialized mode on this connection as well, and ":memory:"
  // keeps the database private to it, with nothing written to disk.
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(name TEXT, n INT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr), SQLITE_OK);
  // Multibyte UTF-8 together with a quote, % and _ checks that bound text is stored byte for byte,
  // with no SQL quoting and no wildcard meaning on insert.
  const std::string name = u8"刷机 'x'%_";
  // SQLITE_TRANSIENT makes SQLite copy the text, and the length -1 reads up to the terminating
  // NUL.
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, 42);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, n FROM t WHERE name LIKE ?", -1, &st, nullptr), SQLITE_OK);
  // SQLITE_STATIC is enough because a literal lives for the whole run; the pattern's fixed prefix
  // is multibyte, so it matches by bytes.
  sqlite3_bind_text(st, 1, u8"刷%", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), name);
  EXPECT_EQ(sqlite3_column_int(st, 1), 42);
  // A second step that answers SQLITE_DONE shows that exactly one row matched.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}
