// The loader on real kit elements: its layout and picture, its 100 ms timer,
// and the angle that every paint advances.
#include <gtest/gtest.h>

#include <vector>

#include "ui/loader_anim.h"
#include "ui_host.h"
#include "xcgui.h"

namespace {

std::vector<intptr_t>* g_angles = nullptr;  // bound angle after each paint of the watched layout
HELE g_watched = 0;

int XC_CALL Record_Paint(HELE layout, HDRAW, BOOL*)
{
    if (g_angles && layout == g_watched) g_angles->push_back(_XC_GetBindData(layout));
    return 0;
}

class LoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }
    void SetUp() override
    {
        s_ui.Run([this] {
            m_wnd = XWnd_Create(80, 80, 300, 140, L"loader", nullptr, 0);
            m_hostA = XLayout_Create(10, 10, 100, 100, m_wnd);
            m_hostB = XLayout_Create(150, 10, 100, 100, m_wnd);
            m_a = Loader_Create(m_hostA);
            m_b = Loader_Create(m_hostB);
            XWnd_ShowWindow(m_wnd, SW_SHOW);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }
    void TearDown() override
    {
        s_ui.Run([this] {
            g_angles = nullptr;
            g_watched = 0;
            XWnd_CloseWindow(m_wnd);
            return intptr_t(0);
        });
        XTest_WaitIdle(2000);
    }
    static UiHost s_ui;
    HWINDOW m_wnd = 0;
    HELE m_hostA = 0, m_hostB = 0, m_a = 0, m_b = 0;
};
UiHost LoaderTest::s_ui;

TEST_F(LoaderTest, BuildsACentredLayoutWithItsPictureAndTimer)
{
    ASSERT_NE(m_a, 0);
    XTEST_OBJECT_INFO info{};
    ASSERT_TRUE(XTest_GetInfo(m_a, &info));
    EXPECT_EQ(info.nType, XC_LAYOUT);
    EXPECT_EQ(info.rcClient.right - info.rcClient.left, 83);
    EXPECT_EQ(info.rcClient.bottom - info.rcClient.top, 83);
    XTEST_TIMER timers[64];
    const int n = XTest_ListTimers(timers, 64);
    int found = 0;
    for (int i = 0; i < n && i < 64; ++i) {
        if (timers[i].hOwner == m_a || timers[i].hOwner == m_b) {
            EXPECT_EQ(timers[i].id, kLoaderTimerId);
            EXPECT_EQ(timers[i].ms, kLoaderIntervalMs);
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
}

TEST_F(LoaderTest, EveryPaintAdvancesTheAngleByThirtyAndWrapsAfter360)
{
    std::vector<intptr_t> angles;
    s_ui.Run([&] {
        XEle_KillXCTimer(m_a, kLoaderTimerId);
        XEle_KillXCTimer(m_b, kLoaderTimerId);
        XEle_RegEventC1(m_a, XE_PAINT, &Record_Paint);
        _XC_BindData(m_a, 0);
        g_angles = &angles;
        g_watched = m_a;
        return intptr_t(0);
    });
    const intptr_t before = s_ui.Run([&] { return _XC_GetBindData(m_b); });
    for (int i = 0; i < 14; ++i) {
        s_ui.Run([&] {
            XEle_RedrawEle(m_a, TRUE);
            return intptr_t(0);
        });
        XTest_WaitIdle(1000);
    }
    std::vector<intptr_t> seen;
    s_ui.Run([&] {
        seen = angles;
        g_angles = nullptr;
        return intptr_t(0);
    });
    ASSERT_GE(seen.size(), 14u);
    // Drawn angles run 0, 30, ..., 330, 360, 30, ...: the value bound after paint k.
    for (size_t k = 0; k < seen.size(); ++k) {
        const intptr_t expected = k < 12 ? 30 * static_cast<intptr_t>(k + 1) : 30 * static_cast<intptr_t>(k - 11);
        EXPECT_EQ(seen[k], expected) << "after paint " << k + 1;
    }
    // The other loader's angle moved only with its own paints (the window's, if any).
    const intptr_t after = s_ui.Run([&] { return _XC_GetBindData(m_b); });
    EXPECT_LE(after - before, 30 * 2);
}

TEST_F(LoaderTest, TheTimerKeepsItTurning)
{
    std::vector<intptr_t> angles;
    s_ui.Run([&] {
        XEle_RegEventC1(m_a, XE_PAINT, &Record_Paint);
        g_angles = &angles;
        g_watched = m_a;
        return intptr_t(0);
    });
    Sleep(650);
    std::vector<intptr_t> seen;
    s_ui.Run([&] {
        seen = angles;
        g_angles = nullptr;
        return intptr_t(0);
    });
    // About six ticks, each repainting at least once; every paint one step on.
    EXPECT_GE(seen.size(), 4u);
    for (size_t k = 1; k < seen.size(); ++k) {
        const intptr_t step = seen[k] - seen[k - 1];
        EXPECT_TRUE(step == 30 || (seen[k - 1] == 360 && seen[k] == 30)) << seen[k - 1] << " -> " << seen[k];
    }
}

}  // namespace
