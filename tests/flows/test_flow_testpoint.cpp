// The test-point browser in the running program against the fake service: the
// main window's button asks a signed-out user to sign in, and opens the browser
// for a signed-in one; the device list fills the suggestions, a picture lands
// in the program's own "cache\TestPoint\" and comes from there the next time
// (unless its file does not check out); hostile names and ids from the service.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "devtools/testpoint_data.h"
#include "devtools/testpoint_wnd.h"
#include "flow_fixture.h"
#include "service/json_doc.h"
#include "service/md5.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shot.h"
#include "ui/app_base.h"
#include "ui/app_globals.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"
#include "xcgui.h"

namespace {
const wchar_t kTestPointLayout[] = L"layout\\plugin\\testpoint.window.xml";

HELE Find(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }
std::string G(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

std::string Cache_Dir() { return Text_FromWide(App_ProgramDirectory()) + "\\cache\\TestPoint\\"; }

std::vector<std::string> Files_In(const std::string& dir)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return out;
    do
        if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(f.cFileName);
    while (FindNextFileA(h, &f));
    FindClose(h);
    return out;
}

std::vector<std::string> Cache_Files() { return Files_In(Cache_Dir()); }

void Clear_Cache()
{
    for (const std::string& name : Cache_Files()) DeleteFileA((Cache_Dir() + name).c_str());
}

std::vector<std::string> Suggestions()
{
    HELE list = Find(L"@testpoint:listbox");
    std::vector<std::string> out;
    for (int i = 0; i < XListBox_GetCount_AD(list); ++i) out.push_back(ListBox_GetItemText(list, i, "name"));
    return out;
}

BOOL XC_CALL Cond_Idle(intptr_t) { return !TestPoint_IsBusy(); }

class TestPointFlow : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        Clear_Cache();
    }
    void TearDown() override
    {
        FlowTest::TearDown();
        Clear_Cache();
    }
    // The test-point requests whose address holds that part.
    int Asked(const char* part)
    {
        int n = 0;
        for (const Request& r : Requests("client/plugin/chat.testpoint.php"))
            if (r.target.find(part) != std::string::npos) ++n;
        return n;
    }
    // Opens the browser from the main window and waits for its list.
    HWINDOW Open_Browser()
    {
        const int before = Asked("type=getlist");
        Click_Async(Find(L"@main:testpoint"));
        HWINDOW w = Flow_WaitWindow(kTestPointLayout, 10000);
        if (w) {
            EXPECT_TRUE(Flow_WaitUntil([&] { return Asked("type=getlist") > before && !TestPoint_IsBusy(); }, 10000, 25));
        }
        XTest_WaitIdle(2000);
        return w;
    }
    void Close_Browser()
    {
        XTest_Click(Find(L"@testpoint:close"), 0, FALSE, -1, -1);
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Flow_HasWindow(kTestPointLayout); }, 0, 5000));
    }
    void Show_Picture(const std::string& id, const std::string& time)
    {
        ASSERT_TRUE(TestPoint_StartPicture(id, time));
        ASSERT_TRUE(XTest_WaitFor(Cond_Idle, 0, 10000));
        XTest_WaitIdle(2000);
    }
};

TEST_F(TestPointFlow, ButtonAsksForASignInThenOpensTheBrowserWhosePicturesAreCached)
{
    ASSERT_TRUE(Start("default"));
    // Signed out: the box, then the sign-in; no browser and no request.
    Click_Async(Find(L"@main:testpoint"));
    Answer_Box(L"请先登录您的账号！", L"提示");
    Expect_SignInOffered(0);
    EXPECT_FALSE(Flow_HasWindow(kTestPointLayout));
    EXPECT_EQ(0, Asked("chat.testpoint.php"));

    ASSERT_TRUE(Sign_In());
    HWINDOW browser = Open_Browser();
    ASSERT_NE(0, browser);
    EXPECT_TRUE(Flow_Info(L"@testpoint:init.show").bVisible);
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    XTest_Type(Find(L"@testpoint:input"), L"x80");
    XTest_WaitIdle(2000);
    EXPECT_EQ(std::vector<std::string>{"vivo X80 Pro"}, Suggestions());

    Show_Picture("1401", "20230905150000");
    EXPECT_TRUE(Flow_Info(L"@testpoint:show").bVisible);
    EXPECT_EQ(std::vector<std::string>{TestPoint_CacheName("1401", "20230905150000")}, Cache_Files());
    Flow_Shot(browser, L"flow_testpoint_picture");
    Close_Browser();
    EXPECT_TRUE(XC_IsHWINDOW(main));

    // The search cache outlives the window; the picture comes from the disk.
    browser = Open_Browser();
    ASSERT_NE(0, browser);
    Show_Picture("1401", "20230905150000");
    EXPECT_TRUE(Flow_Info(L"@testpoint:show").bVisible);
    EXPECT_EQ(1, Asked("type=getdata&id=1401"));
    Close_Browser();
}

TEST_F(TestPointFlow, HostileNamesAndIdsFromTheService)
{
    ASSERT_TRUE(Start("testpoint-hostile"));
    ASSERT_TRUE(Sign_In());
    HWINDOW browser = Open_Browser();
    ASSERT_NE(0, browser);
    EXPECT_EQ(5, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    XTest_Type(Find(L"@testpoint:input"), L"100%_");
    XTest_WaitIdle(2000);
    const std::vector<std::string> rows = Suggestions();
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(std::find(rows.begin(), rows.end(), G(u8"百分%号_下划线 100%_真")), rows.end());
    const std::vector<std::string> programFiles = Files_In(Text_FromWide(App_ProgramDirectory()) + "\\");
    const std::vector<std::string> parentFiles = Files_In(Text_FromWide(App_ProgramDirectory()) + "\\..\\");
    for (const char* id : {"../../../../evil", "C:\\Windows\\win.ini", "CON"}) {
        SCOPED_TRACE(id);
        Show_Picture(id, "..\\..\\tarvomi.exe");
        EXPECT_TRUE(Flow_Info(L"@testpoint:show").bVisible);
    }
    // Three derived names inside the cache directory; nothing landed beside the program.
    EXPECT_EQ(3u, Cache_Files().size());
    EXPECT_EQ(programFiles, Files_In(Text_FromWide(App_ProgramDirectory()) + "\\"));
    EXPECT_EQ(parentFiles, Files_In(Text_FromWide(App_ProgramDirectory()) + "\\..\\"));
    Flow_Shot(browser, L"flow_testpoint_hostile");
    Close_Browser();
}

// The program's own cache directory after an update: a file the builds before
// the digest wrote, and then one damaged on disk (a bit flipped in 200 bytes, as
// still decodes), are both fetched again and written anew with their digest.
TEST_F(TestPointFlow, CachedPicturesThatDoNotCheckOutAreFetchedAgain)
{
    ASSERT_TRUE(Start("default"));
    ASSERT_TRUE(Sign_In());
    HWINDOW browser = Open_Browser();
    ASSERT_NE(0, browser);
    Show_Picture("1201", "20240215080000");
    const std::string name = TestPoint_CacheName("1201", "20240215080000");
    std::string picture;
    ASSERT_TRUE(TestPoint_CacheRead(name, &picture));
    auto Scrambled = [](std::string bytes) { return TestPoint_ScrambleBytes(bytes); };
    std::string damaged = picture;
    for (size_t i = 0, at = damaged.size() / 3; i < 200; ++i, at += 5) damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {{"written before the digest was", Scrambled(picture)},
                          {"damaged under its digest", "TPC1" + Md5_HexDigest(picture) + Scrambled(damaged)}};
    int asked = Asked("id=1201");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE f = CreateFileA((Cache_Dir() + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        DWORD n = 0;
        WriteFile(f, c.file.data(), static_cast<DWORD>(c.file.size()), &n, nullptr);
        CloseHandle(f);
        Show_Picture("1201", "20240215080000");
        EXPECT_TRUE(Flow_Info(L"@testpoint:show").bVisible);
        EXPECT_EQ(++asked, Asked("id=1201"));
        std::string back;
        ASSERT_TRUE(TestPoint_CacheRead(name, &back));
        EXPECT_EQ(picture, back);
    }
    Close_Browser();
}

TEST_F(TestPointFlow, TwoHundredPicturesInARowKeepTheMemoryFlat)
{
    ASSERT_TRUE(Start("testpoint-many"));
    ASSERT_TRUE(Sign_In());
    HWINDOW browser = Open_Browser();
    ASSERT_NE(0, browser);
    // The tree's devices in their order, as clicks would pick them.
    HELE tree = Find(L"@testpoint:tree");
    std::vector<int> devices;
    for (int item = 1; item < 5000 && devices.size() < 200; ++item) {
        const wchar_t* id = XTree_GetItemTextEx(tree, item, L"id");
        if (id && *id) devices.push_back(item);
    }
    ASSERT_EQ(200u, devices.size());
    // Each picture is fetched, shown in place of the one before and kept in the cache.
    Flow_ExpectFlat(200, 20, 8, 16u << 20, [&](int i) {
        if (!TestPoint_StartPictureOfItem(devices[static_cast<size_t>(i)])) {
            ADD_FAILURE() << "picture " << i << " did not start";
            return false;
        }
        // The worker hid the picture side for its load; it shows again once the picture is set.
        EXPECT_TRUE(XTest_WaitFor(Cond_Idle, 0, 15000)) << "picture " << i;
        return Flow_WaitShown(L"@testpoint:show", true, 5000);
    });
    EXPECT_EQ(200, Asked("type=getdata"));
    EXPECT_EQ(200u, Cache_Files().size()) << "each of them a picture that loaded";
    Flow_Shot(browser, L"flow_testpoint_200th");
    Close_Browser();
}

}  // namespace
