// The device-info window's log on a real window: the layout, each status's
// template, icon, colour and font, rewritten rows, the row fills, and the
// right-click menu that copies a result line's value.
#include <gtest/gtest.h>

#include <windows.h>

#include "../../support/shot.h"
#include "devinfo_procs.h"
#include "devinfo_window.h"
#include "devtools/devinfo_log.h"
#include "devtools/devinfo_wnd.h"
#include "ui/fonts.h"
#include "ui/res_archive.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
// Channels are compared one at a time with a tolerance of 8, so a colour read back from the screen
// can differ slightly and still match. For example, RGB(240,240,240) is near RGB(235,247,240), but
// a difference of 9 in any single channel fails.
bool Near(COLORREF a, COLORREF b)
{
    return abs(GetRValue(a) - GetRValue(b)) <= 8 && abs(GetGValue(a) - GetGValue(b)) <= 8 &&
           abs(GetBValue(a) - GetBValue(b)) <= 8;
}

// A point in the list box's coordinates on the row, right of any text.
POINT Row_Point(int row)
{
    // If the row is not found, the rect stays zeroed and the point ends up 20 pixels left of the
    // list's origin.
    RECT rc{};
    XTest_GetListBoxRowRect(hDevInfoLog, row, &rc);
    // The point is 20 pixels in from the row's right edge, at its vertical middle. For example, a
    // rect of {0,22,300,44} gives (280,33).
    return POINT{rc.right - 20, (rc.top + rc.bottom) / 2};
}

// Wnd_Pixel takes window coordinates, so a point in the list is offset by the list's client
// origin. With the list at (10,50), the point (280,33) becomes (290,83).
POINT To_Window(POINT inList)
{
    const XTEST_OBJECT_INFO list = Obj_Info(hDevInfoLog);
    return POINT{list.rcClient.left + inList.x, list.rcClient.top + inList.y};
}
}  // namespace

// The UI host is started once for the whole suite. Each test opens a fresh device-info window and
// closes it afterwards, so rows, menus and the bin directory never carry over from one test to the
// next.
class DevInfoLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }
    // The bin directory is set before the window opens, so any job the window starts uses the
    // test's own tools. If Open fails, the ASSERT ends the test before its body runs.
    void SetUp() override
    {
        // Nothing of the machine's own tools may end when a test stops a job.
        DevInfo_SetBinDirectory((m_procs.Root() + L"bin\\").c_str());
        ASSERT_TRUE(m_wnd.Open(&s_ui));
    }
    void TearDown() override
    {
        // A test that fails while its copy menu is open would otherwise leave that menu up while
        // the window closes.
        if (HMENUK open = XTest_GetOpenMenu(nullptr)) XMenu_CloseMenu(open);
        XTest_WaitIdle(2000);
        EXPECT_TRUE(m_wnd.Close());
        // The bin directory is cleared only after the window has closed.
        DevInfo_SetBinDirectory(nullptr);
    }
    // Lines written from this thread, as a job writes them.
    static int Add(const wchar_t* text, int status, int row = -1)
    {
        // A row of -1 appends the line, and the new row's index is returned. The wait lets the UI
        // thread finish building the row before the caller inspects it.
        const int r = DevInfo_AddLine(hDevInfoLog, Gbk(text), status, row);
        XTest_WaitIdle(2000);
        return r;
    }

    // A static host, so every test in the suite shares one UI thread.
    static UiHost s_ui;
    ToolProcs m_procs;
    DevInfoWindow m_wnd;
};
UiHost DevInfoLogTest::s_ui;

TEST_F(DevInfoLogTest, WindowOpensFromItsLayoutWithAnEmptyLog)
{
    XTEST_WINDOW_INFO windows[16];
    // The loop is also bounded by 16, in case the count reported is larger than the array.
    const int n = XTest_ListWindows(windows, 16);
    bool found = false;
    for (int i = 0; i < n && i < 16; ++i) {
        if (windows[i].hWindow != hDevInfoWnd.load()) continue;
        found = true;
        EXPECT_STREQ(L"layout\\plugin\\devinfo.window.xml", windows[i].layout);
        EXPECT_TRUE(windows[i].bModal);
    }
    EXPECT_TRUE(found);
    // The global log handle must be the list box the layout names, not some other list.
    EXPECT_EQ(Wnd_Element(L"@devinfo:listbox"), hDevInfoLog.load());
    const XTEST_OBJECT_INFO title = Obj_Info(Wnd_Element(L"@devinfo:title"));
    EXPECT_STREQ(L"微软雅黑", title.fontFace);
    // The title's size in the layout is 10, reduced by the current DPI step.
    EXPECT_EQ(10 - Dpi_GetFontStep(), title.fontSize);

    XTEST_LISTBOX_INFO list{};
    ASSERT_TRUE(XTest_GetListBox(hDevInfoLog, &list));
    EXPECT_EQ(0, list.nCount);
    ASSERT_EQ(2, list.nColumns);
    wchar_t column[32];
    XTest_GetListBoxColumn(hDevInfoLog, 0, column, 32);
    EXPECT_STREQ(L"name1", column);
    XTest_GetListBoxColumn(hDevInfoLog, 1, column, 32);
    EXPECT_STREQ(L"name2", column);
    int height = 0, selected = 0;
    XListBox_GetItemHeightDefault(hDevInfoLog, &height, &selected);
    // Both the normal and the selected row heights are 22.
    EXPECT_EQ(22, height);
    EXPECT_EQ(22, selected);

    // As the layout has them until a job starts.
    for (const wchar_t* name : {L"@devinfo:vivo", L"@devinfo:huawei", L"@devinfo:xiaomi"})
        EXPECT_TRUE(Obj_Info(Wnd_Element(name)).bEnabled);
    // The stop button starts disabled, while the three device buttons start enabled.
    EXPECT_FALSE(Obj_Info(Wnd_Element(L"@devinfo:stop")).bEnabled);
}

TEST_F(DevInfoLogTest, AWindowWhoseLayoutIsMissingLeavesNothingOpen)
{
    // The window is closed first, so the count taken next holds only the windows that are open
    // without it.
    ASSERT_TRUE(m_wnd.Close());
    XTEST_WINDOW_INFO windows[16];
    const int before = XTest_ListWindows(windows, 16);
    // An archive without entries: an empty ZIP's end record.
    static const unsigned char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};
    // The override is set and cleared inside the same call on the UI thread, so the archive is
    // replaced only while the window is being shown.
    s_ui.Run([] {
        Res_OverrideArchive(kEmptyZip, sizeof kEmptyZip);
        DevInfoWnd_Show();
        Res_OverrideArchive(nullptr, 0);
        return intptr_t(0);
    });
    XTest_WaitIdle(2000);
    EXPECT_EQ(before, XTest_ListWindows(windows, 16));
    // A failed load must clear both the window handle and the thread handle, or a later Open would
    // find stale ones.
    EXPECT_EQ(0, hDevInfoWnd.load());
    EXPECT_EQ(nullptr, hDevInfoThread.load());
    // The real archive opens it again.
    ASSERT_TRUE(m_wnd.Open(&s_ui));
}

TEST_F(DevInfoLogTest, EachStatusHasItsIconColourAndFont)
{
    struct Case {
        int status;
        const wchar_t* text;
        bool icon;
        // The rule case's 0 is never compared. Its text colour is only checked to differ from
        // every status colour.
        COLORREF color;  // icon and text; unused for rule lines
    } cases[] = {
        {DEVINFO_RULE, L"-----------------------------------------------------------------------------", false, 0},
        {DEVINFO_NOTE, L"友情提醒：", true, Color_Rgb(237, 140, 1)},
        {DEVINFO_WORKING, L"当前设备信息:", true, Color_Rgb(35, 110, 231)},
        {DEVINFO_OK, L"操作完成!", true, Color_Rgb(34, 172, 56)},
        {DEVINFO_FAILED, L"运行环境出错!", true, Color_Rgb(255, 80, 80)},
    };
    // Each line is appended in turn, so the returned rows are 0 to 4 in case order.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i, Add(cases[i].text, cases[i].status));
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.status);
        EXPECT_EQ(c.status, Log_Status(i));
        EXPECT_EQ(Gbk(c.text), Log_Text(i));
        // Template item 1 is the icon picture and item 2 is the text.
        HXCGUI picture = XListBox_GetTemplateObject(hDevInfoLog, i, 1);
        HXCGUI text = XListBox_GetTemplateObject(hDevInfoLog, i, 2);
        ASSERT_NE(0, text);
        const XTEST_OBJECT_INFO t = Obj_Info(text);
        EXPECT_STREQ(Text_ToWide(Gbk(c.text)).c_str(), t.text);
        EXPECT_STREQ(L"新宋体", t.fontFace);
        EXPECT_EQ(9 - Dpi_GetFontStep(), t.fontSize);
        // A rule line has no picture, and its text colour must not equal any of the four status
        // colours.
        if (!c.icon) {
            EXPECT_EQ(0, picture) << "rule lines keep the plain template";
            for (const Case& other : cases) {
                if (other.icon) {
                    EXPECT_NE(other.color, t.textColor);
                }
            }
            continue;
        }
        ASSERT_NE(0, picture);
        EXPECT_EQ(c.color, t.textColor);
        // The icon's cell is told by its colour on screen.
        const XTEST_OBJECT_INFO p = Obj_Info(picture);
        // The pixel 8 to the right and 1 down from the icon's top-left must be close to the status
        // colour.
        EXPECT_TRUE(Near(c.color, Wnd_Pixel(hDevInfoWnd, p.rcClient.left + 8, p.rcClient.top + 1)))
            << std::hex << Wnd_Pixel(hDevInfoWnd, p.rcClient.left + 8, p.rcClient.top + 1);
    }
}

TEST_F(DevInfoLogTest, RewrittenRowTakesTheNewStatusInPlace)
{
    Add(L"友情提醒：", DEVINFO_NOTE);
    // This is row 1, after the note line. Every step below rewrites this same row.
    const int waiting = Add(L"设备需要连接到fastboot模式，等待您的操作", DEVINFO_WORKING);
    struct Step {
        int status;
        const wchar_t* text;
    } steps[] = {
        {DEVINFO_OK, L"设备需要连接到fastboot模式，等待您的操作成功! [ 09:05:03 ]"},
        {DEVINFO_FAILED, L"设备需要连接到fastboot模式，等待您的操作失败! [ 09:05:04 ]"},
        {DEVINFO_RULE, L"----"},
        {DEVINFO_WORKING, L"again"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        // From the UI thread too: the row must not be rebuilt with its old status.
        EXPECT_EQ(waiting, static_cast<int>(s_ui.Run([&] {
                      // The row index is passed, so the call rewrites the row in place and returns
                      // that same index instead of adding a new one.
                      return intptr_t(DevInfo_AddLine(hDevInfoLog, Gbk(s.text), s.status, waiting));
                  })));
        XTest_WaitIdle(2000);
        // The log still has two rows, so no step appended a line.
        EXPECT_EQ(2, Log_Count());
        EXPECT_EQ(s.status, Log_Status(waiting));
        EXPECT_EQ(Gbk(s.text), Log_Text(waiting));
        const XTEST_OBJECT_INFO t = Obj_Info(XListBox_GetTemplateObject(hDevInfoLog, waiting, 2));
        EXPECT_STREQ(Text_ToWide(Gbk(s.text)).c_str(), t.text);
        COLORREF expected = 0;
        // The colour is checked only when DevInfo_StatusColor reports one for the status.
        if (DevInfo_StatusColor(s.status, &expected)) {
            EXPECT_EQ(expected, t.textColor);
        }
        // Rewriting the row to a rule status removes its icon, and rewriting it back to WORKING
        // adds the icon again.
        EXPECT_EQ(s.status != DEVINFO_RULE, XListBox_GetTemplateObject(hDevInfoLog, waiting, 1) != 0);
    }
}

TEST_F(DevInfoLogTest, NewLinesScrollIntoView)
{
    // i % 5 cycles the status argument through 0 to 4.
    for (int i = 0; i < 40; ++i) Add((L"line " + std::to_wstring(i)).c_str(), i % 5);
    XTEST_LISTBOX_INFO list{};
    ASSERT_TRUE(XTest_GetListBox(hDevInfoLog, &list));
    EXPECT_EQ(40, list.nCount);
    // The last row is visible and the scroll position has moved down, so each append scrolled the
    // list.
    EXPECT_EQ(39, list.iLastVisible);
    EXPECT_GT(list.nScrollY, 0);
}

TEST_F(DevInfoLogTest, RowsAreNeverSelectedAndTheMouseRowIsFilled)
{
    Add(L"友情提醒：", DEVINFO_NOTE);
    Add(L"设备SN码：ABC123", DEVINFO_NOTE);
    const POINT at = Row_Point(1);
    // Button 0 is a left click on row 1. Afterwards the list must still report no selection.
    XTest_Click(hDevInfoLog, 0, FALSE, at.x, at.y);
    XTEST_LISTBOX_INFO list{};
    ASSERT_TRUE(XTest_GetListBox(hDevInfoLog, &list));
    EXPECT_EQ(-1, list.iSelect);
    XTest_MouseMove(hDevInfoLog, at.x, at.y);
    ASSERT_TRUE(XTest_GetListBox(hDevInfoLog, &list));
    // The fill check below depends on row 1 being the row under the mouse.
    ASSERT_EQ(1, list.iMouseStay);
    const POINT p1 = To_Window(at), p0 = To_Window(Row_Point(0));
    // Only the hovered row gets the light grey fill. Row 0 is checked as well, so a fill across
    // the whole list would fail the test.
    EXPECT_TRUE(Near(Color_Rgb(240, 240, 240), Wnd_Pixel(hDevInfoWnd, p1.x, p1.y)));
    EXPECT_FALSE(Near(Color_Rgb(240, 240, 240), Wnd_Pixel(hDevInfoWnd, p0.x, p0.y)));
}

TEST_F(DevInfoLogTest, RightClickOpensTheCopyMenuOnlyOnResultLines)
{
    Add(L"-----------------------------------------------------------------------------", DEVINFO_RULE);
    Add(L"请将设备进入fastboot模式，连接电脑，进行查询操作", DEVINFO_NOTE);
    const int result = Add(L"设备SN码：ABC123", DEVINFO_NOTE);
    // Only this row is given a value, so it is the only result line.
    DevInfo_SetLineValue(hDevInfoLog, result, "ABC123");
    RECT last{};
    XTest_GetListBoxRowRect(hDevInfoLog, result, &last);
    struct Case {
        const char* name;
        POINT at;
        bool menu;
    } cases[] = {
        {"rule line", Row_Point(0), false},
        {"note line", Row_Point(1), false},
        {"below the last row", POINT{last.right - 20, last.bottom + 30}, false},
        {"result line", Row_Point(result), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Button 1 is a right click.
        XTest_Click(hDevInfoLog, 1, FALSE, c.at.x, c.at.y);
        HMENUK menu = XTest_GetOpenMenu(nullptr);
        EXPECT_EQ(c.menu, menu != 0);
        if (!menu) {
            // When no menu opens, no row is marked as the menu's row.
            EXPECT_EQ(-1, DevInfo_MenuRow(hDevInfoLog));
            continue;
        }
        XTEST_MENU_ITEM items[4];
        // The menu has exactly one item, the copy command.
        ASSERT_EQ(1, XTest_GetMenuItems(menu, items, 4));
        EXPECT_EQ(kDevInfoCopyItemId, items[0].nID);
        EXPECT_STREQ(L"复制内容", items[0].text);
        EXPECT_EQ(result, DevInfo_MenuRow(hDevInfoLog));
        XMenu_CloseMenu(menu);
        XTest_WaitIdle(2000);
    }
}

TEST_F(DevInfoLogTest, CopyPutsOnlyTheValueOnTheClipboard)
{
    Add(L"友情提醒：", DEVINFO_NOTE);
    const int imei = Add(L"设备IMEI：861234567890123", DEVINFO_NOTE);
    DevInfo_SetLineValue(hDevInfoLog, imei, "861234567890123");
    const int model = Add(L"机型代码：PD2034F_EX", DEVINFO_NOTE);
    // The value holds non-ASCII text, so the clipboard must receive it converted to the wide
    // string.
    DevInfo_SetLineValue(hDevInfoLog, model, Gbk(L"PD2034F_EX 国行"));
    struct Case {
        int row;
        const wchar_t* expected;
    } cases[] = {{imei, L"861234567890123"}, {model, L"PD2034F_EX 国行"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The clipboard is seeded first, so a copy that did nothing can be told apart from one
        // that wrote the value.
        Clipboard_Put(L"before");
        const POINT at = Row_Point(c.row);
        XTest_Click(hDevInfoLog, 1, FALSE, at.x, at.y);
        HMENUK menu = XTest_GetOpenMenu(nullptr);
        ASSERT_NE(0, menu);
        // The row stays highlighted while its menu is open.
        const POINT w = To_Window(at);
        // While the menu is open, the clicked row shows the highlight colour, and the copy row is
        // set to that row.
        EXPECT_TRUE(Near(Color_Rgb(230, 241, 253), Wnd_Pixel(hDevInfoWnd, w.x, w.y)));
        EXPECT_EQ(c.row, DevInfo_CopyRow(hDevInfoLog));
        ASSERT_TRUE(XTest_ChooseMenuItem(menu, kDevInfoCopyItemId));
        XTest_WaitIdle(2000);
        EXPECT_EQ(c.expected, Clipboard_Get());
        // Choosing the item closes the menu and resets both the menu row and the copy row to -1.
        EXPECT_EQ(-1, DevInfo_MenuRow(hDevInfoLog)) << "closing the menu removes the highlight";
        EXPECT_EQ(-1, DevInfo_CopyRow(hDevInfoLog));
        EXPECT_EQ(0, XTest_GetOpenMenu(nullptr));
        // Moving the mouse to (5,2) leaves the row, so any hover fill there cannot hide whether
        // the highlight is gone.
        XTest_MouseMove(hDevInfoLog, 5, 2);
        EXPECT_FALSE(Near(Color_Rgb(230, 241, 253), Wnd_Pixel(hDevInfoWnd, w.x, w.y)));
    }
}

TEST_F(DevInfoLogTest, CopyOfARowThatLostItsValueCopiesNothing)
{
    const int row = Add(L"序列号：XYZ", DEVINFO_NOTE);
    DevInfo_SetLineValue(hDevInfoLog, row, "XYZ");
    Clipboard_Put(L"before");
    const POINT at = Row_Point(row);
    XTest_Click(hDevInfoLog, 1, FALSE, at.x, at.y);
    HMENUK menu = XTest_GetOpenMenu(nullptr);
    ASSERT_NE(0, menu);
    // A new job empties the log while the menu is open.
    XListBox_DeleteItemAll(hDevInfoLog);
    ASSERT_TRUE(XTest_ChooseMenuItem(menu, kDevInfoCopyItemId));
    XTest_WaitIdle(2000);
    // The copy replaces the seeded text with an empty string instead of leaving the old clipboard
    // contents.
    EXPECT_EQ(L"", Clipboard_Get());
}

TEST_F(DevInfoLogTest, ScreenshotOfARealisticLog)
{
    const wchar_t* rule = L"-----------------------------------------------------------------------------";
    Add(rule, DEVINFO_RULE);
    Add(L"友情提醒：", DEVINFO_NOTE);
    Add(L"请将设备进入fastboot模式，连接电脑，进行查询操作", DEVINFO_NOTE);
    Add(rule, DEVINFO_RULE);
    // The padded waiting text is kept, so the result line below can extend the same row's text.
    const std::string waiting = DevInfo_PadLine(Gbk(L"设备需要连接到fastboot模式，等待您的操作"));
    // Called directly without a wait. The row index it returns is row 4, after two rules and two
    // notes.
    const int row = DevInfo_AddLine(hDevInfoLog, waiting, DEVINFO_WORKING);
    // Row 4 is rewritten in place with the OK status, the padded text, and the timestamp appended.
    DevInfo_AddLine(hDevInfoLog, waiting + Gbk(L"成功! ") + DevInfo_TimeStamp(), DEVINFO_OK, row);
    Add(L"当前设备信息:", DEVINFO_WORKING);
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"设备SN码", L"8A7X0R4C2"}, {L"设备名称", L"PD2034F_EX_A_6.70.5"}, {L"机型代码", L"PD2034F_EX"},
        {L"软件版本", L"6.70.5"},    {L"设备IMEI", L"861234567890123"},      {L"锁状态", L"locked"},
    };
    for (const auto& [label, value] : values) {
        const int r = Add((std::wstring(label) + L"：" + value).c_str(), DEVINFO_NOTE);
        // Each device line gets its value, so all six can be copied.
        DevInfo_SetLineValue(hDevInfoLog, r, Gbk(value));
    }
    Add(L"智享原厂纯净版ROM，尽在Tarvomi", DEVINFO_OK);
    Add(L"操作完成!", DEVINFO_OK);
    // Row 8 is the third device line. Hovering over it puts the row fill in the screenshot.
    const POINT at = Row_Point(8);
    XTest_MouseMove(hDevInfoLog, at.x, at.y);
    const std::wstring path = Shot_Path(L"devinfo_window");
    ASSERT_TRUE(XTest_Screenshot(hDevInfoWnd, path.c_str()));
    // Fourteen rows: two rules, two notes, the rewritten row, the info heading, six device lines
    // and two OK lines.
    EXPECT_EQ(14, Log_Count());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}
