// The tools tab in the running program against the fake service: a tab page
// lists its root folder, pages, opens folders from rows and from search
// results (through their path), its paging bar names the page its rows are
// after bursts of quick clicks, its scroll bar takes the real mouse at the
// window's edge, and a tool's link needs a sign-in and then opens in the
// browser or in the download-links window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "flow_fixture.h"
#include "flow_paging.h"
#include "pages/tools_page.h"
#include "real_input.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/xpaging.h"
#include "xcgui.h"

namespace {
HELE Prop(HELE page, const char* name) { return static_cast<HELE>(EleProp_Get(page, name)); }

class ToolsFlow : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        ASSERT_TRUE(Start());
        // The tab opens on its first sub-tab, built and checked without a click of its own.
        XTest_Click(XTest_Find(L"@main:tools"), 0, FALSE, -1, -1);
        page = static_cast<HELE>(XBtn_GetBindEle(static_cast<HELE>(XTest_Find(L"@tools:tabbar1"))));
        ASSERT_NE(0, page);
        ASSERT_TRUE(XBtn_IsCheck(static_cast<HELE>(XTest_Find(L"@tools:tabbar1"))));
        list = Prop(page, "hListBox");
        ASSERT_TRUE(Wait_Loaded());
    }
    // Waits until the page's load has ended (busy mark gone, a state shown).
    bool Wait_Loaded()
    {
        return Flow_WaitUntil([this] {
            return EleProp_Get(page, "hThread") == 0 &&
                   (XEle_IsShow(Prop(page, "hShow")) || XEle_IsShow(Prop(page, "hError")));
        });
    }
    // The request bodies the service logged for a path, oldest first (form text).
    std::vector<std::string> Bodies(const char* path, std::vector<std::string>* targets = nullptr)
    {
        std::vector<std::string> out;
        for (const Request& r : Requests(path)) {
            out.push_back(r.body);
            if (targets) targets->push_back(r.target);
        }
        return out;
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
    HELE page = 0;
    HELE list = 0;
};
}  // namespace

TEST_F(ToolsFlow, TabPageListsItsRootPagesOpensFoldersAndSearches)
{
    // The root of tab 1: four folders and 30 files, 20 to a page.
    EXPECT_EQ(20, Rows());
    std::vector<std::string> targets;
    std::vector<std::string> bodies = Bodies("client/tools/list.php", &targets);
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
    bodies = Bodies("client/tools/list.php");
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
    bodies = Bodies("client/tools/list.php", &targets);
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
    bodies = Bodies("client/tools/list.php");
    EXPECT_EQ("pid=" + std::to_string(folderId) + "&kw=", bodies.back());
    EXPECT_EQ(0u, Bodies("client/tools/path.php").size());
    EXPECT_EQ(10, Rows()) << "two subfolders and eight files";

    // A search with a space and "&" goes URL-encoded from the tab's root; a folder in
    // the results opens through its path, and the next load has no keyword.
    HELE box = Prop(page, "hSBox");
    HELE input = static_cast<HELE>(EleProp_Get(box, "hInput"));
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"驱动 &");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded());
    bodies = Bodies("client/tools/list.php");
    EXPECT_EQ("pid=1&kw=%E9%A9%B1%E5%8A%A8%20%26", bodies.back());
    EXPECT_EQ("驱动 &", ToolsPage_Keyword(page)) << "the page's own copy, GBK";
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"驱动");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded());
    int found = Row_Of_Type(L"folder");
    ASSERT_GE(found, 0) << u8"the folder 驱动程序 is among the results";
    int foundId = Id(found);
    Double_Click(found);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return ToolsPage_Keyword(static_cast<HELE>(p)).empty(); }, page,
                              10000));
    ASSERT_TRUE(Wait_Loaded());
    std::vector<std::string> pathTargets;
    Bodies("client/tools/path.php", &pathTargets);
    ASSERT_EQ(1u, pathTargets.size());
    EXPECT_NE(std::string::npos, pathTargets[0].find("path.php?id=" + std::to_string(foundId)));
    bodies = Bodies("client/tools/list.php");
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
        EXPECT_EQ("驱动", ToolsPage_Keyword(page)) << "still the search results";
    }
}

// Quick hands on a paging bar while every page comes late: bursts of real clicks on "下一页",
// "尾页", "上一页", "首页" and page numbers, no wait between them. After each burst the bar
// names the page its rows are, and that page is the last one the page asked the service for.
TEST_F(ToolsFlow, BurstsOfPageClicksLeaveTheBarNamingThePageItsRowsShow)
{
    // Every file below the root: 102 results, six pages of 20.
    HELE input = static_cast<HELE>(EleProp_Get(Prop(page, "hSBox"), "hInput"));
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"V");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Requests("client/tools/list.php", 2));
    ASSERT_TRUE(Wait_Loaded());
    HELE bar = Prop(page, "hPaging");
    ASSERT_EQ(6, Flow_ReadPaging(bar).pages);
    // The rows of each page, as the service lists them.
    const std::string form = "pid=1&kw=V";
    const std::vector<std::vector<std::wstring>> pages = Flow_ServicePages(api, "client/tools/list.php", form, 6);
    ASSERT_EQ(6u, pages.size());
    ASSERT_TRUE(api.SetScenario("lists-slow"));

    const std::vector<std::vector<const char*>> bursts = {
        {"Next", "Next", "Next"}, {"Ends", "1", "Next"}, {"Prev", "Prev", "Home"},
        {"4", "5", "2", "Ends"},  {"Home", "Ends", "3"}, {"Next", "5", "Prev", "Next"},
    };
    for (size_t b = 0; b < bursts.size(); ++b) {
        SCOPED_TRACE("burst " + std::to_string(b + 1));
        const int asked = RequestCount("client/tools/list.php");
        std::vector<POINT> points = Flow_BurstPoints(bar, bursts[b]);
        ASSERT_EQ(bursts[b].size(), points.size());
        int reached = 0;
        ASSERT_TRUE(Flow_RealBurst(main, bar, points, &reached));
        EXPECT_GE(reached, 2) << "clicks after the first reached the bar";
        ASSERT_TRUE(Wait_Loaded());
        ASSERT_TRUE(Flow_WaitUntil([bar] { return !XPaging_Disable(bar); }, 5000));
        std::vector<Request> log = Requests("client/tools/list.php");
        ASSERT_GT(static_cast<int>(log.size()), asked) << "the burst's first click asked for a page";
        std::vector<std::wstring> rows;
        for (int i = 0; i < Rows(); ++i) rows.push_back(std::to_wstring(Id(i)));
        Flow_ExpectBarNamesItsRows(bar, pages, 20, rows, log.back().query, log.back().body, form);
    }
    Flow_Shot(main, L"tools_paging_bursts");
    Real_Park();
}

// The list's scroll bar lies at the main window's right edge, where its resize border is: a
// press on any column of the bar's track, or a drag of its thumb there, scrolls the list, the
// real mouse's as a person's would.
TEST_F(ToolsFlow, APressAnywhereOnTheListsScrollBarScrollsIt)
{
    XTEST_SCROLLBAR_INFO bar{};
    ASSERT_TRUE(XTest_GetScrollBar(list, FALSE, &bar));
    ASSERT_TRUE(bar.bShown) << "a page holds more rows than the list shows";
    RECT client{};
    GetClientRect(XWnd_GetHWND(main), &client);
    ASSERT_GT(bar.rcTrack.right, client.right - 4) << "the bar reaches into the window's 4-px resize border";
    Real_Raise(main);
    EXPECT_EQ(std::vector<int>{}, Real_BarColumnsThatMiss(main, list)) << "columns where the press missed the bar";
    Real_Park();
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
    Expect_SignInOffered(0);
    EXPECT_EQ(0u, Bodies("client/tools/url.php").size());

    ASSERT_TRUE(Sign_In("10002"));
    Double_Click(plain);
    ASSERT_TRUE(Flow_WaitUntil([] { return !Flow_Opened().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"https://pan.example.com/tools/" + std::to_string(Id(plain))}, Flow_Opened());

    Double_Click(coded);
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 10000);
    ASSERT_NE(0, dload) << "a code comes with the link: the links window";
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(static_cast<HELE>(XTest_Find(L"@dload:urlkeys2")), &e);
    EXPECT_FALSE(std::wstring(e.text).empty());
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // A link that is no web page is not opened; the failures answer with their boxes.
    Flow_ClearOpened();
    ASSERT_TRUE(api.OverrideJson("client/tools/url.php",
                                 R"([{"status":200,"msg":"","data":{"url":"file:///C:/Windows/System32/cmd.exe",)"
                                 R"("urlkeys":"","unzip":""}}])"));
    const int links = RequestCount("client/tools/url.php");
    Double_Click(plain);
    ASSERT_TRUE(Wait_Requests("client/tools/url.php", links + 1));
    // The answer is on its way; give the worker a moment to hand it to the shell.
    Flow_WaitUntil([] { return !Flow_Opened().empty(); }, 1500);
    EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());
    // No envelope (not JSON, four members, an array of three): no link either.
    for (const char* variant : {"malformed", "four-members", "array3"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/tools/url.php", {variant}));
        Double_Click(plain);
        Answer_Box(L"网络连接失败，请重试！", L"提示");
    }
    EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());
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
        const int lists = RequestCount("client/tools/list.php");
        XRichEdit_DeleteAll(input);
        XTest_Type(input, L"驱动");
        XTest_Key(input, VK_RETURN, 0);
        ASSERT_TRUE(Wait_Requests("client/tools/list.php", lists + 1));
        ASSERT_TRUE(Wait_Loaded());
        EXPECT_TRUE(XEle_IsShow(Prop(page, "hError")));
        EXPECT_FALSE(XEle_IsShow(Prop(page, "hShow")));
    }
}
