// The loader on real kit elements: its layout and picture, its 100 ms timer,
// and the angle that every paint advances.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shot.h"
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
    // The timer alone repaints it: four paints come (in about 400 ms, later on a busy
    // machine), every one a step on from the last.
    EXPECT_TRUE(XTest_WaitFor(
        [](intptr_t a) -> BOOL {
            return s_ui.Run([a] { return intptr_t(reinterpret_cast<std::vector<intptr_t>*>(a)->size() >= 4); });
        },
        reinterpret_cast<intptr_t>(&angles), 5000));
    std::vector<intptr_t> seen;
    s_ui.Run([&] {
        seen = angles;
        g_angles = nullptr;
        return intptr_t(0);
    });
    EXPECT_GE(seen.size(), 4u);
    for (size_t k = 1; k < seen.size(); ++k) {
        const intptr_t step = seen[k] - seen[k - 1];
        EXPECT_TRUE(step == 30 || (seen[k - 1] == 360 && seen[k] == 30)) << seen[k - 1] << " -> " << seen[k];
    }
}

// What a person sees: the turning ring filling the loader's square at the host's
// corner, the still mark in the middle of it, and nothing else in the host.
TEST_F(LoaderTest, ScreenshotShowsTheRingAroundTheMarkInTheLoadersSquare)
{
    XTEST_OBJECT_INFO loader{}, host{};
    ASSERT_TRUE(XTest_GetInfo(m_a, &loader));
    ASSERT_TRUE(XTest_GetInfo(m_hostA, &host));
    const RECT& sq = loader.rcClient;
    const RECT& h = host.rcClient;
    EXPECT_EQ(sq.left, h.left);
    EXPECT_EQ(sq.top, h.top);
    const std::wstring path = Shot_Path(L"loader");
    ASSERT_TRUE(XTest_Screenshot(m_wnd, path.c_str()));
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr), Gdiplus::Ok);
    {
        Gdiplus::Bitmap shot(path.c_str());
        ASSERT_EQ(shot.GetLastStatus(), Gdiplus::Ok);
        auto pixel = [&](int x, int y) {
            Gdiplus::Color c;
            shot.GetPixel(x, y, &c);
            return c;
        };
        // Drawn: anything but the white of the window (the ring's light end included).
        auto drawn = [&](int x, int y) {
            Gdiplus::Color c = pixel(x, y);
            return std::min({c.GetR(), c.GetG(), c.GetB()}) < 235;
        };
        // The mark's ring: a full blue.
        auto mark = [&](int x, int y) {
            Gdiplus::Color c = pixel(x, y);
            return c.GetB() - std::max(c.GetR(), c.GetG()) >= 60;
        };
        RECT box{10000, 10000, -1, -1};
        int outside = 0;
        for (int y = h.top; y < h.bottom; ++y) {
            for (int x = h.left; x < h.right; ++x) {
                if (!drawn(x, y)) continue;
                box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                           std::max<LONG>(box.bottom, y + 1)};
                if (x < sq.left || x >= sq.right || y < sq.top || y >= sq.bottom) ++outside;
            }
        }
        EXPECT_EQ(outside, 0) << "nothing of the loader outside its square";
        EXPECT_LE(std::abs(box.left - sq.left), 4);
        EXPECT_LE(std::abs(box.top - sq.top), 4);
        EXPECT_LE(std::abs(box.right - sq.right), 4);
        EXPECT_LE(std::abs(box.bottom - sq.bottom), 4);
        // The mark: a hollow ring about the square's middle, the same distance out
        // every way.
        const int cx = (sq.left + sq.right) / 2, cy = (sq.top + sq.bottom) / 2;
        const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        int first[4] = {};
        for (int k = 0; k < 4; ++k) {
            for (int d = 0; d <= 30 && !first[k]; ++d)
                if (mark(cx + d * dirs[k][0], cy + d * dirs[k][1])) first[k] = d;
            EXPECT_GE(first[k], 12) << "direction " << k << ": the middle is open";
            EXPECT_LE(first[k], 25) << "direction " << k << ": the mark's ring";
        }
        EXPECT_LE(std::max({first[0], first[1], first[2], first[3]}) - std::min({first[0], first[1], first[2], first[3]}), 2)
            << "the mark sits in the middle";
    }
    Gdiplus::GdiplusShutdown(gdiplus);
}

}  // namespace
