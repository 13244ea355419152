// The test-point catalogue, search cache and picture cache without a window or
// a server: natural order of the device names, the search_cache table over real
// SQLite (hostile names bound, rebuilds racing suggestion queries), the
// scrambling and the derived cache names on real files.
#include "devtools/testpoint_data.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <regex>
#include <thread>

#include "account/machine_id.h"
#include "service/md5.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"

namespace {

std::string G(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

std::vector<std::string> Titles(const TestPointCategory& c)
{
    std::vector<std::string> out;
    for (const TestPointDevice& d : c.devices) out.push_back(d.title);
    return out;
}

// A fresh directory under the temporary one, removed with its files at the end.
struct TempDir {
    std::string path;
    TempDir()
    {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        path = std::string(base) + "tp_cache_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(GetTickCount()) + "\\";
    }
    ~TempDir()
    {
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((path + "*").c_str(), &f);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((path + f.cFileName).c_str());
            while (FindNextFileA(h, &f));
            FindClose(h);
        }
        RemoveDirectoryA(path.c_str());
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((path + "*").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) return out;
        do
            if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(f.cFileName);
        while (FindNextFileA(h, &f));
        FindClose(h);
        return out;
    }
};

std::string File_Read(const std::string& path)
{
    std::string out;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
    CloseHandle(f);
    return out;
}

TEST(TestPointCatalogue, DevicesInNaturalOrderPerCategoryAndCategoriesInAnswerOrder)
{
    const std::string plain = G(u8R"({"小米":[{"id":"3","device":"10","time":"c"},{"id":"1","device":"9","time":"a"},)"
                                R"({"id":"2","device":"9A","time":"b"}],)"
                                u8R"("华为":[{"id":"6","device":"nova 10","time":"f"},{"id":"5","device":"NOVA 9a","time":"e"},)"
                                R"({"id":"4","device":"nova 9","time":"d"}],"a.b[0]":[]})");
    std::vector<TestPointCategory> cats;
    ASSERT_TRUE(TestPoint_ParseCatalogue(plain, &cats));
    ASSERT_EQ(3u, cats.size());
    EXPECT_EQ(G(u8"小米"), cats[0].name);
    EXPECT_EQ(G(u8"华为"), cats[1].name);
    // A name that reads like a path stays a name, and its empty list is kept.
    EXPECT_EQ("a.b[0]", cats[2].name);
    EXPECT_TRUE(cats[2].devices.empty());
    EXPECT_EQ((std::vector<std::string>{"9", "9A", "10"}), Titles(cats[0]));
    EXPECT_EQ((std::vector<std::string>{"nova 9", "NOVA 9a", "nova 10"}), Titles(cats[1]));
    // Each record keeps its own id and stamp through the sort.
    EXPECT_EQ("2", cats[0].devices[1].id);
    EXPECT_EQ("b", cats[0].devices[1].time);
}

TEST(TestPointCatalogue, AnythingButAnObjectIsRefused)
{
    std::vector<TestPointCategory> cats{{"old", {}}};
    for (const char* text : {"", "[]", "\"text\"", "{", "<html></html>", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TestPoint_ParseCatalogue(text, &cats));
        EXPECT_TRUE(cats.empty());
    }
    ASSERT_TRUE(TestPoint_ParseCatalogue("{}", &cats));
    EXPECT_TRUE(cats.empty());
}

class TestPointSearch : public ::testing::Test {
protected:
    SqliteDb db;
    void TearDown() override { db.Close(); }
    std::vector<TestPointSearchRow> Suggest(const std::string& keyword)
    {
        std::vector<TestPointSearchRow> rows;
        TestPointSearch_Suggest(&db, keyword, &rows);
        return rows;
    }
};

TEST_F(TestPointSearch, RowsMatchTheLoosePatternOrderedByShowList)
{
    const std::vector<TestPointSearchRow> rows = {
        {11, TestPoint_ShowList(G(u8"小米"), "Redmi 9A")}, {12, TestPoint_ShowList(G(u8"小米"), "Redmi 9")},
        {13, TestPoint_ShowList(G(u8"小米"), G(u8"小米　11"))},  // a full-width space inside the name
        {21, TestPoint_ShowList(G(u8"华为"), "nova 9")},
    };
    ASSERT_TRUE(TestPointSearch_Rebuild(&db, rows));
    EXPECT_EQ(4, db.QueryInt("SELECT count(*) FROM search_cache"));
    EXPECT_EQ(G(u8"小米Redmi9A"), db.QueryText("SELECT kw FROM search_cache WHERE nID = 11"));

    struct Case {
        const char* keyword;
        std::vector<int> ids;
    } cases[] = {
        {"redmi9", {12, 11}},     // letters regardless of case, spaces not needed
        {u8"小米 redmi 9a", {11}},  // spaces in the keyword match anything
        {u8"小米11", {13}},         // the full-width space is gone from the key
        {"9", {21, 12, 11}},
        {"iphone", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        std::vector<int> got;
        for (const TestPointSearchRow& r : Suggest(G(c.keyword))) got.push_back(r.nID);
        EXPECT_EQ(c.ids, got);
    }
    EXPECT_EQ(TestPoint_ShowList(G(u8"华为"), "nova 9"), Suggest("nova")[0].showlist);
}

TEST_F(TestPointSearch, HostileNamesAreValuesAndARebuildReplacesTheOldRows)
{
    const std::vector<TestPointSearchRow> hostile = {
        {1, "a'); DROP TABLE search_cache; --"},
        {2, G(u8"百分%号_下划线 100%_真")},
        {3, "quote\" and 'single'"},
    };
    ASSERT_TRUE(TestPointSearch_Rebuild(&db, hostile));
    EXPECT_EQ(3, db.QueryInt("SELECT count(*) FROM search_cache"));
    EXPECT_EQ(hostile[0].showlist, db.QueryText("SELECT showlist FROM search_cache WHERE nID = 1"));
    ASSERT_EQ(1u, Suggest("DROP TABLE").size());
    EXPECT_EQ(1, Suggest("DROP TABLE")[0].nID);
    ASSERT_EQ(1u, Suggest("'single'").size());
    EXPECT_EQ(3, Suggest("'single'")[0].nID);

    ASSERT_TRUE(TestPointSearch_Rebuild(&db, {{7, "OPPO Reno 8"}}));
    EXPECT_TRUE(Suggest("DROP").empty());
    ASSERT_EQ(1u, Suggest("reno8").size());
    EXPECT_EQ(7, Suggest("reno8")[0].nID);
}

TEST_F(TestPointSearch, SuggestionsDuringRebuildsSeeOneWholeCacheOrTheOther)
{
    std::vector<TestPointSearchRow> rows;
    for (int i = 0; i < 300; ++i) rows.push_back({i + 1, "Brand Device " + std::to_string(i)});
    ASSERT_TRUE(TestPointSearch_Rebuild(&db, rows));
    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0};
    std::thread writer([&] {
        while (!stop) {
            if (TestPointSearch_Rebuild(&db, rows)) ++rebuilds;
        }
    });
    // Queries only prove something while rebuilds run: go on until several have been
    // made beside them (a thread starts slowly on a busy machine).
    int odd = 0;
    for (int i = 0; i < 200 || (rebuilds.load() < 5 && i < 200000); ++i) {
        const size_t n = Suggest("device").size();
        if (n != 300) ++odd;
    }
    stop = true;
    writer.join();
    EXPECT_GT(rebuilds.load(), 0);
    EXPECT_EQ(0, odd) << "a query saw a cache in the middle of its rebuild";
}

TEST(TestPointScramble, KnownKeyAndRoundTrip)
{
    // CRC-32 of "123456789" is CBF43926: the low byte 26 is the mask.
    std::string bytes("\x00\xFF\x26", 3);
    TestPoint_XorWithKey(bytes, "123456789");
    EXPECT_EQ(std::string("\x26\xD9\x00", 3), bytes);

    const std::string picture = "\x89PNG\r\n\x1a\n some picture bytes";
    std::string data = picture;
    const std::string copy = TestPoint_ScrambleBytes(data);
    EXPECT_EQ(copy, data);
    const unsigned mask = TestPoint_Crc32(TestPoint_KeyBytes()) & 0xFF;
    if (mask != 0) {
        EXPECT_NE(picture, data);
    }
    // The key is this PC's identifier with its terminator, as UTF-16LE.
    const std::string id = MachineId_Build(Settings_AppId(), {}, {}, true, true);
    EXPECT_EQ((id.size() + 1) * 2, TestPoint_KeyBytes().size());
    TestPoint_ScrambleBytes(data);
    EXPECT_EQ(picture, data);
}

TEST(TestPointCacheName, DerivedNamesNeverCarryServerText)
{
    const std::regex shape("^[0-9a-f]{32}\\.tpc$");
    const char* const ids[] = {"1101", "../../../../evil", "C:\\Windows\\win.ini", "CON", "a/b&type=getlist",
                               "..", "", "\\\\server\\share\\x"};
    std::vector<std::string> seen;
    for (const char* id : ids) {
        for (const char* time : {"20240312093000", "..\\..\\tarvomi.exe", "NUL", ""}) {
            SCOPED_TRACE(std::string(id) + " / " + time);
            const std::string name = TestPoint_CacheName(id, time);
            EXPECT_TRUE(std::regex_match(name, shape)) << name;
            EXPECT_EQ(name, TestPoint_CacheName(id, time));
            for (const std::string& other : seen) EXPECT_NE(other, name);
            seen.push_back(name);
        }
    }
}

TEST(TestPointCacheFile, WrittenScrambledWithItsDigestReadBackAndRemoved)
{
    TempDir dir;
    TestPoint_SetCacheDirectory(dir.path);
    const std::string picture = "\x89PNG\r\n\x1a\nsmall picture";
    const std::string name = TestPoint_CacheName("1101", "20240312093000");
    std::string back;
    EXPECT_FALSE(TestPoint_CacheRead(name, &back));
    // The directory is made on the first write.
    ASSERT_TRUE(TestPoint_CacheWrite(name, picture));
    EXPECT_EQ(std::vector<std::string>{name}, dir.Files());
    // The mark, the picture's digest, then the picture scrambled.
    std::string expected = picture;
    TestPoint_ScrambleBytes(expected);
    EXPECT_EQ("TPC1" + Md5_HexDigest(picture) + expected, File_Read(dir.path + name));
    ASSERT_TRUE(TestPoint_CacheRead(name, &back));
    EXPECT_EQ(picture, back);
    // Nothing to write: no file.
    EXPECT_FALSE(TestPoint_CacheWrite(TestPoint_CacheName("2", "x"), ""));
    EXPECT_EQ(1u, dir.Files().size());
    TestPoint_CacheRemove(name);
    EXPECT_TRUE(dir.Files().empty());
    EXPECT_FALSE(TestPoint_CacheRead(name, &back));
    TestPoint_SetCacheDirectory("");
}

// Whatever befell a cache file on disk, it is never taken for its picture: it is
// deleted, so the next showing fetches the picture again. A file the builds
// before the digest wrote counts as stale the same way.
TEST(TestPointCacheFile, AFileThatDoesNotCheckOutIsDeleted)
{
    TempDir dir;
    TestPoint_SetCacheDirectory(dir.path);
    const std::string picture(3000, 'p');
    const std::string name = TestPoint_CacheName("1201", "20240215080000");
    ASSERT_TRUE(TestPoint_CacheWrite(name, picture));
    const std::string good = File_Read(dir.path + name);
    ASSERT_EQ(36 + picture.size(), good.size());
    std::string scrambled = picture;
    TestPoint_ScrambleBytes(scrambled);
    struct Case {
        const char* name;
        std::string file;
    };
    std::string flipped = good, digest = good, mark = good;
    for (size_t i = 0; i < 200; ++i) flipped[100 + i * 7] = static_cast<char>(flipped[100 + i * 7] ^ 0x10);
    digest[10] = digest[10] == 'a' ? 'b' : 'a';
    mark[3] = '2';
    const Case cases[] = {
        {"200 bytes of the picture flipped", flipped},
        {"a digest that is another one", digest},
        {"a mark of another form", mark},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"the head alone", good.substr(0, 36)},
        {"cut inside the head", good.substr(0, 20)},
        {"empty", ""},
        {"written before the digest was", scrambled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE f = CreateFileA((dir.path + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        DWORD n = 0;
        WriteFile(f, c.file.data(), static_cast<DWORD>(c.file.size()), &n, nullptr);
        CloseHandle(f);
        std::string back = "left over";
        EXPECT_FALSE(TestPoint_CacheRead(name, &back));
        EXPECT_TRUE(back.empty());
        EXPECT_TRUE(dir.Files().empty()) << "the file stays";
    }
    // A sound file that cannot be read this moment (another program holds it)
    // is not counted as damaged: it stays for the next time.
    ASSERT_TRUE(TestPoint_CacheWrite(name, picture));
    HANDLE held = CreateFileA((dir.path + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::string back;
    EXPECT_FALSE(TestPoint_CacheRead(name, &back));
    CloseHandle(held);
    ASSERT_TRUE(TestPoint_CacheRead(name, &back));
    EXPECT_EQ(picture, back);
    TestPoint_SetCacheDirectory("");
}

}  // namespace
