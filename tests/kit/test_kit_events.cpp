// Element and window events: focus and key routing, mouse enter/move/leave, the all-events
// handler running first, window timers and plain-message handlers, and the text converters.
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
std::vector<std::pair<HXCGUI, int>> g_seen;  // (object, event) in firing order

int XC_CALL Rec0(HELE h, BOOL*) { return g_seen.push_back({h, -1}), 0; }
int XC_CALL RecFocus(HELE h, BOOL*) { return g_seen.push_back({h, 31}), 0; }
int XC_CALL RecBlur(HELE h, BOOL*) { return g_seen.push_back({h, 32}), 0; }
int XC_CALL RecKey(HELE h, WPARAM vk, LPARAM, BOOL*) { return g_seen.push_back({h, 3900 + (int)vk}), 0; }
int XC_CALL RecChar(HELE h, WPARAM ch, LPARAM, BOOL*) { return g_seen.push_back({h, 4100 + (int)ch}), 0; }
int XC_CALL RecAll(HELE h, int ev, WPARAM, LPARAM, BOOL*) { return g_seen.push_back({h, 10000 + ev}), 0; }
int XC_CALL RecEnter(HELE h, UINT, POINT*, BOOL*) { return g_seen.push_back({h, 6}), 0; }
int XC_CALL RecLeave(HELE h, BOOL*) { return g_seen.push_back({h, 8}), 0; }
POINT g_movePt{-1, -1};
int XC_CALL RecMove(HELE, UINT, POINT* pt, BOOL*)
{
    g_movePt = *pt;
    return 0;
}
int g_wndTicks = 0;
int XC_CALL OnWndTimer(HWINDOW h, UINT_PTR id, BOOL*)
{
    if (id == 77 && ++g_wndTicks == 2) XWnd_KillXCTimer(h, 77);
    return 0;
}
int g_plain = 0;
int XC_CALL OnPlain(HWINDOW, WPARAM wp, LPARAM, BOOL*)
{
    g_plain += (int)wp;
    return 0;
}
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
    PostMessageW(hwnd, WM_KEYDOWN, 'Z', 1);
    XTest_WaitIdle(2000);
    // a key press also brings its character, as a real one does, and typing brings the keys
    std::vector<std::pair<HXCGUI, int>> want = {{push, 31}, {push, 3900 + 'A'}, {push, 4100 + 'a'}, {push, 32},
                                                {chk, 31},  {chk, 3900 + 'Q'},  {chk, 4100 + 'q'},  {chk, 32}};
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
    XTest_MouseMove(chk, -1, -1);
    std::vector<std::pair<HXCGUI, int>> want = {{push, 6}, {push, 8}};
    EXPECT_EQ(want, g_seen);
}

TEST_F(KitEvents, AllEventsHandlerRunsBeforeTheSpecificOnes)
{
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_BNCLICK, Rec0);
    XEle_RegEventC1(push, XE_ALL, RecAll);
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
    Sleep(60);
    XTest_WaitIdle(1000);
    EXPECT_EQ(2, g_wndTicks) << "killed from its own handler";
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
    EXPECT_STREQ("", XC_wtoa(nullptr));
    EXPECT_STREQ("", XC_atoutf8(nullptr));
}

namespace {
bool g_ctrlSeen = false;
int XC_CALL RecCtrl(HELE, WPARAM vk, LPARAM, BOOL*)
{
    if (vk == 'Z') g_ctrlSeen = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    return 0;
}
}  // namespace

TEST_F(KitEvents, KeysWithModifiersReadTheModifierAsHeld)
{
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_KEYDOWN, RecCtrl);
    XEle_RegEventC1(push, XE_CHAR, RecChar);
    XTest_Key(push, 'Z', 1);
    EXPECT_TRUE(g_ctrlSeen);
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000) << "released afterwards";
    XTest_Key(push, 'Z', 0);
    EXPECT_FALSE(g_ctrlSeen);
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
    ASSERT_TRUE(XTest_Type(push, L"aB中"));
    std::vector<std::pair<int, bool>> keys = {{'A', false}, {'B', true}, {VK_PROCESSKEY, false}};
    EXPECT_EQ(keys, g_keys) << "a unit no key gives comes behind the input method's key";
    std::vector<std::pair<HXCGUI, int>> chars = {{push, 4100 + 'a'}, {push, 4100 + 'B'}, {push, 4100 + 0x4E2D}};
    EXPECT_EQ(chars, g_seen);
}
