// The ROM search cache over real SQLite and real JSON documents: the rows a
// catalogue gives, the suggestion and row queries, hostile keywords, and
// rebuilds racing with queries and with each other.
#include "pages/roms_cache.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "service/json_doc.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"

namespace {

// Test literals are written in UTF-8; the program speaks GBK.
std::string G(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

// Converts the UTF-8 literal to GBK before parsing, so catalogues hold the same bytes the program
// would receive; a parse failure is only an EXPECT carrying the source text, so the test goes on
// with whatever the document holds.
JsonDoc Parse(const char* utf8Json) {
    JsonDoc doc;
    const std::string gbk = G(utf8Json);
    EXPECT_TRUE(doc.Parse(gbk.c_str())) << utf8Json;
    return doc;
}

// One stored row, read straight from the table (not through the cache's own readers).
struct StoredRow {
    int id;
    std::string brand, device, hardware, showlist, kw;
    // Filled from the seventh column, "hardware IS NULL", so a device row (NULL hardware) can be
    // told apart from a hardware row even though its hardware text reads back as an empty string.
    bool hardwareNull;
};

// Rows come back ordered by id, so index i of the result is the i-th row the cache inserted; the
// statement is finalized once Step reports no more rows.
std::vector<StoredRow> ReadTable(SqliteDb& db) {
    std::vector<StoredRow> rows;
    SqliteDb::Stmt st =
        db.Query("SELECT id,brand,device,hardware,showlist,kw,hardware IS NULL FROM search_cache ORDER BY id");
    while (SqliteDb::Step(st))
        rows.push_back({SqliteDb::ColumnInt(st, 0), SqliteDb::ColumnText(st, 1), SqliteDb::ColumnText(st, 2),
                        SqliteDb::ColumnText(st, 3), SqliteDb::ColumnText(st, 4), SqliteDb::ColumnText(st, 5),
                        SqliteDb::ColumnInt(st, 6) != 0});
    SqliteDb::Finalize(st);
    return rows;
}

class RomsCacheTest : public ::testing::Test {
protected:
    // Every fixture test starts from a freshly reset, empty search_cache table; if the reset fails
    // the test stops before touching the database.
    void SetUp() override { ASSERT_TRUE(RomsCache_Reset(&db)); }
    void TearDown() override { db.Close(); }
    SqliteDb db;
};

// ---- fill ---------------------------------------------------------------------

struct Expect {
    const char* brand;
    const char* device;
    const char* hardware;  // nullptr: a device row
    const char* showlist;
    const char* kw;
};

struct FillCase {
    const char* name;
    const char* json;
    // Expected rows in id order: each device row comes first, then one row per hardware name of
    // that device.
    std::vector<Expect> rows;
};

TEST_F(RomsCacheTest, CatalogueGivesRowsInOrderWithDisplayTextsAndKeys) {
    const std::vector<FillCase> cases = {
        {"device then its hardware",
         R"({"B":{"D":["H1","H2"]}})",
         {{"B", "D", nullptr, "B D", "BD"}, {"B", "D", "H1", u8"B D（H1）", u8"BD（H1）"},
          {"B", "D", "H2", u8"B D（H2）", u8"BD（H2）"}}},
        {"spaces kept in showlist, gone from kw",
         u8R"({"华为":{"畅享 20 Plus":["FRL-AN00a"],"畅享　20 SE":["PPA-AL20 全网通"]}})",
         {{u8"华为", u8"畅享 20 Plus", nullptr, u8"华为 畅享 20 Plus", u8"华为畅享20Plus"},
          {u8"华为", u8"畅享 20 Plus", "FRL-AN00a", u8"华为 畅享 20 Plus（FRL-AN00a）", u8"华为畅享20Plus（FRL-AN00a）"},
          {u8"华为", u8"畅享　20 SE", nullptr, u8"华为 畅享　20 SE", u8"华为畅享20SE"},
          {u8"华为", u8"畅享　20 SE", u8"PPA-AL20 全网通", u8"华为 畅享　20 SE（PPA-AL20 全网通）",
           u8"华为畅享20SE（PPA-AL20全网通）"}}},
        {"only spaces are removed: not tabs, not A1 A1 bytes across two characters",
         // 啊、 is B0 A1 A1 A2 in GBK: its middle bytes are no full-width space.
         u8R"({"V":{"啊、":["a\tb"]}})",
         {{"V", u8"啊、", nullptr, u8"V 啊、", u8"V啊、"}, {"V", u8"啊、", "a\tb", u8"V 啊、（a\tb）", u8"V啊、（a\tb）"}}},
        {"empty hardware list: only the device row",
         u8R"({"华为":{"麦芒 10":[],"P30":["ELE-AL00"]}})",
         {{u8"华为", u8"麦芒 10", nullptr, u8"华为 麦芒 10", u8"华为麦芒10"},
          {u8"华为", "P30", nullptr, u8"华为 P30", u8"华为P30"},
          {u8"华为", "P30", "ELE-AL00", u8"华为 P30（ELE-AL00）", u8"华为P30（ELE-AL00）"}}},
        {"dots and brackets are names, not paths",
         R"({"a.b":{"nova.9[1]":["NAM.AL00[0]"],"x\\y":[]}})",
         {{"a.b", "nova.9[1]", nullptr, "a.b nova.9[1]", "a.bnova.9[1]"},
          {"a.b", "nova.9[1]", "NAM.AL00[0]", u8"a.b nova.9[1]（NAM.AL00[0]）", u8"a.bnova.9[1]（NAM.AL00[0]）"},
          {"a.b", "x\\y", nullptr, "a.b x\\y", "a.bx\\y"}}},
        {"brand and device order is member order, not sorted",
         u8R"({"小米":{"Redmi 9A":["M2006C3LC"],"小米 11":[]},"OPPO":{"A96":[]}})",
         {{u8"小米", "Redmi 9A", nullptr, u8"小米 Redmi 9A", u8"小米Redmi9A"},
          {u8"小米", "Redmi 9A", "M2006C3LC", u8"小米 Redmi 9A（M2006C3LC）", u8"小米Redmi9A（M2006C3LC）"},
          {u8"小米", u8"小米 11", nullptr, u8"小米 小米 11", u8"小米小米11"},
          {"OPPO", "A96", nullptr, "OPPO A96", "OPPOA96"}}},
        {"quotes and SQL in names are stored as they are",
         R"({"O'Brand":{"P30' OR '1'='1":["ELE'; DROP TABLE search_cache;--"]}})",
         {{"O'Brand", "P30' OR '1'='1", nullptr, "O'Brand P30' OR '1'='1", "O'BrandP30'OR'1'='1"},
          {"O'Brand", "P30' OR '1'='1", "ELE'; DROP TABLE search_cache;--",
           u8"O'Brand P30' OR '1'='1（ELE'; DROP TABLE search_cache;--）",
           u8"O'BrandP30'OR'1'='1（ELE';DROPTABLEsearch_cache;--）"}}},
        {"brand without devices, brand that is no object",
         u8R"({"空":{},"坏":["x"],"V":{"Y77":["V2219A"]}})",
         {{"V", "Y77", nullptr, "V Y77", "VY77"}, {"V", "Y77", "V2219A", u8"V Y77（V2219A）", u8"VY77（V2219A）"}}},
        {"empty catalogue", R"({})", {}},
    };
    // Each case resets the table first, so its ids start again at 1 and no rows from the previous
    // case remain.
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RomsCache_Reset(&db));
        // Fill reports how many rows it inserted, for example 3 for {"B":{"D":["H1","H2"]}}: one
        // device row plus two hardware rows.
        EXPECT_EQ(RomsCache_Fill(&db, Parse(c.json)), static_cast<int>(c.rows.size()));
        std::vector<StoredRow> got = ReadTable(db);
        ASSERT_EQ(got.size(), c.rows.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Expect& e = c.rows[i];
            // Ids run 1, 2, 3 with no gaps, matching the order in which the catalogue was walked.
            EXPECT_EQ(got[i].id, static_cast<int>(i) + 1);
            EXPECT_EQ(got[i].brand, G(e.brand));
            EXPECT_EQ(got[i].device, G(e.device));
            EXPECT_EQ(got[i].hardwareNull, e.hardware == nullptr);
            // A device row must both be NULL in the table and read back as an empty string, which
            // is what ShowList below is then given for it.
            EXPECT_EQ(got[i].hardware, e.hardware ? G(e.hardware) : "");
            EXPECT_EQ(got[i].showlist, G(e.showlist));
            EXPECT_EQ(got[i].kw, G(e.kw));
            // The display text the page builds for a row is the stored one.
            EXPECT_EQ(RomsCache_ShowList(got[i].brand, got[i].device, got[i].hardware), got[i].showlist);
        }
    }
}

// After Fill has used ids 1 to 3, a reset followed by a rebuild must start again at 1 rather than
// carry on from 4.
TEST_F(RomsCacheTest, ResetDropsThePreviousCacheAndRefillStartsAtOne) {
    JsonDoc cat = Parse(R"({"B":{"D":["H1","H2"]}})");
    ASSERT_EQ(RomsCache_Fill(&db, cat), 3);
    ASSERT_TRUE(RomsCache_Reset(&db));
    EXPECT_TRUE(ReadTable(db).empty());
    ASSERT_EQ(RomsCache_Rebuild(&db, cat), 3);
    std::vector<StoredRow> rows = ReadTable(db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().id, 1);
    EXPECT_EQ(rows.back().id, 3);
    // The table is the one the exact statement creates.
    EXPECT_EQ(db.QueryText("SELECT sql FROM sqlite_master WHERE name = ?", "search_cache"), kRomsCacheCreateSql);
}

// No fixture here: the SqliteDb starts never opened, and the opened connection below never gets
// the search_cache table, because Reset is never called.
TEST(RomsCacheFail, FillWithoutTableOrConnectionFails) {
    SqliteDb db;
    JsonDoc cat = Parse(R"({"B":{"D":["H"]}})");
    EXPECT_EQ(RomsCache_Fill(&db, cat), -1);  // closed
    ASSERT_TRUE(db.Open(nullptr, {}, true));
    EXPECT_EQ(RomsCache_Fill(&db, cat), -1);  // no table
    // The failed fill left no transaction open behind it.
    EXPECT_TRUE(db.Begin());
    // Commit closes the probe transaction so the connection is idle before the null-pointer checks
    // and Close.
    EXPECT_TRUE(db.Commit());
    EXPECT_EQ(RomsCache_Fill(nullptr, cat), -1);
    EXPECT_EQ(RomsCache_Rebuild(nullptr, cat), -1);
    EXPECT_FALSE(RomsCache_Reset(nullptr));
    db.Close();
}

// A generated catalogue of the fake service's shape: every device and every
// hardware name becomes exactly one row, and the rows of a device follow it.
TEST_F(RomsCacheTest, RowCountIsDevicesPlusHardwareOfALargerCatalogue) {
    JsonDoc cat = JsonDoc::NewObject();
    const char* brands[] = {u8"华为", u8"小米", "OPPO", "vivo", "Realme"};
    int devices = 0, hardware = 0;
    for (int b = 0; b < 5; ++b) {
        const std::string brand = G(brands[b]);
        JsonDoc devs = JsonDoc::NewObject();
        for (int d = 0; d < 120; ++d) {
            JsonDoc list = JsonDoc::NewArray();
            // Gives 0 to 4 hardware names per device; for example b=0, d=1 gives 7 % 5 = 2 names,
            // and b=0, d=0 gives none, so device-only rows are covered as well.
            const int n = (d * 7 + b) % 5;  // 0 to 4 hardware names
            for (int h = 0; h < n; ++h)
                list.Append(nullptr, JsonDoc::NewString(("HW-" + std::to_string(b) + "-" + std::to_string(d) + "-" +
                                                         std::to_string(h))
                                                            .c_str()));
            // Names differ by d, so all 120 device keys of a brand are distinct; two of every
            // three also end in " Pro".
            const std::string name = G(u8"机型 ") + std::to_string(d) + (d % 3 ? " Pro" : "");
            ASSERT_TRUE(devs.SetMember(nullptr, name.c_str(), list));
            ++devices;
            hardware += n;
        }
        ASSERT_TRUE(cat.SetMember(nullptr, brand.c_str(), devs));
    }
    // Expected count is the running sum: one row per device plus one per hardware name generated
    // above.
    ASSERT_EQ(RomsCache_Fill(&db, cat), devices + hardware);
    std::vector<StoredRow> rows = ReadTable(db);
    ASSERT_EQ(static_cast<int>(rows.size()), devices + hardware);
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache WHERE hardware IS NULL"), devices);
    // Every hardware row sits right after its device row or a sibling hardware row.
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].hardwareNull)
            continue;
        EXPECT_EQ(rows[i].brand, rows[i - 1].brand);
        EXPECT_EQ(rows[i].device, rows[i - 1].device);
    }
}

// ---- suggestions ------------------------------------------------------------

TEST_F(RomsCacheTest, SuggestionsMatchInBrandDeviceHardwareOrder) {
    // Only requires that something was inserted; the cases below depend on the stored rows, not on
    // their count.
    ASSERT_GT(RomsCache_Fill(&db, Parse(u8R"({"小米":{"小米 11":["M2011K2C"],"Redmi K50":["22021211RC"]},
        "华为":{"Mate 40 Pro":["NOH-AN01","NOH-AN00"],"Mate 40":["OCE-AN10"],"P40 Pro":[]},
        "OPPO":{"Find X5 Pro":["PFFM10","PFEM10"]}})")),
              0);
    struct Case {
        const char* keyword;
        std::vector<const char*> showlists;
    };
    const std::vector<Case> cases = {
        // Ordered by brand, device, hardware (NULL first), not by insertion.
        {"Mate 40",
         {u8"华为 Mate 40", u8"华为 Mate 40（OCE-AN10）", u8"华为 Mate 40 Pro", u8"华为 Mate 40 Pro（NOH-AN00）",
          u8"华为 Mate 40 Pro（NOH-AN01）"}},
        // Blanks in the keyword match any gap; the key has no spaces.
        {"find x5", {"OPPO Find X5 Pro", u8"OPPO Find X5 Pro（PFEM10）", u8"OPPO Find X5 Pro（PFFM10）"}},
        // Chinese and Latin runs are matched apart: 11 anywhere after 小米, here in
        // a hardware name too; devices sort by their bytes, so Latin names first.
        {u8"小米11", {u8"小米 Redmi K50（22021211RC）", u8"小米 小米 11", u8"小米 小米 11（M2011K2C）"}},
        {u8"华为pro", {u8"华为 Mate 40 Pro", u8"华为 Mate 40 Pro（NOH-AN00）", u8"华为 Mate 40 Pro（NOH-AN01）", u8"华为 P40 Pro"}},
        {u8"（OCE", {u8"华为 Mate 40（OCE-AN10）"}},
        {"iPhone", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        std::vector<RomsCacheRow> rows;
        // The keyword is converted to GBK like the stored keys; Suggest returns the count and
        // fills rows with the matching rows, each carrying its id.
        EXPECT_EQ(RomsCache_Suggest(&db, G(c.keyword), &rows), static_cast<int>(c.showlists.size()));
        ASSERT_EQ(rows.size(), c.showlists.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].showlist, G(c.showlists[i]));
            // The row's fields are those of the stored row with that id.
            std::string b, d, h;
            // Reading the row back by its id checks that Suggest's fields are the stored ones,
            // with an empty hardware for a device row.
            RomsCache_Lookup(&db, rows[i].id, &b, &d, &h);
            EXPECT_EQ(b, rows[i].brand);
            EXPECT_EQ(d, rows[i].device);
            EXPECT_EQ(h, rows[i].hardware);
            EXPECT_EQ(RomsCache_ShowList(b, d, h), rows[i].showlist);
        }
    }
}

// 40 device-only rows named Z39 down to Z00, so the lowercase keyword "z" matches all of them and
// only the cap and the sort decide which come back.
TEST_F(RomsCacheTest, AtMostTwentyFiveSuggestions) {
    JsonDoc cat = JsonDoc::NewObject();
    JsonDoc devs = JsonDoc::NewObject();
    for (int d = 0; d < 40; ++d) {
        // Inserted in descending order so that the query's order shows.
        char name[16];
        // For d=0 this writes "Z39", and for d=39 "Z00"; three characters and the terminator fit
        // easily in the 16-byte buffer.
        wsprintfA(name, "Z%02d", 39 - d);
        devs.SetMember(nullptr, name, JsonDoc::NewArray());
    }
    cat.SetMember(nullptr, "B", devs);
    ASSERT_EQ(RomsCache_Fill(&db, cat), 40);
    std::vector<RomsCacheRow> rows;
    // Of the 40 matches, only the first 25 in ascending device order are returned: Z00 to Z24.
    ASSERT_EQ(RomsCache_Suggest(&db, "z", &rows), 25);
    for (int i = 0; i < 25; ++i) {
        char name[16];
        wsprintfA(name, "Z%02d", i);
        EXPECT_EQ(rows[static_cast<size_t>(i)].device, name);
    }
}

// Five rows: three device rows and the hardware rows ELE and 100%_OK; the counts below count the
// rows whose key matches each keyword.
TEST_F(RomsCacheTest, HostileKeywordsNeverBreakTheQueryOrTheTable) {
    ASSERT_EQ(RomsCache_Fill(&db, Parse(u8R"({"华为":{"P30' OR '1'='1":["ELE"],"Mate%40_Pro":["100%_OK"],
        "MateX40yPro":[]}})")),
              5);
    struct Case {
        const char* keyword;
        int count;
    };
    const std::vector<Case> cases = {
        {"'", 2},                                   // the quote is matched literally
        {"' OR '1'='1", 2},                         // blanks match gaps; no SQL is spliced
        {"'; DROP TABLE search_cache; --", 0},
        {"\"", 0},
        {"%", 5},                                   // the pattern keeps its LIKE meaning
        {"_", 5},
        {"40_Pro", 3},                              // "_" matches the y of MateX40yPro too
        {"100%", 1},
        {"\\", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        std::vector<RomsCacheRow> rows;
        EXPECT_EQ(RomsCache_Suggest(&db, c.keyword, &rows), c.count);
    }
    // None of the keywords above changed the table: it still holds exactly the five rows inserted
    // at the start.
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache"), 5);
}

TEST(RomsCacheQueries, NoTableOrNoConnectionReadsAsNoRows) {
    SqliteDb db;
    // The vector starts with three entries, so the emptiness check below shows that Suggest clears
    // its output even when it fails.
    std::vector<RomsCacheRow> rows(3);
    EXPECT_EQ(RomsCache_Suggest(&db, "a", &rows), 0);  // closed
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(db.Open(nullptr, {}, true));
    EXPECT_EQ(RomsCache_Suggest(&db, "a", &rows), 0);  // no table
    EXPECT_EQ(RomsCache_Suggest(nullptr, "a", &rows), 0);
    EXPECT_EQ(RomsCache_Suggest(&db, "a", nullptr), 0);
    // Preset values show that a failed lookup clears all three outputs instead of leaving them as
    // they were.
    std::string b = "x", d = "y", h = "z";
    RomsCache_Lookup(&db, 1, &b, &d, &h);
    EXPECT_EQ(b + d + h, "");
    db.Close();
}

// Ids 1 to 3 exist; 4, 0 and -1 match no row and must leave all three outputs empty.
TEST_F(RomsCacheTest, LookupByIdGivesTheRowOrNothing) {
    ASSERT_EQ(RomsCache_Fill(&db, Parse(u8R"({"华为":{"Mate 40 Pro":["NOH-AN00"]},"vivo":{"X80 Pro":[]}})")), 3);
    struct Case {
        int id;
        const char* brand;
        const char* device;
        const char* hardware;
    };
    const std::vector<Case> cases = {
        {1, u8"华为", "Mate 40 Pro", ""},
        {2, u8"华为", "Mate 40 Pro", "NOH-AN00"},
        {3, "vivo", "X80 Pro", ""},
        {4, "", "", ""},
        {0, "", "", ""},
        {-1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Preset to "old" so each case proves the outputs are overwritten, including with empty
        // strings when no row matches.
        std::string b = "old", d = "old", h = "old";
        RomsCache_Lookup(&db, c.id, &b, &d, &h);
        EXPECT_EQ(b, G(c.brand));
        EXPECT_EQ(d, G(c.device));
        EXPECT_EQ(h, G(c.hardware));
    }
}

// ---- concurrency -------------------------------------------------------------

JsonDoc NumberedCatalogue(int devices) {
    JsonDoc cat = JsonDoc::NewObject();
    JsonDoc devs = JsonDoc::NewObject();
    for (int d = 0; d < devices; ++d) {
        JsonDoc list = JsonDoc::NewArray();
        list.Append(nullptr, JsonDoc::NewString(("HW" + std::to_string(d)).c_str()));
        devs.SetMember(nullptr, ("M" + std::to_string(d)).c_str(), list);
    }
    cat.SetMember(nullptr, "B", devs);
    return cat;
}

// Shared by every thread of a test: the catalogue is only read, failures is atomic, and go is
// either null or an event the threads wait on.
struct RebuildJob {
    SqliteDb* db;
    const JsonDoc* catalogue;
    int rows;  // what one rebuild of the catalogue inserts
    int rounds;
    std::atomic<int>* failures;
    HANDLE go;
};

// Waits on the start event when one is given, so all threads begin rebuilding together; a rebuild
// counts as failed when its return value differs from the row count expected.
DWORD WINAPI RebuildThread(LPVOID arg) {
    RebuildJob* job = static_cast<RebuildJob*>(arg);
    if (job->go)
        WaitForSingleObject(job->go, INFINITE);
    for (int i = 0; i < job->rounds; ++i)
        if (RomsCache_Rebuild(job->db, *job->catalogue) != job->rows)
            ++*job->failures;
    return 0;
}

TEST(RomsCacheThreads, SuggestionsDuringRebuildsStayConsistent) {
    SqliteDb db;
    const int kDevices = 400;
    JsonDoc cat = NumberedCatalogue(kDevices);
    // Rebuild is given a SqliteDb that was never opened here and still returns the full 800 rows,
    // so later queries have a table from the start.
    ASSERT_EQ(RomsCache_Rebuild(&db, cat), 2 * kDevices);
    std::atomic<int> failures{0};
    // No start event: the single rebuild thread begins its 8 rounds as soon as it is created.
    RebuildJob job{&db, &cat, 2 * kDevices, 8, &failures, nullptr};
    HANDLE t = CreateThread(nullptr, 0, RebuildThread, &job, 0, nullptr);
    ASSERT_NE(t, nullptr);
    int queries = 0, bad = 0;
    // Keeps querying while the rebuild thread is alive, and at least once even if it finishes
    // before the first check.
    while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT || queries == 0) {
        std::vector<RomsCacheRow> rows;
        // "m1" matches M1, M10 to M19 and M100 to M199: 111 devices with a hardware row each, 222
        // rows, so a complete answer is exactly 25 rows.
        int n = RomsCache_Suggest(&db, "m1", &rows);
        ++queries;
        // Fewer rows (or none) while the cache is rebuilt, but never more than
        // 25, never a broken row and always in order.
        if (n != static_cast<int>(rows.size()) || n > 25)
            ++bad;
        for (size_t i = 0; i < rows.size(); ++i) {
            const RomsCacheRow& r = rows[i];
            // A valid row belongs to brand B, has a device starting with M1, and either no
            // hardware or HW followed by the device's digits, for example M17 with HW17.
            if (r.brand != "B" || r.device.rfind("M1", 0) != 0 ||
                (!r.hardware.empty() && r.hardware != "HW" + r.device.substr(1)) ||
                r.showlist != RomsCache_ShowList(r.brand, r.device, r.hardware))
                ++bad;
            // Rows must ascend by device and then hardware; a device row's empty hardware sorts
            // before its HW row, in line with NULL coming first.
            if (i > 0 && std::make_pair(rows[i - 1].device, rows[i - 1].hardware) >
                             std::make_pair(r.device, r.hardware))
                ++bad;
        }
    }
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(bad, 0) << "after " << queries << " queries";
    EXPECT_EQ(failures.load(), 0);
    std::vector<RomsCacheRow> rows;
    // Once the rebuilds are over, the query must again return the full 25 rows.
    EXPECT_EQ(RomsCache_Suggest(&db, "m1", &rows), 25);
    // After the last rebuild, the table holds a single catalogue's 800 rows, not rows left over
    // from several rounds.
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM search_cache"), 2 * kDevices);
    db.Close();
}

TEST(RomsCacheThreads, RebuildsStartedTogetherLeaveOneCatalogue) {
    // Many short rebuilds from several threads at once: without one rebuild at
    // a time, one thread's reset lands inside another's fill (a failed BEGIN,
    // rows lost with the old connection, or two fills into one table).
    SqliteDb db;
    const int kDevices = 60;
    const int kThreads = 4;
    JsonDoc cat = NumberedCatalogue(kDevices);
    // A manual-reset event that starts unsignalled: every thread blocks on it, and the single
    // SetEvent below releases all of them together.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> failures{0};
    // Four threads share this one job, each doing 25 rebuilds of 120 rows.
    RebuildJob job{&db, &cat, 2 * kDevices, 25, &failures, go};
    HANDLE threads[kThreads];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, RebuildThread, &job, 0, nullptr);
        ASSERT_NE(t, nullptr);
    }
    SetEvent(go);
    // Waits for all four threads to finish before the table is examined.
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE t : threads)
        CloseHandle(t);
    CloseHandle(go);
    EXPECT_EQ(failures.load(), 0);
    std::vector<StoredRow> rows = ReadTable(db);
    // Whatever the interleaving, the table ends with exactly one catalogue: 120 rows.
    ASSERT_EQ(static_cast<int>(rows.size()), 2 * kDevices);
    std::set<std::string> shown;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Ids 1 to 120 show that the final contents came from a single fill that started on an
        // empty table.
        EXPECT_EQ(rows[i].id, static_cast<int>(i) + 1);
        shown.insert(rows[i].showlist);
    }
    // Every device and hardware name in the catalogue is distinct, so 120 distinct showlists rule
    // out any row stored twice.
    EXPECT_EQ(static_cast<int>(shown.size()), 2 * kDevices);  // no duplicates
    db.Close();
}

}  // namespace
