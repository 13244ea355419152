// The rich-edit context menu on a real rich edit: items enabled per state, the
// letter hot keys, the actions with undo, the input-method context, a picture.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>
#include <imm.h>

#include <algorithm>
#include <string>

#include "shot.h"
#include "ui/richedit_history.h"
#include "ui/richedit_menu.h"
#include "ui/text_wide.h"
#include "ui_host.h"
#include "xcgui.h"

namespace {

// Converts the item's wide label to narrow text so SCOPED_TRACE can print it.
std::string Text_Of(const XTEST_MENU_ITEM& item) { return Text_FromWide(item.text); }

void Clipboard_Set(const wchar_t* text)
{
    // Retries while another process holds the clipboard; emptying happens either way, so nullptr
    // leaves the clipboard with no text.
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    EmptyClipboard();
    if (text) {
        // The size counts the terminator.
        const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        memcpy(GlobalLock(block), text, bytes);
        GlobalUnlock(block);
        SetClipboardData(CF_UNICODETEXT, block);
    }
    CloseClipboard();
}

std::wstring Clipboard_Text()
{
    std::wstring out;
    // With no Unicode text on the clipboard the result stays empty.
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        out = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

class EditMenuTest : public ::testing::Test {
protected:
    // One UI host for the whole suite; each test makes its own window on it.
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }

    void SetUp() override
    {
        // Window and edit are made on the host's thread with history attached, so the menu's
        // actions have snapshots to undo.
        m_edit = static_cast<HELE>(s_ui.Run([this] {
            m_wnd = XWnd_Create(60, 60, 300, 120, L"menu", nullptr, 0);
            HELE edit = XRichEdit_Create(10, 10, 260, 30, m_wnd);
            EditHistory_Attach(edit);
            XWnd_ShowWindow(m_wnd, SW_SHOW);
            return edit;
        }));
        ASSERT_NE(m_edit, 0);
        XTest_WaitIdle(2000);
    }
    void TearDown() override
    {
        // A menu left open by a failed check is closed first, so it does not outlive the window
        // that owns the edit.
        if (HMENUK open = XTest_GetOpenMenu(nullptr)) XMenu_CloseMenu(open);
        XTest_WaitIdle(2000);
        s_ui.Run([this] {
            XWnd_CloseWindow(m_wnd);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }

    // Text "abc" with columns from..to selected (nothing when equal), made read-only
    // through the kit or not.
    void Prepare(const wchar_t* text, int from, int to, bool readOnly)
    {
        // Text, selection and read-only are set in one call on the host's thread, the selection
        // before read-only is switched.
        s_ui.Run([&] {
            XRichEdit_SetText(m_edit, text);
            XRichEdit_SetSelect(m_edit, 0, from, 0, to);
            XRichEdit_EnableReadOnly(m_edit, readOnly ? TRUE : FALSE);
            return intptr_t(0);
        });
    }
    // Right-clicks the edit: the open menu, or 0.
    HMENUK Popup(HWINDOW* menuWindow = nullptr)
    {
        // Button 1 is the right button, per the comment above; the wait lets the menu open before
        // it is looked up.
        XTest_Click(m_edit, 1, FALSE, -1, -1);
        XTest_WaitIdle(2000);
        return XTest_GetOpenMenu(menuWindow);
    }
    // Enabled bits of Cut, Copy, Paste, Delete, Select all (1, 2, 4, 8, 16).
    static int Enabled(HMENUK menu)
    {
        // At most 16 items are read; the menu has six.
        XTEST_MENU_ITEM items[16];
        const int n = XTest_GetMenuItems(menu, items, 16);
        int bits = 0;
        for (int i = 0; i < n && i < 16; ++i) {
            const int id = items[i].nID;
            // Relies on the five ids running consecutively from EDITMENU_CUT in the order Cut,
            // Copy, Paste, Delete, Select all; the separator falls outside the range and is
            // skipped. Delete, for example, gives 1 << 3, which is 8.
            if (id >= EDITMENU_CUT && id <= EDITMENU_SELECTALL && !(items[i].nFlags & menu_item_flag_disable))
                bits |= 1 << (id - EDITMENU_CUT);
        }
        return bits;
    }
    void HotKey(HWINDOW menuWindow, UINT letter)
    {
        // WM_HOTKEY carries the modifiers in the low word and the virtual key in the high word of
        // lParam, so this stands for the bare letter being pressed; SendMessageW returns after the
        // handler has run.
        SendMessageW(XWnd_GetHWND(menuWindow), WM_HOTKEY, kEditMenuHotKeyId, MAKELPARAM(0, letter));
        XTest_WaitIdle(2000);
        // The pause and second wait give work posted by the handler, such as closing the menu,
        // time to finish.
        Sleep(30);
        XTest_WaitIdle(2000);
    }
    XTEST_EDIT_INFO State()
    {
        XTEST_EDIT_INFO info{};
        EXPECT_TRUE(XTest_GetEdit(m_edit, &info));
        return info;
    }

    static UiHost s_ui;
    HWINDOW m_wnd = 0;
    HELE m_edit = 0;
};
UiHost EditMenuTest::s_ui;

TEST_F(EditMenuTest, ItemsAreEnabledByState)
{
    // Same bit values that Enabled returns.
    enum { Cut = 1, Copy = 2, Paste = 4, Delete = 8, All = 16 };
    struct Case {
        const char* name;
        const wchar_t* text;
        int from, to;
        bool readOnly;
        // nullptr empties the clipboard.
        const wchar_t* clipboard;  // nullptr: empty
        int enabled;
        // Five actions and one separator.
        int labels;  // item count, separator included
    } cases[] = {
        {"empty read-only edit", L"", 0, 0, true, L"x", 0, 6},
        {"selection, empty clipboard", L"abc", 1, 3, false, nullptr, Cut | Copy | Delete | All, 6},
        {"no selection, text on the clipboard", L"abc", 3, 3, false, L"x", Paste | All, 6},
        {"read-only with a selection", L"abc", 0, 2, true, L"x", Copy | All, 6},
        {"read-only without a selection", L"abc", 3, 3, true, L"x", All, 6},
        {"empty writable edit, text on the clipboard", L"", 0, 0, false, L"x", Paste, 6},
    };
    // In the first case read-only disables Paste even with "x" on the clipboard, and the empty
    // text leaves Select all disabled, so nothing is enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard is set before the popup, as Paste's state depends on it when the menu
        // opens.
        Clipboard_Set(c.clipboard);
        Prepare(c.text, c.from, c.to, c.readOnly);
        HMENUK menu = Popup();
        ASSERT_NE(menu, 0);
        EXPECT_EQ(Enabled(menu), c.enabled);
        XTEST_MENU_ITEM items[16];
        EXPECT_EQ(XTest_GetMenuItems(menu, items, 16), c.labels);
        // The first item is Cut, with T as its letter, and the sixth is Select all with A; the
        // separator sits at index 4.
        EXPECT_STREQ(items[0].text, L"剪切(T)");
        EXPECT_TRUE(items[4].nFlags & menu_item_flag_separator);
        EXPECT_STREQ(items[5].text, L"全部选择(A)");
        XMenu_CloseMenu(menu);
        XTest_WaitIdle(2000);
        // Closing must leave no open menu before the next case pops one up.
        EXPECT_EQ(XTest_GetOpenMenu(nullptr), 0);
    }
}

TEST_F(EditMenuTest, LetterKeysRunEnabledItemsAndCloseTheMenu)
{
    struct Case {
        const char* name;
        bool readOnly;
        UINT letter;
        const wchar_t* text;      // afterwards
        const wchar_t* clipboard; // afterwards
        bool stillOpen;
    } cases[] = {
        {"C copies", false, 'C', L"abc", L"bc", false},
        {"T cuts", false, 'T', L"a", L"bc", false},
        {"D deletes", false, 'D', L"a", L"-", false},
        {"P pastes over the selection", false, 'P', L"a-", L"-", false},
        {"A selects all", false, 'A', L"abc", L"-", false},
        {"T on a read-only edit does nothing", true, 'T', L"abc", L"-", true},
        {"D on a read-only edit does nothing", true, 'D', L"abc", L"-", true},
        {"P on a read-only edit does nothing", true, 'P', L"abc", L"-", true},
        {"C on a read-only edit copies", true, 'C', L"abc", L"bc", false},
        {"another letter does nothing", false, 'Q', L"abc", L"-", true},
    };
    // For the P case the clipboard's "-" replaces the selected "bc", giving "a-".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from "-" on the clipboard and "abc" with "bc" selected, so a copy or
        // cut reads back "bc" and anything else leaves "-".
        Clipboard_Set(L"-");
        Prepare(L"abc", 1, 3, c.readOnly);
        HWINDOW menuWindow = 0;
        HMENUK menu = Popup(&menuWindow);
        ASSERT_NE(menu, 0);
        HotKey(menuWindow, c.letter);
        // Letters whose item is disabled, and letters with no item, leave the menu open; enabled
        // ones close it.
        EXPECT_EQ(XTest_GetOpenMenu(nullptr) != 0, c.stillOpen);
        EXPECT_STREQ(State().text, c.text);
        EXPECT_EQ(Clipboard_Text(), c.clipboard);
        // Only Select all changes the selection, to columns 0 through 3.
        if (c.letter == 'A') {
            const XTEST_EDIT_INFO info = State();
            EXPECT_EQ(std::min(info.selBegin.iColumn, info.selEnd.iColumn), 0);
            EXPECT_EQ(std::max(info.selBegin.iColumn, info.selEnd.iColumn), 3);
        }
        // Closes a menu the case left open so the next Popup starts clean.
        if (HMENUK open = XTest_GetOpenMenu(nullptr)) XMenu_CloseMenu(open);
        XTest_WaitIdle(2000);
    }
}

TEST_F(EditMenuTest, DeleteFromTheMenuIsUndone)
{
    // The whole text is typed in one call; the sleep between waits gives the history timer time to
    // take its snapshot before the selection is made.
    XTest_Type(m_edit, L"abc");
    XTest_WaitIdle(2000);
    Sleep(50);
    XTest_WaitIdle(2000);
    s_ui.Run([this] {
        XRichEdit_SetSelect(m_edit, 0, 1, 0, 3);
        return intptr_t(0);
    });
    HMENUK menu = Popup();
    ASSERT_NE(menu, 0);
    // Chooses Delete by its id rather than by a letter.
    ASSERT_TRUE(XTest_ChooseMenuItem(menu, EDITMENU_DELETE));
    XTest_WaitIdle(2000);
    // Same pause so the delete's snapshot is taken before the undo.
    Sleep(50);
    XTest_WaitIdle(2000);
    EXPECT_STREQ(State().text, L"a");
    // Modifier 1 with Z, the undo chord of the history tests.
    XTest_Key(m_edit, 'Z', 1);
    XTest_WaitIdle(2000);
    const XTEST_EDIT_INFO info = State();
    EXPECT_STREQ(info.text, L"abc");
    // Undo restores the selection from 1 to 3 with the caret at its end.
    EXPECT_EQ(info.selBegin.iColumn, 1);
    EXPECT_EQ(info.selEnd.iColumn, 3);
    EXPECT_EQ(info.caret.iColumn, 3);
}

TEST_F(EditMenuTest, InputContextIsDetachedWhileOpen)
{
    // Reads the window's input context on the host's thread; each context got is released at once
    // and only its value is compared.
    auto context = [this] {
        return s_ui.Run([this] {
            HWND hwnd = XEle_GetHWND(m_edit);
            HIMC imc = ImmGetContext(hwnd);
            if (imc) ImmReleaseContext(hwnd, imc);
            return reinterpret_cast<intptr_t>(imc);
        });
    };
    const intptr_t before = context();
    // Without a context at the start there is nothing to detach, so the test is skipped.
    if (!before) GTEST_SKIP() << "this system gives the window no input context";
    Prepare(L"abc", 0, 0, false);
    HMENUK menu = Popup();
    ASSERT_NE(menu, 0);
    // While the menu is open the edit's window has no context; after closing it must be the very
    // same one as before.
    EXPECT_EQ(context(), 0);
    XMenu_CloseMenu(menu);
    XTest_WaitIdle(2000);
    EXPECT_EQ(context(), before);
}

TEST_F(EditMenuTest, LettersAreHotKeysOnlyWhileTheMenuIsOpen)
{
    // A letter held by another registration cannot be registered again.
    auto lettersFree = [] {
        int free = 0;
        for (UINT letter : {'T', 'C', 'P', 'D', 'A'}) {
            if (!RegisterHotKey(nullptr, 0x0123, 0, letter)) continue;
            UnregisterHotKey(nullptr, 0x0123);
            ++free;
        }
        return free;
    };
    // All five letters must be free before the menu opens.
    ASSERT_EQ(lettersFree(), 5);
    Prepare(L"abc", 0, 0, false);
    HMENUK menu = Popup();
    ASSERT_NE(menu, 0);
    // While open the menu holds all five, and closing frees them again.
    EXPECT_EQ(lettersFree(), 0);
    XMenu_CloseMenu(menu);
    XTest_WaitIdle(2000);
    EXPECT_EQ(lettersFree(), 5);
}

// What a person sees of the open menu: each action's text, dark where it applies
// and light grey where it does not (an empty clipboard leaves nothing to paste).
TEST_F(EditMenuTest, ScreenshotShowsWhichActionsApply)
{
    // Empty clipboard, so Paste is the one disabled action.
    Clipboard_Set(nullptr);
    Prepare(L"abc", 1, 3, false);
    HWINDOW menuWindow = 0;
    HMENUK menu = Popup(&menuWindow);
    ASSERT_NE(menu, 0);
    // Cut, Copy, Delete and Select all: 1 | 2 | 8 | 16.
    ASSERT_EQ(Enabled(menu), 1 | 2 | 8 | 16);
    const std::wstring path = Shot_Path(L"edit_menu");
    // This saved picture is the one measured below, so the item rectangles are taken as its pixel
    // coordinates.
    ASSERT_TRUE(XTest_Screenshot(menuWindow, path.c_str()));
    Shot_SaveWindow(L"edit_menu_screen", XWnd_GetHWND(menuWindow));  // with its shadow, for a person
    XTEST_MENU_ITEM items[16];
    const int n = XTest_GetMenuItems(menu, items, 16);
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    // GDI+ must be started before a Bitmap can load the file.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr), Gdiplus::Ok);
    {
        // The Bitmap lives in an inner scope so it is destroyed before GdiplusShutdown runs.
        Gdiplus::Bitmap shot(path.c_str());
        ASSERT_EQ(shot.GetLastStatus(), Gdiplus::Ok);
        int actions = 0;
        for (int i = 0; i < n && i < 16; ++i) {
            // Only the five action ids are measured; the separator is skipped.
            if (items[i].nID < EDITMENU_CUT || items[i].nID > EDITMENU_SELECTALL) continue;
            ++actions;
            // Text pixels of the row: the darkest one tells dark text from grey text
            // (smoothed edges are only ever lighter than the text itself).
            int drawn = 0, darkest = 255;
            for (int y = items[i].rcItem.top; y < items[i].rcItem.bottom; ++y) {
                for (int x = items[i].rcItem.left; x < items[i].rcItem.right; ++x) {
                    Gdiplus::Color c;
                    shot.GetPixel(x, y, &c);
                    // Taking the lowest channel judges each pixel by its darkest part; anything
                    // below 235 counts as drawn.
                    const int v = std::min({c.GetR(), c.GetG(), c.GetB()});
                    if (v < 235) ++drawn;
                    darkest = std::min(darkest, v);
                }
            }
            SCOPED_TRACE(Text_Of(items[i]));
            // More than 20 drawn pixels means the label was painted at all, so a missing label
            // cannot pass as grey.
            EXPECT_GT(drawn, 20) << "the item's text is drawn";
            if (items[i].nID == EDITMENU_PASTE) {
                // Paste must stay at 170 or lighter and the others reach 130 or darker, leaving a
                // gap from 130 to 170 that neither kind may fall into.
                EXPECT_GE(darkest, 170) << "grey: nothing to paste";
            } else {
                EXPECT_LE(darkest, 130) << "dark: the action applies";
            }
        }
        // Exactly five action rows were found.
        EXPECT_EQ(actions, 5);
    }
    Gdiplus::GdiplusShutdown(gdiplus);
}

}  // namespace
