// The test-point window on a test UI thread against the fake service: the list
// load into the search cache, suggestions as the user types, the picture shown
// and then read from the cache, the busy mark, each failure path with its box,
// and a close while a load still waits for the server.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "../../support/shot.h"
#include "../ui/ui_host.h"
#include "account/login.h"
#include "account/session.h"
#include "devtools/testpoint_data.h"
#include "devtools/testpoint_wnd.h"
#include "fake_api.h"
#include "service/json_doc.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shell/app.h"
#include "ui/app_globals.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"

namespace {

// Widget texts are wide strings, so expected UTF-8 text is taken through the same ANSI step as the
// code under test and then widened, which lets the two compare equal.
std::wstring W(const char* utf8) { return Text_ToWide(Text_Utf8ToAnsi(utf8)); }
// Keys for the fake service's overrides; kData gets "&id=N" appended so that one device's picture
// answer can be changed.
const char kList[] = "client/plugin/chat.testpoint.php?type=getlist";
const char kData[] = "client/plugin/chat.testpoint.php?type=getdata";

HXCGUI Find(const wchar_t* name) { return XTest_Find(name); }
// The return of XTest_GetInfo is not checked, so a name that is not found leaves the
// zero-initialized info in place.
XTEST_OBJECT_INFO Info(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(Find(name), &info);
    return info;
}
bool Visible(const wchar_t* name) { return Info(name).bVisible != FALSE; }
// Height of the client rectangle, used for the suggestion list's sizing checks.
int Height(const wchar_t* name)
{
    const RECT r = Info(name).rcClient;
    return r.bottom - r.top;
}

// Plain function form for XTest_WaitFor; the intptr_t argument is unused.
BOOL XC_CALL Cond_Idle(intptr_t) { return !TestPoint_IsBusy(); }
// Waits for the worker flag to clear and then lets the UI drain so results are painted; the result
// tells only whether idle came within ms.
bool Wait_Idle(int ms = 10000)
{
    const bool ok = XTest_WaitFor(Cond_Idle, 0, ms) != FALSE;
    XTest_WaitIdle(2000);
    return ok;
}
// True once a worker has started within 5 s; tests call it before Wait_Idle so that an idle state
// before the start is not taken for the end.
bool Wait_Busy()
{
    return XTest_WaitFor([](intptr_t) -> BOOL { return TestPoint_IsBusy(); }, 0, 5000) != FALSE;
}

// The open message box window, 0 when none is shown.
HWINDOW Box_Window()
{
    // Scans at most 32 windows and picks the first visible one built from the message box layout.
    XTEST_WINDOW_INFO info[32];
    const int n = XTest_ListWindows(info, 32);
    for (int i = 0; i < n && i < 32; ++i)
        if (info[i].bVisible && wcscmp(info[i].layout, L"layout\\wd.msgbox.xml") == 0) return info[i].hWindow;
    return 0;
}

// Depth-first search by element name through all descendants, returning the first match in child
// order or 0.
HXCGUI Find_In(HXCGUI parent, const wchar_t* name)
{
    const int n = XEle_GetChildCount(parent);
    for (int i = 0; i < n; ++i) {
        HXCGUI c = XEle_GetChildByIndex(parent, i);
        XTEST_OBJECT_INFO info;
        // The name is compared only when XTest_GetInfo reports success, since info is not
        // initialized here.
        if (XTest_GetInfo(c, &info) && wcscmp(info.name, name) == 0) return c;
        if (HXCGUI deeper = Find_In(c, name)) return deeper;
    }
    return 0;
}

// Reads a child's text by name through Find_In; the box handle comes from Box_Window.
std::wstring Text_In(HWINDOW box, const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(Find_In(box, name), &info);
    return info.text;
}

// Answers the open message box after checking its texts (UTF-8 expectations).
void Answer_Box(const char* content, const char* title)
{
    // A failed ASSERT here returns only from Answer_Box, and the calling test then goes on with
    // its failure recorded.
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Box_Window() != 0; }, 0, 10000)) << "a box: " << content;
    // Lets the box finish its layout before its texts are read.
    XTest_WaitIdle(1000);
    HWINDOW box = Box_Window();
    EXPECT_EQ(W(content), Text_In(box, L"@msgbox:content"));
    EXPECT_EQ(W(title), Text_In(box, L"@msgbox:title"));
    // Clicks the first button, then expects the box to close within 5 s so the next step does not
    // see it.
    XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Box_Window() == 0; }, 0, 5000));
}

// Returns the "name" column of each suggestion row in list order; the handle is loaded atomically
// because the UI thread sets it.
std::vector<std::string> Suggestions()
{
    HELE list = g_hTestPointSuggest.load();
    std::vector<std::string> out;
    for (int i = 0; i < XListBox_GetCount_AD(list); ++i) out.push_back(ListBox_GetItemText(list, i, "name"));
    return out;
}

// The tree's shown rows as titles, top to bottom.
std::vector<std::string> Tree_Rows()
{
    // nRows counts only shown rows, so the devices of collapsed categories are left out, unlike
    // nCount.
    HELE tree = g_hTestPointTree.load();
    XTEST_TREE_INFO info{};
    XTest_GetTree(tree, &info);
    std::vector<std::string> out;
    for (int i = 0; i < info.nRows; ++i) out.push_back(Tree_GetItemText(tree, XTest_GetTreeRowItem(tree, i), "title"));
    return out;
}
XTEST_TREE_INFO Tree_Info()
{
    XTEST_TREE_INFO info{};
    XTest_GetTree(g_hTestPointTree.load(), &info);
    return info;
}
// Clicks the shown row with that title; false when none shows it.
bool Click_Row(const std::string& title)
{
    // Matches the exact title among shown rows only and clicks the centre of that item's
    // rectangle.
    HELE tree = g_hTestPointTree.load();
    const XTEST_TREE_INFO info = Tree_Info();
    for (int i = 0; i < info.nRows; ++i) {
        const int item = XTest_GetTreeRowItem(tree, i);
        if (Tree_GetItemText(tree, item, "title") != title) continue;
        RECT r{};
        int depth = 0;
        if (!XTest_GetTreeItemRect(tree, item, &r, &depth)) return false;
        XTest_Click(tree, 0, FALSE, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        XTest_WaitIdle(2000);
        return true;
    }
    return false;
}
// Narrow ANSI form of UTF-8 text, matching the tree's item texts.
std::string A(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

// One UiHost serves the whole suite; each test gets its own fake service, its own cache directory
// and a thread that holds the window's modal call.
class TestPointWindow : public ::testing::Test {
protected:
    static UiHost* ui;
    FakeApi api;
    // Joinable between Open and a successful Close.
    std::thread modal;
    // Set by the modal thread once TestPoint_OnButton returns; Close polls it.
    std::atomic<bool> returned{false};
    // Cache directory path ending in a backslash so file names can be appended.
    std::string cache;

    static void SetUpTestSuite()
    {
        // Globals are created once, before the UI host starts.
        App_CreateGlobals();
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
        // Tests count requests from the fake service's log, for example exactly one getlist after
        // Open_Loaded.
        ASSERT_TRUE(api.Ok());
        ASSERT_TRUE(api.Reset());
        Settings_SetApiBase(api.Base().c_str());
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        // The process id keeps concurrent runs from sharing .tpc files.
        cache = std::string(base) + "tp_wnd_" + std::to_string(GetCurrentProcessId()) + "\\";
        // Removes .tpc files left from an earlier run before the code is pointed at the directory.
        Clear_Cache();
        TestPoint_SetCacheDirectory(cache);
        // Signing in goes through the fake service, so the API base must be set first.
        Sign_In();
    }
    void TearDown() override
    {
        // The window closes first, so no worker acts on the session or the cache while they are
        // reset.
        Close();
        Session_SetSignedIn(0);
        TestPoint_SetCacheDirectory("");
        Clear_Cache();
        // RemoveDirectoryA succeeds only on an empty directory, and only .tpc files were removed.
        RemoveDirectoryA(cache.c_str());
    }
    void Sign_In()
    {
        std::string body;
        // Gets a login answer from the fake service's control endpoint and applies it as the
        // client would.
        ASSERT_EQ(200, api.Request("GET", "_control/login?uin=10001", "", &body));
        JsonDoc d;
        ASSERT_TRUE(d.Parse(body.c_str()));
        ASSERT_EQ(LOGIN_SIGNED_IN, Login_ApplyAnswer(d.GetText("answer_text"), false));
        ASSERT_TRUE(Session_IsSignedIn());
    }
    void Clear_Cache()
    {
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((cache + "*.tpc").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) return;
        // do-while because FindFirstFileA already returned the first match.
        do DeleteFileA((cache + f.cFileName).c_str());
        while (FindNextFileA(h, &f));
        FindClose(h);
    }
    int Cache_Files()
    {
        int n = 0;
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((cache + "*.tpc").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) return 0;
        do ++n;
        while (FindNextFileA(h, &f));
        FindClose(h);
        return n;
    }
    // Substring count over the logged targets: "id=1101" counts every getdata for that device, and
    // "type=getdata&id=1101" counts only those with that order.
    int Requests(const char* part)
    {
        JsonDoc log;
        log.Parse(api.LogJson().c_str());
        int n = 0;
        for (int i = 0; i < log.GetCount(); ++i)
            if (log.GetItem("", i).GetText("target").find(part) != std::string::npos) ++n;
        return n;
    }
    // Opens the window; its modal loop runs on the UI thread until it closes.
    void Open()
    {
        // Reset before the thread starts so that Close does not see the flag from an earlier
        // window.
        returned = false;
        modal = std::thread([this] {
            // ui->Run runs the lambda on the UI thread; the modal loop inside TestPoint_OnButton
            // keeps this thread waiting until the window closes.
            ui->Run([] {
                TestPoint_OnButton();
                return intptr_t(0);
            });
            returned = true;
        });
        // Open is done only when the global window handle is valid and its HWND is visible, within
        // 10 s.
        ASSERT_TRUE(XTest_WaitFor(
            [](intptr_t) -> BOOL {
                HWINDOW w = g_hTestPointWnd.load();
                return XC_IsHWINDOW(w) && IsWindowVisible(XWnd_GetHWND(w));
            },
            0, 10000));
    }
    bool Close()
    {
        // Never opened, or already joined: nothing to close.
        if (!modal.joinable()) return true;
        // When the modal call has already returned, the close button no longer exists and is not
        // clicked.
        if (!returned) XTest_Click(Find(L"@testpoint:close"), 0, FALSE, -1, -1);
        // The lambda cannot capture, so the flag's address travels as the intptr_t argument.
        const bool ok = XTest_WaitFor([](intptr_t r) -> BOOL { return reinterpret_cast<std::atomic<bool>*>(r)->load(); },
                                      reinterpret_cast<intptr_t>(&returned), 10000) != FALSE;
        // Joins only after the modal call returned, so a window that will not close fails the wait
        // instead of blocking here.
        if (ok) modal.join();
        return ok;
    }
    // Waits until the window's list request went out and its worker ended.
    bool Wait_List(int before)
    {
        // Polls for up to 200 × 50 ms = 10 s; a new getlist beyond before is required so that a
        // worker not yet started is not taken for one that ended.
        for (int i = 0; i < 200; ++i) {
            if (Requests("type=getlist") > before && !TestPoint_IsBusy()) {
                XTest_WaitIdle(2000);
                return true;
            }
            Sleep(50);
        }
        return false;
    }
    void Open_Loaded()
    {
        // Counted before opening so that Wait_List sees this window's request.
        const int before = Requests("type=getlist");
        Open();
        ASSERT_TRUE(Wait_List(before));
        // The loaded state: list panel shown, loader and error panel hidden.
        ASSERT_TRUE(Visible(L"@testpoint:init.show"));
        EXPECT_FALSE(Visible(L"@testpoint:init.loader"));
        EXPECT_FALSE(Visible(L"@testpoint:init.error"));
    }
    void Type(const wchar_t* text)
    {
        // Clears the input first, so the typed text replaces the old text instead of adding to it.
        XRichEdit_DeleteAll(g_hTestPointInput.load());
        XTest_Type(g_hTestPointInput.load(), text);
        XTest_WaitIdle(3000);
    }
};
// Defined outside the class as the fixture's static member.
UiHost* TestPointWindow::ui = nullptr;

TEST_F(TestPointWindow, SignedOutTheBoxOffersTheSignInAndNoWindowOpens)
{
    // Signed out, the button handler runs on a plain thread and shows the box; the thread ends
    // after the box is answered.
    Session_SetSignedIn(0);
    std::thread click([] { TestPoint_OnButton(); });
    Answer_Box(u8"请先登录您的账号！", u8"提示");
    click.join();
    // No window handle and no request to the test-point endpoint when signed out.
    EXPECT_EQ(0, g_hTestPointWnd.load());
    EXPECT_EQ(0, Requests("chat.testpoint.php"));
}

TEST_F(TestPointWindow, ListFillsTheSearchCacheAndTypingSuggestsFromIt)
{
    Open_Loaded();
    // One cache row per device: the fake list has 13 devices in 4 categories.
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    EXPECT_EQ(1, Requests("type=getlist"));
    EXPECT_TRUE(Visible(L"@testpoint:icon"));
    EXPECT_FALSE(Visible(L"@testpoint:clear"));

    // Matching ignores case, and the order is that of the strings: "nova 10" comes before "nova
    // 9", unlike the tree's natural order.
    Type(L"nova");
    ASSERT_TRUE(Visible(L"@testpoint:listbox"));
    EXPECT_EQ((std::vector<std::string>{Text_Utf8ToAnsi(u8"华为 nova 10"), Text_Utf8ToAnsi(u8"华为 nova 9"),
                                        Text_Utf8ToAnsi(u8"华为 nova 9A")}),
              Suggestions());
    EXPECT_EQ(85, Height(L"@testpoint:listbox"));  // 3 rows of 25 and 10
    // The first suggestion is selected as soon as the list shows.
    EXPECT_EQ(0, XListBox_GetSelectItem(g_hTestPointSuggest.load()));
    // The kept keyword is the ANSI form of the typed text.
    EXPECT_EQ(Text_Utf8ToAnsi("nova"), TestPoint_Keyword());
    EXPECT_FALSE(Visible(L"@testpoint:icon"));
    EXPECT_TRUE(Visible(L"@testpoint:clear"));
    XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_suggest").c_str());

    // Down moves the selection in the list while the input keeps the focus.
    XTest_Key(g_hTestPointInput.load(), VK_DOWN, 0);
    XTest_WaitIdle(2000);
    EXPECT_EQ(1, XListBox_GetSelectItem(g_hTestPointSuggest.load()));

    // "redmi 9" also matches "Redmi 9A" but not "Redmi 10", so this is a case-blind substring
    // match.
    Type(W(u8"小米 redmi 9").c_str());
    EXPECT_EQ((std::vector<std::string>{Text_Utf8ToAnsi(u8"小米 Redmi 9"), Text_Utf8ToAnsi(u8"小米 Redmi 9A")}),
              Suggestions());
    // No match hides the list.
    Type(L"iphone");
    EXPECT_FALSE(Visible(L"@testpoint:listbox"));

    // Spaces alone: the clear button shows but no list; clearing brings the icon back.
    XTest_Key(g_hTestPointInput.load(), 'A', 1);
    XTest_Key(g_hTestPointInput.load(), VK_DELETE, 0);
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Visible(L"@testpoint:icon"));
    // Three spaces: the input is not empty, so clear replaces the icon, but there is nothing to
    // search.
    XTest_Type(g_hTestPointInput.load(), L"   ");
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Visible(L"@testpoint:clear"));
    EXPECT_FALSE(Visible(L"@testpoint:icon"));
    EXPECT_FALSE(Visible(L"@testpoint:listbox"));
    Type(L"vivo");
    ASSERT_TRUE(Visible(L"@testpoint:listbox"));
    // The clear button empties the input and brings back the empty-state icon.
    XTest_Click(Find(L"@testpoint:clear"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Visible(L"@testpoint:icon"));
    EXPECT_FALSE(Visible(L"@testpoint:clear"));
    EXPECT_FALSE(Visible(L"@testpoint:listbox"));
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(g_hTestPointInput.load(), &e);
    EXPECT_STREQ(L"", e.text);
}

TEST_F(TestPointWindow, ManyMatchesShowTenRowsAndScroll)
{
    Open_Loaded();
    std::vector<TestPointSearchRow> rows;
    // Replaces the search cache directly with 25 rows, ids 1 to 25, with no request to the server.
    for (int i = 0; i < 25; ++i) rows.push_back({i + 1, "Brand Device " + std::to_string(i)});
    ASSERT_TRUE(TestPointSearch_Rebuild(g_dbTestPointSearch, rows));
    // Lowercase "device" matches every "Device" row.
    Type(L"device");
    EXPECT_EQ(25u, Suggestions().size());
    // Ten rows shown: 10 × 25 + 10 = 260, in the same pattern as 85 for three rows.
    EXPECT_EQ(260, Height(L"@testpoint:listbox"));
    int pos = 0, content = 0, view = 0;
    ASSERT_TRUE(XTest_GetScroll(g_hTestPointSuggest.load(), &pos, &content, &view));
    // Content taller than the view means the list scrolls.
    EXPECT_GT(content, view);
}

TEST_F(TestPointWindow, PictureShownThenReadFromTheCacheWithNoRequest)
{
    Open_Loaded();
    // Returns true when a worker starts; the cache name is built from both arguments.
    ASSERT_TRUE(TestPoint_StartPicture("1101", "20240312093000"));
    ASSERT_TRUE(Wait_Idle());
    ASSERT_TRUE(Visible(L"@testpoint:show"));
    EXPECT_FALSE(Visible(L"@testpoint:loader"));
    EXPECT_FALSE(Visible(L"@testpoint:error"));
    // The shape takes the picture's natural size: the 240 x 160 board.
    RECT r = Info(L"@testpoint:img").rcClient;
    EXPECT_EQ(240, r.right - r.left);
    EXPECT_EQ(160, r.bottom - r.top);
    // One cache file after the first successful fetch.
    EXPECT_EQ(1, Cache_Files());
    EXPECT_EQ(1, Requests("type=getdata&id=1101"));
    XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_picture").c_str());

    // A second device whose picture is 160 wide replaces the first.
    ASSERT_TRUE(TestPoint_StartPicture("1401", "20230905150000"));
    ASSERT_TRUE(Wait_Idle());
    r = Info(L"@testpoint:img").rcClient;
    EXPECT_EQ(160, r.right - r.left);

    // The second time the cache answers, with the server gone.
    Settings_SetApiBase("http://127.0.0.1:9/");
    ASSERT_TRUE(TestPoint_StartPicture("1101", "20240312093000"));
    ASSERT_TRUE(Wait_Idle());
    Settings_SetApiBase(api.Base().c_str());
    EXPECT_TRUE(Visible(L"@testpoint:show"));
    r = Info(L"@testpoint:img").rcClient;
    EXPECT_EQ(240, r.right - r.left);
    EXPECT_EQ(1, Requests("type=getdata&id=1101"));
}

TEST_F(TestPointWindow, OneWorkerAtATime)
{
    Open_Loaded();
    // A slow answer for 1302 keeps the worker busy while the other starts are tried.
    ASSERT_TRUE(api.Override((std::string(kData) + "&id=1302").c_str(), {"slow"}));
    ASSERT_TRUE(TestPoint_StartPicture("1302", "20231120101000"));
    EXPECT_TRUE(XTest_WaitVisible(L"@testpoint:loader", TRUE, 3000));
    // A second picture, a refresh of the list and of the picture are ignored meanwhile.
    EXPECT_FALSE(TestPoint_StartPicture("1101", "20240312093000"));
    XTest_Click(Find(L"@testpoint:refresh"), 0, FALSE, -1, -1);
    // The list's reload button sits in the error panel, which is hidden after a good load, so its
    // event is sent directly instead of clicked.
    XEle_SendEvent(static_cast<HELE>(Find(L"@testpoint:init.refresh")), XE_BNCLICK, 0, 0);
    ASSERT_TRUE(Wait_Idle());
    EXPECT_TRUE(Visible(L"@testpoint:show"));
    // None of the ignored actions reached the server.
    EXPECT_EQ(1, Requests("type=getlist"));
    EXPECT_EQ(0, Requests("id=1101"));
    EXPECT_EQ(1, Requests("id=1302"));
}

TEST_F(TestPointWindow, PictureFailuresShowTheErrorPanel)
{
    Open_Loaded();
    struct Case {
        const char* variant;
    } cases[] = {{"failing"}, {"broken"}, {"not-image"}, {"empty"}, {"malformed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Each override replaces the previous one for the same id.
        ASSERT_TRUE(api.Override((std::string(kData) + "&id=1203").c_str(), {c.variant}));
        ASSERT_TRUE(TestPoint_StartPicture("1203", "20240215082000"));
        ASSERT_TRUE(Wait_Idle());
        EXPECT_TRUE(Visible(L"@testpoint:error"));
        EXPECT_FALSE(Visible(L"@testpoint:show"));
        EXPECT_EQ(0, Box_Window());
        // Device 1203 never got a good answer, so no cache file exists for any case.
        EXPECT_EQ(0, Cache_Files());
    }
    XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_picture_error").c_str());
    // A rejected token signs the user out with its message.
    ASSERT_TRUE(api.Override((std::string(kData) + "&id=1203").c_str(), {"kicked"}));
    ASSERT_TRUE(TestPoint_StartPicture("1203", "20240215082000"));
    // Answered before Wait_Idle, because the sign-out comes only after the answer.
    Answer_Box(u8"您的账号已在其他设备登录，请重新登录！", u8"验证身份");
    ASSERT_TRUE(Wait_Idle());
    EXPECT_TRUE(Visible(L"@testpoint:error"));
    // The worker signs out once the box has been answered.
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Session_IsSignedIn(); }, 0, 5000));
}

TEST_F(TestPointWindow, ListFailuresAndTheReload)
{
    struct Case {
        const char* variant;
        const char* box;    // nullptr: no box
        const char* title;
        bool signedOut;
    } cases[] = {
        {"malformed", nullptr, nullptr, false},
        {"empty", nullptr, nullptr, false},
        {"wrong-key", nullptr, nullptr, false},
        {"failing", u8"测试点服务维护中，请稍后再试！", u8"提示", false},
        {"unauthorized", u8"登录已过期，请重新登录！", u8"验证身份", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // The unauthorized case signs the user out, so any case after it signs in again first.
        if (!Session_IsSignedIn()) Sign_In();
        ASSERT_TRUE(api.Override(kList, {c.variant}));
        const int before = Requests("type=getlist");
        Open();
        // The box is answered before waiting for the list's end.
        if (c.box) Answer_Box(c.box, c.title);
        ASSERT_TRUE(Wait_List(before));
        EXPECT_TRUE(Visible(L"@testpoint:init.error"));
        EXPECT_FALSE(Visible(L"@testpoint:init.show"));
        // Only the unauthorized answer signs the user out.
        EXPECT_EQ(c.signedOut, !Session_IsSignedIn());
        if (std::string(c.variant) == "failing")
            XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_list_error").c_str());
        // Each case closes its window and joins the modal thread before the next Open.
        ASSERT_TRUE(Close());
    }
    // The reload button of the error panel loads the list once the service answers again.
    Sign_In();
    ASSERT_TRUE(api.Override(kList, {"failing"}));
    int before = Requests("type=getlist");
    Open();
    Answer_Box(u8"测试点服务维护中，请稍后再试！", u8"提示");
    ASSERT_TRUE(Wait_List(before));
    // Counted again so that Wait_List waits for the reload's own request.
    before = Requests("type=getlist");
    XTest_Click(Find(L"@testpoint:init.refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_List(before));
    EXPECT_TRUE(Visible(L"@testpoint:init.show"));
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
}

TEST_F(TestPointWindow, ClosingWhileTheListLoadsEndsAtOnce)
{
    // An answer 4 s late: closing must not wait for it.
    ASSERT_TRUE(api.OverrideJson(kList, R"([{"dynamic": "testpoint.list", "delay_ms": 4000}])"));
    Open();
    ASSERT_TRUE(Wait_Busy());
    EXPECT_TRUE(TestPoint_IsBusy());
    // The close must come well within the 4 s delay, under 3 s.
    const DWORD t0 = GetTickCount();
    ASSERT_TRUE(Close());
    EXPECT_LT(GetTickCount() - t0, 3000u) << "the close waited for the answer";
    EXPECT_FALSE(TestPoint_IsBusy());
    // The close clears the global window handle.
    EXPECT_EQ(0, g_hTestPointWnd.load());
    // The late answer reaches no element; the next window loads as usual.
    const DWORD waited = GetTickCount() - t0;
    // Sleeps until 4.5 s after t0, past the 4 s delay, so the late answer arrives before the next
    // window opens.
    if (waited < 4500) Sleep(4500 - waited);
    Open_Loaded();
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
}

TEST_F(TestPointWindow, ClosingWhileTheTreeFillsLeavesTheWorkerNothingToTouch)
{
    Open_Loaded();
    ASSERT_TRUE(Close());
    ASSERT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    // 20 000 devices: the answer is in and the tree is filling when the window closes.
    ASSERT_TRUE(api.Override(kList, {"large"}));
    Open();
    // At least one item in the tree means the fill has started.
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Tree_Info().nCount > 0; }, 0, 20000));
    // The list panel shows only once the fill ends, so this confirms the close comes mid-fill.
    ASSERT_FALSE(Visible(L"@testpoint:init.show")) << "the fill has not ended yet";
    const DWORD t0 = GetTickCount();
    ASSERT_TRUE(Close());
    EXPECT_LT(GetTickCount() - t0, 2000u) << "the close waits for one category at most";
    EXPECT_FALSE(TestPoint_IsBusy());
    // The worker's next step finds the window gone: it neither fills on nor
    // rebuilds the search cache from a tree nobody sees.
    Sleep(1500);
    // Still 13 rows: the large list never replaced the search cache.
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    ASSERT_TRUE(api.Override(kList, {"ok"}));
    Open_Loaded();
    // 17 items minus 4 categories gives 13 devices: nothing is left over from the abandoned fill.
    EXPECT_EQ(13, Tree_Info().nCount - 4) << "the four categories and their devices, once";
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
}

TEST_F(TestPointWindow, BrowsingByCategoryInNaturalOrder)
{
    Open_Loaded();
    // All items, including the devices of collapsed categories.
    EXPECT_EQ(17, Tree_Info().nCount);  // 4 categories and 13 devices
    // Only the categories show at first.
    EXPECT_EQ((std::vector<std::string>{A(u8"华为"), A(u8"小米"), "OPPO", "vivo"}), Tree_Rows());
    ASSERT_TRUE(Click_Row(A(u8"小米")));
    // Natural order compares numbers by value: Redmi 9, 9A, then 10.
    EXPECT_EQ((std::vector<std::string>{A(u8"华为"), A(u8"小米"), "Redmi 9", "Redmi 9A", "Redmi 10", A(u8"小米 11"), "OPPO",
                                        "vivo"}),
              Tree_Rows());
    ASSERT_TRUE(Click_Row(A(u8"华为")));
    // Both categories open: 4 categories, 4 devices of the first and 4 of the second, 12 rows.
    EXPECT_EQ(12, Tree_Info().nRows);
    XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_tree").c_str());
    // A second click closes the category again; no request went out for either.
    ASSERT_TRUE(Click_Row(A(u8"小米")));
    EXPECT_EQ((std::vector<std::string>{A(u8"华为"), "Mate 40 Pro", "nova 9", "nova 9A", "nova 10", A(u8"小米"), "OPPO",
                                        "vivo"}),
              Tree_Rows());
    EXPECT_EQ(0, Requests("type=getdata"));

    // A device shows its picture.
    ASSERT_TRUE(Click_Row("nova 9A"));
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(1, Requests("type=getdata&id=1104"));
    EXPECT_TRUE(Visible(L"@testpoint:show"));
    // iSelect is a tree item id, read here through its title.
    EXPECT_EQ("nova 9A", Tree_GetItemText(g_hTestPointTree.load(), Tree_Info().iSelect, "title"));
    EXPECT_EQ(200, Info(L"@testpoint:img").rcClient.right - Info(L"@testpoint:img").rcClient.left);
    XTest_Screenshot(g_hTestPointWnd.load(), Shot_Path(L"testpoint_tree_picture").c_str());

    // While a picture loads, clicks on devices and categories do nothing.
    ASSERT_TRUE(api.Override((std::string(kData) + "&id=1101").c_str(), {"slow"}));
    ASSERT_TRUE(Click_Row("Mate 40 Pro"));
    ASSERT_TRUE(Wait_Busy());
    const int selected = Tree_Info().iSelect;
    // Both clicks are ignored: the selection stays put and the category stays open, 8 rows.
    ASSERT_TRUE(Click_Row("nova 9"));
    ASSERT_TRUE(Click_Row(A(u8"华为")));
    EXPECT_EQ(selected, Tree_Info().iSelect);
    EXPECT_EQ(8, Tree_Info().nRows);
    ASSERT_TRUE(Wait_Idle());
    // The ignored device click sent no request of its own.
    EXPECT_EQ(0, Requests("id=1103"));
    EXPECT_EQ(1, Requests("id=1101"));
    // The picture's refresh asks again for the selected device.
    XTest_Click(Find(L"@testpoint:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(1, Requests("id=1101"));  // from the cache now
    EXPECT_TRUE(Visible(L"@testpoint:show"));
}

TEST_F(TestPointWindow, EnterOnASuggestionSelectsTheDeviceInTheTreeAndShowsItsPicture)
{
    Open_Loaded();
    // Only one device contains "x80".
    Type(L"x80");
    ASSERT_EQ(std::vector<std::string>{"vivo X80 Pro"}, Suggestions());
    // Enter takes the selected suggestion, the first and only row here.
    XTest_Key(g_hTestPointInput.load(), VK_RETURN, 0);
    // The choice starts a picture worker; both waits follow it from start to end.
    ASSERT_TRUE(Wait_Busy());
    ASSERT_TRUE(Wait_Idle());
    EXPECT_FALSE(Visible(L"@testpoint:listbox"));
    EXPECT_EQ("X80 Pro", Tree_GetItemText(g_hTestPointTree.load(), Tree_Info().iSelect, "title"));
    // Only the chosen device's category opens.
    EXPECT_EQ((std::vector<std::string>{A(u8"华为"), A(u8"小米"), "OPPO", "vivo", "iQOO Neo5", "X80 Pro", "Y 31s"}),
              Tree_Rows());
    EXPECT_EQ(1, Requests("type=getdata&id=1401"));
    EXPECT_TRUE(Visible(L"@testpoint:show"));
}

// The cached picture is damaged on disk (a bit flipped in 200 of its bytes, so
// it still decodes, streaked): choosing the device again and the picture's
// refresh ("刷新图片") both fetch it anew instead of showing the damage. A sound
// cache file still answers the refresh with no request.
TEST_F(TestPointWindow, ADamagedCachedPictureIsFetchedAgainByANewChoiceAndByTheRefresh)
{
    Open_Loaded();
    ASSERT_TRUE(Click_Row(A(u8"小米")));
    ASSERT_TRUE(Click_Row(A(u8"小米 11")));  // the JPEG board
    ASSERT_TRUE(Wait_Idle());
    ASSERT_EQ(1, Requests("id=1201"));
    // The cache file name depends on both the device id and the second argument.
    const std::string name = TestPoint_CacheName("1201", "20240215080000");
    std::string picture;
    // Keeps the sound bytes to build the damage from and to compare against afterwards.
    ASSERT_TRUE(TestPoint_CacheRead(name, &picture));
    auto Damage = [&] {
        std::string bytes = picture;
        // Flips bit 0x04 in every fifth byte from a third of the size onwards: for 3000 bytes, at
        // runs 1000, 1005, …, 1995, so the picture needs some 1500 bytes or more.
        for (size_t i = 0, at = bytes.size() / 3; i < 200; ++i, at += 5) bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        // Written under the digest of the sound picture, as a disk would leave it.
        ASSERT_TRUE(TestPoint_CacheWrite(name, picture));
        std::string file;
        HANDLE f = CreateFileA((cache + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        // The damaged copy goes through TestPoint_ScrambleBytes before it overwrites the file at
        // offset 36.
        TestPoint_ScrambleBytes(bytes);
        DWORD n = 0;
        SetFilePointer(f, 36, nullptr, FILE_BEGIN);
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(f);
    };
    // Leaving the device and coming back makes it a new choice.
    Damage();
    ASSERT_TRUE(Click_Row("Redmi 10"));
    ASSERT_TRUE(Wait_Idle());
    ASSERT_TRUE(Click_Row(A(u8"小米 11")));
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(2, Requests("id=1201")) << "the new choice fetched it again";
    EXPECT_TRUE(Visible(L"@testpoint:show"));
    std::string back;
    ASSERT_TRUE(TestPoint_CacheRead(name, &back));
    // The fresh fetch put the sound bytes back in the cache.
    EXPECT_EQ(picture, back);

    // The refresh's picture shows over the error panel set here, so its end is seen.
    auto Refresh = [&] {
        // The picture state is set before the click so that Refresh can wait for the show panel to
        // appear.
        TestPoint_SetPictureState(3);
        XTest_Click(Find(L"@testpoint:refresh"), 0, FALSE, -1, -1);
        // Waits up to 10 s for the picture, then for the worker's end.
        ASSERT_TRUE(XTest_WaitVisible(L"@testpoint:show", TRUE, 10000));
        ASSERT_TRUE(Wait_Idle());
    };
    Damage();
    Refresh();
    EXPECT_EQ(3, Requests("id=1201")) << "the refresh fetched it again";
    // 200 is the width of the sound picture.
    EXPECT_EQ(200, Info(L"@testpoint:img").rcClient.right - Info(L"@testpoint:img").rcClient.left);
    ASSERT_TRUE(TestPoint_CacheRead(name, &back));
    EXPECT_EQ(picture, back);

    // No damage this time: the sound file answers and the count stays at 3.
    Refresh();
    EXPECT_EQ(3, Requests("id=1201")) << "a sound file answers the refresh";
}

TEST_F(TestPointWindow, AReloadEmptiesTheTreeAndKeepsItsRowsMatchingTheCache)
{
    Open_Loaded();
    const int before = Requests("type=getlist");
    // The reload button sits in the hidden error panel, so its event is sent directly.
    XEle_SendEvent(static_cast<HELE>(Find(L"@testpoint:init.refresh")), XE_BNCLICK, 0, 0);
    ASSERT_TRUE(Wait_List(before));
    // 17 and not 34: the reload empties the tree before it fills it again.
    EXPECT_EQ(17, Tree_Info().nCount);
    EXPECT_EQ(13, g_dbTestPointSearch->QueryInt("SELECT count(*) FROM search_cache"));
    // Every cache row names the tree item of its device.
    SqliteDb::Stmt st = g_dbTestPointSearch->Query("SELECT nID, showlist FROM search_cache");
    int rows = 0;
    while (SqliteDb::Step(st)) {
        ++rows;
        const std::string showlist = SqliteDb::ColumnText(st, 1);
        // nID is the tree item id of the row's device.
        const std::string title = Tree_GetItemText(g_hTestPointTree.load(), SqliteDb::ColumnInt(st, 0), "title");
        ASSERT_FALSE(title.empty());
        // The suggestion text ends with the tree title, for example "华为 nova 10" ends with "nova
        // 10".
        EXPECT_EQ(showlist.substr(showlist.size() - title.size()), title);
    }
    SqliteDb::Finalize(st);
    // One row for each of the 13 devices.
    EXPECT_EQ(13, rows);
}

}  // namespace
