// The road of one ROM search in the running program against the fake service:
// the ROM tab fills the search cache, the boxes suggest, Send lists results, a
// result opens the ROM list in natural order under the server's columns, and
// the rows' download and tutorial buttons, the list's scroll bar under the real
// mouse; every failure path; hostile names, column keys and links from the
// service.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "alloc_limit.h"
#include "flow_fixture.h"
#include "pages/roms_page.h"
#include "real_input.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/sqlite_db.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shot.h"
#include "test_zone.h"
#include "ui/app_globals.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "xcgui.h"

namespace {
HELE Find(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }

XTEST_LISTBOX_INFO List_Info(const wchar_t* name)
{
    XTEST_LISTBOX_INFO info{};
    XTest_GetListBox(Find(name), &info);
    return info;
}

std::wstring Item_Text(const wchar_t* list, int row, const wchar_t* column)
{
    const wchar_t* t = XListBox_GetItemTextEx(Find(list), row, column);
    return t ? t : L"";
}

int Height_Of(const wchar_t* name)
{
    RECT rc = Flow_Info(name).rcClient;
    return rc.bottom - rc.top;
}

void Type_Into(const wchar_t* box, const wchar_t* text)
{
    XRichEdit_DeleteAll(Find(box));
    XTest_Type(Find(box), text);
    XTest_WaitIdle(3000);
}

// The history as panel numbers, e.g. "123".
std::string History()
{
    std::string h;
    for (char c : RomsPage_History()) h += static_cast<char>('0' + c);
    return h;
}

int Cache_Rows()
{
    return g_dbRomSearch->QueryInt("SELECT count(*) FROM search_cache");
}

// The clipboard read as another program reads it: the bytes of CF_TEXT, the system's
// UTF-16 of them (CF_UNICODETEXT) and the locale it converts by (CF_LOCALE).
struct Clip {
    std::string text = "<none>";
    std::wstring wide = L"<none>";
    LCID locale = 0;
};
bool Clip_Open()
{
    for (int i = 0; i < 200; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}
Clip Clip_Read()
{
    Clip c;
    if (!Clip_Open()) return c;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            c.text.assign(p, strnlen(p, GlobalSize(h)));
            GlobalUnlock(h);
        }
    }
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            c.wide.assign(p, wcsnlen(p, GlobalSize(h) / sizeof(wchar_t)));
            GlobalUnlock(h);
        }
    }
    if (HANDLE h = GetClipboardData(CF_LOCALE)) {
        if (const LCID* p = static_cast<const LCID*>(GlobalLock(h))) {
            c.locale = *p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return c;
}
void Clip_Seed(const char* text)
{
    ASSERT_TRUE(Clip_Open());
    EmptyClipboard();
    const size_t n = strlen(text) + 1;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n);
    ASSERT_NE(nullptr, mem);
    memcpy(GlobalLock(mem), text, n);
    GlobalUnlock(mem);
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    CloseClipboard();
}

class RomsFlow : public FlowTest {
protected:
    // Checks the ROM tab and waits for the start panel over a filled cache.
    void Open_Roms(bool expectMain = true)
    {
        XTest_Click(XTest_Find(L"@main:roms"), 0, FALSE, -1, -1);
        if (expectMain) {
            ASSERT_TRUE(Flow_WaitShown(L"@roms:main", true, 15000));
        }
    }
    // The fake's own count of the rows the cache must hold.
    int Expected_Rows()
    {
        std::string body;
        api.Request("GET", "_control/catalogue", "", &body);
        JsonDoc d;
        d.Parse(body.c_str());
        return d.GetInt("rows");
    }
    // Opens the ROM list of the first suggestion for the keyword: Down selects it,
    // Enter opens it.
    void Open_List_By_Keys(const wchar_t* keyword)
    {
        Type_Into(L"@roms:main.input", keyword);
        ASSERT_GE(List_Info(L"@roms:main.listbox").nCount, 1);
        XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
        XTest_WaitIdle(2000);
        EXPECT_EQ(0, List_Info(L"@roms:main.listbox").iSelect);
        XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
        ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000));
    }
    HXCGUI Row_Object(int row, int id) { return XListBox_GetTemplateObject(Find(L"@roms:show.listbox"), row, id); }
    // The row of the ROM list whose column holds that text; -1 when none.
    int Row_With(const wchar_t* column, const wchar_t* text)
    {
        int n = List_Info(L"@roms:show.listbox").nCount;
        for (int i = 0; i < n; ++i)
            if (Item_Text(L"@roms:show.listbox", i, column) == text) return i;
        return -1;
    }
};
}  // namespace

TEST_F(RomsFlow, TabFillsCacheBoxesSuggestSendListsAndAResultOpensTheRomListInNaturalOrder)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    EXPECT_EQ(Expected_Rows(), Cache_Rows()) << "one row per device and per hardware name";
    EXPECT_EQ(1, RequestCount("client/roms/init.php"));
    EXPECT_EQ(std::wstring(L"ROM库已更新：共3000款机型"), Flow_Info(L"@roms:main.ver").text);
    EXPECT_FALSE(Flow_Info(L"@roms:search").bVisible);
    EXPECT_EQ("1", History());
    // Switching tabs away and back builds nothing and asks nothing again.
    XTest_Click(XTest_Find(L"@main:tools"), 0, FALSE, -1, -1);
    XTest_Click(XTest_Find(L"@main:roms"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(1, RequestCount("client/roms/init.php"));

    // Suggestions: 25 at most, six rows shown (6 x 30 + 10) and no market link;
    // a single match gives one row and the link; no match only the link.
    struct Case {
        const wchar_t* keyword;
        int count;
        int height;
        bool market;
        bool popup;
    } cases[] = {
        {L"小米", 25, 190, false, true},
        {L"m2011k2c", 1, 40, true, true},
        {L"qqzzxxyy", 0, 0, true, true},
        {L"  　 ", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text_FromWide(c.keyword));
        Type_Into(L"@roms:main.input", c.keyword);
        EXPECT_EQ(c.popup, Flow_Info(L"@roms:main.result").bVisible);
        if (!c.popup) continue;
        EXPECT_EQ(c.market, Flow_Info(L"@roms:main.market").bVisible);
        XTEST_LISTBOX_INFO li = List_Info(L"@roms:main.listbox");
        if (c.count == 0) {
            EXPECT_FALSE(Flow_Info(L"@roms:main.listbox").bVisible);
            continue;
        }
        EXPECT_EQ(c.count, li.nCount);
        EXPECT_TRUE(Flow_Info(L"@roms:main.listbox").bVisible);
        EXPECT_EQ(c.height, Height_Of(L"@roms:main.listbox"));
        if (c.count == 25) {
            // Ordered by brand, device, hardware: each row's cache id names a row no
            // later in that order than the next one's.
            for (int i = 0; i + 1 < li.nCount; ++i) {
                int a = static_cast<int>(XListBox_GetItemData(Find(L"@roms:main.listbox"), i));
                int b = static_cast<int>(XListBox_GetItemData(Find(L"@roms:main.listbox"), i + 1));
                std::string sa = std::to_string(a), sb = std::to_string(b);
                EXPECT_EQ(1, g_dbRomSearch->QueryInt(
                                 "SELECT (SELECT brand||char(1)||device||char(1)||ifnull(hardware,'') FROM search_cache "
                                 "WHERE id=?) <= (SELECT brand||char(1)||device||char(1)||ifnull(hardware,'') FROM "
                                 "search_cache WHERE id=?)",
                                 sa.c_str(), sb.c_str()));
                EXPECT_NE(std::wstring::npos, Item_Text(L"@roms:main.listbox", i, L"name").find(L"小米"));
            }
        }
    }
    // Spaces do not count: the key is the display text without them.
    Type_Into(L"@roms:main.input", L"华为Mate40Pro");
    ASSERT_GE(List_Info(L"@roms:main.listbox").nCount, 1);
    EXPECT_EQ(0u, Item_Text(L"@roms:main.listbox", 0, L"name").find(L"华为 Mate 40 Pro"));
    Type_Into(L"@roms:main.input", L"M2011K2");
    EXPECT_STREQ(L"小米 小米 11（M2011K2C）", Item_Text(L"@roms:main.listbox", 0, L"name").c_str());
    Flow_Shot(main, L"roms_suggestions");

    // Send with an empty box only focuses it; with a keyword it lists the results.
    Type_Into(L"@roms:main.input", L"");
    XTest_Click(XTest_Find(L"@roms:main.send"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ("1", History());
    Type_Into(L"@roms:main.input", L"小米");
    XTest_Click(XTest_Find(L"@roms:main.send"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:result", true, 10000));
    EXPECT_EQ(25, List_Info(L"@roms:result.listbox").nCount);
    EXPECT_TRUE(Flow_Info(L"@roms:search").bVisible) << "the search bar shows over the results";
    EXPECT_EQ("12", History());
    Flow_Shot(main, L"roms_results");

    // A search from the bar, then a result opens the ROM list of that cache row.
    Type_Into(L"@roms:search.input", L"M2011K2C");
    XTest_Click(XTest_Find(L"@roms:search.send"), 0, FALSE, -1, -1);
    // The worker adds the row before it sets its texts: wait for the texts of the one row.
    ASSERT_TRUE(XTest_WaitFor(
        [](intptr_t) -> BOOL {
            return List_Info(L"@roms:result.listbox").nCount == 1 &&
                   !Item_Text(L"@roms:result.listbox", 0, L"name1").empty() &&
                   !Item_Text(L"@roms:result.listbox", 0, L"name2").empty();
        },
        0, 10000));
    EXPECT_STREQ(L"小米", Item_Text(L"@roms:result.listbox", 0, L"name1").c_str());
    EXPECT_STREQ(L"小米 小米 11（M2011K2C）", Item_Text(L"@roms:result.listbox", 0, L"name2").c_str());
    XTest_WaitIdle(2000);
    XTest_Click(XListBox_GetTemplateObject(Find(L"@roms:result.listbox"), 0, 1), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000));
    EXPECT_EQ("123", History());
    EXPECT_TRUE(Flow_Info(L"@roms:search").bVisible);

    // The header: the server's six columns, then the two fixed ones.
    const wchar_t* titles[] = {L"固件版本", L"安卓版本", L"类型", L"大小", L"发布日期", L"价格", L"下载", L"刷机教程"};
    int widths[] = {250, 90, 80, 80, 100, 70, 100, 100};
    HELE header = Find(L"@roms:show.list");
    ASSERT_EQ(8, XList_GetColumnCount(header));
    for (int i = 0; i < 8; ++i) {
        wchar_t title[64] = {};
        int width = 0;
        XTest_GetListColumn(header, i, title, 64, &width);
        EXPECT_STREQ(titles[i], title) << i;
        EXPECT_EQ(widths[i], width) << i;
    }
    // Natural order of software, then field1 ... field5: V12.5.9 before V12.5.10, the two
    // equal V12.5.9 packages by their size.
    const wchar_t* sizes[] = {L"3.90 GB", L"4.63 GB", L"4.65 GB", L"3.82 GB", L"5.12 GB"};
    ASSERT_EQ(5, List_Info(L"@roms:show.listbox").nCount);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(sizes[i], Item_Text(L"@roms:show.listbox", i, L"field3").c_str()) << i;
    XTest_WaitIdle(2000);
    for (int i = 0; i < 5; ++i) {
        bool hasStudy = !Item_Text(L"@roms:show.listbox", i, L"study").empty();
        EXPECT_EQ(hasStudy, Flow_InfoOf(Row_Object(i, 201)).bEnabled != FALSE) << i;
        RECT rc = Flow_InfoOf(Row_Object(i, 1)).rcClient;
        EXPECT_EQ(230, rc.right - rc.left) << "a data cell is its column less 20";
        HXCGUI value = XEle_GetChildByIndex(Row_Object(i, 1), 0);
        EXPECT_STREQ(Item_Text(L"@roms:show.listbox", i, L"software").c_str(), Flow_InfoOf(value).toolTip);
    }
    XTEST_SCROLLBAR_INFO bar{};
    ASSERT_TRUE(XTest_GetScrollBar(Find(L"@roms:show.listbox"), TRUE, &bar));
    EXPECT_FALSE(bar.bShown) << "eight columns of 870 pixels fit the panel";
    Flow_Shot(main, L"roms_list");

    // Back: the results, the start panel, then nothing more.
    XTest_Click(XTest_Find(L"@roms:goback"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@roms:result", true, 3000));
    EXPECT_EQ("12", History());
    XTest_Click(XTest_Find(L"@roms:goback"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@roms:main", true, 3000));
    EXPECT_FALSE(Flow_Info(L"@roms:search").bVisible);
    XTest_Click(XTest_Find(L"@roms:goback"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Flow_Info(L"@roms:main").bVisible);
    EXPECT_EQ("1", History());
    EXPECT_EQ(1, RequestCount("client/roms/list.php")) << "back shows what the panels held";
}

TEST_F(RomsFlow, DownloadAsksForASignInThenShowsTheLinksAndTheTutorialOpensTheCourse)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    Open_List_By_Keys(L"M2011K2C");
    EXPECT_EQ("13", History());
    XTest_WaitIdle(2000);

    // Signed out: the box, then the sign-in is offered; no request goes out.
    int free = Row_With(L"field3", L"3.90 GB");
    ASSERT_GE(free, 0);
    Click_Async(Row_Object(free, 101));
    Answer_Box(L"请先登录您的账号！", L"提示");
    Expect_SignInOffered(0);
    EXPECT_EQ(0, RequestCount("client/roms/url.php"));

    // Signed in: the links window with the three values the service gives for this id.
    ASSERT_TRUE(Sign_In());
    std::string id = Text_FromWide(Item_Text(L"@roms:show.listbox", free, L"id"));
    Click_Async(Row_Object(free, 101));
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 10000);
    ASSERT_NE(0, dload);
    // The program's one request: the row's id and the user's token (read before the
    // test asks the same itself below).
    const std::string token = g_jsonUser->Snapshot().GetText("data.token");
    std::vector<Request> asked = Requests("client/roms/url.php");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("romid=" + id, asked[0].query);
    EXPECT_EQ("token=" + Text_UrlEncode(token), asked[0].body);
    std::string body;
    api.Request("POST", ("client/roms/url.php?romid=" + id).c_str(), "token=" + Text_UrlEncode(token), &body);
    JsonDoc link;
    ASSERT_TRUE(link.Parse(body.c_str()));
    ASSERT_EQ(200, link.GetInt("status"));
    XTest_WaitIdle(2000);
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(Find(L"@dload:url2"), &e);
    EXPECT_EQ(Text_ToWide(link.GetText("data.url")), std::wstring(e.text));
    XTest_GetEdit(Find(L"@dload:urlkeys2"), &e);
    EXPECT_EQ(Text_ToWide(link.GetText("data.urlkeys")), std::wstring(e.text));
    XTest_GetEdit(Find(L"@dload:unzip2"), &e);
    EXPECT_EQ(Text_ToWide(link.GetText("data.unzip")), std::wstring(e.text));
    Flow_Shot(dload, L"roms_dload");
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // A row with a notice: the notice first, then the links.
    int noticed = Row_With(L"field3", L"4.65 GB");
    ASSERT_GE(noticed, 0);
    Click_Async(Row_Object(noticed, 101));
    Answer_Box(L"此包仅适用于国行版本，海外版请勿刷入！", L"提示");
    dload = Flow_WaitWindow(kFlowDloadLayout, 10000);
    ASSERT_NE(0, dload);
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // A paid package: the service's refusal under 提示.
    int paid = Row_With(L"field4", L"2023-03-20");
    ASSERT_GE(paid, 0);
    Click_Async(Row_Object(paid, 101));
    HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
    ASSERT_NE(0, box);
    EXPECT_EQ(0u, std::wstring(Flow_Info(L"@msgbox:content").text).find(L"该ROM为付费资源"));
    EXPECT_STREQ(L"提示", Flow_Info(L"@msgbox:title").text);
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kFlowMsgBoxLayout));

    // The tutorial opens the row's course page; a row without one keeps its button off.
    Flow_ClearOpened();
    EXPECT_FALSE(Flow_InfoOf(Row_Object(free, 201)).bEnabled) << "this package has no course";
    int course = Row_With(L"field3", L"4.63 GB");
    ASSERT_GE(course, 0);
    XTest_Click(Row_Object(course, 201), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(std::vector<std::string>{"https://study.example.com/course/3101.html"}, Flow_Opened());

    // A token the service no longer takes: its message under 验证身份, signed out,
    // the sign-in offered again.
    ASSERT_TRUE(api.Override("client/roms/url.php", {"kicked"}));
    int clicks = LoginClicks();
    Click_Async(Row_Object(free, 101));
    box = Flow_WaitWindow(kFlowMsgBoxLayout);
    ASSERT_NE(0, box);
    EXPECT_STREQ(L"验证身份", Flow_Info(L"@msgbox:title").text);
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kFlowMsgBoxLayout));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Session_IsSignedIn(); }, 0, 3000));
    Expect_SignInOffered(clicks);
}

// "Copy all" hands over GBK as the users' Chinese Windows expects it: the CF_TEXT bytes
// (written out here, not converted by the program's own code) and the text every
// Unicode program pastes, which the system makes from them by its code page 936.
TEST_F(RomsFlow, CopiedDownloadTextIsGbkOnTheClipboardAndPastesAsTheSameText)
{
    const std::string pw = Settings_ArchivePassword();
    const std::wstring pwW = Settings_ArchivePasswordW();
    const char kLink[] = "链接：";
    const char kCodeLine[] = "\r\n\r\n提取码：";
    const char kPasswordLine[] = "\r\n\r\n解压密码：";
    const char kDefault[] = "统一默认解压密码：";
    const char kTail[] = "\r\n\r\n智享纯净原厂ROM，尽在Tarvomi！";
    const std::wstring tailW = L"\r\n\r\n智享纯净原厂ROM，尽在Tarvomi！";
    const struct {
        const char* args;  // the service's link answer
        std::string gbk;   // what CF_TEXT holds after the link
        std::wstring wide;
    } cases[] = {
        {u8R"({"url":"https://pan.example.com/s/1GbkCopy","urlkeys":"提取码甲","unzip":"解压①"})",
         std::string(kCodeLine) + "提取码甲" + kPasswordLine + "解压①" + kTail,
         L"\r\n\r\n提取码：提取码甲\r\n\r\n解压密码：解压①" + tailW},
        {R"({"url":"https://pan.example.com/s/1GbkCopy","urlkeys":"","unzip":""})",
         std::string(kPasswordLine) + kDefault + pw + kTail, L"\r\n\r\n解压密码：统一默认解压密码：" + pwW + tailW},
    };
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    Open_List_By_Keys(L"M2011K2C");
    XTest_WaitIdle(2000);
    ASSERT_TRUE(Sign_In());
    const int row = Row_With(L"field3", L"3.90 GB");
    ASSERT_GE(row, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_TRUE(api.OverrideJson("client/roms/url.php",
                                     std::string(R"([{"dynamic":"roms.url","args":)") + c.args + "}]"));
        Clip_Seed("seed");
        Click_Async(Row_Object(row, 101));
        HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 10000);
        ASSERT_NE(0, dload);
        XTest_WaitIdle(2000);
        XTest_Click(XTest_Find(L"@dload:action3"), 0, FALSE, -1, -1);
        ASSERT_TRUE(Flow_WaitUntil([] { return Clip_Read().text != "seed"; }, 10000, 50)) << "nothing was copied";
        const Clip got = Clip_Read();
        EXPECT_EQ(std::string(kLink) + "https://pan.example.com/s/1GbkCopy" + c.gbk, got.text);
        EXPECT_EQ(L"链接：https://pan.example.com/s/1GbkCopy" + c.wide, got.wide);
        EXPECT_EQ(0x0804u, LANGIDFROMLCID(got.locale));
        // The feedback ends before the window goes.
        ASSERT_TRUE(Flow_WaitUntil([] { return Flow_Text(L"@dload:action3") == L"仅复制下载信息"; }, 10000));
        XWnd_CloseWindow(dload);
        ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));
    }
}

// Every failure of the three requests ends on its specified panel or box, and a
// refresh after it works again.
TEST_F(RomsFlow, FailuresShowTheErrorPanelOrTheirBoxAndRefreshRecovers)
{
    ASSERT_TRUE(Start("default"));
    // The window opens on this tab and its first load is under way: let it end, so that
    // each refresh below starts a load of its own instead of meeting a busy page.
    Open_Roms();
    int asked = RequestCount("client/roms/init.php");
    for (const char* variant : {"failing", "wrong-key", "empty-plain", "malformed", "empty", "garbage"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/roms/init.php", {variant}));
        XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
        // The panel may still show the last failure: wait for this request, then for
        // the loader to give way.
        ++asked;
        ASSERT_TRUE(Wait_Requests("client/roms/init.php", asked));
        EXPECT_TRUE(Flow_WaitShown(L"@roms:loader", false, 10000));
        EXPECT_TRUE(Flow_WaitShown(L"@roms:error", true, 10000));
        EXPECT_FALSE(Flow_Info(L"@roms:search").bVisible);
    }
    Flow_Shot(main, L"roms_error");
    XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:main", true, 10000));
    EXPECT_EQ(Expected_Rows(), Cache_Rows());

    Type_Into(L"@roms:main.input", L"NOH-AN00");
    ASSERT_EQ(1, List_Info(L"@roms:main.listbox").nCount);
    XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
    int listed = 0;
    // "huge": the real list answer padded to 12 MiB, more than this process may hold
    // under the ceiling (as in a full 32-bit address space).
    const size_t heldRefused = AllocLimit_HeapRefused();
    for (const char* variant : {"failing", "wrong-key", "empty-plain", "malformed", "empty", "huge"}) {
        SCOPED_TRACE(variant);
        AllocLimitScope ceiling(strcmp(variant, "huge") == 0 ? (8u << 20) : 0);
        ASSERT_TRUE(api.Override("client/roms/list.php", {variant}));
        if (RomsPage_HistoryLast() != ROMS_PANEL_SHOW) {
            XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
        } else {
            XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
        }
        ++listed;
        ASSERT_TRUE(Wait_Requests("client/roms/list.php", listed));
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !RomsPage_IsBusy(); }, 0, 10000));
        EXPECT_TRUE(Flow_WaitShown(L"@roms:error", true, 10000));
        EXPECT_TRUE(Flow_Info(L"@roms:search").bVisible) << "the list's search bar stays over the error";
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !RomsPage_IsBusy(); }, 0, 3000));
    }
    EXPECT_GT(AllocLimit_HeapRefused(), heldRefused) << "the huge answer's body was refused";
    // The same huge answer without the ceiling is the list like any other answer:
    // the error panel above came from the ceiling alone.
    ASSERT_TRUE(api.Override("client/roms/list.php", {"huge"}));
    XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests("client/roms/list.php", ++listed));
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 20000));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !RomsPage_IsBusy(); }, 0, 10000));
    // 2.0.0.96 before 2.0.0.168 before 3.0.0.135 before 4.0.0.120.
    ASSERT_EQ(4, List_Info(L"@roms:show.listbox").nCount);
    EXPECT_STREQ(L"2.0.0.96(C00E90R1P3)", Item_Text(L"@roms:show.listbox", 0, L"software").c_str());
    EXPECT_STREQ(L"4.0.0.120(C00E110R2P6)", Item_Text(L"@roms:show.listbox", 3, L"software").c_str());

    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(2000);
    struct LinkCase {
        const char* variant;
        const wchar_t* content;  // nullptr: the service's msg
        const wchar_t* title;
    } links[] = {
        {"four-members", L"服务器连接失败，请重试！", L"提示"},
        {"array3", L"服务器连接失败，请重试！", L"提示"},
        {"malformed", L"服务器连接失败，请重试！", L"提示"},
        {"drop", L"服务器连接失败，请重试！", L"提示"},
        {"limit", nullptr, L"提示"},
        {"failing", nullptr, L"提示"},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.variant);
        ASSERT_TRUE(api.Override("client/roms/url.php", {c.variant}));
        Click_Async(Row_Object(0, 101));
        HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
        ASSERT_NE(0, box);
        if (c.content) {
            EXPECT_STREQ(c.content, Flow_Info(L"@msgbox:content").text);
        }
        EXPECT_STREQ(c.title, Flow_Info(L"@msgbox:title").text);
        XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
        ASSERT_TRUE(Flow_WaitGone(kFlowMsgBoxLayout));
        EXPECT_EQ(0, Flow_CountWindows(kFlowDloadLayout));
        EXPECT_TRUE(Session_IsSignedIn());
    }
}

// A list answer of 256 MiB (a whole envelope whose "data" is no cipher text) ends on
// the error panel as a small failure does: the body is read, converted and parsed at
// a cost in proportion to its size. The ordinary answer lists again after it.
TEST_F(RomsFlow, AListAnswerOf256MiBEndsOnTheErrorPanel)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    Type_Into(L"@roms:main.input", L"NOH-AN00");
    ASSERT_EQ(1, List_Info(L"@roms:main.listbox").nCount);
    XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
    ASSERT_TRUE(api.OverrideJson("client/roms/list.php", R"([{"big_mb": 256}])"));
    XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
    ASSERT_TRUE(Wait_Requests("client/roms/list.php", 1));
    // The wait ends with the worker; its bound only stops a road that never ends.
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !RomsPage_IsBusy(); }, 0, 180000));
    EXPECT_TRUE(Flow_WaitShown(L"@roms:error", true, 10000));
    EXPECT_TRUE(Flow_Info(L"@roms:search").bVisible) << "the list's search bar stays over the error";
    ASSERT_TRUE(api.Override("client/roms/list.php", {"ok"}));
    XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests("client/roms/list.php", 2));
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 20000));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !RomsPage_IsBusy(); }, 0, 10000));
    EXPECT_EQ(4, List_Info(L"@roms:show.listbox").nCount);
}

// Names, column keys and links from the service that would break a careless
// client: quotes and wildcards in the cache and the keywords, markup in column
// keys, and links that are not web pages.
TEST_F(RomsFlow, HostileNamesColumnKeysAndLinksNeitherBreakNorOpenAnything)
{
    ASSERT_TRUE(Start("roms-hostile"));
    Open_Roms();
    EXPECT_EQ(Expected_Rows(), Cache_Rows());
    EXPECT_EQ(1, g_dbRomSearch->QueryInt("SELECT count(*) FROM sqlite_master WHERE name='search_cache'"));
    for (const wchar_t* keyword : {L"'", L"' OR 1=1 --", L"%", L"_", L"\"); DROP TABLE search_cache; --"}) {
        SCOPED_TRACE(Text_FromWide(keyword));
        Type_Into(L"@roms:main.input", keyword);
        EXPECT_TRUE(Flow_Info(L"@roms:main.result").bVisible);
        EXPECT_LE(List_Info(L"@roms:main.listbox").nCount, 25);
    }
    EXPECT_EQ(Expected_Rows(), Cache_Rows()) << "no keyword changed the cache";

    // The list's hostile columns: the rows are built from escaped keys, the header
    // has one column per key and the two fixed ones, and no key added an object.
    Type_Into(L"@roms:main.input", L"");
    Type_Into(L"@roms:main.input", L"%");
    ASSERT_GE(List_Info(L"@roms:main.listbox").nCount, 1);
    ASSERT_TRUE(api.Override("client/roms/list.php", {"hostile"}));
    XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
    XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000));
    XTest_WaitIdle(2000);
    int rows = List_Info(L"@roms:show.listbox").nCount;
    ASSERT_GE(rows, 1);
    int columns = XList_GetColumnCount(Find(L"@roms:show.list"));
    EXPECT_GE(columns, 3);
    EXPECT_NE(0, Row_Object(0, 101)) << "the row template was accepted";
    EXPECT_NE(0, Row_Object(0, columns));
    EXPECT_EQ(0, Row_Object(0, columns + 1)) << "no key added a cell";
    EXPECT_EQ(0, Row_Object(0, 9));
    Flow_Shot(main, L"roms_hostile_list");

    // Course links that are not web pages stay closed, however the row reads.
    Flow_ClearOpened();
    for (int i = 0; i < rows && i < 8; ++i) {
        HXCGUI tutorial = Row_Object(i, 201);
        if (!tutorial || !Flow_InfoOf(tutorial).bEnabled) continue;
        XTest_Click(tutorial, 0, FALSE, -1, -1);
    }
    XTest_WaitIdle(2000);
    for (const std::string& opened : Flow_Opened()) {
        EXPECT_TRUE(Shell_IsWebUrl(opened)) << opened;
    }

    // Download links of the same kinds: shown to copy, never opened. (The hostile
    // widths put the buttons out of reach; the same device with plain columns.)
    ASSERT_TRUE(api.Override("client/roms/list.php", {"ok"}));
    XTest_Click(XTest_Find(L"@roms:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return XList_GetColumnCount(Find(L"@roms:show.list")) == 8; }, 0,
                              10000));
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000));
    XTest_WaitIdle(2000);
    ASSERT_TRUE(Sign_In());
    int freeRow = Row_With(L"field5", L"免费");
    ASSERT_GE(freeRow, 0);
    for (const char* variant : {"hostile-file", "hostile-unc", "hostile-cmd", "hostile-script", "hostile-header"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/roms/url.php", {variant}));
        Flow_ClearOpened();
        Click_Async(Row_Object(freeRow, 101));
        // A row may carry a notice first.
        HWINDOW dload = 0;
        for (int i = 0; i < 100 && !dload; ++i) {
            if (Flow_CountWindows(kFlowMsgBoxLayout) > 0) {
                XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
            }
            if (Flow_HasWindow(kFlowDloadLayout)) dload = Flow_WaitWindow(kFlowDloadLayout, 1000);
            if (!dload) Sleep(50);
        }
        ASSERT_NE(0, dload);
        XTest_Click(XTest_Find(L"@dload:action1"), 0, FALSE, -1, -1);
        XTest_WaitIdle(2000);
        EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());
        XWnd_CloseWindow(dload);
        ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));
    }
}

// The cipher's clock: the service's "data.offset" corrects this PC's zone (its
// "t" is the local reading taken as UTC+8) and a PC clock hours wrong (the
// service's clock ahead or behind), and every encrypted answer carries a short
// expiry. Also run under other zones by its registration.
class RomsClock : public RomsFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(RomsClock, CatalogueAndListDecryptOnTheServicesClock)
{
    std::string zone;
    ASSERT_TRUE(TestZone_AsAsked(&zone)) << zone;
    ASSERT_TRUE(Start(GetParam()));
    Open_Roms();
    EXPECT_EQ(Expected_Rows(), Cache_Rows()) << zone;
    Type_Into(L"@roms:main.input", L"NOH-AN00");
    ASSERT_EQ(1, List_Info(L"@roms:main.listbox").nCount);
    XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
    XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000)) << zone;
    EXPECT_EQ(4, List_Info(L"@roms:show.listbox").nCount);
}

INSTANTIATE_TEST_SUITE_P(Clock, RomsClock, ::testing::Values("default", "clock-ahead", "clock-behind"));

// A press on any column of the ROM list's scroll bar, on its track or its thumb, scrolls the
// list (the real mouse, as a person's). The bar ends short of the window's resize border; the
// press must still reach it through the page's panels.
TEST_F(RomsFlow, APressAnywhereOnTheRomListsScrollBarScrollsIt)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    // A device of four hardware names: its ROM list is taller than the panel.
    Open_List_By_Keys(L"R18");
    XTest_WaitIdle(2000);
    HELE list = Find(L"@roms:show.listbox");
    XTEST_SCROLLBAR_INFO bar{};
    ASSERT_TRUE(XTest_GetScrollBar(list, FALSE, &bar));
    ASSERT_TRUE(bar.bShown) << List_Info(L"@roms:show.listbox").nCount << " rows";
    Real_Raise(main);
    EXPECT_EQ(std::vector<int>{}, Real_BarColumnsThatMiss(main, list)) << "columns where the press missed the bar";
    Real_Park();
}

// The top bar's suggestions after a pick by the keyboard (real keys and mouse, as a person's): the
// model code typed, Down and Enter open the device's ROM list and leave the focus in the box, so
// the pop-up stays over the list until a press elsewhere takes the focus; a click on the list,
// whose rows the page keeps from the mouse, takes it, and the pop-up closes.
TEST_F(RomsFlow, AKeyboardPickInTheTopBarThenAClickOnTheListClosesTheSuggestions)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    Open_List_By_Keys(L"R18");  // a ROM list, under the top bar
    ASSERT_TRUE(Flow_WaitShown(L"@roms:search", true, 5000));
    HELE input = Find(L"@roms:search.input");
    auto typed = [input] {
        wchar_t t[32] = {};
        XRichEdit_GetText(input, t, 32);
        return std::wstring(t);
    };
    Real_Raise(main);
    ASSERT_TRUE(Real_Click(Real_PointOf(input), false, main));
    ASSERT_TRUE(Real_Type("m2011k2c", main));
    ASSERT_TRUE(Flow_WaitUntil([&] { return typed() == L"m2011k2c"; }, 10000)) << Text_FromWide(typed());
    // The suggestions follow each change of the text: the one device of that code.
    ASSERT_TRUE(Flow_WaitUntil([] { return List_Info(L"@roms:search.listbox").nCount == 1; }, 10000));
    ASSERT_TRUE(Flow_Info(L"@roms:search.result").bVisible);
    ASSERT_TRUE(Real_Key("Down", main));
    ASSERT_TRUE(Flow_WaitUntil([] { return List_Info(L"@roms:search.listbox").iSelect == 0; }, 10000));
    const int lists = RequestCount("client/roms/list.php");
    ASSERT_TRUE(Real_Key("Return", main));
    ASSERT_TRUE(Wait_Requests("client/roms/list.php", lists + 1));
    EXPECT_NE(std::string::npos, Requests("client/roms/list.php").back().body.find("hardware=M2011K2C"));
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true, 10000)) << "the picked device's list";
    EXPECT_TRUE(Flow_Info(L"@roms:search.result").bVisible) << "Enter with a pick leaves the focus in the box";
    Flow_Shot(main, L"roms_top_bar_pick");

    // On the second row, right of the pop-up and of the row's buttons.
    const RECT rows = Flow_Info(L"@roms:show.listbox").rcScreen;
    ASSERT_TRUE(Real_Click(POINT{rows.right - 30, rows.top + 45}, false, main));
    EXPECT_TRUE(Flow_WaitShown(L"@roms:search.result", false, 5000)) << "the list took the focus from the box";
    EXPECT_EQ(-1, List_Info(L"@roms:show.listbox").iSelect) << "rows are still not selected by the mouse";
    Flow_Shot(main, L"roms_top_bar_closed");
    Real_Park();
}

TEST_F(RomsFlow, AListWiderThanThePanelScrollsSidewaysWithItsHeaderToTheButtons)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    // The server's columns reach past the panel; one key holds a brace.
    ASSERT_TRUE(api.OverrideJson("client/roms/list.php",
                                 R"([{"dynamic":"roms.list","encrypt":true,"args":{"columns":{)"
                                 u8R"("software":{"name":"固件版本","width":260},"field1":{"name":"安卓版本","width":150},)"
                                 u8R"("field2":{"name":"类型","width":150},"field3":{"name":"大小","width":150},)"
                                 u8R"("field4":{"name":"发布日期","width":150},"fi{eld5":{"name":"价格","width":120}}}}])"));
    Open_List_By_Keys(L"M2011K2C");
    XTest_WaitIdle(2000);
    HELE list = Find(L"@roms:show.listbox"), header = Find(L"@roms:show.list");
    ASSERT_EQ(8, XList_GetColumnCount(header));
    ASSERT_GE(List_Info(L"@roms:show.listbox").nCount, 1);
    XTEST_SCROLLBAR_INFO bar{};
    ASSERT_TRUE(XTest_GetScrollBar(list, TRUE, &bar));
    ASSERT_TRUE(bar.bShown) << "the header is wider than the panel";
    EXPECT_EQ(1180, bar.nContent);
    EXPECT_EQ(Item_Text(L"@roms:show.listbox", 0, L"software"), Flow_InfoOf(XEle_GetChildByIndex(Row_Object(0, 1), 0)).text);
    EXPECT_STREQ(L"", Flow_InfoOf(XEle_GetChildByIndex(Row_Object(0, 6), 0)).text) << "the brace empties its column only";
    RECT box = Flow_InfoOf(list).rcClient;
    RECT download = Flow_InfoOf(Row_Object(0, 101)).rcClient;
    EXPECT_GT(download.right, box.right) << "out of reach before scrolling";
    RECT headCell = Flow_InfoOf(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 6)).rcClient;
    RECT rowCell = Flow_InfoOf(Row_Object(0, 7)).rcClient;

    // The thumb to the end of its track: header and rows move together.
    RECT lr = Flow_InfoOf(list).rcClient;
    int y = (bar.rcThumb.top + bar.rcThumb.bottom) / 2 - lr.top;
    ASSERT_TRUE(XTest_Drag(list, (bar.rcThumb.left + bar.rcThumb.right) / 2 - lr.left, y, bar.rcTrack.right - 1 - lr.left, y));
    XTest_GetScrollBar(list, TRUE, &bar);
    EXPECT_EQ(bar.nMax, bar.nPos);
    EXPECT_EQ(1180 - bar.nView, bar.nPos);
    RECT headAfter = Flow_InfoOf(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 6)).rcClient;
    RECT rowAfter = Flow_InfoOf(Row_Object(0, 7)).rcClient;
    EXPECT_EQ(headCell.left - bar.nPos, headAfter.left);
    EXPECT_EQ(rowCell.left - bar.nPos, rowAfter.left) << "the download column stays under its title";
    download = Flow_InfoOf(Row_Object(0, 101)).rcClient;
    EXPECT_LE(download.right, box.right);
    EXPECT_GE(download.left, box.left);
    Flow_Shot(main, L"roms_list_hbar");

    // Now within reach, the download button answers: signed out, it asks for a sign-in.
    const int clicks = LoginClicks();
    Click_Async(Row_Object(0, 101));
    Answer_Box(L"请先登录您的账号！", L"提示");
    Expect_SignInOffered(clicks);
}

// The download button waits for its link on the UI thread with the messages
// pumped: while the service is slow the window keeps painting and answering and
// further download clicks ask nothing; the answer, when it comes, still opens the
// links. A service that takes the request and never answers cannot hold the
// program: its close button ends it at once, with 0, the request still hanging.
TEST_F(RomsFlow, ALinkRequestThatHangsLeavesTheWindowLiveAndTheCloseButtonEndsTheProgram)
{
    ASSERT_TRUE(Start("default"));
    Open_Roms();
    Open_List_By_Keys(L"M2011K2C");
    XTest_WaitIdle(2000);
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(2000);
    const int free = Row_With(L"field3", L"3.90 GB");
    ASSERT_GE(free, 0);
    const int other = free == 0 ? 1 : 0;
    HWND native = XWnd_GetHWND(main);
    auto Painted_Now = [&] {
        XTEST_PAINT_INFO p{};
        XTest_GetPaintInfo(main, TRUE, &p);
        InvalidateRect(native, nullptr, FALSE);
        return Flow_WaitUntil(
            [&] {
                XTEST_PAINT_INFO q{};
                return XTest_GetPaintInfo(main, FALSE, &q) && q.nPaints > 0;
            },
            10000, 20);
    };

    // A slow answer: the click returns with the UI idle, the window paints, a second
    // click on either row's button sends nothing; then the answer opens the links.
    ASSERT_TRUE(api.OverrideJson("client/roms/url.php", R"([{"dynamic": "roms.url", "delay_ms": 3000}])"));
    EXPECT_TRUE(XTest_Click(Row_Object(free, 101), 0, FALSE, -1, -1)) << "the UI thread stopped pumping";
    ASSERT_TRUE(Wait_Requests("client/roms/url.php", 1));
    EXPECT_TRUE(Painted_Now()) << "no paint while the link request waits";
    EXPECT_TRUE(XTest_Click(Row_Object(free, 101), 0, FALSE, -1, -1));
    EXPECT_TRUE(XTest_Click(Row_Object(other, 101), 0, FALSE, -1, -1));
    EXPECT_EQ(0, Flow_CountWindows(kFlowDloadLayout)) << "the links came before their answer";
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 15000);
    ASSERT_NE(0, dload) << "the answer did not open the links";
    EXPECT_EQ(1, RequestCount("client/roms/url.php")) << "a click during the wait sent a request";
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // A service that never answers.
    ASSERT_TRUE(api.OverrideJson("client/roms/url.php", R"([{"stall": true}])"));
    EXPECT_TRUE(XTest_Click(Row_Object(free, 101), 0, FALSE, -1, -1)) << "the UI thread stopped pumping";
    ASSERT_TRUE(Wait_Requests("client/roms/url.php", 2));
    EXPECT_TRUE(Painted_Now()) << "no paint while the link request hangs";
    EXPECT_TRUE(XTest_Click(Row_Object(other, 101), 0, FALSE, -1, -1));
    Flow_Shot(main, L"roms_link_hanging");
    EXPECT_EQ(2, RequestCount("client/roms/url.php"));
    EXPECT_EQ(0, Flow_CountWindows(kFlowMsgBoxLayout));
    const DWORD t0 = GetTickCount();
    XTest_Click(XTest_Find(L"@main:close"), 0, FALSE, -1, -1);
    EXPECT_EQ(0, app.Join(10000)) << "the program did not end with 0 while the request hung";
    EXPECT_LT(GetTickCount() - t0, 10000u);
}
