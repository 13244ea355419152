// Image tips on real kit windows: where the tip opens, that it closes after
// its delay with the mouse elsewhere, stays with the mouse over it, closes at
// once with delay 0, that a second element opens no second tip, and that a
// modal window opening over its anchor closes it though the mouse has not moved.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "real_input.h"
#include "ui/img_tip.h"
#include "ui/ui_helpers.h"
#include "ui_host.h"
#include "xcgui.h"

namespace {

// The interval of the tip's close timer; 0 while none runs.
UINT Close_Timer(HXCGUI tip)
{
    XTEST_TIMER timers[64];
    const int n = XTest_ListTimers(timers, 64);
    for (int i = 0; i < n && i < 64; ++i)
        if (timers[i].hOwner == tip && timers[i].id == kImgTipTimerId) return timers[i].ms;
    return 0;
}

// Ends the event trace; whether it holds a tick of the tip's close timer (so the tip
// was closed by that timer, not at once).
bool Traced_CloseTimerTick(HWINDOW tip)
{
    std::vector<XTEST_EVENT> events(20000);
    const int traced = std::min(XTest_GetTrace(events.data(), static_cast<int>(events.size())),
                                static_cast<int>(events.size()));
    XTest_TraceEvents(FALSE);
    for (int i = 0; i < traced; ++i)
        if (events[i].hObject == tip && events[i].nEvent == XWM_XC_TIMER && events[i].wParam == kImgTipTimerId)
            return true;
    return false;
}

class ImgTipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }
    void SetUp() override
    {
        Real_Park();  // the real cursor away from every window
        s_ui.Run([this] {
            m_wnd = XWnd_Create(100, 100, 420, 300, L"tips", nullptr, 0);
            XWnd_SetShadowInfo(m_wnd, 7, 100, 3, TRUE, 0);
            m_pic = XBtn_Create(20, 20, 60, 60, L"pic", m_wnd);
            m_zero = XBtn_Create(120, 20, 60, 60, L"zero", m_wnd);
            m_other = XBtn_Create(220, 20, 60, 60, L"other", m_wnd);
            m_image = Res_GetImage("weixin.png");
            ImgTip_Attach(m_pic, m_image, -5, -40, 500);
            ImgTip_Attach(m_zero, m_image, 0, 0, 0);
            XWnd_ShowWindow(m_wnd, SW_SHOW);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }
    void TearDown() override
    {
        s_ui.Run([this] {
            if (HWINDOW tip = ImgTip_Window()) XWnd_CloseWindow(tip);
            XWnd_CloseWindow(m_wnd);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }
    HWINDOW Tip() { return s_ui.Run([] { return intptr_t(ImgTip_Window()); }); }
    HXCGUI Anchor() { return s_ui.Run([] { return intptr_t(ImgTip_Anchor()); }); }
    // Waits up to ms for the tip to be closed; true when it is.
    bool WaitClosed(int ms)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            XTest_WaitIdle(500);
            if (!Tip()) return true;
            Sleep(20);
        }
        return !Tip();
    }

    static UiHost s_ui;
    HWINDOW m_wnd = 0;
    HELE m_pic = 0, m_zero = 0, m_other = 0;
    HIMG m_image = 0;
};
UiHost ImgTipTest::s_ui;

TEST_F(ImgTipTest, OpensAtTheBottomRightOfTheHoldingWindowMovedByTheOffsets)
{
    ASSERT_TRUE(XTest_MouseMove(m_pic, -1, -1));
    XTest_WaitIdle(2000);
    const HWINDOW tip = Tip();
    ASSERT_NE(tip, 0);
    EXPECT_EQ(Anchor(), m_pic);
    RECT holder{}, got{};
    GetWindowRect(XWnd_GetHWND(m_wnd), &holder);
    GetWindowRect(XWnd_GetHWND(tip), &got);
    const int tipW = XImage_GetWidth(m_image) + 20, tipH = XImage_GetHeight(m_image) + 20;
    EXPECT_EQ(got.left, holder.right - tipW - 7 - 5);
    EXPECT_EQ(got.top, holder.bottom - tipH - 7 - 40);
    EXPECT_TRUE(IsWindowVisible(XWnd_GetHWND(tip)));
    EXPECT_NE(GetForegroundWindow(), XWnd_GetHWND(tip));  // shown without activation
}

TEST_F(ImgTipTest, ClosesAfterItsDelayOnceTheMouseIsElsewhere)
{
    XTest_MouseMove(m_pic, -1, -1);
    XTest_WaitIdle(2000);
    ASSERT_NE(Tip(), 0);
    // Closed by its own timer of the element's delay, never at once (the trace tells
    // which, where a clock reading would race a busy machine).
    const HWINDOW tip = Tip();
    XTest_TraceEvents(TRUE);
    XTest_MouseMove(m_other, -1, -1);  // leaves the element: the close timer starts
    if (const UINT ms = Close_Timer(tip)) {
        EXPECT_EQ(ms, 500u);
    }
    EXPECT_TRUE(WaitClosed(3000));
    EXPECT_TRUE(Traced_CloseTimerTick(tip)) << "closed before its delay";
    // Once closed, the element opens a tip again.
    XTest_MouseMove(m_pic, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_NE(Tip(), 0);
}

TEST_F(ImgTipTest, StaysOpenWhileTheMouseIsOverTheTip)
{
    XTest_MouseMove(m_pic, -1, -1);
    XTest_WaitIdle(2000);
    const HWINDOW tip = Tip();
    ASSERT_NE(tip, 0);
    RECT rc{};
    GetWindowRect(XWnd_GetHWND(tip), &rc);
    ASSERT_TRUE(Real_MoveTo(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}, tip));
    XTest_MouseMove(m_other, -1, -1);
    // The timer's tick finds the cursor over the tip: it stops the timer, the tip stays.
    EXPECT_NE(Close_Timer(tip), 0u) << "leaving the element started the close timer";
    EXPECT_TRUE(XTest_WaitFor([](intptr_t t) -> BOOL { return Close_Timer(t) == 0; }, tip, 5000))
        << "the tick stopped it";
    XTest_WaitIdle(2000);
    EXPECT_EQ(Tip(), tip);
}

TEST_F(ImgTipTest, ClosesAfterItsDelayOnceTheMouseRestingOverTheTipLeavesIt)
{
    using Self = decltype(this);
    Real_Raise(m_wnd);
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(m_pic), m_wnd));
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return reinterpret_cast<Self>(p)->Tip() != 0; },
                              reinterpret_cast<intptr_t>(this), 3000));
    const HWINDOW tip = Tip();
    RECT rc{};
    GetWindowRect(XWnd_GetHWND(tip), &rc);
    ASSERT_TRUE(Real_MoveTo(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}, tip));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t t) -> BOOL { return Close_Timer(t) == 0; }, tip, 5000))
        << "resting on the tip keeps it";
    ASSERT_EQ(Tip(), tip);

    // The real mouse leaves the tip for the window below: the tip's own leave starts
    // its close timer, and that timer closes it.
    XTest_TraceEvents(TRUE);
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(m_other), m_wnd));
    EXPECT_TRUE(WaitClosed(3000)) << "the tip stayed after the mouse left it";
    EXPECT_TRUE(Traced_CloseTimerTick(tip)) << "closed before its delay";

    // Another tip opens afterwards, as the lookup windows' header tips do.
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(m_pic), m_wnd));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return reinterpret_cast<Self>(p)->Tip() != 0; },
                              reinterpret_cast<intptr_t>(this), 3000));
    Real_Park();
}

TEST_F(ImgTipTest, DelayZeroClosesTheMomentTheMouseLeaves)
{
    XTest_MouseMove(m_zero, -1, -1);
    XTest_WaitIdle(2000);
    ASSERT_NE(Tip(), 0);
    EXPECT_EQ(Anchor(), m_zero);
    XTest_MouseMove(m_other, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(Tip(), 0);
}

TEST_F(ImgTipTest, ASecondElementOpensNoSecondTip)
{
    XTest_MouseMove(m_pic, -1, -1);
    XTest_WaitIdle(2000);
    const HWINDOW first = Tip();
    ASSERT_NE(first, 0);
    XTest_MouseMove(m_other, -1, -1);  // closing
    XTest_WaitIdle(2000);
    XTest_MouseMove(m_zero, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(Tip(), first);  // still within the first tip's 500 ms
    EXPECT_EQ(Anchor(), m_pic);
    XTEST_WINDOW_INFO windows[32];
    const int n = XTest_ListWindows(windows, 32);
    int tips = 0;
    for (int i = 0; i < n && i < 32; ++i) tips += windows[i].hWindow != m_wnd && windows[i].hWindow != s_ui.Host();
    EXPECT_LE(tips, 1);
}

TEST_F(ImgTipTest, AModalWindowOpeningOverTheAnchorClosesTheTip)
{
    Real_Raise(m_wnd);
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(m_pic), m_wnd));
    using Self = decltype(this);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return reinterpret_cast<Self>(p)->Tip() != 0; },
                              reinterpret_cast<intptr_t>(this), 3000));
    // As the agreement viewer opens over the main window, here on a worker as the download
    // window may: the mouse stays where the anchor was, now under the modal window.
    static std::atomic<HWINDOW> over{0};
    static std::atomic<bool> done{false};
    over = 0;
    done = false;
    HWND holder = XWnd_GetHWND(m_wnd);
    std::thread modal([holder] {
        RECT r;
        GetWindowRect(holder, &r);
        HWINDOW w = XWnd_Create(r.left, r.top, r.right - r.left, r.bottom - r.top, L"over", holder, 0);
        over = w;
        XModalWnd_DoModal(w);
        done = true;
    });
    EXPECT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return reinterpret_cast<Self>(p)->Tip() == 0; },
                              reinterpret_cast<intptr_t>(this), 5000))
        << "the tip stayed over the modal window";
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return over.load() != 0; }, 0, 5000));
    XModalWnd_EndModal(over.load(), 0);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return done.load(); }, 0, 5000));
    modal.join();
    Real_Park();
}

}  // namespace
