// Element and window events: focus and key routing, the focus a press moves, mouse
// enter/move/leave, the all-events handler running first, window timers and plain-message
// handlers, and the text converters.
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
// Tests drive a loaded window through the XTest_ helpers and check which handlers ran and in what
// order. Each recorder pushes an (object, code) pair into g_seen, and the code names the kind of
// event: 31 for focus gain, 32 for focus loss, 3900 plus the virtual key for a key down, 4100 plus
// the character for a char, 10000 plus the event for the all-events handler, 6 for mouse stay, 8
// for mouse leave and -1 for a specific click. The fixture loads the tabs layout, shows it and
// waits for idle before each test, and closes every window afterwards. Each test registers its
// recorders, acts, and compares the recorded list with the list it expects.
std::vector<std::pair<HXCGUI, int>> g_seen;  // (object, event) in firing order

// Records -1 so the specific click handler can be told apart from the all-events record of the
// same click; the comma expression pushes first and then returns 0.
int XC_CALL Rec0(HELE h, BOOL*) { return g_seen.push_back({h, -1}), 0; }
int XC_CALL RecFocus(HELE h, BOOL*) { return g_seen.push_back({h, 31}), 0; }
int XC_CALL RecBlur(HELE h, BOOL*) { return g_seen.push_back({h, 32}), 0; }
// 'A' (65) records 3965 and the char 'a' (97) records 4197, so key downs and characters stay
// distinct in the expected lists.
int XC_CALL RecKey(HELE h, WPARAM vk, LPARAM, BOOL*) { return g_seen.push_back({h, 3900 + (int)vk}), 0; }
int XC_CALL RecChar(HELE h, WPARAM ch, LPARAM, BOOL*) { return g_seen.push_back({h, 4100 + (int)ch}), 0; }
int XC_CALL RecAll(HELE h, int ev, WPARAM, LPARAM, BOOL*) { return g_seen.push_back({h, 10000 + ev}), 0; }
int XC_CALL RecEnter(HELE h, UINT, POINT*, BOOL*) { return g_seen.push_back({h, 6}), 0; }
int XC_CALL RecLeave(HELE h, BOOL*) { return g_seen.push_back({h, 8}), 0; }
// Starts at -1,-1 so that a move event that never fired fails the 7,9 checks.
POINT g_movePt{-1, -1};
int XC_CALL RecMove(HELE, UINT, POINT* pt, BOOL*)
{
    g_movePt = *pt;
    return 0;
}
int g_wndTicks = 0;
int XC_CALL OnWndTimer(HWINDOW h, UINT_PTR id, BOOL*)
{
    // Only id 77 counts. On the second tick the timer is killed from inside its own handler, so
    // the count must then stay at 2.
    if (id == 77 && ++g_wndTicks == 2) XWnd_KillXCTimer(h, 77);
    return 0;
}
int g_plain = 0;
int XC_CALL OnPlain(HWINDOW, WPARAM wp, LPARAM, BOOL*)
{
    // Sums wparam so both delivery paths show up in one total: 3 sent plus 4 posted gives 7.
    g_plain += (int)wp;
    return 0;
}
// Wait predicate for XTest_WaitFor; its argument is ignored.
BOOL XC_CALL TwoTicks(intptr_t) { return g_wndTicks >= 2; }

HELE E(const wchar_t* n) { return XC_GetObjectByName(n); }
}  // namespace

class KitEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        win = Kit_Load(L"layout\\test.tabs.xml");
        ASSERT_NE(0, win);
        XWnd_ShowWindow(win, SW_SHOW);
        // Waiting for idle lets the window finish showing and laying out before any test presses
        // keys or moves the mouse.
        XTest_WaitIdle(2000);
    }
    void TearDown() override { Kit_CloseAll(); }
    HWINDOW win = 0;
};

TEST_F(KitEvents, KeysGoToTheFocusedElementAndFocusMovesFireGainAndLoss)
{
    HELE push = E(L"@tab:push"), chk = E(L"@tab:chk");
    for (HELE h : {push, chk}) {
        XEle_RegEventC1(h, XE_SETFOCUS, RecFocus);
        XEle_RegEventC1(h, XE_KILLFOCUS, RecBlur);
        XEle_RegEventC1(h, XE_KEYDOWN, RecKey);
        XEle_RegEventC1(h, XE_CHAR, RecChar);
    }
    XWnd_SetFocusEle(win, push);
    XTest_Type(push, L"a");
    XWnd_SetFocusEle(win, chk);
    XTest_Key(chk, 'Q', 0);
    XWnd_SetFocusEle(win, 0);  // nobody has the focus now: keys reach no element
    HWND hwnd = XWnd_GetHWND(win);
    // A raw key down posted straight to the HWND while nothing has the focus; the expected list
    // holds no 'Z' entry, so it must reach no recorder.
    PostMessageW(hwnd, WM_KEYDOWN, 'Z', 1);
    // The posted message is only handled during this wait, so the comparison after it sees its
    // effect.
    XTest_WaitIdle(2000);
    // a key press also brings its character, as a real one does, and typing brings the keys
    std::vector<std::pair<HXCGUI, int>> want = {{push, 31}, {push, 3900 + 'A'}, {push, 4100 + 'a'}, {push, 32},
                                                {chk, 31},  {chk, 3900 + 'Q'},  {chk, 4100 + 'q'},  {chk, 32}};
    // Every focus move fires loss on the old element before gain on the new one. The final move to
    // no element gives chk its 32.
    EXPECT_EQ(want, g_seen);
}

TEST_F(KitEvents, SpaceOnAFocusedCheckBoxClicksIt)
{
    HELE chk = E(L"@tab:chk");
    XTest_Key(chk, VK_SPACE, 0);
    EXPECT_TRUE(XBtn_IsCheck(chk));
}

TEST_F(KitEvents, MouseEntersMovesAndLeavesWithElementCoordinates)
{
    HELE push = E(L"@tab:push"), chk = E(L"@tab:chk");
    XEle_RegEventC1(push, XE_MOUSESTAY, RecEnter);
    XEle_RegEventC1(push, XE_MOUSELEAVE, RecLeave);
    XEle_RegEventC1(push, XE_MOUSEMOVE, RecMove);
    XTest_MouseMove(push, 7, 9);
    EXPECT_EQ(7, g_movePt.x);
    EXPECT_EQ(9, g_movePt.y);
    // Moving onto chk takes the pointer off push, which fires its leave. Moves are not recorded in
    // g_seen, so only stay (6) and leave (8) are expected.
    XTest_MouseMove(chk, -1, -1);
    std::vector<std::pair<HXCGUI, int>> want = {{push, 6}, {push, 8}};
    EXPECT_EQ(want, g_seen);
}

TEST_F(KitEvents, AllEventsHandlerRunsBeforeTheSpecificOnes)
{
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_BNCLICK, Rec0);
    XEle_RegEventC1(push, XE_ALL, RecAll);
    // The comparison follows without any wait, so both handlers have already run when
    // XEle_SendEvent returns.
    XEle_SendEvent(push, XE_BNCLICK, 0, 0);
    std::vector<std::pair<HXCGUI, int>> want = {{push, 10000 + XE_BNCLICK}, {push, -1}};
    EXPECT_EQ(want, g_seen);
}

TEST_F(KitEvents, WindowTimersAndPlainMessageHandlers)
{
    g_wndTicks = 0;
    XWnd_RegEventC1(win, XWM_XC_TIMER, OnWndTimer);
    EXPECT_TRUE(XWnd_SetXCTimer(win, 77, 10));
    EXPECT_TRUE(XTest_WaitFor(TwoTicks, 0, 3000));
    // Sixty milliseconds leaves room for several more 10 ms periods, so a timer that was still
    // alive would push the count past 2.
    Sleep(60);
    XTest_WaitIdle(1000);
    EXPECT_EQ(2, g_wndTicks) << "killed from its own handler";
    // False here shows the timer was already gone after its handler killed it.
    EXPECT_FALSE(XWnd_KillXCTimer(win, 77));
    g_plain = 0;
    XWnd_RegEventC1(win, WM_USER + 5, OnPlain);
    XC_SendMessage(win, WM_USER + 5, 3, 0);
    PostMessageW(XWnd_GetHWND(win), WM_USER + 5, 4, 0);
    XTest_WaitIdle(1000);
    EXPECT_EQ(7, g_plain);
}

TEST(KitText, ConvertersGoBetweenGbkUtf8AndUtf16)
{
    const char gbk[] = "中文 ok";
    EXPECT_STREQ(u8"中文 ok", XC_atoutf8(gbk));
    EXPECT_STREQ(gbk, XC_wtoa(L"中文 ok"));
    // With null input both converters are expected to return an empty string rather than null.
    EXPECT_STREQ("", XC_wtoa(nullptr));
    EXPECT_STREQ("", XC_atoutf8(nullptr));
}

namespace {
bool g_ctrlSeen = false;
int XC_CALL RecCtrl(HELE, WPARAM vk, LPARAM, BOOL*)
{
    // Only a 'Z' key down updates the flag, and it reads the Ctrl state at the moment that key is
    // handled.
    if (vk == 'Z') g_ctrlSeen = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    return 0;
}
}  // namespace

TEST_F(KitEvents, KeysWithModifiersReadTheModifierAsHeld)
{
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_KEYDOWN, RecCtrl);
    XEle_RegEventC1(push, XE_CHAR, RecChar);
    // The test expects a third argument of 1 to hold Ctrl down while the key is pressed.
    XTest_Key(push, 'Z', 1);
    EXPECT_TRUE(g_ctrlSeen);
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000) << "released afterwards";
    XTest_Key(push, 'Z', 0);
    EXPECT_FALSE(g_ctrlSeen);
    // Key downs go to RecCtrl, which records nothing, so only the two chars are listed.
    std::vector<std::pair<HXCGUI, int>> want = {{push, 4100 + 0x1A}, {push, 4100 + 'z'}};  // Ctrl+Z is char 26
    EXPECT_EQ(want, g_seen);
}

namespace {
std::vector<std::pair<int, bool>> g_keys;  // (virtual key, Shift held) of each key down
int XC_CALL RecKeyShift(HELE, WPARAM vk, LPARAM, BOOL*)
{
    g_keys.push_back({(int)vk, (GetKeyState(VK_SHIFT) & 0x8000) != 0});
    return 0;
}
}  // namespace

TEST_F(KitEvents, TypingPressesEachUnitsKeyWithShiftWhereItNeedsIt)
{
    HELE push = E(L"@tab:push");
    g_keys.clear();
    XEle_RegEventC1(push, XE_KEYDOWN, RecKeyShift);
    XEle_RegEventC1(push, XE_CHAR, RecChar);
    // 'a' needs no Shift, 'B' needs it, and the last unit, with char code 0x4E2D, arrives behind
    // VK_PROCESSKEY with no key of its own.
    ASSERT_TRUE(XTest_Type(push, L"aB中"));
    std::vector<std::pair<int, bool>> keys = {{'A', false}, {'B', true}, {VK_PROCESSKEY, false}};
    EXPECT_EQ(keys, g_keys) << "a unit no key gives comes behind the input method's key";
    std::vector<std::pair<HXCGUI, int>> chars = {{push, 4100 + 'a'}, {push, 4100 + 'B'}, {push, 4100 + 0x4E2D}};
    EXPECT_EQ(chars, g_seen);
}

namespace {
HELE g_focused = 0;  // the element that holds the focus, as its events tell
int XC_CALL TrackFocus(HELE h, BOOL*) { return g_focused = h, 0; }
int XC_CALL TrackBlur(HELE h, BOOL*)
{
    // Clears only when the losing element is still the one recorded, so a gain recorded earlier
    // for another element is not undone.
    if (g_focused == h) g_focused = 0;
    return 0;
}
BOOL g_swallowPress = FALSE;
int XC_CALL SwallowPress(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = g_swallowPress;
    return 0;
}
void Track(HELE h)
{
    XEle_RegEventC1(h, XE_SETFOCUS, TrackFocus);
    XEle_RegEventC1(h, XE_KILLFOCUS, TrackBlur);
}
}  // namespace

// A left press gives the keyboard focus to the edit, every kind of list and the buttons, also
// when the press's handler keeps the press to itself, and to the list whose row holds the pressed
// object; a press on any other kind leaves the focus with the edit that had it.
TEST(KitFocus, APressGivesTheFocusToTheKindsThatTakeItAndLeavesItElsewhere)
{
    HWINDOW win = Kit_Load(L"layout\\test.focus.xml");
    ASSERT_NE(0, win);
    HELE box = E(L"@focus:listbox");
    // A row of a plain object (1) and a button (2).
    XListBox_SetItemTemplateXMLFromString(
        box, L"<xc_template_listBox>"
             L"<layoutEleUI layout.horizon=\"true\" layout.width=\"fill\" layout.height=\"fill\">"
             L"<eleUI itemID=\"1\" width=\"60\" layout.height=\"fill\"/>"
             L"<buttonUI itemID=\"2\" width=\"50\" layout.height=\"fill\" content=\"行\"/>"
             L"</layoutEleUI></xc_template_listBox>");
    XListBox_SetItemHeightDefault(box, 24, 24);
    XListBox_CreateAdapter(box);
    for (int i = 0; i < 2; ++i) XListBox_AddItemText(box, L"行");
    XEle_RegEventC1(box, XE_LBUTTONDOWN, SwallowPress);
    XWnd_ShowWindow(win, SW_SHOW);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    HELE edit = E(L"@focus:edit");
    const wchar_t* all[] = {L"@focus:edit",     L"@focus:edit2", L"@focus:button",  L"@focus:off",
                            L"@focus:link",     L"@focus:plain", L"@focus:layout",  L"@focus:view",
                            L"@focus:progress", L"@focus:list",  L"@focus:listbox", L"@focus:tree",
                            L"@focus:listview"};
    for (const wchar_t* n : all) Track(E(n));
    // Template objects of row 0 with item ids 1 and 2; a case presses each of them directly.
    HXCGUI rowPlain = XListBox_GetTemplateObject(box, 0, 1), rowButton = XListBox_GetTemplateObject(box, 0, 2);
    ASSERT_NE(0, rowPlain);
    ASSERT_NE(0, rowButton);
    // The row's button is tracked as well because it takes the focus itself.
    Track(static_cast<HELE>(rowButton));
    struct Case {
        const char* what;
        HXCGUI pressed;
        HXCGUI takes;  // 0: the edit keeps the focus
        BOOL swallow = FALSE;
        // The default -1,-1 leaves the pressed point to XTest_Click. The list box cases use y 90,
        // and two rows of height 24 end at y 48, so that press lands below the rows.
        int x = -1, y = -1;
    } cases[] = {
        {"rich edit", E(L"@focus:edit2"), E(L"@focus:edit2")},
        {"button", E(L"@focus:button"), E(L"@focus:button")},
        {"text link", E(L"@focus:link"), E(L"@focus:link")},
        {"column list", E(L"@focus:list"), E(L"@focus:list")},
        {"list box, beside its rows", box, box, FALSE, 70, 90},
        {"list box whose handler keeps the press", box, box, TRUE, 70, 90},
        {"plain object of a list box row", rowPlain, box},
        {"button of a list box row", rowButton, rowButton},
        {"tree", E(L"@focus:tree"), E(L"@focus:tree")},
        {"list view", E(L"@focus:listview"), E(L"@focus:listview")},
        {"disabled button", E(L"@focus:off"), 0},
        {"plain element", E(L"@focus:plain"), 0},
        {"layout element", E(L"@focus:layout"), 0},
        {"scroll view", E(L"@focus:view"), 0},
        {"progress bar", E(L"@focus:progress"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XWnd_SetFocusEle(win, edit);
        // Every case starts from the edit holding the focus, and the tracker has to have seen it.
        ASSERT_EQ(edit, g_focused);
        g_swallowPress = c.swallow;
        ASSERT_TRUE(XTest_Click(c.pressed, 0, FALSE, c.x, c.y));
        // A takes value of 0 means the edit keeps the focus.
        EXPECT_EQ(c.takes ? c.takes : edit, g_focused);
    }
    // Resets the shared flag so that no later press is marked handled.
    g_swallowPress = FALSE;
    Kit_CloseAll();
}
