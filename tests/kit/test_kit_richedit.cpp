// The rich edit under real keyboard and mouse messages: key sequences against text, caret and
// selection (Chinese text included), the system clipboard, read-only and password fields, the
// change event firing once per change, posted keys reaching the key handlers, multi-line rows,
// colour and font runs, and a screenshot of a multi-line edit with colour runs and a selection.
#include "kit_channel_client.h"
#include "kit_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "shot.h"

namespace {
const int kCtrl = 1, kShift = 2;

struct KitRichEdit : ::testing::Test {
    HWINDOW win = 0;
    HELE edit = 0;
    void SetUp() override
    {
        win = XWnd_Create(100, 100, 360, 200, L"edit", nullptr, 0);
        ASSERT_TRUE(XC_IsHWINDOW(win));
        edit = XRichEdit_Create(10, 10, 300, 30, win);
        ASSERT_TRUE(XC_IsHXCGUI(edit, XC_RICHEDIT));
        XWnd_ShowWindow(win, SW_SHOW);
        XTest_WaitIdle(2000);
    }
    void TearDown() override { Kit_CloseAll(); }
    std::wstring Text()
    {
        wchar_t buf[512];
        XRichEdit_GetText(edit, buf, 512);
        return buf;
    }
    XTEST_EDIT_INFO Info()
    {
        XTEST_EDIT_INFO i;
        EXPECT_TRUE(XTest_GetEdit(edit, &i));
        return i;
    }
};

// One step of a sequence: text to type, or a key with modifiers.
struct Step {
    const wchar_t* type;
    UINT vk;
    int mods;
};
struct KeyCase {
    const char* what;
    const wchar_t* start;
    std::vector<Step> steps;
    const wchar_t* text;
    int caret, selBegin, selEnd;  // columns of the one row
};

TEST_F(KitRichEdit, KeySequencesGiveTextCaretAndSelection)
{
    const KeyCase cases[] = {
        {"typing appends", L"", {{L"你好abc", 0, 0}}, L"你好abc", 5, 5, 5},
        {"backspace deletes before the caret", L"", {{L"你好世界", 0, 0}, {nullptr, VK_LEFT, 0}, {nullptr, VK_BACK, 0}},
         L"你好界", 2, 2, 2},
        {"delete removes after the caret", L"", {{L"abc", 0, 0}, {nullptr, VK_HOME, 0}, {nullptr, VK_DELETE, 0}}, L"bc", 0, 0, 0},
        {"shift+left selects, typing replaces", L"", {{L"中文输入", 0, 0}, {nullptr, VK_LEFT, kShift}, {nullptr, VK_LEFT, kShift},
         {L"法", 0, 0}}, L"中文法", 3, 3, 3},
        {"ctrl+a then backspace empties", L"", {{L"全部删除", 0, 0}, {nullptr, 'A', kCtrl}, {nullptr, VK_BACK, 0}}, L"", 0, 0, 0},
        {"ctrl+a selects everything", L"", {{L"选择", 0, 0}, {nullptr, 'A', kCtrl}}, L"选择", 2, 0, 2},
        {"left without shift collapses a selection", L"", {{L"abcd", 0, 0}, {nullptr, VK_LEFT, kShift},
         {nullptr, VK_LEFT, kShift}, {nullptr, VK_LEFT, 0}}, L"abcd", 2, 2, 2},
        {"home then typing inserts in front", L"", {{L"世界", 0, 0}, {nullptr, VK_HOME, 0}, {L"你好", 0, 0}}, L"你好世界", 2, 2, 2},
        {"backspace at the start does nothing", L"", {{L"x", 0, 0}, {nullptr, VK_HOME, 0}, {nullptr, VK_BACK, 0}}, L"x", 0, 0, 0},
        {"enter in a one-line field adds nothing", L"", {{L"ab", 0, 0}, {nullptr, VK_RETURN, 0}}, L"ab", 2, 2, 2},
    };
    for (const KeyCase& c : cases) {
        XRichEdit_SetText(edit, c.start);
        for (const Step& s : c.steps) {
            if (s.type)
                ASSERT_TRUE(XTest_Type(edit, s.type));
            else
                ASSERT_TRUE(XTest_Key(edit, s.vk, s.mods));
        }
        XTEST_EDIT_INFO i = Info();
        EXPECT_EQ(std::wstring(c.text), std::wstring(i.text)) << c.what;
        EXPECT_EQ(c.caret, i.caret.iColumn) << c.what;
        EXPECT_EQ(c.selBegin, i.selBegin.iColumn) << c.what;
        EXPECT_EQ(c.selEnd, i.selEnd.iColumn) << c.what;
        EXPECT_EQ(c.caret, XRichEdit_GetCurrentColumn(edit)) << c.what;
    }
}

int g_changes = 0;
int XC_CALL OnChange(HELE, WPARAM, BOOL*) { return ++g_changes, 0; }

// The clipboard is one for the whole display: every check that uses it lives in one test.
std::wstring Clipboard_Text()
{
    std::wstring s;
    if (!OpenClipboard(nullptr)) return L"<busy>";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        s = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return s;
}

void Clipboard_Set(const wchar_t* s)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    size_t n = (wcslen(s) + 1) * sizeof(wchar_t);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
    memcpy(GlobalLock(g), s, n);
    GlobalUnlock(g);
    SetClipboardData(CF_UNICODETEXT, g);
    CloseClipboard();
}

TEST_F(KitRichEdit, ClipboardCopyCutAndPasteAlsoReadOnlyAndPassword)
{
    XRichEdit_SetText(edit, L"复制ABC");
    ASSERT_TRUE(XTest_Key(edit, 'A', kCtrl));
    ASSERT_TRUE(XTest_Key(edit, 'C', kCtrl));
    EXPECT_EQ(L"复制ABC", Clipboard_Text());
    ASSERT_TRUE(XTest_Key(edit, VK_END, 0));
    ASSERT_TRUE(XTest_Key(edit, 'V', kCtrl));
    EXPECT_EQ(L"复制ABC复制ABC", Text());
    // cut the first two characters
    XRichEdit_SetSelect(edit, 0, 0, 0, 2);
    ASSERT_TRUE(XTest_Key(edit, 'X', kCtrl));
    EXPECT_EQ(L"复制", Clipboard_Text());
    EXPECT_EQ(L"ABC复制ABC", Text());
    // a line break pasted into a one-line field is dropped, and text from elsewhere arrives
    Clipboard_Set(L"外部\r\n文本");
    XRichEdit_SetText(edit, L"");
    XRichEdit_ClipboardPaste(edit);
    EXPECT_EQ(L"外部文本", Text());
    // the calls work the same as the keys
    XRichEdit_SelectAll(edit);
    XRichEdit_ClipboardCopy(edit);
    EXPECT_EQ(L"外部文本", Clipboard_Text());
    XRichEdit_SetSelect(edit, 0, 2, 0, 4);
    XRichEdit_ClipboardCut(edit);
    EXPECT_EQ(L"外部", Text());
    EXPECT_EQ(L"文本", Clipboard_Text());
    // a paste and a cut by the keys are one change event each; a cut by the program is none,
    // as a deletion by the program is: its caller sends the one change
    XEle_RegEventC1(edit, XE_RICHEDIT_CHANGE, OnChange);
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(edit, TRUE);
    g_changes = 0;
    ASSERT_TRUE(XTest_Key(edit, 'V', kCtrl));
    EXPECT_EQ(1, g_changes);
    EXPECT_EQ(L"外部文本", Text());
    XRichEdit_SetSelect(edit, 0, 0, 0, 1);
    ASSERT_TRUE(XTest_Key(edit, 'X', kCtrl));
    EXPECT_EQ(2, g_changes);
    XRichEdit_SetSelect(edit, 0, 0, 0, 1);
    XRichEdit_ClipboardCut(edit);
    XTest_WaitIdle(2000);
    EXPECT_EQ(2, g_changes);
    EXPECT_EQ(L"文本", Text());
    EXPECT_EQ(L"部", Clipboard_Text());
    // read-only copies but neither cuts nor pastes
    XRichEdit_EnableReadOnly(edit, TRUE);
    ASSERT_TRUE(XTest_Key(edit, 'A', kCtrl));
    ASSERT_TRUE(XTest_Key(edit, 'X', kCtrl));
    EXPECT_EQ(L"文本", Text());
    EXPECT_EQ(L"文本", Clipboard_Text()) << "a read-only field still copies";
    Clipboard_Set(L"新");
    ASSERT_TRUE(XTest_Key(edit, 'V', kCtrl));
    EXPECT_EQ(L"文本", Text());
    // a password field never puts its text on the clipboard
    HWINDOW lw = Kit_Load(L"layout\\test.edit.xml");
    ASSERT_NE(0, lw);
    HELE pw = XC_GetObjectByName(L"@edit:password");
    ASSERT_TRUE(XTest_Type(pw, L"秘密"));
    ASSERT_TRUE(XTest_Key(pw, 'A', kCtrl));
    ASSERT_TRUE(XTest_Key(pw, 'C', kCtrl));
    ASSERT_TRUE(XTest_Key(pw, 'X', kCtrl));
    EXPECT_EQ(L"新", Clipboard_Text());
    EXPECT_EQ(2, XRichEdit_GetTextLength(pw));
}

TEST_F(KitRichEdit, ReadOnlySelectsButKeepsItsText)
{
    XRichEdit_SetText(edit, L"只读内容");
    EXPECT_FALSE(XRichEdit_IsReadOnly(edit));
    XRichEdit_EnableReadOnly(edit, TRUE);
    EXPECT_TRUE(XRichEdit_IsReadOnly(edit)) << "the kit answers the state it was given";
    ASSERT_TRUE(XTest_Type(edit, L"x"));
    ASSERT_TRUE(XTest_Key(edit, VK_BACK, 0));
    ASSERT_TRUE(XTest_Key(edit, VK_RETURN, 0));
    ASSERT_TRUE(XTest_Key(edit, 'A', kCtrl));
    XRichEdit_DeleteSelect(edit);
    EXPECT_EQ(L"只读内容", Text());
    XC_POS b, e;
    EXPECT_TRUE(XRichEdit_GetSelectPosition(edit, &b, &e));
    EXPECT_EQ(0, b.iColumn);
    EXPECT_EQ(4, e.iColumn);
    XRichEdit_EnableReadOnly(edit, FALSE);
    EXPECT_FALSE(XRichEdit_IsReadOnly(edit));

    // From the layout too; anything but a rich edit answers FALSE.
    HWINDOW lw = Kit_Load(L"layout\\test.edit.xml");
    ASSERT_NE(0, lw);
    EXPECT_TRUE(XRichEdit_IsReadOnly(static_cast<HELE>(XC_GetObjectByName(L"@edit:notes"))));
    EXPECT_FALSE(XRichEdit_IsReadOnly(static_cast<HELE>(XC_GetObjectByName(L"@edit:user"))));
    EXPECT_FALSE(XRichEdit_IsReadOnly(0));
    EXPECT_FALSE(XRichEdit_IsReadOnly(lw));
    XWnd_CloseWindow(lw);
}

std::vector<std::pair<WPARAM, int>> g_keys;  // (vk, text length when the handler ran)
int XC_CALL OnKey(HELE h, WPARAM vk, LPARAM, BOOL*)
{
    g_keys.push_back({vk, XRichEdit_GetTextLength(h)});
    return 0;
}

TEST_F(KitRichEdit, ChangeEventFiresOncePerChangeOnlyWhenEnabled)
{
    XEle_RegEventC1(edit, XE_RICHEDIT_CHANGE, OnChange);
    g_changes = 0;
    ASSERT_TRUE(XTest_Type(edit, L"ab"));
    EXPECT_EQ(0, g_changes) << "not enabled yet";
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(edit, TRUE);
    struct {
        const char* what;
        void (*act)(HELE);
        int events;
    } cases[] = {
        {"one typed character", [](HELE h) { XTest_Type(h, L"中"); }, 1},
        {"three typed characters", [](HELE h) { XTest_Type(h, L"文字符"); }, 3},
        {"backspace", [](HELE h) { XTest_Key(h, VK_BACK, 0); }, 1},
        {"backspace at the start", [](HELE h) { XTest_Key(h, VK_HOME, 0); XTest_Key(h, VK_BACK, 0); }, 0},
        {"caret moves", [](HELE h) { XTest_Key(h, VK_END, 0); XTest_Key(h, VK_LEFT, kShift); }, 0},
        {"delete of the selection", [](HELE h) { XTest_Key(h, VK_DELETE, 0); }, 1},
        {"set text and delete all", [](HELE h) { XRichEdit_SetText(h, L"x"); XRichEdit_DeleteAll(h); }, 0},
    };
    for (auto& c : cases) {
        g_changes = 0;
        c.act(edit);
        XTest_WaitIdle(2000);
        EXPECT_EQ(c.events, g_changes) << c.what;
    }
}

TEST_F(KitRichEdit, PostedEnterReachesTheKeyHandlersAfterTheTyping)
{
    XEle_RegEventC1(edit, XE_KEYDOWN, OnKey);
    g_keys.clear();
    ASSERT_TRUE(XTest_Type(edit, L"搜索"));
    ASSERT_TRUE(XEle_PostEvent(edit, XE_KEYDOWN, VK_RETURN, 0));
    XTest_WaitIdle(2000);
    // the input method's keys of the two characters, then the posted Enter with the text in
    ASSERT_EQ(3u, g_keys.size());
    EXPECT_EQ((WPARAM)VK_PROCESSKEY, g_keys[0].first);
    EXPECT_EQ((WPARAM)VK_RETURN, g_keys[2].first);
    EXPECT_EQ(2, g_keys[2].second);
    EXPECT_EQ(L"搜索", Text());
}

TEST_F(KitRichEdit, LayoutFieldsPasswordReadOnlyAndText)
{
    HWINDOW lw = Kit_Load(L"layout\\test.edit.xml");
    ASSERT_NE(0, lw);
    HELE pw = XC_GetObjectByName(L"@edit:password");
    ASSERT_TRUE(XRichEdit_IsPassword(pw));
    EXPECT_FALSE(XRichEdit_IsPassword(edit));
    ASSERT_TRUE(XTest_Type(pw, L"秘密1"));
    wchar_t buf[32];
    XRichEdit_GetText(pw, buf, 32);
    EXPECT_EQ(L"秘密1", std::wstring(buf));
    // the other fields of the layout: its text, read-only and multi-line flags
    HELE user = XC_GetObjectByName(L"@edit:user");
    ASSERT_TRUE(XTest_Type(user, L"名"));
    EXPECT_TRUE(XTest_WaitText(L"@edit:user", L"用户名", 1000)) << "lookups by name read the edited text";
    HELE notes = XC_GetObjectByName(L"@edit:notes");
    EXPECT_EQ(2 + 2 + 3, XRichEdit_GetTextLength(notes));
    ASSERT_TRUE(XTest_Type(notes, L"x"));
    EXPECT_EQ(7, XRichEdit_GetTextLength(notes)) << "read-only from the layout";
}

TEST_F(KitRichEdit, MouseClickDragAndDoubleClickPlaceCaretAndSelection)
{
    XRichEdit_SetText(edit, L"abcdefgh ijk");
    // a click far right puts the caret at the end; far left at the start
    ASSERT_TRUE(XTest_Click(edit, 0, FALSE, 295, 15));
    EXPECT_EQ(12, XRichEdit_GetCurrentColumn(edit));
    ASSERT_TRUE(XTest_Click(edit, 0, FALSE, 1, 15));
    EXPECT_EQ(0, XRichEdit_GetCurrentColumn(edit));
    // a drag from the start to the far right selects everything
    ASSERT_TRUE(XTest_Drag(edit, 1, 15, 295, 15));
    XTEST_EDIT_INFO i = Info();
    EXPECT_EQ(0, i.selBegin.iColumn);
    EXPECT_EQ(12, i.selEnd.iColumn);
    // a double click on the first word selects it
    ASSERT_TRUE(XTest_Click(edit, 0, TRUE, 8, 15));
    i = Info();
    EXPECT_EQ(0, i.selBegin.iColumn);
    EXPECT_EQ(8, i.selEnd.iColumn);
    // the point moves the caret in proportion: a click in the middle of the text lands inside it
    ASSERT_TRUE(XTest_Click(edit, 0, FALSE, 30, 15));
    int mid = XRichEdit_GetCurrentColumn(edit);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 12);
}

TEST_F(KitRichEdit, MultiLineRowsLengthsAndArrowKeys)
{
    HELE m = XRichEdit_Create(10, 50, 300, 120, win);
    XRichEdit_EnableMultiLine(m, TRUE);
    XRichEdit_SetText(m, L"第一行\r\n第二行文字\r\n三");
    EXPECT_EQ(3 + 2 + 5 + 2 + 1, XRichEdit_GetTextLength(m)) << "CR LF counts as two units";
    wchar_t buf[64];
    XRichEdit_GetText(m, buf, 64);
    EXPECT_EQ(L"第一行\r\n第二行文字\r\n三", std::wstring(buf));
    XRichEdit_SetCurrentPos(m, 1, 4);
    ASSERT_TRUE(XTest_Key(m, VK_UP, 0));
    XTEST_EDIT_INFO i;
    XTest_GetEdit(m, &i);
    EXPECT_EQ(0, i.caret.iRow);
    EXPECT_EQ(3, i.caret.iColumn) << "clipped to the shorter row";
    ASSERT_TRUE(XTest_Key(m, VK_END, kCtrl));
    ASSERT_TRUE(XTest_Key(m, VK_RETURN, 0));
    ASSERT_TRUE(XTest_Type(m, L"四"));
    XTest_GetEdit(m, &i);
    EXPECT_EQ(3, i.caret.iRow);
    EXPECT_EQ(1, i.caret.iColumn);
    // selecting across a line break copies CR LF
    XRichEdit_SetSelect(m, 0, 2, 1, 1);
    EXPECT_EQ(4, XRichEdit_GetSelectText(m, buf, 64));
    EXPECT_EQ(L"行\r\n第", std::wstring(buf));
    // InsertString lands at the caret in its font and moves the caret after it
    HFNT bold = XFont_Create2(L"微软雅黑", 12, xc_font_style_bold);
    XRichEdit_SetCurrentPos(m, 3, 1);
    XRichEdit_InsertString(m, L"粗", bold);
    XTest_GetEdit(m, &i);
    EXPECT_EQ(2, i.caret.iColumn);
    ASSERT_GE(i.nRuns, 2);
    EXPECT_EQ(bold, i.runs[i.nRuns - 1].hFont);
    EXPECT_EQ(3, i.runs[i.nRuns - 1].begin.iRow);
    EXPECT_EQ(1, i.runs[i.nRuns - 1].begin.iColumn);
}

// The element's own text (what name lookups and the test interface read) follows every change:
// text added at the end is only appended to it, and a change anywhere else (or a text set on
// the element from outside, as a template binding does) puts it right again.
TEST_F(KitRichEdit, TheElementTextFollowsAppendsEditsInsideAndTextsSetFromOutside)
{
    HELE m = XRichEdit_Create(10, 50, 300, 120, win);
    XRichEdit_EnableMultiLine(m, TRUE);
    auto Both = [&](const wchar_t* step) {
        SCOPED_TRACE(step);
        wchar_t buf[512];
        XRichEdit_GetText(m, buf, 512);
        XTEST_OBJECT_INFO o{};
        EXPECT_TRUE(XTest_GetInfo(m, &o));
        EXPECT_EQ(std::wstring(buf), std::wstring(o.text));
        return std::wstring(buf);
    };
    for (int i = 0; i < 5; ++i) XRichEdit_InsertString(m, (L"版本 " + std::to_wstring(i) + L"\r\n").c_str(), 0);
    EXPECT_EQ(L"版本 0\r\n版本 1\r\n版本 2\r\n版本 3\r\n版本 4\r\n", Both(L"appends"));
    XRichEdit_SetCurrentPos(m, 1, 0);
    XRichEdit_InsertString(m, L"插入\r\n", 0);
    EXPECT_EQ(L"版本 0\r\n插入\r\n版本 1\r\n版本 2\r\n版本 3\r\n版本 4\r\n", Both(L"an insert inside"));
    XRichEdit_SetCurrentPos(m, 6, 0);
    XRichEdit_InsertString(m, L"末尾", 0);
    XRichEdit_SetSelect(m, 0, 0, 1, 0);
    XRichEdit_DeleteSelect(m);
    EXPECT_EQ(L"插入\r\n版本 1\r\n版本 2\r\n版本 3\r\n版本 4\r\n末尾", Both(L"an append, then a deletion at the front"));
    XRichEdit_SetText(m, L"新\r\n文本");
    XRichEdit_InsertString(m, L"!", 0);
    EXPECT_EQ(L"新\r\n文本!", Both(L"set, then an append"));
    XRichEdit_EnableMultiLine(m, FALSE);
    XRichEdit_InsertString(m, L"?", 0);
    EXPECT_EQ(L"新 文本!?", Both(L"one line, then an append"));
    XRichEdit_DeleteAll(m);
    XRichEdit_InsertString(m, L"空后", 0);
    EXPECT_EQ(L"空后", Both(L"emptied, then an append"));
}

// The lines are laid out again after every change of the text or of its fonts, also one that
// keeps the text's length (where only the change itself can tell), and for nothing else (a caret
// move, a colour, a repaint): laying out a long text costs in proportion to its length.
TEST_F(KitRichEdit, TheLayoutFollowsEveryChangeOfTheTextOrItsFontsAndNothingElse)
{
    HELE m = XRichEdit_Create(10, 50, 300, 120, win);
    XRichEdit_EnableMultiLine(m, TRUE);
    XRichEdit_EnableAutoWrap(m, TRUE);
    XRichEdit_SetText(m, L"更新内容修复问题\r\n第二行");  // 12 units inside
    HFNT big = XFont_Create2(L"微软雅黑", 28, 0);
    HWND hwnd = XWnd_GetHWND(win);
    auto Content = [&] {
        int pos = 0, content = 0, view = 0;
        EXPECT_TRUE(XTest_GetScroll(m, &pos, &content, &view));
        return content;
    };
    UpdateWindow(hwnd);
    const int twoRows = Content();
    ASSERT_GT(twoRows, 0);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool laidOut;
        int rowsAtLeast;  // the content's height, in rows of the first layout's height
    };
    const Case cases[] = {
        {"a caret move", [&] { XRichEdit_SetCurrentPos(m, 1, 1); }, false, 2},
        {"a colour over a range", [&] { XRichEdit_SetItemColorEx(m, 0, 0, 0, 4, RGB(220, 0, 0), 255); }, false, 2},
        {"a repaint", [&] { XWnd_RedrawWnd(win, FALSE); }, false, 2},
        {"a bigger font over the first line", [&] { XRichEdit_SetItemFontEx(m, 0, 0, 0, 8, big); }, true, 3},
        {"a text of the same length in six lines", [&] { XRichEdit_SetText(m, L"甲\r\n乙\r\n丙\r\n丁\r\n戊\r\n己一"); }, true, 6},
        {"the same text again", [&] { XRichEdit_SetText(m, L"甲\r\n乙\r\n丙\r\n丁\r\n戊\r\n己一"); }, true, 6},
        {"a repaint after them", [&] { XWnd_RedrawWnd(win, FALSE); }, false, 6},
        {"one line: the breaks become blanks", [&] { XRichEdit_EnableMultiLine(m, FALSE); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XTest_GetPaintInfo(win, TRUE, nullptr);
        c.act();
        UpdateWindow(hwnd);
        XTEST_PAINT_INFO p{};
        ASSERT_TRUE(XTest_GetPaintInfo(win, TRUE, &p));
        ASSERT_GE(p.nPaints, 1);
        if (c.laidOut)
            EXPECT_GE(p.nMeasures, 1) << "the new text was not laid out";
        else
            EXPECT_EQ(0, p.nMeasures) << "laid out again with nothing changed";
        if (c.rowsAtLeast) {
            EXPECT_GE(Content(), twoRows * c.rowsAtLeast / 2) << "the content's height is not the new text's";
        }
    }
    XTEST_EDIT_INFO i;
    ASSERT_TRUE(XTest_GetEdit(m, &i));
    EXPECT_STREQ(L"甲 乙 丙 丁 戊 己一", i.text);
}

TEST_F(KitRichEdit, ColourRunsAndAScreenshotAPersonWouldAccept)
{
    HELE m = XRichEdit_Create(10, 50, 300, 120, win);
    XRichEdit_EnableMultiLine(m, TRUE);
    XRichEdit_EnableAutoWrap(m, TRUE);
    XRichEdit_SetText(m, L"更新内容：修复了刷机失败的问题\r\n新增 红色 关键字高亮，以及自动换行的很长很长的一行文字会在宽度处折行");
    XRichEdit_SetItemColorEx(m, 1, 3, 1, 5, RGB(220, 0, 0), 255);
    HFNT bold = XFont_Create2(L"微软雅黑", 10, xc_font_style_bold);
    XRichEdit_SetItemFontEx(m, 0, 0, 0, 4, bold);
    XTEST_EDIT_INFO i;
    ASSERT_TRUE(XTest_GetEdit(m, &i));
    bool red = false, boldRun = false;
    for (int k = 0; k < i.nRuns && k < 32; ++k) {
        const XTEST_EDIT_RUN& r = i.runs[k];
        if (r.bHasColor && r.color == RGB(220, 0, 0) && r.begin.iRow == 1 && r.begin.iColumn == 3 && r.end.iColumn == 5)
            red = true;
        if (r.hFont == bold && r.begin.iColumn == 0 && r.end.iColumn == 4) boldRun = true;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(boldRun);
    XRichEdit_SetText(edit, L"搜索框 search");
    XRichEdit_SetSelect(m, 0, 5, 0, 9);
    XWnd_SetFocusEle(win, m);
    XTest_WaitIdle(2000);
    int pos = -1, content = 0, view = 0;
    ASSERT_TRUE(XTest_GetScroll(m, &pos, &content, &view));
    EXPECT_GT(content, 2 * 18) << "the long row wraps into more rows";
    std::wstring path = Shot_Path(L"kit_richedit");
    ASSERT_TRUE(XTest_Screenshot(win, path.c_str()));
}

TEST_F(KitRichEdit, LongMultiLineTextScrollsWithTheWheelAndScrollTop)
{
    HELE m = XRichEdit_Create(10, 50, 300, 80, win);
    XRichEdit_EnableMultiLine(m, TRUE);
    std::wstring t;
    for (int k = 0; k < 30; ++k) t += L"第" + std::to_wstring(k) + L"行\r\n";
    XRichEdit_SetText(m, t.c_str());
    XSView_SetScrollBarSize(m, 5);
    HELE bar = XSView_GetScrollBarV(m);
    ASSERT_TRUE(XC_IsHXCGUI(bar, XC_SCROLLBAR));
    XSBar_ShowButton(bar, FALSE);
    XRichEdit_SetCurrentPos(m, 0, 0);
    XWnd_RedrawWnd(win, TRUE);
    XTest_WaitIdle(2000);
    int pos = -1, content = 0, view = 0;
    ASSERT_TRUE(XTest_GetScroll(m, &pos, &content, &view));
    EXPECT_EQ(0, pos);
    EXPECT_GT(content, view);
    ASSERT_TRUE(XTest_Wheel(m, -2));
    XWnd_RedrawWnd(win, TRUE);
    XTest_WaitIdle(2000);
    XTest_GetScroll(m, &pos, nullptr, nullptr);
    EXPECT_GT(pos, 0);
    XSBar_ScrollTop(bar);
    XTest_GetScroll(m, &pos, nullptr, nullptr);
    EXPECT_EQ(0, pos);
    XEle_Destroy(m);
    EXPECT_FALSE(XC_IsHELE(bar)) << "the bar goes with its view";
}
}  // namespace


TEST(KitRichEditChannel, EditStateTimersWheelAndLeaveOverTheLoopback)
{
    HWINDOW win = Kit_Load(L"layout\\test.edit.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    HELE user = XC_GetObjectByName(L"@edit:user");
    XRichEdit_SetItemColorEx(user, 0, 0, 0, 1, RGB(255, 0, 0), 255);
    XEle_SetXCTimer(user, 4242, 1000);
    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    const std::vector<std::string> commands = {"find @edit:user",   "edit $0",     "timers",
                                               "find @edit:notes",  "wheel $0 -1", "find @edit:",
                                               "leave $0",          "edit 0"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    ASSERT_EQ(commands.size(), replies.size());
    EXPECT_NE(std::string::npos, replies[1].find(u8"\"text\":\"用户\"")) << replies[1];
    EXPECT_NE(std::string::npos, replies[1].find("\"caret\":[0,2]")) << replies[1];
    EXPECT_NE(std::string::npos, replies[1].find("[[0,0],[0,1],255,0]")) << "the red run: " << replies[1];
    EXPECT_NE(std::string::npos, replies[2].find(",4242,1000,")) << replies[2];
    EXPECT_EQ("{\"ok\":true}", replies[4]);
    EXPECT_EQ("{\"ok\":true}", replies[6]);
    EXPECT_EQ("{\"ok\":false}", replies[7]);
    Kit_CloseAll();
}
