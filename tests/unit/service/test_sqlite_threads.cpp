// One shared SqliteDb used as the search caches use it: readers query from
// several threads while a worker closes, re-opens and refills the connection.
#include "service/sqlite_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Refill(SqliteDb* db, int rows) {
    if (!db->Execute("create table search_cache (text TEXT, key TEXT)")) return false;
    db->Begin();
    for (int i = 0; i < rows; ++i) {
        std::string text = "中 P" + std::to_string(i);
        db->Execute("insert into search_cache (text, key) values (?, ?)", text.c_str(), text.c_str());
    }
    return db->Commit();
}

TEST(SqliteThreads, QueriesSurviveCloseAndReopen) {
    constexpr int kRows = 300;
    SqliteDb db;
    ASSERT_TRUE(db.Open(nullptr, {}, true));
    ASSERT_TRUE(Refill(&db, kRows));

    std::atomic<bool> stop{false};
    std::atomic<int> queries{0}, badRows{0}, tooMany{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                SqliteDb::Stmt st = db.Query("select text from search_cache where key like ? limit 25",
                                             "%中%P%");
                if (!st) continue;  // the table is missing while it is rebuilt
                int n = 0;
                while (SqliteDb::Step(st)) {
                    std::string t = SqliteDb::ColumnText(st, 0);
                    if (t.compare(0, 4, "中 P") != 0) ++badRows;
                    ++n;
                }
                if (n > 25) ++tooMany;
                SqliteDb::Finalize(st);
                ++queries;
            }
        });
    }
    int failedCloses = 0;  // a close refused while readers hold statements leaks the connection
    for (int round = 0; round < 40; ++round) {
        if (!db.Close()) ++failedCloses;
        ASSERT_TRUE(db.Open(nullptr, {}, true));
        ASSERT_TRUE(Refill(&db, kRows));
    }
    stop = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(failedCloses, 0);
    EXPECT_GT(queries.load(), 0);
    EXPECT_EQ(badRows.load(), 0);
    EXPECT_EQ(tooMany.load(), 0);
    EXPECT_EQ(db.QueryInt("select count(*) from search_cache"), kRows);
    EXPECT_TRUE(db.Close());
}

// A statement obtained before a Close keeps working until it is finalized.
TEST(SqliteThreads, StatementOutlivesClose) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(nullptr, {}, true));
    ASSERT_TRUE(Refill(&db, 3));
    SqliteDb::Stmt st = db.Query("select text from search_cache order by rowid");
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(SqliteDb::Step(st));
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(SqliteDb::ColumnText(st, 0), "中 P0");
    int more = 0;
    while (SqliteDb::Step(st)) ++more;
    EXPECT_EQ(more, 2);
    EXPECT_TRUE(SqliteDb::Finalize(st));
}

}  // namespace
