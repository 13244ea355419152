// The message box driven as a person would: icons, every button set, the codes
// the buttons answer, keys, the custom button and its close element, from the
// UI thread and from workers, long Chinese texts, and two boxes at once.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/fonts.h"
#include "ui/msgbox.h"
#include "shot.h"
#include "ui/text_wide.h"
#include "../ui/ui_host.h"

namespace {
// Matched against each listed window's layout to tell message boxes apart from other windows.
const wchar_t kBoxLayout[] = L"layout\\wd.msgbox.xml";

// Visible message boxes among the first 16 windows XTest_ListWindows reports, in the order it
// lists them; hidden boxes and windows past the sixteenth are skipped.
std::vector<HWINDOW> Boxes()
{
    XTEST_WINDOW_INFO info[16];
    int n = XTest_ListWindows(info, 16);
    std::vector<HWINDOW> out;
    for (int i = 0; i < n && i < 16; ++i)
        if (wcscmp(info[i].layout, kBoxLayout) == 0 && info[i].bVisible) out.push_back(info[i].hWindow);
    return out;
}

// Wait predicate that is true only when exactly count boxes are visible, so passing 0 waits for
// every box to close.
BOOL XC_CALL Cond_Boxes(intptr_t count) { return Boxes().size() == static_cast<size_t>(count); }

// The newest box once `count` boxes are on screen; 0 on time-out.
HWINDOW Wait_Boxes(int count)
{
    // Gives up with 0 after 5 seconds; once the count is reached, waiting for idle lets the box
    // lay out before its elements are read.
    if (!XTest_WaitFor(&Cond_Boxes, count, 5000)) return 0;
    XTest_WaitIdle(2000);
    return Boxes().back();
}

RECT Window_Rect(HWINDOW w)
{
    RECT r{};
    GetWindowRect(XWnd_GetHWND(w), &r);
    return r;
}

// An element of one box by its name (the kit's own lookup answers the newest box).
HXCGUI Find_In(HXCGUI parent, const wchar_t* name)
{
    // Depth-first search in child order; the first element whose name matches wins, and 0 comes
    // back when none does.
    int n = XEle_GetChildCount(parent);
    for (int i = 0; i < n; ++i) {
        HXCGUI c = XEle_GetChildByIndex(parent, i);
        XTEST_OBJECT_INFO info;
        if (XTest_GetInfo(c, &info) && wcscmp(info.name, name) == 0) return c;
        if (HXCGUI deeper = Find_In(c, name)) return deeper;
    }
    return 0;
}

XTEST_OBJECT_INFO Info(HWINDOW box, const wchar_t* name)
{
    // Zeroed first, so fields the lookup does not fill read as zero.
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(Find_In(box, name), &info);
    return info;
}

// Which icon the box shows, read from its pixels: the colour that fills most of the icon cell.
int Icon_Shown(HWINDOW box, const wchar_t* shotName)
{
    // Returns -1 when the screenshot fails or cannot be loaded as a bitmap.
    std::wstring path = Shot_Path(shotName);
    if (!XTest_Screenshot(box, path.c_str())) return -1;
    XTEST_OBJECT_INFO icon = Info(box, L"@msgbox:icon");
    Gdiplus::Bitmap bmp(path.c_str());
    if (bmp.GetLastStatus() != Gdiplus::Ok) return -1;
    struct Tint {
        int icon;
        BYTE r, g, b;
    } tints[] = {{16, 0xE5, 0x39, 0x35}, {32, 0x1E, 0x88, 0xE5}, {48, 0xFB, 0x8C, 0x00}, {64, 0x43, 0xA0, 0x47}};
    // Each pixel of the icon cell counts toward every tint within 24 on all three channels.
    int counts[4] = {};
    for (int y = icon.rcClient.top; y < icon.rcClient.bottom; ++y)
        for (int x = icon.rcClient.left; x < icon.rcClient.right; ++x) {
            Gdiplus::Color c;
            bmp.GetPixel(x, y, &c);
            for (int i = 0; i < 4; ++i)
                if (abs(c.GetR() - tints[i].r) < 24 && abs(c.GetG() - tints[i].g) < 24 && abs(c.GetB() - tints[i].b) < 24)
                    ++counts[i];
        }
    // The tint with the most matching pixels wins, ties going to the earlier one; fewer than 150
    // matches means no icon and a result of 0, which is what the flags-0 box expects.
    int best = 0, bestCount = 0;
    for (int i = 0; i < 4; ++i)
        if (counts[i] > bestCount) {
            bestCount = counts[i];
            best = tints[i].icon;
        }
    return bestCount >= 150 ? best : 0;
}

enum class From { Worker, UiThread };

// One box shown by a caller thread; the test thread plays the user.
class BoxCall {
public:
    // Everything is captured by copy, so the strings outlive the constructor's arguments; a worker
    // calls MsgBox_Show directly, while From::UiThread runs it through host->Run and narrows the
    // intptr_t back to int.
    BoxCall(UiHost* host, From from, std::string content, std::string title, int flags, std::string custom = {})
    {
        m_thread = std::thread([=, this] {
            if (from == From::Worker)
                m_result = MsgBox_Show(0, content, title, flags, custom);
            else
                m_result = static_cast<int>(host->Run([&] { return intptr_t(MsgBox_Show(0, content, title, flags, custom)); }));
            m_done = true;
        });
    }
    // Joins the caller thread, so a box nobody answered keeps the destructor waiting until
    // MsgBox_Show returns.
    ~BoxCall()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Done() const { return m_done; }
    int Result()
    {
        // Polls for up to 500 × 10 ms = 5 seconds; -100 marks a box that had not answered by then.
        for (int i = 0; i < 500 && !m_done; ++i) Sleep(10);
        if (m_thread.joinable() && m_done) m_thread.join();
        return m_done ? m_result : -100;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    int m_result = -100;
};

// Narrow text in the form MsgBox_Show takes, made by Text_FromWide.
std::string Gbk(const wchar_t* s) { return Text_FromWide(s); }

class MsgBox : public ::testing::Test {
protected:
    // One UiHost serves the whole suite: it is started once here and deleted after the last test.
    static void SetUpTestSuite()
    {
        host = new UiHost();
        ASSERT_TRUE(host->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void RunTable(From from);
    static UiHost* host;
};
UiHost* MsgBox::host = nullptr;

// One row per flag value: icon is the icon expected, texts the visible button captions in order,
// and codes what each button returns.
struct SetCase {
    int flags;
    const wchar_t* custom;
    int icon;
    std::vector<const wchar_t*> texts;
    std::vector<int> codes;
};

// Flags add an icon value (16, 32, 48 or 64) to a button-set number, e.g. 48 + 3 shows icon 48
// with 是, 否, 取消 answering 5, 6 and 1; set 10 takes its caption from the custom string and answers
// 10.
const SetCase kCases[] = {
    {0, nullptr, 0, {L"确定"}, {0}},
    {16 + 1, nullptr, 16, {L"确认", L"取消"}, {0, 1}},
    {32 + 2, nullptr, 32, {L"中止", L"重试", L"忽略"}, {2, 3, 4}},
    {48 + 3, nullptr, 48, {L"是", L"否", L"取消"}, {5, 6, 1}},
    {32 + 4, nullptr, 32, {L"是", L"否"}, {5, 6}},
    {64 + 5, nullptr, 64, {L"重试", L"取消"}, {3, 1}},
    {48 + 10, L"我要购买", 48, {L"我要购买"}, {10}},
    {16 + 32, nullptr, 48, {L"确定"}, {0}},  // both bits of 48: the warning, one button
    {64 + 7, nullptr, 64, {L"确定"}, {0}},   // an unknown set gets the one-button default
};

void MsgBox::RunTable(From from)
{
    for (const SetCase& c : kCases) {
        // A fresh box is opened for every button of every set so each button's answer is checked;
        // the layout checks run only on the first box of each set.
        for (size_t press = 0; press < c.codes.size(); ++press) {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", button " << press + 1);
            std::string custom = c.custom ? Gbk(c.custom) : std::string();
            BoxCall call(host, from, Gbk(L"请确认本次操作。"), Gbk(L"提示"), c.flags, custom);
            HWINDOW box = Wait_Boxes(1);
            ASSERT_NE(0, box);
            if (press == 0) {
                EXPECT_STREQ(L"提示", Info(box, L"@msgbox:title").text);
                EXPECT_STREQ(L"请确认本次操作。", Info(box, L"@msgbox:content").text);
                // One file per test and case: the tests run in parallel processes.
                std::wstring shot = std::wstring(from == From::Worker ? L"msgbox_worker_" : L"msgbox_ui_") +
                                    std::to_wstring(c.flags);
                EXPECT_EQ(c.icon, Icon_Shown(box, shot.c_str()));
                const wchar_t* names[] = {L"@msgbox:button1", L"@msgbox:button2", L"@msgbox:button3"};
                for (size_t i = 0; i < 3; ++i) {
                    XTEST_OBJECT_INFO b = Info(box, names[i]);
                    EXPECT_EQ(i < c.texts.size(), b.bVisible != FALSE) << "button " << i + 1;
                    if (i < c.texts.size()) {
                        EXPECT_STREQ(c.texts[i], b.text);
                    }
                }
                // Only set 10 enables the close element: for 48 + 10, 58 & ~48 is 10; for 16 + 32,
                // 48 & ~48 is 0.
                EXPECT_EQ((c.flags & ~c.icon) == 10, Info(box, L"@msgbox:close").bEnabled != FALSE);
                // 192 is 150 plus the 42-pixel content height the long-text test allows for one
                // line.
                EXPECT_EQ(192, Window_Rect(box).bottom - Window_Rect(box).top) << "one line keeps the layout's height";
            }
            const wchar_t* names[] = {L"@msgbox:button1", L"@msgbox:button2", L"@msgbox:button3"};
            ASSERT_TRUE(XTest_Click(Find_In(box, names[press]), 0, FALSE, -1, -1));
            EXPECT_EQ(c.codes[press], call.Result());
            // Waiting for zero boxes keeps the next iteration's Wait_Boxes(1) from finding the box
            // just answered.
            EXPECT_TRUE(XTest_WaitFor(&Cond_Boxes, 0, 3000)) << "the box is gone";
        }
    }
}
}  // namespace

TEST_F(MsgBox, EveryButtonSetFromAWorker) { RunTable(From::Worker); }

TEST_F(MsgBox, EveryButtonSetFromTheUiThread) { RunTable(From::UiThread); }

namespace {
// A key pressed in the box with no element focused: only the box's own key handling sees it.
void Press_In(HWINDOW box, UINT vk)
{
    // With no focused element no button can take the key, so the box's own key handling decides.
    XWnd_SetFocusEle(box, 0);
    HWND hwnd = XWnd_GetHWND(box);
    PostMessageW(hwnd, WM_KEYDOWN, vk, 1);
    // 0xC0000001 sets the previous-state and transition bits a key-up carries, with repeat count
    // 1.
    PostMessageW(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
    // Posted messages are queued, so the idle wait lets them be processed before the caller checks
    // Done.
    XTest_WaitIdle(2000);
}
}  // namespace

TEST_F(MsgBox, KeysOfTheOneButtonBox)
{
    for (From from : {From::Worker, From::UiThread}) {
        for (UINT key : {UINT(VK_RETURN), UINT(VK_SPACE)}) {
            BoxCall call(host, from, Gbk(L"保存成功"), "", 0);
            HWINDOW box = Wait_Boxes(1);
            ASSERT_NE(0, box);
            EXPECT_EQ(0, Icon_Shown(box, L"msgbox_keys_icon")) << "flags 0: no icon";
            // Esc and an ordinary letter must leave the call unanswered before Enter or Space
            // answers 0.
            Press_In(box, VK_ESCAPE);
            EXPECT_FALSE(call.Done()) << "Esc does nothing";
            Press_In(box, 'A');
            EXPECT_FALSE(call.Done());
            Press_In(box, key);
            EXPECT_EQ(0, call.Result()) << "key " << key;
        }
    }
    // Neither Enter nor Esc answers a box with several buttons.
    BoxCall call(host, From::Worker, Gbk(L"继续吗？"), "", 32 + 4);
    HWINDOW box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    Press_In(box, VK_RETURN);
    Press_In(box, VK_ESCAPE);
    EXPECT_FALSE(call.Done());
    // Button 2 of set 4 answers 6, which also ends the call so its destructor does not block.
    XTest_Click(Find_In(box, L"@msgbox:button2"), 0, FALSE, -1, -1);
    EXPECT_EQ(6, call.Result());
}

TEST_F(MsgBox, CloseElementWorksOnlyForTheCustomButton)
{
    BoxCall custom(host, From::Worker, Gbk(L"该资源需要购买后下载。"), Gbk(L"提示"), 48 + 10, Gbk(L"我要购买"));
    HWINDOW box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    XTest_Click(Find_In(box, L"@msgbox:close"), 0, FALSE, -1, -1);
    // Closing the custom box returns XC_MODAL_CLOSED, not the custom code 10.
    int r = custom.Result();
    EXPECT_NE(10, r) << "closing is a refusal";
    EXPECT_EQ(XC_MODAL_CLOSED, r);

    BoxCall plain(host, From::Worker, Gbk(L"网络错误"), Gbk(L"提示"), 16);
    box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    XTest_Click(Find_In(box, L"@msgbox:close"), 0, FALSE, -1, -1);
    // The short sleep and the idle wait give the click on the disabled close element time to take
    // effect, if it had any, before Done is checked.
    Sleep(100);
    XTest_WaitIdle(1000);
    EXPECT_FALSE(plain.Done()) << "the close element is disabled";
    XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
    EXPECT_EQ(0, plain.Result());
}

TEST_F(MsgBox, LongChineseTextWrapsAndTheBoxGrows)
{
    std::wstring text =
        L"检测到新版本，本次更新修复了下载链接失效、登录状态丢失以及部分机型无法识别的问题，并优化了搜索速度。"
        L"更新过程中请勿关闭程序，也不要断开手机与电脑的连接。若更新失败，请到官网下载完整安装包后重新安装。";
    // Both texts are measured at width 325; the one-line text must stay within 42, and the long
    // text must exceed both 42 and twice the one-line height.
    int one = MsgBox_MeasureText(L"保存成功", 325);
    int measured = MsgBox_MeasureText(text.c_str(), 325);
    EXPECT_GT(one, 0);
    EXPECT_LE(one, 42) << "one line fits the layout's content height";
    EXPECT_GT(measured, 42);
    EXPECT_GT(measured, 2 * one) << "wrapped over several lines";
    EXPECT_GT(MsgBox_MeasureText(text.c_str(), 160), measured) << "a narrower box needs more lines";
    // A null text measures 0.
    EXPECT_EQ(0, MsgBox_MeasureText(nullptr, 325));

    BoxCall call(host, From::Worker, Text_FromWide(text), Gbk(L"软件更新"), 64 + 4);
    HWINDOW box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    RECT r = Window_Rect(box);
    // The box height is the measured text plus 150, the same margin as the one-line box's 192 = 42
    // + 150, while the width stays at 420.
    EXPECT_EQ(measured + 150, r.bottom - r.top) << "the box grows by the text's height";
    EXPECT_EQ(420, r.right - r.left) << "and keeps its width";
    XTEST_OBJECT_INFO content = Info(box, L"@msgbox:content");
    EXPECT_STREQ(text.c_str(), content.text);
    EXPECT_GE(content.rcClient.bottom - content.rcClient.top, measured) << "the whole text has room";
    XTEST_OBJECT_INFO yes = Info(box, L"@msgbox:button1");
    EXPECT_GE(yes.rcClient.top, content.rcClient.bottom) << "the buttons stay below the text";
    EXPECT_EQ(64, Icon_Shown(box, L"msgbox_long_icon"));
    EXPECT_TRUE(XTest_Screenshot(box, Shot_Path(L"msgbox_long_text").c_str()));
    XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
    EXPECT_EQ(5, call.Result());
}

// A text taller than the screen (a service's 50 000-character refusal): the box is no taller
// than the work area and lies inside it, its buttons on the screen; the whole text scrolls in
// the content's place, from its top; the button still answers.
TEST_F(MsgBox, ATextTallerThanTheScreenScrollsInABoxInsideTheWorkArea)
{
    std::wstring text;
    // Numbered lines are appended until the text reaches 50 000 characters.
    for (int i = 0; text.size() < 50000; ++i)
        text += L"第" + std::to_wstring(i) + L"行：登录凭证已失效，请重新登录！Token expired for this client.\r\n";
    const RECT work = [] {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }();
    // With a 600-pixel limit, MsgBox_MeasureTextWithin still reports more than 600 for the long
    // text, and the same height as MsgBox_MeasureText for the short one.
    EXPECT_GT(MsgBox_MeasureTextWithin(text.c_str(), 325, 600), 600) << "the part measured is taller than the limit";
    const std::wstring shortText = L"检测到新版本，更新过程中请勿关闭程序。";
    EXPECT_EQ(MsgBox_MeasureText(shortText.c_str(), 325), MsgBox_MeasureTextWithin(shortText.c_str(), 325, 600));

    {
        // A text the screen holds, whose grown box would reach below the work area: the box
        // keeps the height the text needs and moves up into the work area.
        std::wstring lines;
        while (MsgBox_MeasureText(lines.c_str(), 325) + 150 < (work.bottom - work.top) * 3 / 4) lines += shortText + L"\r\n";
        // The loop above stopped at the first text whose box height, measured plus 150, reaches
        // three quarters of the work area; the box must keep exactly that height.
        const int measured = MsgBox_MeasureText(lines.c_str(), 325);
        BoxCall call(host, From::Worker, Text_FromWide(lines), Gbk(L"软件更新"), 64);
        HWINDOW box = Wait_Boxes(1);
        ASSERT_NE(0, box);
        RECT r = Window_Rect(box);
        EXPECT_EQ(measured + 150, r.bottom - r.top);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.bottom, work.bottom) << "the grown box reaches below the work area";
        EXPECT_TRUE(Info(box, L"@msgbox:content").bVisible);
        // A text that fits shows in the content element, and the scrolling view stays hidden.
        EXPECT_FALSE(Info(box, L"@msgbox:scroll").bVisible);
        XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
        EXPECT_EQ(0, call.Result());
        EXPECT_TRUE(XTest_WaitFor(&Cond_Boxes, 0, 3000));
    }

    BoxCall call(host, From::Worker, Text_FromWide(text), Gbk(L"验证身份"), 48);
    HWINDOW box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    RECT r = Window_Rect(box);
    // The 50 000-character text is capped at the work area's full height, unlike the text above,
    // which kept its own.
    EXPECT_EQ(work.bottom - work.top, r.bottom - r.top) << "the box takes the work area's height, no more";
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.bottom, work.bottom);
    EXPECT_EQ(420, r.right - r.left);
    XTEST_OBJECT_INFO ok = Info(box, L"@msgbox:button1");
    EXPECT_TRUE(ok.bVisible);
    EXPECT_GE(ok.rcScreen.top, work.top);
    EXPECT_LE(ok.rcScreen.bottom, work.bottom) << "the button is on the screen";
    HXCGUI scroll = Find_In(box, L"@msgbox:scroll");
    XTEST_OBJECT_INFO view{};
    ASSERT_TRUE(XTest_GetInfo(scroll, &view));
    EXPECT_TRUE(view.bVisible);
    EXPECT_FALSE(Info(box, L"@msgbox:content").bVisible) << "the text shows once, in the scrolling view";
    EXPECT_LE(view.rcClient.bottom, ok.rcClient.top) << "the text stays above the buttons";
    // The rich-edit length on the scroll element must equal the wide string's length, so none of
    // the text is cut.
    EXPECT_EQ(static_cast<int>(text.size()), XRichEdit_GetTextLength(static_cast<HELE>(scroll))) << "the whole text";
    int pos = -1, contentH = 0, viewH = 0;
    ASSERT_TRUE(XTest_GetScroll(static_cast<HELE>(scroll), &pos, &contentH, &viewH));
    EXPECT_EQ(0, pos) << "the text shows from its top";
    EXPECT_GT(contentH, viewH);
    // A wheel step of -3 must move the scroll position away from the top.
    ASSERT_TRUE(XTest_Wheel(scroll, -3));
    ASSERT_TRUE(XTest_GetScroll(static_cast<HELE>(scroll), &pos, &contentH, &viewH));
    EXPECT_GT(pos, 0) << "the wheel scrolls the text";
    EXPECT_TRUE(XTest_Screenshot(box, Shot_Path(L"msgbox_taller_than_the_screen").c_str()));
    XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
    EXPECT_EQ(0, call.Result());
}

TEST_F(MsgBox, AWorkersBoxOpensOverTheUiThreadsBox)
{
    // The UI-thread box opens first, and the worker's box then opens while it is still showing.
    BoxCall first(host, From::UiThread, Gbk(L"第一个提示框"), Gbk(L"甲"), 32 + 4);
    HWINDOW box1 = Wait_Boxes(1);
    ASSERT_NE(0, box1);
    BoxCall second(host, From::Worker, Gbk(L"第二个提示框"), Gbk(L"乙"), 16 + 1);
    HWINDOW box2 = Wait_Boxes(2);
    ASSERT_NE(0, box2);
    ASSERT_NE(box1, box2);
    // Each box set up its own elements.
    EXPECT_STREQ(L"第一个提示框", Info(box1, L"@msgbox:content").text);
    EXPECT_STREQ(L"甲", Info(box1, L"@msgbox:title").text);
    EXPECT_STREQ(L"是", Info(box1, L"@msgbox:button1").text);
    EXPECT_STREQ(L"第二个提示框", Info(box2, L"@msgbox:content").text);
    EXPECT_STREQ(L"确认", Info(box2, L"@msgbox:button1").text);
    EXPECT_TRUE(Info(box2, L"@msgbox:button2").bVisible);
    EXPECT_FALSE(Info(box1, L"@msgbox:button3").bVisible);
    EXPECT_TRUE(XTest_Screenshot(box2, Shot_Path(L"msgbox_two_boxes").c_str()));

    XTest_Click(Find_In(box2, L"@msgbox:button2"), 0, FALSE, -1, -1);
    // Answering the second box returns its cancel code 1 to the worker while the first box stays
    // open.
    EXPECT_EQ(1, second.Result()) << "the worker gets its own box's answer";
    EXPECT_FALSE(first.Done());
    XTest_Click(Find_In(box1, L"@msgbox:button2"), 0, FALSE, -1, -1);
    EXPECT_EQ(6, first.Result());
}

TEST_F(MsgBox, ScreenshotOfAWarning)
{
    // Set 10 with the custom caption 立即登录 answers 10 from button 1.
    BoxCall call(host, From::Worker, Gbk(L"您还没有登录，请先使用 QQ 登录后再下载 ROM。"), Gbk(L"提示"), 48 + 10,
                 Gbk(L"立即登录"));
    HWINDOW box = Wait_Boxes(1);
    ASSERT_NE(0, box);
    EXPECT_TRUE(XTest_Screenshot(box, Shot_Path(L"msgbox_warning").c_str()));
    XTest_Click(Find_In(box, L"@msgbox:button1"), 0, FALSE, -1, -1);
    EXPECT_EQ(10, call.Result());
}
