// The frame filter every top-level window gets, and the frame set-up on a real window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "shell/app.h"
#include "ui/frame.h"
#include "ui/main_wnd.h"
#include "xcgui.h"

namespace {
// Packs x into the low word and y into the high word of the lParam, the layout the mouse messages
// use.
LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }
}  // namespace

TEST(FrameFilter, SwallowsTopStripClicksAndAltCharacters)
{
    // Only a left-button press whose y, read as a signed 16-bit value, is below 10 is swallowed
    // with result 1; WM_SYSCHAR is swallowed with result 0; every other message passes with
    // handled left FALSE.
    struct Case {
        UINT msg;
        LPARAM lp;
        BOOL handled;
        LRESULT result;
    } cases[] = {
        {WM_LBUTTONDOWN, Point(50, 0), TRUE, 1},
        {WM_LBUTTONDOWN, Point(50, 9), TRUE, 1},
        {WM_LBUTTONDOWN, Point(50, 10), FALSE, 0},
        {WM_LBUTTONDOWN, Point(50, 300), FALSE, 0},
        {WM_LBUTTONDOWN, Point(50, -3), TRUE, 1},  // the high word is signed
        {WM_LBUTTONDOWN, Point(50, 40000), TRUE, 1},  // 40000 reads as -25536
        {WM_RBUTTONDOWN, Point(50, 2), FALSE, 0},
        {WM_LBUTTONUP, Point(50, 2), FALSE, 0},
        {WM_SYSCHAR, 0, TRUE, 0},
        {WM_CHAR, 0, FALSE, 0},
        {WM_SYSKEYDOWN, 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        BOOL handled = FALSE;
        EXPECT_EQ(c.result, Wnd_FilterMessage(0, c.msg, 'a', c.lp, &handled)) << std::hex << c.msg << " " << c.lp;
        EXPECT_EQ(c.handled, handled) << std::hex << c.msg << " " << c.lp;
    }
    if (sizeof(LPARAM) == 8) {
        // Only the low 32 bits carry the point: bits above must not change the y.
        BOOL handled = FALSE;
        LPARAM high = static_cast<LPARAM>(0x7FFF000000000000LL) | Point(5, 200);
        Wnd_FilterMessage(0, WM_LBUTTONDOWN, 0, high, &handled);
        EXPECT_FALSE(handled);
        // handled is not reset between the two calls, so this check relies on the first call
        // having left it FALSE.
        LPARAM top = static_cast<LPARAM>(0x0001000000000000LL) | Point(5, 3);
        Wnd_FilterMessage(0, WM_LBUTTONDOWN, 0, top, &handled);
        EXPECT_TRUE(handled);
    }
}

TEST(FrameFilter, HighWordIsUnsignedFromTheLowThirtyTwoBits)
{
    // Int_HiWord takes bits 16 to 31 unsigned, so 0xFFFF0000 gives 0xFFFF rather than -1, and on
    // 64-bit 0xABCD000002010001 gives 0x0201 because the upper 32 bits are dropped.
    EXPECT_EQ(0x1234, Int_HiWord(0x12345678));
    EXPECT_EQ(0xFFFF, Int_HiWord(static_cast<int32_t>(0xFFFF0000u)));
    EXPECT_EQ(WM_LBUTTONDOWN, Int_HiWord(MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)));
    if (sizeof(intptr_t) == 8) {
        EXPECT_EQ(0x0201, Int_HiWord(static_cast<intptr_t>(0xABCD000002010001LL)));
    }
}

TEST(FrameSetup, NoMaximiseAndTheFilterOnARealWindow)
{
    ASSERT_TRUE(XInitXCGUI(L""));
    HWINDOW w = XWnd_Create(100, 100, 300, 200, L"frame", nullptr, 0);
    ASSERT_TRUE(XC_IsHWINDOW(w));
    HELE top = XBtn_Create(0, 0, 300, 40, L"top", w);
    XWnd_ShowWindow(w, SW_SHOW);
    // The maximise box is switched on first so that its removal by Wnd_SetupFrame can be seen; the
    // ASSERT guards that starting point.
    XWnd_EnableMaxWindow(w, TRUE);
    HWND hwnd = XWnd_GetHWND(w);
    LONG before = GetWindowLongW(hwnd, GWL_STYLE);
    ASSERT_TRUE(before & WS_MAXIMIZEBOX);
    Wnd_SetupFrame(w);
    LONG after = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_FALSE(after & WS_MAXIMIZEBOX);
    EXPECT_EQ(before & ~WS_MAXIMIZEBOX, after) << "every other style bit stays";

    // A click at y 5 never reaches the button; one at y 25 does.
    static int clicks = 0;
    XEle_RegEventC1(top, XE_BNCLICK, +[](HELE, BOOL*) -> int {
        ++clicks;
        return 0;
    });
    // The two y values straddle the 10-pixel limit of the filter tested above.
    XTest_Click(top, 0, FALSE, 150, 5);
    EXPECT_EQ(0, clicks);
    XTest_Click(top, 0, FALSE, 150, 25);
    EXPECT_EQ(1, clicks);

    // Alt+Space: the default processing of WM_SYSCHAR asks for the system menu
    // (WM_SYSCOMMAND SC_KEYMENU). The recorder marks that handled, so no menu
    // opens; it counts whether the request was made at all.
    static int menuRequests = 0;
    auto recorder = +[](HWINDOW, WPARAM wp, LPARAM, BOOL* handled) -> int {
        // The low four bits of a WM_SYSCOMMAND wParam are not part of the command, so they are
        // masked off before comparing.
        if ((wp & 0xFFF0) == SC_KEYMENU) {
            ++menuRequests;
            *handled = TRUE;
        }
        return 0;
    };
    HWINDOW plain = XWnd_Create(420, 100, 200, 100, L"plain", nullptr, 0);
    XWnd_RegEventC1(plain, WM_SYSCOMMAND, recorder);
    XWnd_RegEventC1(w, WM_SYSCOMMAND, recorder);
    // lParam 0x20390001 carries repeat count 1 and bit 29, the context bit that marks Alt as held.
    SendMessageW(XWnd_GetHWND(plain), WM_SYSCHAR, ' ', 0x20390001);
    ASSERT_EQ(1, menuRequests) << "a window without the frame set-up asks for its menu";
    // Both the space and the 'f' go to the set-up window; neither adds a request, so the count
    // stays at the 1 from the plain window.
    SendMessageW(hwnd, WM_SYSCHAR, ' ', 0x20390001);
    SendMessageW(hwnd, WM_SYSCHAR, 'f', 0x20210001);
    EXPECT_EQ(1, menuRequests) << "the set-up window never sees the Alt character";
    XWnd_CloseWindow(plain);
    XWnd_CloseWindow(w);
    XExitXCGUI();
}

TEST(MainWndHook, AltCombinationsStopExceptAltF4)
{
    struct Case {
        UINT msg;
        WPARAM wp;
        BOOL handled;
    } cases[] = {
        {WM_SYSKEYDOWN, VK_SPACE, TRUE},
        {WM_SYSKEYDOWN, 'A', TRUE},
        {WM_SYSKEYDOWN, VK_MENU, TRUE},
        {WM_SYSKEYDOWN, VK_F4, FALSE},
        {WM_KEYDOWN, 'A', FALSE},
        {WM_SETCURSOR, 0, FALSE},
    };
    // Every case returns 0; only WM_SYSKEYDOWN for a key other than VK_F4 is marked handled,
    // leaving Alt+F4 to its default processing.
    for (const Case& c : cases) {
        BOOL handled = FALSE;
        EXPECT_EQ(0, MainWnd_OnWndProc(0, c.msg, c.wp, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), &handled));
        EXPECT_EQ(c.handled, handled) << std::hex << c.msg << " " << c.wp;
    }
}
