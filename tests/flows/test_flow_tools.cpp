// The tools tab in the running program against the fake service: a tab page
// lists its root folder, pages, opens folders from rows and from search
// results (through their path), and a tool's link needs a sign-in and then
// opens in the browser or in the download-links window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "account_flow.h"
#include "flow_app.h"
#include "pages/tools_page.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "xcgui.h"

namespace {
const wchar_t kDloadLayout[] = L"layout\\wd.dload.xml";

std::vector<std::string> g_opened;
void Record_Open(const char* file, const char*, const char*) { g_opened.push_back(file); }
int g_loginClicks = 0;
int XC_CALL Count_LoginClick(HELE, BOOL*)
{
    ++g_loginClicks;
    return 0;
}

HELE Prop(HELE page, const char* name) { return static_cast<HELE>(EleProp_Get(page, name)); }

// The request bodies the service logged for a path, oldest first (form text).
std::vector<std::string> Bodies(FakeApi& api, const char* path, std::vector<std::string>* targets = nullptr)
{
    std::string log;
    api.Request("GET", (std::string("_control/log?path=") + path).c_str(), "", &log);
    JsonDoc d;
    d.Parse(log.c_str());
    std::vector<std::string> out;
    for (int i = 0; i < d.GetCount(); ++i) {
        JsonDoc e = d.GetItem("", i);
        out.push_back(FakeApi::Base64Decode(e.GetText("body_b64")));
        if (targets) targets->push_back(e.GetText("target"));
    }
    return out;
}

class ToolsFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Flow_UseFakeApi(api));
        Settings_SetLoginRelay((api.Base() + "relay").c_str());
        Flow_SetMarker(std::string("\xE8\x37\x03\x00", 4));
        bToolsPageReady = 0;
        Shell_SetOpenHandler(&Record_Open);
        g_opened.clear();
        app.Start();
        main = Flow_WaitWindow(kFlowMainLayout, 15000);
        ASSERT_NE(0, main);
        ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Flow_CountWindows(kFlowInitLayout) == 0; }, 0, 5000));
        g_loginClicks = 0;
        XEle_RegEventC1(static_cast<HELE>(XTest_Find(L"@main:login")), XE_BNCLICK, &Count_LoginClick);
        XTest_Click(XTest_Find(L"@main:tools"), 0, FALSE, -1, -1);
        XTest_Click(XTest_Find(L"@tools:tabbar1"), 0, FALSE, -1, -1);
        page = static_cast<HELE>(XBtn_GetBindEle(static_cast<HELE>(XTest_Find(L"@tools:tabbar1"))));
        ASSERT_NE(0, page);
        list = Prop(page, "hListBox");
        ASSERT_TRUE(Wait_Loaded());
    }
    void TearDown() override
    {
        if (app.Running()) {
            Flow_CloseForeignWindows(main);
            XTEST_WINDOW_INFO info[32];
            int n = XTest_ListWindows(info, 32);
            for (int i = 0; i < n && i < 32; ++i)
                if (info[i].hWindow != main) XWnd_CloseWindow(info[i].hWindow);
            XWnd_CloseWindow(main);
            EXPECT_EQ(0, app.Join());
        }
        Shell_SetOpenHandler(nullptr);
        Flow_RemoveStoredToken();
        Flow_RemoveMarker();
    }
    // Waits until the page's load has ended (busy mark gone, a state shown).
    bool Wait_Loaded()
    {
        return XTest_WaitFor(
                   [](intptr_t p) -> BOOL {
                       HELE pg = static_cast<HELE>(p);
                       return EleProp_Get(pg, "hThread") == 0 &&
                              (XEle_IsShow(Prop(pg, "hShow")) || XEle_IsShow(Prop(pg, "hError")));
                   },
                   page, 10000) != FALSE;
    }
    int Rows()
    {
        XTEST_LISTBOX_INFO li{};
        XTest_GetListBox(list, &li);
        return li.nCount;
    }
    std::wstring Text(int row, const wchar_t* column)
    {
        const wchar_t* t = XListBox_GetItemTextEx(list, row, column);
        return t ? t : L"";
    }
    int Row_Of_Type(const wchar_t* type, bool want = true)
    {
        for (int i = 0; i < Rows(); ++i)
            if ((Text(i, L"type") == type) == want) return i;
        return -1;
    }
    int Id(int row)
    {
        int id = 0;
        XListBox_GetItemIntEx(list, row, L"id", &id);
        return id;
    }
    void Double_Click(int row)
    {
        XListBox_VisibleItem(list, row);
        XTest_WaitIdle(2000);
        RECT rc{};
        ASSERT_TRUE(XTest_GetListBoxRowRect(list, row, &rc));
        XTest_Click(list, 0, TRUE, rc.left + 300, (rc.top + rc.bottom) / 2);
    }
    void Sign_In() { ASSERT_TRUE(Flow_SignInThroughService(api, "10002")); }
    // The box a worker opened: its texts, then OK.
    void Answer_Box(const wchar_t* content, const wchar_t* title)
    {
        HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
        ASSERT_NE(0, box);
        if (content) {
            EXPECT_STREQ(content, Flow_Info(L"@msgbox:content").text);
        }
        EXPECT_STREQ(title, Flow_Info(L"@msgbox:title").text);
        XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
        EXPECT_TRUE(Flow_WaitGone(kFlowMsgBoxLayout));
    }

    FakeApi api;
    FlowApp app;
    HWINDOW main = 0;
    HELE page = 0;
    HELE list = 0;
};
}  // namespace

TEST_F(ToolsFlow, TabPageListsItsRootPagesOpensFoldersAndSearches)
{
    // The root of tab 1: four folders and 30 files, 20 to a page.
    EXPECT_EQ(20, Rows());
    std::vector<std::string> targets;
    std::vector<std::string> bodies = Bodies(api, "client/tools/list.php", &targets);
    ASSERT_EQ(1u, bodies.size());
    EXPECT_EQ("pid=1&kw=", bodies[0]);
    EXPECT_NE(std::string::npos, targets[0].find("list.php?p=1"));
    EXPECT_STREQ(L"folder", Text(0, L"type").c_str());
    // The header's three columns.
    HELE header = Prop(page, "hList");
    const wchar_t* titles[] = {L"文件名", L"大小", L"修改时间"};
    int widths[] = {530, 100, 160};
    ASSERT_EQ(3, XList_GetColumnCount(header));
    for (int i = 0; i < 3; ++i) {
        wchar_t t[32] = {};
        int w = 0;
        XTest_GetListColumn(header, i, t, 32, &w);
        EXPECT_STREQ(titles[i], t);
        EXPECT_EQ(widths[i], w);
    }
    // Rows: a cell is its column less 20, the icon of the row's type.
    XTest_WaitIdle(2000);
    HXCGUI cell = XListBox_GetTemplateObject(list, 0, 1);
    RECT rc = Flow_InfoOf(cell).rcClient;
    EXPECT_EQ(510, rc.right - rc.left);
    Flow_Shot(main, L"tools_root");

    // Another tab builds its own page; coming back builds and loads nothing more.
    XTest_Click(XTest_Find(L"@tools:tabbar2"), 0, FALSE, -1, -1);
    HELE page2 = static_cast<HELE>(XBtn_GetBindEle(static_cast<HELE>(XTest_Find(L"@tools:tabbar2"))));
    ASSERT_NE(0, page2);
    EXPECT_NE(page, page2);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return EleProp_Get(static_cast<HELE>(p), "hThread") == 0; },
                              page2, 10000));
    XTest_Click(XTest_Find(L"@tools:tabbar1"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(page, static_cast<HELE>(XBtn_GetBindEle(static_cast<HELE>(XTest_Find(L"@tools:tabbar1")))));
    bodies = Bodies(api, "client/tools/list.php");
    ASSERT_EQ(2u, bodies.size());
    EXPECT_EQ("pid=2&kw=", bodies[1]);

    // Page 2 of the root through the paging bar: 14 rows, same folder.
    HELE paging = Prop(page, "hPaging");
    HELE two = 0;
    std::vector<HELE> stack{paging};
    while (!stack.empty() && !two) {
        HELE e = stack.back();
        stack.pop_back();
        for (int i = 0; i < XEle_GetChildCount(e); ++i) {
            HELE c = XEle_GetChildByIndex(e, i);
            if (XC_IsHXCGUI(c, XC_BUTTON) && Flow_InfoOf(c).text == std::wstring(L"2")) two = c;
            stack.push_back(c);
        }
    }
    ASSERT_NE(0, two) << "a page button 2";
    XTest_Click(two, 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded());
    ASSERT_TRUE(XTest_WaitFor([](intptr_t l) -> BOOL {
        XTEST_LISTBOX_INFO li{};
        XTest_GetListBox(static_cast<HELE>(l), &li);
        return li.nCount == 14;
    }, list, 5000));
    targets.clear();
    bodies = Bodies(api, "client/tools/list.php", &targets);
    EXPECT_EQ("pid=1&kw=", bodies.back());
    EXPECT_NE(std::string::npos, targets.back().find("list.php?p=2"));

    // Back to page 1 by the path bar's root link; a folder row opens one level down
    // without a path request.
    HELE root = 0;
    {
        HELE dir = static_cast<HELE>(EleProp_Get(Prop(page, "hDirPath"), "hDir"));
        if (dir) root = XEle_GetChildByIndex(dir, 0);
    }
    ASSERT_NE(0, root);
    XTest_Click(root, 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded());
    ASSERT_TRUE(XTest_WaitFor([](intptr_t l) -> BOOL {
        XTEST_LISTBOX_INFO li{};
        XTest_GetListBox(static_cast<HELE>(l), &li);
        return li.nCount == 20;
    }, list, 5000));
    int folder = Row_Of_Type(L"folder");
    ASSERT_GE(folder, 0);
    int folderId = Id(folder);
    Double_Click(folder);
    ASSERT_TRUE(Wait_Loaded());
    bodies = Bodies(api, "client/tools/list.php");
    EXPECT_EQ("pid=" + std::to_string(folderId) + "&kw=", bodies.back());
    EXPECT_EQ(0u, Bodies(api, "client/tools/path.php").size());
    EXPECT_EQ(10, Rows()) << "two subfolders and eight files";

    // A search with a space and "&" goes URL-encoded from the tab's root; a folder in
    // the results opens through its path, and the next load has no keyword.
    HELE box = Prop(page, "hSBox");
    HELE input = static_cast<HELE>(EleProp_Get(box, "hInput"));
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"驱动 &");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded());
    bodies = Bodies(api, "client/tools/list.php");
    EXPECT_EQ("pid=1&kw=%E9%A9%B1%E5%8A%A8%20%26", bodies.back());
    EXPECT_EQ("\xC7\xFD\xB6\xAF &", ToolsPage_Keyword(page)) << "the page's own copy, GBK";
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"驱动");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded());
    int found = Row_Of_Type(L"folder");
    ASSERT_GE(found, 0) << "the folder 驱动程序 is among the results";
    int foundId = Id(found);
    Double_Click(found);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return ToolsPage_Keyword(static_cast<HELE>(p)).empty(); }, page,
                              10000));
    ASSERT_TRUE(Wait_Loaded());
    std::vector<std::string> pathTargets;
    Bodies(api, "client/tools/path.php", &pathTargets);
    ASSERT_EQ(1u, pathTargets.size());
    EXPECT_NE(std::string::npos, pathTargets[0].find("path.php?id=" + std::to_string(foundId)));
    bodies = Bodies(api, "client/tools/list.php");
    EXPECT_EQ("pid=" + std::to_string(foundId) + "&kw=", bodies.back());
    Flow_Shot(main, L"tools_folder");

    // A path answer that is no envelope opens nothing: the box, and the search stays.
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"驱动");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return !ToolsPage_Keyword(static_cast<HELE>(p)).empty(); }, page,
                              10000));
    ASSERT_TRUE(Wait_Loaded());
    found = Row_Of_Type(L"folder");
    ASSERT_GE(found, 0);
    for (const char* variant : {"malformed", "four-members", "array3"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/tools/path.php", {variant}));
        Double_Click(found);
        Answer_Box(L"服务器连接失败，请重试！", L"提示");
        EXPECT_EQ("\xC7\xFD\xB6\xAF", ToolsPage_Keyword(page)) << "still the search results";
    }
}

TEST_F(ToolsFlow, ToolLinksNeedASignInAndOpenInTheBrowserOrTheLinksWindow)
{
    // Files of the root: ids divisible by 3 bring a code, by 4 a password.
    int plain = -1, coded = -1;
    for (int i = 0; i < Rows(); ++i) {
        if (Text(i, L"type") == L"folder") continue;
        int id = Id(i);
        if (plain < 0 && id % 3 != 0 && id % 4 != 0) plain = i;
        if (coded < 0 && id % 3 == 0) coded = i;
    }
    ASSERT_GE(plain, 0);
    ASSERT_GE(coded, 0);

    Double_Click(plain);
    Answer_Box(L"请先登录您的账号！", L"提示");
    DWORD t0 = GetTickCount();
    while (g_loginClicks == 0 && GetTickCount() - t0 < 15000) {
        Flow_CloseForeignWindows(main);
        XTest_WaitIdle(200);
    }
    EXPECT_EQ(1, g_loginClicks);
    EXPECT_EQ(0u, Bodies(api, "client/tools/url.php").size());

    Sign_In();
    Double_Click(plain);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !g_opened.empty(); }, 0, 10000));
    EXPECT_EQ("https://pan.example.com/tools/" + std::to_string(Id(plain)), g_opened[0]);

    Double_Click(coded);
    HWINDOW dload = Flow_WaitWindow(kDloadLayout, 10000);
    ASSERT_NE(0, dload) << "a code comes with the link: the links window";
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(static_cast<HELE>(XTest_Find(L"@dload:urlkeys2")), &e);
    EXPECT_FALSE(std::wstring(e.text).empty());
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kDloadLayout));

    // A link that is no web page is not opened; the failures answer with their boxes.
    g_opened.clear();
    ASSERT_TRUE(api.OverrideJson("client/tools/url.php",
                                 R"([{"status":200,"msg":"","data":{"url":"file:///C:/Windows/System32/cmd.exe",)"
                                 R"("urlkeys":"","unzip":""}}])"));
    Double_Click(plain);
    XTest_WaitIdle(1500);
    Sleep(500);
    EXPECT_TRUE(g_opened.empty());
    // No envelope (not JSON, four members, an array of three): no link either.
    for (const char* variant : {"malformed", "four-members", "array3"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/tools/url.php", {variant}));
        Double_Click(plain);
        Answer_Box(L"网络连接失败，请重试！", L"提示");
    }
    EXPECT_TRUE(g_opened.empty());
    ASSERT_TRUE(api.Override("client/tools/url.php", {"failing"}));
    Double_Click(plain);
    Answer_Box(L"文件服务维护中，请稍后再试！", L"提示");
    EXPECT_TRUE(Session_IsSignedIn());

    // A list answer that cannot be read shows the error picture (each load is a
    // search, waited for through the service's log).
    HELE input = static_cast<HELE>(EleProp_Get(Prop(page, "hSBox"), "hInput"));
    for (const char* variant : {"malformed", "four-members", "array3"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/tools/list.php", {variant}));
        const size_t lists = Bodies(api, "client/tools/list.php").size();
        XRichEdit_DeleteAll(input);
        XTest_Type(input, L"驱动");
        XTest_Key(input, VK_RETURN, 0);
        ASSERT_TRUE(XTest_WaitFor([](intptr_t n) -> BOOL {
            return Bodies(*g_flowApi, "client/tools/list.php").size() > static_cast<size_t>(n);
        }, static_cast<intptr_t>(lists), 10000));
        ASSERT_TRUE(Wait_Loaded());
        EXPECT_TRUE(XEle_IsShow(Prop(page, "hError")));
        EXPECT_FALSE(XEle_IsShow(Prop(page, "hShow")));
    }
}
