// Rich-edit history on a real rich edit driven through the kit's test input:
// sequences of typing, paste, cut, delete, select all, undo and redo.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ui/richedit_history.h"
#include "ui_host.h"
#include "xcgui.h"

namespace {

// One scripted input for Run; kind decides which fields are read: text for Type and Clip, vk and
// mods for Key, from and to for Select.
struct Step {
    enum Kind { Type, Key, Select, Clip } kind;
    std::wstring text;  // Type: the text; Clip: the clipboard's text
    UINT vk = 0;
    // Passed to XTest_Key as it stands; 1 is the value these tests use for a Ctrl chord, as Ctrl
    // below shows.
    int mods = 0;
    int from = 0, to = 0;  // Select: columns on row 0
};
// Each builder fills only the fields its kind uses and leaves the rest at their defaults, which
// keeps each case table to one line per sequence.
Step T(const wchar_t* text) { return {Step::Type, text}; }
Step K(UINT vk, int mods = 0) { return {Step::Key, L"", vk, mods}; }
Step Ctrl(UINT vk) { return K(vk, 1); }
Step Sel(int from, int to) { return {Step::Select, L"", 0, 0, from, to}; }
Step Clip(const wchar_t* text) { return {Step::Clip, text}; }

bool Clipboard_Put(const std::wstring& text)
{
    // Opening is retried up to 50 times at 10 ms because another process may hold the clipboard
    // for a moment.
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    EmptyClipboard();
    // The size counts the terminator, so "XY" copies three wide units, six bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return CloseClipboard(), false;
    memcpy(GlobalLock(block), text.c_str(), bytes);
    GlobalUnlock(block);
    // Once SetClipboardData succeeds the clipboard owns the block, which is why it is not freed
    // here.
    const bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return ok;
}

std::wstring Clipboard_Get()
{
    std::wstring out;
    // Same retry as Clipboard_Put; with no Unicode text on the clipboard the result stays empty.
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        out = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

// Points at the vector of the test that is recording, and Record_Change records nothing while it
// is null; it is set and cleared inside s_ui.Run.
std::vector<WPARAM>* g_changes = nullptr;
// Change handler that only appends the reason passed in wParam and returns 0.
int XC_CALL Record_Change(HELE, WPARAM reason, BOOL*)
{
    if (g_changes) g_changes->push_back(reason);
    return 0;
}

class EditHistoryTest : public ::testing::Test {
protected:
    // One UI host serves every test of the suite; each test builds its own window on it.
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }

    void SetUp() override
    {
        // Built inside s_ui.Run so the window and edit belong to the host's thread; the history is
        // attached before any input, and the cases show it starts with one snapshot of the empty
        // text.
        m_edit = static_cast<HELE>(s_ui.Run([this] {
            m_wnd = XWnd_Create(40, 40, 300, 120, L"history", nullptr, 0);
            HELE edit = XRichEdit_Create(10, 10, 260, 30, m_wnd);
            EditHistory_Attach(edit);
            XWnd_ShowWindow(m_wnd, SW_SHOW);
            return edit;
        }));
        ASSERT_NE(m_edit, 0);
        // Waits until the window has been shown before any input is sent.
        XTest_WaitIdle(2000);
    }
    void TearDown() override
    {
        s_ui.Run([this] {
            XWnd_CloseWindow(m_wnd);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }

    // Lets the snapshot timer fire and the posted change events arrive.
    void Settle()
    {
        // Three rounds because a timer that fires may post work of its own; a later round waits
        // for that to drain too.
        for (int round = 0; round < 3; ++round) {
            XTest_WaitIdle(2000);
            // Polls at most 100 times at 5 ms while the edit still owns a history timer, then
            // moves on even if one is still pending.
            for (int i = 0; i < 100; ++i) {
                XTEST_TIMER timers[64];
                const int n = XTest_ListTimers(timers, 64);
                bool pending = false;
                // The k < 64 bound keeps the scan inside the array should n report more timers
                // than fit.
                for (int k = 0; k < n && k < 64; ++k)
                    pending |= timers[k].hOwner == m_edit && timers[k].id == kEditHistoryTimerId;
                if (!pending) break;
                Sleep(5);
            }
            Sleep(10);
        }
    }

    void Run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::Type:
                // Letters go one at a time with a Settle after each, so the snapshot timer fires
                // between them and "abc" adds three snapshots to the initial one.
                for (wchar_t c : s.text) {
                    const wchar_t one[2] = {c, 0};
                    XTest_Type(m_edit, one);
                    Settle();
                }
                break;
            case Step::Key:
                XTest_Key(m_edit, s.vk, s.mods);
                Settle();
                break;
            case Step::Select:
                // The selection is set directly on the host's thread and not settled; the next key
                // or letter does the settling.
                s_ui.Run([&] {
                    XRichEdit_SetSelect(m_edit, 0, s.from, 0, s.to);
                    return intptr_t(0);
                });
                break;
            case Step::Clip:
                // A failed ASSERT here returns from Run only, so later steps are skipped while the
                // test goes on to its checks.
                ASSERT_TRUE(Clipboard_Put(s.text));
                break;
            }
        }
    }

    XTEST_EDIT_INFO State()
    {
        XTEST_EDIT_INFO info{};
        EXPECT_TRUE(XTest_GetEdit(m_edit, &info));
        return info;
    }
    // Both read the history on the host's thread; after a fresh attach and "abc" they give 4 and
    // 4.
    int Index() { return static_cast<int>(s_ui.Run([this] { return intptr_t(EditHistory_Index(m_edit)); })); }
    int Count() { return static_cast<int>(s_ui.Run([this] { return intptr_t(EditHistory_Count(m_edit)); })); }

    static UiHost s_ui;
    HWINDOW m_wnd = 0;
    HELE m_edit = 0;
};
UiHost EditHistoryTest::s_ui;

struct Case {
    const char* name;
    std::vector<Step> steps;
    const wchar_t* text;
    int caret;             // column on row 0
    int selFrom, selTo;    // equal when nothing is selected
    // index is 1-based and count includes the empty start: "abc" then one undo is index 3 of 4.
    int index, count;      // history position afterwards
};

TEST_F(EditHistoryTest, SequencesGiveTextsCaretsAndSelections)
{
    // Trace of the redo-tail case: "abc" gives index 4 of 4, two undos give "a" at 2 of 4, typing
    // x cuts the tail and adds one for 3 of 3, so the redo finds nothing.
    const Case cases[] = {
        {"one snapshot per typed letter", {T(L"abc")}, L"abc", 3, 3, 3, 4, 4},
        {"undo steps back one letter", {T(L"abc"), Ctrl('Z')}, L"ab", 2, 2, 2, 3, 4},
        {"three undos restore the empty text", {T(L"abc"), Ctrl('Z'), Ctrl('Z'), Ctrl('Z')}, L"", 0, 0, 0, 1, 4},
        {"undo past the oldest does nothing", {T(L"abc"), Ctrl('Z'), Ctrl('Z'), Ctrl('Z'), Ctrl('Z')}, L"", 0, 0, 0, 1, 4},
        {"redo after the oldest gives a", {T(L"abc"), Ctrl('Z'), Ctrl('Z'), Ctrl('Z'), Ctrl('Z'), Ctrl('Y')},
         L"a", 1, 1, 1, 2, 4},
        {"redo at the newest does nothing", {T(L"ab"), Ctrl('Y')}, L"ab", 2, 2, 2, 3, 3},
        {"delete of a selection", {T(L"abc"), Sel(1, 3), K(VK_DELETE)}, L"a", 1, 1, 1, 5, 5},
        {"undo of delete brings the selection back", {T(L"abc"), Sel(1, 3), K(VK_DELETE), Ctrl('Z')},
         L"abc", 3, 1, 3, 4, 5},
        {"backspace in the middle, undo", {T(L"abc"), Sel(2, 2), K(VK_BACK), Ctrl('Z')}, L"abc", 3, 3, 3, 4, 5},
        {"typing after two undos drops the redo tail", {T(L"abc"), Ctrl('Z'), Ctrl('Z'), T(L"x"), Ctrl('Y')},
         L"ax", 2, 2, 2, 3, 3},
        {"paste at the caret", {Clip(L"XY"), T(L"ab"), Ctrl('V')}, L"abXY", 4, 4, 4, 4, 4},
        {"paste over a selection, undo", {Clip(L"XY"), T(L"abc"), Sel(0, 1), Ctrl('V'), Ctrl('Z')},
         L"abc", 1, 0, 1, 4, 5},
        {"cut of a selection", {T(L"abc"), Sel(1, 3), Ctrl('X')}, L"a", 1, 1, 1, 5, 5},
        {"cut, undo, redo", {T(L"abc"), Sel(1, 3), Ctrl('X'), Ctrl('Z'), Ctrl('Y')}, L"a", 1, 1, 1, 5, 5},
        {"select all and type over it, undo", {T(L"ab"), Ctrl('A'), T(L"z"), Ctrl('Z')}, L"ab", 2, 0, 2, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes the previous window and builds a fresh edit and history; the fixture's
        // own TearDown later closes the last one.
        TearDown();
        SetUp();
        Run(c.steps);
        const XTEST_EDIT_INFO info = State();
        EXPECT_STREQ(info.text, c.text);
        EXPECT_EQ(info.caret.iRow, 0);
        EXPECT_EQ(info.caret.iColumn, c.caret);
        // min and max because the two selection ends may come back in either order.
        EXPECT_EQ(std::min(info.selBegin.iColumn, info.selEnd.iColumn), c.selFrom);
        EXPECT_EQ(std::max(info.selBegin.iColumn, info.selEnd.iColumn), c.selTo);
        EXPECT_EQ(Index(), c.index);
        EXPECT_EQ(Count(), c.count);
    }
}

TEST_F(EditHistoryTest, CutPutsTheSelectionOnTheClipboard)
{
    // The clipboard is seeded with "-" so a cut that failed to copy would read back "-" and not
    // "bc".
    Run({Clip(L"-"), T(L"abc"), Sel(1, 3), Ctrl('X')});
    EXPECT_EQ(Clipboard_Get(), L"bc");
}

TEST_F(EditHistoryTest, TextReadsBackAsGbk)
{
    const intptr_t same = s_ui.Run([this] {
        XRichEdit_SetText(m_edit, L"中文 ok");
        // The narrow text must match the literal byte for byte and the wide form must count five
        // UTF-16 units: two characters, a space and two letters.
        return intptr_t(RichEdit_GetTextA(m_edit) == "中文 ok" && RichEdit_GetTextW(m_edit).size() == 5);
    });
    EXPECT_TRUE(same);
    const intptr_t empty = s_ui.Run([this] {
        XRichEdit_SetText(m_edit, L"");
        return intptr_t(RichEdit_GetTextA(m_edit).empty() && RichEdit_GetTextW(m_edit).empty());
    });
    EXPECT_TRUE(empty);
}

TEST_F(EditHistoryTest, UndoAndRedoReachOtherChangeHandlersWithoutASnapshot)
{
    std::vector<WPARAM> changes;
    // Handler and pointer are set on the host's thread, and the records are copied and the pointer
    // cleared there after the run.
    s_ui.Run([&] {
        XEle_RegEventC1(m_edit, XE_RICHEDIT_CHANGE, &Record_Change);
        g_changes = &changes;
        return intptr_t(0);
    });
    Run({T(L"a"), Ctrl('Z'), Ctrl('Y')});
    std::vector<WPARAM> seen;
    s_ui.Run([&] {
        seen = changes;
        g_changes = nullptr;
        return intptr_t(0);
    });
    // Typing reports reason 0 and both undo and redo report 1; count and index staying at 2 show
    // that neither added a snapshot.
    EXPECT_EQ(seen, (std::vector<WPARAM>{0, 1, 1}));
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Index(), 2);
}

TEST_F(EditHistoryTest, DestroyingTheEditFreesItsHistory)
{
    Run({T(L"ab")});
    // Two letters after the empty start give three snapshots.
    ASSERT_EQ(Count(), 3);
    s_ui.Run([this] {
        XEle_Destroy(m_edit);
        return intptr_t(0);
    });
    XTest_WaitIdle(2000);
    // Both read 0 once the edit is gone.
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Index(), 0);
}

}  // namespace
