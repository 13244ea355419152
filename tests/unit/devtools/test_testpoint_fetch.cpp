// The test-point requests against the fake service over real WinHTTP: the list
// answer and its failure shapes, and the picture road through the scrambled
// cache on disk (fetched once, then read with no request), with the refusals,
// broken data and hostile ids.
#include <gtest/gtest.h>
#include <windows.h>

#include "../ui/ui_host.h"
#include "devtools/testpoint_data.h"
#include "fake_api.h"
#include "service/json_doc.h"
#include "service/md5.h"
#include "service/text_codec.h"
#include "settings.h"

namespace {

// Converts UTF-8 literals to the ANSI code page, the form in which the catalogue names and
// messages are compared.
std::string G(const char* utf8) { return Text_Utf8ToAnsi(utf8); }
// These targets are what api.Override keys on and what Requests searches the log for. The picture
// requests add "&id=..." to kData.
const char kList[] = "client/plugin/chat.testpoint.php?type=getlist";
const char kData[] = "client/plugin/chat.testpoint.php?type=getdata";

// Lists files and subdirectories alike and skips "." and "..". Remove_Tree depends on seeing the
// subdirectories.
std::vector<std::string> Files(const std::string& dir)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return out;
    do
        if (std::string(f.cFileName) != "." && std::string(f.cFileName) != "..") out.push_back(f.cFileName);
    while (FindNextFileA(h, &f));
    FindClose(h);
    return out;
}

bool File_Write(const std::string& path, const std::string& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    CloseHandle(f);
    return ok;
}

void Remove_Tree(const std::string& dir)
{
    for (const std::string& name : Files(dir)) {
        const std::string path = dir + name;
        // Subdirectories are emptied first because RemoveDirectoryA only removes an empty
        // directory.
        if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            Remove_Tree(path + "\\");
        else
            DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(dir.c_str());
}

class TestPointFetch : public ::testing::Test {
protected:
    // The UI host is started once for the whole suite and shared by every test in it.
    static UiHost* ui;
    FakeApi api;
    std::string token;
    std::string root;   // a private directory; the cache lies two levels below it
    std::string cache;

    static void SetUpTestSuite()
    {
        ui = new UiHost();
        ASSERT_TRUE(ui->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete ui;
        ui = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(api.Ok());
        // Every test starts from a reset fake service, and the request-count checks below rely on
        // that.
        ASSERT_TRUE(api.Reset());
        Settings_SetApiBase(api.Base().c_str());
        std::string body;
        // The token comes from the fake service's control login for user 10001, and every request
        // in the tests carries it.
        ASSERT_EQ(200, api.Request("GET", "_control/login?uin=10001", "", &body));
        JsonDoc d;
        ASSERT_TRUE(d.Parse(body.c_str()));
        token = d.GetText("token");
        ASSERT_FALSE(token.empty());
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        // The directory name includes the process id. Remove_Tree first clears anything left from
        // an earlier run with the same id.
        root = std::string(base) + "tp_fetch_" + std::to_string(GetCurrentProcessId()) + "\\";
        Remove_Tree(root);
        CreateDirectoryA(root.c_str(), nullptr);
        // Only root is created here. The cache directory two levels down is left for the code
        // under test to create.
        cache = root + "cache\\TestPoint\\";
        TestPoint_SetCacheDirectory(cache);
    }
    void TearDown() override
    {
        // The cache directory is set back to "" so that no later test writes into the tree being
        // removed.
        TestPoint_SetCacheDirectory("");
        Remove_Tree(root);
    }
    // Counts the logged requests whose target contains path as a substring, so "id=1401" matches
    // any request for that id.
    int Requests(const char* path)
    {
        JsonDoc log;
        log.Parse(api.LogJson().c_str());
        int n = 0;
        for (int i = 0; i < log.GetCount(); ++i)
            if (log.GetItem("", i).GetText("target").find(path) != std::string::npos) ++n;
        return n;
    }
    int Picture(const std::string& id, const std::string& time, int* status = nullptr, std::string* msg = nullptr)
    {
        HIMG image = 0;
        int s = 0;
        std::string m;
        const int r = TestPoint_GetPicture(id, time, token, &image, &s, &m);
        if (status) *status = s;
        if (msg) *msg = m;
        // A picture taken from the cache or fetched must come with a decoded image of positive
        // width. Every other outcome must leave the image at 0.
        if (r == TP_PIC_CACHED || r == TP_PIC_FETCHED) {
            EXPECT_NE(0, image);
            EXPECT_GT(XImage_GetWidth(image), 0);
        } else {
            EXPECT_EQ(0, image);
        }
        return r;
    }
};
UiHost* TestPointFetch::ui = nullptr;

TEST_F(TestPointFetch, ListArrivesDecryptedInNaturalOrder)
{
    std::vector<TestPointCategory> cats;
    int status = 0;
    std::string msg;
    ASSERT_EQ(TP_LIST_OK, TestPoint_FetchList(token, &cats, &status, &msg));
    EXPECT_EQ(200, status);
    ASSERT_EQ(4u, cats.size());
    EXPECT_EQ(G(u8"华为"), cats[0].name);
    std::vector<std::string> names;
    for (const TestPointDevice& d : cats[0].devices) names.push_back(d.title);
    // The names are in natural order: "nova 9" before "nova 9A" before "nova 10", with the digits
    // compared as numbers.
    EXPECT_EQ((std::vector<std::string>{"Mate 40 Pro", "nova 9", "nova 9A", "nova 10"}), names);
    EXPECT_EQ("1103", cats[0].devices[1].id);
    EXPECT_EQ("20240401120500", cats[0].devices[1].time);
    // The request carried the user's token as its form.
    JsonDoc log;
    log.Parse(api.LogJson().c_str());
    ASSERT_EQ(1, log.GetCount());
    // The log keeps the request body in base64. Decoded, it must be the form "token=" followed by
    // the URL-encoded token.
    EXPECT_EQ("token=" + Text_UrlEncode(token), FakeApi::Base64Decode(log.GetItem("", 0).GetText("body_b64")));
}

TEST_F(TestPointFetch, ListFailuresAreToldApart)
{
    struct Case {
        const char* variant;
        int outcome;
        int status;
        const char* msg;
    } cases[] = {
        {"unauthorized", TP_LIST_REFUSED, 401, u8"登录已过期，请重新登录！"},
        {"kicked", TP_LIST_REFUSED, 402, u8"您的账号已在其他设备登录，请重新登录！"},
        {"failing", TP_LIST_REFUSED, 500, u8"测试点服务维护中，请稍后再试！"},
        {"malformed", TP_LIST_UNREADABLE, 0, ""},
        {"empty", TP_LIST_UNREADABLE, 200, ""},
        {"wrong-key", TP_LIST_UNREADABLE, 200, ""},
        {"four-members", TP_LIST_UNREADABLE, 200, ""},
        {"array3", TP_LIST_UNREADABLE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        ASSERT_TRUE(api.Override(kList, {c.variant}));
        // cats, status and msg start with stale values, so each case proves the call clears or
        // overwrites all three.
        std::vector<TestPointCategory> cats{{"stale", {}}};
        int status = -1;
        std::string msg = "stale";
        EXPECT_EQ(c.outcome, TestPoint_FetchList(token, &cats, &status, &msg));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(G(c.msg), msg);
        EXPECT_TRUE(cats.empty());
    }
    // Without a token the service refuses it too.
    std::vector<TestPointCategory> cats;
    int status = 0;
    std::string msg;
    // An empty token still sends a request, and the fake service answers it with 401.
    EXPECT_EQ(TP_LIST_REFUSED, TestPoint_FetchList("", &cats, &status, &msg));
    EXPECT_EQ(401, status);
    // The empty catalogue is a good answer with nothing in it.
    ASSERT_TRUE(api.Override(kList, {"empty-list"}));
    EXPECT_EQ(TP_LIST_OK, TestPoint_FetchList(token, &cats, &status, &msg));
    EXPECT_TRUE(cats.empty());
}

TEST_F(TestPointFetch, PictureIsFetchedOnceThenReadFromTheCacheWithNoRequest)
{
    ASSERT_EQ(TP_PIC_FETCHED, Picture("1101", "20240312093000"));
    EXPECT_EQ(1, Requests("type=getdata&id=1101"));
    const std::vector<std::string> files = Files(cache);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(TestPoint_CacheName("1101", "20240312093000"), files[0]);

    // No server at all now: the cache alone answers.
    Settings_SetApiBase("http://127.0.0.1:9/");
    // Only the cached file can answer, since any request to this address fails.
    EXPECT_EQ(TP_PIC_CACHED, Picture("1101", "20240312093000"));
    // A new stamp is a new picture: it is not taken from the old file.
    EXPECT_EQ(TP_PIC_REFUSED, Picture("1101", "20250101000000"));
    Settings_SetApiBase(api.Base().c_str());
    // Requests to the unused address never reach the fake service, so the log still shows the
    // single fetch.
    EXPECT_EQ(1, Requests("type=getdata&id=1101"));

    // Deleting the file makes the next one fetch it again.
    DeleteFileA((cache + files[0]).c_str());
    EXPECT_EQ(TP_PIC_FETCHED, Picture("1101", "20240312093000"));
    EXPECT_EQ(2, Requests("type=getdata&id=1101"));
    // The JPEG picture goes the same road.
    EXPECT_EQ(TP_PIC_FETCHED, Picture("1201", "20240215080000"));
    EXPECT_EQ(TP_PIC_CACHED, Picture("1201", "20240215080000"));
}

TEST_F(TestPointFetch, ACacheFileThatIsNoPictureHereIsFetchedAgainAndReplaced)
{
    ASSERT_EQ(TP_PIC_FETCHED, Picture("1401", "20230905150000"));
    const std::string path = cache + TestPoint_CacheName("1401", "20230905150000");
    // As a file written on another PC (another mask) or damaged on disk would be.
    for (const std::string& bytes : {std::string("garbage that is no picture"), std::string(1, '\0')}) {
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        DWORD n = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(f);
        const int before = Requests("id=1401");
        EXPECT_EQ(TP_PIC_FETCHED, Picture("1401", "20230905150000"));
        EXPECT_EQ(before + 1, Requests("id=1401"));
        // After the refetch the file holds the fetched picture again, so the next call is answered
        // from the cache.
        EXPECT_EQ(TP_PIC_CACHED, Picture("1401", "20230905150000"));
    }
}

// A picture damaged on disk can still decode (streaked or washed out): the
// digest written with it, not the decoder, tells it from the fetched one. Such a
// file is fetched again and replaced, and so is one that the builds before the
// digest wrote.
TEST_F(TestPointFetch, ADamagedCachedPictureThatStillDecodesIsFetchedAgain)
{
    ASSERT_EQ(TP_PIC_FETCHED, Picture("1201", "20240215080000"));  // the JPEG board
    const std::string name = TestPoint_CacheName("1201", "20240215080000");
    std::string picture;
    ASSERT_TRUE(TestPoint_CacheRead(name, &picture));
    ASSERT_GT(picture.size(), 1000u);
    // 200 bytes of the image data flipped by one bit, leaving its markers whole.
    std::string damaged = picture;
    int flipped = 0;
    // Starting a third of the way in and stepping by 5, the loop skips any byte that is 0xFF,
    // follows 0xFF, or would become 0xFF. This keeps the JPEG markers intact while bit 0x04 is
    // flipped in 200 data bytes.
    for (size_t at = damaged.size() / 3; flipped < 200 && at + 2 < damaged.size(); at += 5) {
        const unsigned char b = static_cast<unsigned char>(damaged[at]), before = static_cast<unsigned char>(damaged[at - 1]);
        if (b == 0xFF || before == 0xFF || (b ^ 0x04) == 0xFF) continue;
        damaged[at] = static_cast<char>(b ^ 0x04);
        ++flipped;
    }
    ASSERT_EQ(200, flipped);
    // The damage has to leave a picture that still decodes, or the case would not show that the
    // digest is what catches it.
    HIMG still = TestPoint_LoadImage(damaged);
    ASSERT_NE(0, still) << "the damaged picture no longer decodes: the case needs other damage";
    EXPECT_EQ(200, XImage_GetWidth(still));
    // TestPoint_ScrambleBytes works in place and also returns the result, so this gives a
    // scrambled copy.
    auto Scrambled = [](std::string bytes) { return TestPoint_ScrambleBytes(bytes); };
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"damaged under the fetched picture's digest", "TPC1" + Md5_HexDigest(picture) + Scrambled(damaged)},
        {"written before the digest was", Scrambled(picture)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(File_Write(cache + name, c.file));
        const int before = Requests("id=1201");
        EXPECT_EQ(TP_PIC_FETCHED, Picture("1201", "20240215080000"));
        EXPECT_EQ(before + 1, Requests("id=1201"));
        std::string back;
        // A successful read now proves the file was rewritten with the picture just fetched.
        ASSERT_TRUE(TestPoint_CacheRead(name, &back)) << "replaced by the picture fetched";
        EXPECT_EQ(picture, back);
        EXPECT_EQ(TP_PIC_CACHED, Picture("1201", "20240215080000"));
    }
}

TEST_F(TestPointFetch, RefusalsAndBadDataShowNoPictureAndWriteNoFile)
{
    struct Case {
        const char* variant;
        int outcome;
        int status;
    } cases[] = {
        {"unauthorized", TP_PIC_REFUSED, 401}, {"kicked", TP_PIC_REFUSED, 402},
        {"failing", TP_PIC_REFUSED, 500},      {"malformed", TP_PIC_REFUSED, 0},
        {"drop", TP_PIC_REFUSED, 0},           {"broken", TP_PIC_BAD_DATA, 200},
        {"not-image", TP_PIC_BAD_DATA, 200},   {"empty", TP_PIC_BAD_DATA, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // The override applies only to the picture request for id 1301.
        ASSERT_TRUE(api.Override((std::string(kData) + "&id=1301").c_str(), {c.variant}));
        int status = -1;
        EXPECT_EQ(c.outcome, Picture("1301", "20231120100000", &status));
        EXPECT_EQ(c.status, status);
        // No failure, whether a refusal or bad data, may leave a file in the cache.
        EXPECT_TRUE(Files(cache).empty());
    }
    std::string msg;
    // Id 999999 is unknown to the fake service. The refusal carries its own message, which is read
    // back here.
    EXPECT_EQ(TP_PIC_REFUSED, Picture("999999", "x", nullptr, &msg));
    EXPECT_EQ(G(u8"该机型的测试点图片不存在！"), msg);
}

TEST_F(TestPointFetch, HostileIdsAndStampsStayInsideTheCacheDirectory)
{
    ASSERT_TRUE(api.SetScenario("testpoint-hostile"));
    std::vector<TestPointCategory> cats;
    int status = 0;
    std::string msg;
    ASSERT_EQ(TP_LIST_OK, TestPoint_FetchList(token, &cats, &status, &msg));
    ASSERT_EQ(2u, cats.size());
    EXPECT_EQ(G(u8"引号\"与'单引号"), cats[0].name);
    int devices = 0;
    for (const TestPointCategory& c : cats) {
        for (const TestPointDevice& d : c.devices) {
            SCOPED_TRACE(d.id + " / " + d.time);
            ++devices;
            // Even hostile ids and stamps must give a fetched picture first and a cached one on
            // the second call, each through its derived file name.
            EXPECT_EQ(TP_PIC_FETCHED, Picture(d.id, d.time));
            EXPECT_EQ(TP_PIC_CACHED, Picture(d.id, d.time));
        }
    }
    EXPECT_EQ(5, devices);
    // The id went out escaped, as one query value.
    EXPECT_EQ(1, Requests("id=a%2Fb%26type%3Dgetlist"));
    // One derived file per picture, and nothing anywhere else.
    EXPECT_EQ(5u, Files(cache).size());
    EXPECT_EQ(std::vector<std::string>{"cache"}, Files(root));
    EXPECT_EQ(std::vector<std::string>{"TestPoint"}, Files(root + "cache\\"));
}

}  // namespace
