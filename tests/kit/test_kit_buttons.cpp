// Buttons through real mouse messages and through sent and posted clicks: radio groups with tab
// binding, check boxes, handlers in registration order, the handled flag, close elements, Esc.
#include "kit_fixture.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<std::pair<HELE, int>> g_log;  // (element, event or check state) in firing order

// A checked state is logged as 351 and an unchecked one as 350, apart from the click marks 1 to 3.
int XC_CALL OnCheck(HELE h, BOOL checked, BOOL*)
{
    g_log.push_back({h, checked ? 351 : 350});
    return 0;
}
int XC_CALL OnClickFirst(HELE h, BOOL*)
{
    g_log.push_back({h, 1});
    return 0;
}
// Logs its mark and sets the handled flag; the test expects the later handler still to run.
int XC_CALL OnClickHandled(HELE h, BOOL* handled)
{
    g_log.push_back({h, 2});
    *handled = TRUE;
    return 0;
}
int XC_CALL OnClickThird(HELE h, BOOL*)
{
    g_log.push_back({h, 3});
    return 0;
}
BOOL g_swallow = FALSE;
std::vector<UINT> g_raw;
// Records each message the window hook sees; returning 1 with handled set keeps a swallowed
// WM_LBUTTONDOWN from going further.
LRESULT XC_CALL OnRaw(HWINDOW, UINT msg, WPARAM, LPARAM, BOOL* handled)
{
    g_raw.push_back(msg);
    if (g_swallow && msg == WM_LBUTTONDOWN) {
        *handled = TRUE;
        return 1;
    }
    return 0;
}

HELE E(const wchar_t* name) { return XC_GetObjectByName(name); }
bool Shown(const wchar_t* name)
{
    XTEST_OBJECT_INFO i;
    return XTest_GetInfo(E(name), &i) && i.bVisible;
}
}  // namespace

class KitButtons : public ::testing::Test {
protected:
    // The globals outlive a test, so they are reset before each one; the window is shown and the
    // queue drained before the body runs.
    void SetUp() override
    {
        g_log.clear();
        g_raw.clear();
        g_swallow = FALSE;
        win = Kit_Load(L"layout\\test.tabs.xml");
        ASSERT_NE(0, win);
        XWnd_ShowWindow(win, SW_SHOW);
        XTest_WaitIdle(2000);
    }
    void TearDown() override { Kit_CloseAll(); }
    HWINDOW win = 0;
};

TEST_F(KitButtons, LayoutBindingShowsOnlyTheCheckedTabsPage)
{
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:a")));
    EXPECT_TRUE(Shown(L"@tab:pageA"));
    EXPECT_FALSE(Shown(L"@tab:pageB")) << "the layout's binding hides an unchecked tab's page";
    EXPECT_FALSE(Shown(L"@tab:pageC"));
    EXPECT_EQ(E(L"@tab:pageB"), XBtn_GetBindEle(E(L"@tab:b")));
}

TEST_F(KitButtons, ClickingARadioSwitchesThePageAndFiresCheckEventsOnce)
{
    // The check handler goes on all four radios, so a change in the other group would show in the
    // log too.
    for (const wchar_t* n : {L"@tab:a", L"@tab:b", L"@tab:c", L"@tab:other"}) XEle_RegEventC1(E(n), XE_BUTTON_CHECK, OnCheck);
    XTest_TraceEvents(TRUE);
    ASSERT_TRUE(XTest_Click(E(L"@tab:b"), 0, FALSE, -1, -1));
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:b")));
    EXPECT_FALSE(XBtn_IsCheck(E(L"@tab:a")));
    EXPECT_TRUE(Shown(L"@tab:pageB"));
    EXPECT_FALSE(Shown(L"@tab:pageA"));
    // The old radio's uncheck is logged before the new one's check.
    std::vector<std::pair<HELE, int>> want = {{E(L"@tab:a"), 350}, {E(L"@tab:b"), 351}};
    EXPECT_EQ(want, g_log);
    // the page below moved up into the freed space
    RECT b = Kit_Rect(L"@tab:pageB");
    EXPECT_EQ(30, b.top);
    // clicking the checked one again changes nothing
    g_log.clear();
    XTest_Click(E(L"@tab:b"), 0, FALSE, -1, -1);
    EXPECT_TRUE(g_log.empty());
    // another group is left alone
    XTest_Click(E(L"@tab:other"), 0, FALSE, -1, -1);
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:b")));
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:other")));
    // Three clicks were made (b, b again, other); each counts as one XE_BNCLICK in the trace even
    // when it changes nothing.
    XTEST_EVENT ev[256];
    int n = XTest_GetTrace(ev, 256);
    int clicks = 0;
    for (int i = 0; i < n && i < 256; ++i)
        if (ev[i].nEvent == XE_BNCLICK) ++clicks;
    EXPECT_EQ(3, clicks);
    XTest_TraceEvents(FALSE);
}

TEST_F(KitButtons, PostedAndSentClicksCheckTooUnlessHandled)
{
    XEle_PostEvent(E(L"@tab:c"), XE_BNCLICK, 0, 0);
    EXPECT_FALSE(XBtn_IsCheck(E(L"@tab:c"))) << "a posted event runs later";
    // Waiting for idle lets the posted click run.
    XTest_WaitIdle(2000);
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:c")));
    EXPECT_TRUE(Shown(L"@tab:pageC"));
    // every handler runs in order; the handled flag stops only the default check
    HELE a = E(L"@tab:a");
    XEle_RegEventC1(a, XE_BNCLICK, OnClickFirst);
    XEle_RegEventC1(a, XE_BNCLICK, OnClickHandled);
    XEle_RegEventC1(a, XE_BNCLICK, OnClickThird);
    // A sent event runs before the call returns, so the log is checked at once.
    XEle_SendEvent(a, XE_BNCLICK, 0, 0);
    std::vector<std::pair<HELE, int>> want = {{a, 1}, {a, 2}, {a, 3}};
    EXPECT_EQ(want, g_log);
    // The handled flag kept @tab:a unchecked, so @tab:c keeps its check.
    EXPECT_FALSE(XBtn_IsCheck(a));
    EXPECT_TRUE(XBtn_IsCheck(E(L"@tab:c")));
}

TEST_F(KitButtons, CheckBoxTogglesAndDisabledButtonsTakeNoClick)
{
    HELE chk = E(L"@tab:chk");
    XTest_Click(chk, 0, FALSE, -1, -1);
    EXPECT_TRUE(XBtn_IsCheck(chk));
    XTest_Click(chk, 0, FALSE, -1, -1);
    EXPECT_FALSE(XBtn_IsCheck(chk));
    XEle_Enable(chk, FALSE);
    EXPECT_FALSE(XEle_IsEnable(chk));
    XTest_Click(chk, 0, FALSE, -1, -1);
    EXPECT_FALSE(XBtn_IsCheck(chk));
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_BNCLICK, OnClickFirst);
    XTest_Click(push, 0, FALSE, -1, -1);
    XTest_Click(push, 1, FALSE, -1, -1);  // a right click is no click
    EXPECT_EQ(1u, g_log.size());
}

TEST_F(KitButtons, RunTimeBindingShowsTheBoundElement)
{
    HELE bar = E(L"@tab:bar");
    HELE tab = XBtn_Create(0, 0, 50, 30, L"新", bar);
    // pageA hides after the click, so group 1 must be the group @tab:a is in.
    XBtn_SetType(tab, button_type_radio);
    XBtn_SetGroupID(tab, 1);
    HELE page = XLayout_Create(0, 0, 100, 40, win);
    XBtn_SetBindEle(tab, page);
    // Binding alone hides the page while its button is unchecked.
    EXPECT_FALSE(XEle_IsShow(page));
    XEle_PostEvent(tab, XE_BNCLICK, 0, 0);
    XTest_WaitIdle(2000);
    EXPECT_TRUE(XBtn_IsCheck(tab));
    EXPECT_TRUE(XEle_IsShow(page));
    EXPECT_FALSE(Shown(L"@tab:pageA"));
}

TEST_F(KitButtons, RawMessageHookSeesAndSwallowsMessages)
{
    // The hook stays registered for the rest of the test; g_swallow decides what it keeps.
    XWnd_RegEventC1(win, XWM_WINDPROC, OnRaw);
    HELE push = E(L"@tab:push");
    XEle_RegEventC1(push, XE_BNCLICK, OnClickFirst);
    g_swallow = TRUE;
    XTest_Click(push, 0, FALSE, -1, -1);
    EXPECT_TRUE(g_log.empty()) << "a handled WM_LBUTTONDOWN never reached the element";
    g_swallow = FALSE;
    XTest_Click(push, 0, FALSE, -1, -1);
    EXPECT_EQ(1u, g_log.size());
    // The up message of a click reaches the hook as well.
    EXPECT_NE(g_raw.end(), std::find(g_raw.begin(), g_raw.end(), (UINT)WM_LBUTTONUP));
}

namespace {
struct Act {
    int how;  // 0 close element, 1 Esc, 2 EndModal, 3 Esc disabled then EndModal
    HWINDOW m;
};
// Set on the test thread before each worker starts, and only read by the worker.
Act g_act;

// Acts on the modal window from a worker once its loop runs.
DWORD WINAPI Modal_Act(LPVOID)
{
    Sleep(150);
    HELE close = XC_GetObjectByName(L"@tab:close");  // the modal window is the newest
    HELE any = XC_GetObjectByName(L"@tab:push");
    if (g_act.how == 0) XTest_Click(close, 0, FALSE, -1, -1);
    // Esc goes to an element of the modal window; in case 3 it must do nothing.
    if (g_act.how == 1 || g_act.how == 3) XTest_Key(any, VK_ESCAPE, 0);
    if (g_act.how == 2) XModalWnd_EndModal(g_act.m, 5);
    if (g_act.how == 3) {
        Sleep(100);
        // Ends with 10 only if the window survived Esc, so a result of 10 shows Esc was ignored.
        if (XC_IsHWINDOW(g_act.m)) XModalWnd_EndModal(g_act.m, 10);
    }
    return 0;
}
}  // namespace

TEST_F(KitButtons, ModalLoopEndsOnTheCloseElementOnEscAndOnEndModal)
{
    struct Case {
        int how;
        int result;
    } cases[] = {{0, XC_MODAL_CLOSED}, {1, XC_MODAL_CLOSED}, {2, 5}, {3, 10}};
    for (const Case& c : cases) {
        HWINDOW m = Kit_Load(L"layout\\test.tabs.xml", win);
        ASSERT_NE(0, m);
        // Must happen before DoModal: the worker's Esc comes while the loop runs.
        if (c.how == 3) XModalWnd_EnableEscClose(m, FALSE);
        g_act = {c.how, m};
        HANDLE t = CreateThread(nullptr, 0, Modal_Act, nullptr, 0, nullptr);
        // Taken before the loop so the owner can be checked after it.
        HWND owner = XWnd_GetHWND(win);
        // Blocks this thread, running the modal loop, until the worker's action ends it.
        int r = XModalWnd_DoModal(m);
        // keep pumping: the worker's test calls wait for this thread to go idle
        XTest_WaitFor([](intptr_t h) -> BOOL { return WaitForSingleObject((HANDLE)h, 0) == WAIT_OBJECT_0; },
                      (intptr_t)t, 5000);
        CloseHandle(t);
        EXPECT_EQ(c.result, r) << "case " << c.how;
        EXPECT_FALSE(XC_IsHWINDOW(m)) << "the loop destroys its window";
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    }
}
