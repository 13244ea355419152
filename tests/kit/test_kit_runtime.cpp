// Run-time building: element and window timers started and stopped by workers (ticking on the
// owner thread at about their interval, ending on kill and on destroy), elements made by a worker
// in a scroll view while the UI thread paints, the view scrolling once its content outgrows it,
// the progress bar, and the layered image tip with its drawn shadow (screenshots of the kit's
// picture and of the screen).
#include "kit_fixture.h"

#include <gdiplus.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "shot.h"

namespace {
struct Tick {
    UINT_PTR id;
    DWORD tid;
    DWORD at;
};
// Appends one record per tick, stamped with the running thread and time, then returns 0; the
// element and window handlers write the same kind of record, so the test tells the cases apart by
// id alone.
std::vector<Tick> g_ticks;
int XC_CALL OnEleTimer(HELE, UINT_PTR id, BOOL*) { return g_ticks.push_back({id, GetCurrentThreadId(), GetTickCount()}), 0; }
int XC_CALL OnWndTimer(HWINDOW, UINT_PTR id, BOOL*) { return g_ticks.push_back({id, GetCurrentThreadId(), GetTickCount()}), 0; }

// One worker job: set (with ms) or kill the timer id on owner, through the window functions when
// window is true and the element functions otherwise.
struct TimerJob {
    HXCGUI owner;
    UINT_PTR id;
    UINT ms;
    bool set;
    bool window;
};
DWORD WINAPI Timer_Worker(LPVOID p)
{
    TimerJob* j = static_cast<TimerJob*>(p);
    if (j->window)
        j->set ? XWnd_SetXCTimer(j->owner, j->id, j->ms) : XWnd_KillXCTimer(j->owner, j->id);
    else
        j->set ? XEle_SetXCTimer(j->owner, j->id, j->ms) : XEle_KillXCTimer(j->owner, j->id);
    return 0;
}
// j is a copy on this stack and the thread gets its address; this is sound only because the
// function waits for the thread to end before returning. It waits in 5 ms slices while the calling
// thread keeps handling its queue.
void On_Worker(TimerJob j)
{
    HANDLE t = CreateThread(nullptr, 0, Timer_Worker, &j, 0, nullptr);
    while (WaitForSingleObject(t, 5) == WAIT_TIMEOUT) XTest_WaitIdle(5);  // the owner keeps pumping
    CloseHandle(t);
}
// Dispatches every queued message for about ms milliseconds, sleeping 2 ms between passes, so
// timers and paints due in that span get handled on this thread.
void Pump_For(int ms)
{
    DWORD end = GetTickCount() + (DWORD)ms;
    // The signed difference stays right across a GetTickCount wrap: with end = 5 just after the
    // wrap and now = 0xFFFFFFF0, (int)(end - now) is 21, so the loop goes on.
    while ((int)(end - GetTickCount()) > 0) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(2);
    }
}
// Counts listed timers whose owner is the given handle; if more than 64 are reported, only the
// first 64 are looked at.
int Timers_Of(HXCGUI owner)
{
    XTEST_TIMER t[64];
    int n = XTest_ListTimers(t, 64), k = 0;
    for (int i = 0; i < n && i < 64; ++i) k += t[i].hOwner == owner;
    return k;
}
}  // namespace

TEST(KitRuntime, TimersFromWorkersTickOnTheOwnerThreadAndStopOnKillAndDestroy)
{
    HWINDOW win = XWnd_Create(50, 50, 200, 100, L"timers", nullptr, 0);
    HELE ele = XBtn_Create(0, 0, 50, 20, L"t", win);
    XEle_RegEventC1(ele, XE_XC_TIMER, OnEleTimer);
    XWnd_RegEventC1(win, XWM_XC_TIMER, OnWndTimer);
    // The element's handle with the second-highest bit set (bit 62 on 64-bit, bit 30 on 32-bit),
    // so an id cut down to 32 bits or less would no longer match the ids the handler reports.
    const UINT_PTR bigId = (UINT_PTR)ele | ((UINT_PTR)1 << (sizeof(UINT_PTR) * 8 - 2));  // pointer-sized ids survive
    struct Case {
        const char* what;
        HXCGUI owner;
        UINT_PTR id;
        bool window;
    } cases[] = {{"element timer", ele, bigId, false}, {"window timer", win, 0x7005, true}};
    for (const Case& c : cases) {
        g_ticks.clear();
        // Taken before the worker sets the timer, so elapsed covers the whole wait and the
        // first-tick check measures from the earliest moment.
        const DWORD start = GetTickCount();  // before the timer exists
        On_Worker({c.owner, c.id, 50, true, c.window});
        EXPECT_EQ(1, Timers_Of(c.owner)) << c.what;
        // Five ticks, however long a busy machine takes; never more than the interval allows.
        for (DWORD t0 = GetTickCount(); g_ticks.size() < 5 && GetTickCount() - t0 < 10000;) Pump_For(10);
        const DWORD elapsed = GetTickCount() - start;
        size_t n = g_ticks.size();
        EXPECT_GE(n, 5u) << c.what << ": it keeps ticking";
        // The upper bound allows two ticks of slack: in 260 ms, 260 / 50 + 2 = 7 ticks at most.
        EXPECT_LE(n, elapsed / 50 + 2) << c.what << ": one tick per 50 ms at most, in " << elapsed << " ms";
        for (const Tick& t : g_ticks) {
            EXPECT_EQ(c.id, t.id) << c.what;
            // The worker thread set the timer, yet each tick must arrive on the test thread, which
            // is the one that pumps and owns the window.
            EXPECT_EQ(GetCurrentThreadId(), t.tid) << c.what << " ticks on the owner thread";
        }
        if (n) {
            // 30 ms rather than 50 leaves room for GetTickCount's coarse steps.
            EXPECT_GE(g_ticks[0].at - start, 30u) << c.what << " waits its interval first";
        }
        // Killing also goes through a worker; ms is not used on the kill path.
        On_Worker({c.owner, c.id, 0, false, c.window});
        EXPECT_EQ(0, Timers_Of(c.owner)) << c.what;
        // Counted after the kill; four intervals of pumping must add no record.
        n = g_ticks.size();
        Pump_For(200);
        EXPECT_EQ(n, g_ticks.size()) << c.what << " stops on kill";
    }
    // a timer dies with its element, and with its window
    On_Worker({ele, 9, 20, true, false});
    On_Worker({win, 10, 20, true, true});
    XEle_Destroy(ele);
    EXPECT_EQ(0, Timers_Of(ele));
    // Cleared after the element is gone; the window timer, id 10, may still tick, so only id 9 is
    // checked against.
    g_ticks.clear();
    Pump_For(150);
    for (const Tick& t : g_ticks) EXPECT_NE((UINT_PTR)9, t.id) << "no tick after the element is gone";
    XWnd_CloseWindow(win);
    EXPECT_EQ(0, Timers_Of(win));
    // ele is now a destroyed handle, so setting a timer on it must fail.
    EXPECT_FALSE(XEle_SetXCTimer(ele, 1, 10));
    Kit_CloseAll();
}

namespace {
// Written by the worker and read by the test thread after the worker has ended.
std::atomic<bool> g_built{false};
DWORD WINAPI Fill_View(LPVOID p)
{
    HELE view = (HELE)(intptr_t)p;
    for (int i = 0; i < 40; ++i) {
        HELE b = XBtn_Create(0, 0, 180, 24, (L"按钮 " + std::to_wstring(i)).c_str(), view);
        XEle_SetLayoutWidth(b, layout_size_fill, 0);
        XEle_SetUserData(b, i);
        // Asks for a window redraw from the worker on buttons 0, 8, 16, 24 and 32, so paints
        // overlap with creation.
        if (i % 8 == 0) XWnd_RedrawWnd(XEle_GetHWINDOW(view), FALSE);
    }
    HELE link = XTextLink_Create(0, 0, 0, 0, L"链接", view);
    XEle_SetPadding(link, 5, 0, 15, 0);
    // The link is created last, at index 40; z order 0 moves it to index 0, which the checks after
    // the join expect.
    XEle_SetZOrder(link, 0);  // moved to the front of the flow
    g_built = true;
    return 0;
}
}  // namespace

TEST(KitRuntime, ElementsMadeByAWorkerWhileTheUiPaintsFillAScrollViewThatScrolls)
{
    HWINDOW win = Kit_Load(L"layout\\test.scroll.xml");
    ASSERT_NE(0, win);
    HELE view = XC_GetObjectByName(L"@scroll:view");
    XSView_SetLineSize(view, 20, 20);
    XSView_SetScrollBarSize(view, 5);
    XWnd_ShowWindow(win, SW_SHOW);
    g_built = false;
    HANDLE t = CreateThread(nullptr, 0, Fill_View, (LPVOID)view, 0, nullptr);
    // A 0 ms wait only polls; between polls the test thread repaints and pumps, so painting runs
    // while the worker builds.
    while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT) {  // the UI thread keeps painting meanwhile
        XWnd_RedrawWnd(win, TRUE);
        XTest_WaitIdle(5);
    }
    CloseHandle(t);
    ASSERT_TRUE(g_built);
    // 40 buttons and the link.
    ASSERT_EQ(41, XEle_GetChildCount(view));
    HXCGUI link = XEle_GetChildByIndex(view, 0);
    EXPECT_TRUE(XC_IsHXCGUI(link, XC_TEXTLINK));
    EXPECT_EQ(0, XEle_GetZOrder(link));
    EXPECT_EQ(view, XEle_GetParent(link));
    XWnd_AdjustLayout(win);
    XWnd_RedrawWnd(win, TRUE);
    XTest_WaitIdle(2000);
    int pos = -1, content = 0, viewH = 0;
    ASSERT_TRUE(XTest_GetScroll(view, &pos, &content, &viewH));
    EXPECT_EQ(0, pos);
    EXPECT_GT(content, 40 * 24) << "forty rows of 24 px and the link";
    EXPECT_EQ(120, viewH);
    // Index 1 is button 0, since the link now holds index 0.
    HXCGUI first = XEle_GetChildByIndex(view, 1);
    RECT before, after;
    XEle_GetWndClientRect(first, &before);
    // One notch downwards; with the 20 px line size set above, the view moves three lines, 60 px.
    ASSERT_TRUE(XTest_Wheel(view, -1));
    XWnd_RedrawWnd(win, TRUE);
    XTest_WaitIdle(2000);
    XTest_GetScroll(view, &pos, nullptr, nullptr);
    EXPECT_EQ(60, pos) << "one notch is three lines of 20";
    XEle_GetWndClientRect(first, &after);
    EXPECT_EQ(before.top - 60, after.top);
    // hit tests follow the scrolled rows
    RECT vr;
    XEle_GetWndClientRect(view, &vr);
    POINT pt{vr.left + 20, vr.top + 5};
    HELE hit = XWnd_HitChildEle(win, &pt);
    ASSERT_TRUE(XC_IsHELE(hit));
    RECT hr;
    XEle_GetWndClientRect(hit, &hr);
    EXPECT_TRUE(PtInRect(&hr, pt));
    // Buttons carry their index as user data and button 0 has 0, so a value above 0 means a later
    // button now sits at the top.
    EXPECT_GT(XEle_GetUserData(hit), 0) << "a row further down is now at the top";
    // the wheel stops at the end
    for (int i = 0; i < 30; ++i) XTest_Wheel(view, -1);
    XWnd_RedrawWnd(win, TRUE);
    XTest_WaitIdle(2000);
    XTest_GetScroll(view, &pos, &content, &viewH);
    EXPECT_EQ(content - viewH, pos);
    // the progress bar
    HELE prog = XC_GetObjectByName(L"@scroll:progress");
    XProgBar_SetRange(prog, 300);
    XProgBar_SetSpaceTwo(prog, 0, 0);
    XProgBar_SetPos(prog, 150);
    EXPECT_EQ(150, XProgBar_GetPos(prog));
    std::wstring path = Shot_Path(L"kit_scroll");
    ASSERT_TRUE(XTest_Screenshot(win, path.c_str()));
    Kit_CloseAll();
}

namespace {
// Packs the pixel as 0xRRGGBB without alpha, the same form the expected constants use.
DWORD Pixel(Gdiplus::Bitmap& b, int x, int y)
{
    Gdiplus::Color c;
    b.GetPixel(x, y, &c);
    return ((DWORD)c.GetR() << 16) | ((DWORD)c.GetG() << 8) | c.GetB();
}
// Mean of the three channels, 0 to 255.
int Lum(DWORD c) { return (int)(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }
}  // namespace

TEST(KitRuntime, LayeredTipWithShadowShowsWithoutActivationAndMoves)
{
    Kit_LoadResources();
    HWINDOW owner = XWnd_Create(300, 300, 200, 120, L"owner", nullptr, 0);
    XWnd_ShowWindow(owner, SW_SHOW);
    XTest_WaitIdle(1000);
    // The owner holds the foreground, so a tip that took activation would show up in the check
    // below.
    SetForegroundWindow(XWnd_GetHWND(owner));
    HIMG img = XRes_GetImage(L"pic.png");
    ASSERT_NE(0, img);
    int iw = XImage_GetWidth(img), ih = XImage_GetHeight(img);
    // 20 px larger than the picture each way: 5 px of shadow band per side plus a 5 px margin of
    // fill around the picture.
    HWINDOW tip = XWnd_Create(40, 40, iw + 20, ih + 20, L"", XWnd_GetHWND(owner), 47);
    ASSERT_TRUE(XC_IsHWINDOW(tip));
    XWnd_SetTransparentType(tip, window_transparent_shadow);
    XWnd_SetTransparentAlpha(tip, 255);
    XWnd_SetShadowInfo(tip, 5, 200, 3, FALSE, 0);
    XWnd_EnableDragBorder(tip, FALSE);
    // 5 px on each side, equal to the shadow size set above, which gives the client rect {5, 5, iw
    // + 15, ih + 15} checked below.
    XWnd_SetLayoutSize(tip, 5, 5, 5, 5);
    XBkM_AddFill(XWnd_GetBkManager(tip), 1, RGB(35, 110, 230), 255);
    // The picture starts 5 px inside the client, so x = 7 reads the blue fill between the band and
    // the picture.
    HXCGUI pic = XShapePic_Create(10, 10, iw, ih, tip);
    XShapePic_SetImage(pic, img);
    XWnd_ShowWindow(tip, SW_SHOWNA);
    XTest_WaitIdle(1000);
    HWND hTip = XWnd_GetHWND(tip);
    EXPECT_TRUE(IsWindowVisible(hTip));
    EXPECT_TRUE(GetWindowLongPtrW(hTip, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_NE(hTip, GetForegroundWindow()) << "a non-activating pop-up";
    RECT cr;
    ASSERT_TRUE(XWnd_GetClientRect(tip, &cr));
    EXPECT_EQ((RECT{5, 5, iw + 15, ih + 15}), cr) << "the shadow band lies outside the client";
    BYTE size = 0;
    XWnd_GetShadowInfo(tip, &size, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(5, size);
    // Far from where other tests open their windows, and above them: the pixel check
    // below reads the shared screen.
    XWnd_Move(tip, 1010, 610);
    RECT wr;
    GetWindowRect(hTip, &wr);
    EXPECT_EQ(1010, wr.left);
    EXPECT_EQ(610, wr.top);
    // Brings the tip to the top without moving or activating it, so no other window covers the
    // pixel read from the screen.
    SetWindowPos(hTip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::wstring path = Shot_Path(L"kit_tip");
    ASSERT_TRUE(XTest_Screenshot(tip, path.c_str()));
    // Gives the layered window time to reach the screen before the screen is read.
    Pump_For(200);
    Shot_SaveScreen(L"kit_tip_screen", &wr);
    {
        HDC sdc = GetDC(nullptr);
        // x = left + 7: past the 5 px band, inside the fill and before the picture at x = 10.
        COLORREF onScreen = GetPixel(sdc, wr.left + 7, (wr.top + wr.bottom) / 2);
        ReleaseDC(nullptr, sdc);
        EXPECT_EQ(RGB(35, 110, 230), onScreen) << "the layered window shows its content on the screen";
    }
    ULONG_PTR tok;
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&tok, &in, nullptr);
    {
        Gdiplus::Bitmap b(path.c_str());
        ASSERT_EQ(Gdiplus::Ok, b.GetLastStatus());
        int H = (int)b.GetHeight();
        // 0x236EE6 is RGB(35, 110, 230) in Pixel's packing.
        EXPECT_EQ(0x236EE6u, Pixel(b, 7, H / 2)) << "the fill inside the client";
        // x = 0 is the band's outer edge and x = 4 the pixel next to the client.
        int outer = Lum(Pixel(b, 0, H / 2)), inner = Lum(Pixel(b, 4, H / 2));
        EXPECT_LT(inner, outer) << "the shadow darkens towards the client";
        EXPECT_LT(inner, 200);
        EXPECT_GT(outer, 150);
        // The top-left corner pixel must be lighter than the innermost band pixel at mid-height.
        EXPECT_GT(Lum(Pixel(b, 0, 0)), Lum(Pixel(b, 4, H / 2))) << "softer in the corners";
    }
    Gdiplus::GdiplusShutdown(tok);
    XWnd_CloseWindow(tip);
    EXPECT_FALSE(XC_IsHWINDOW(tip));
    Kit_CloseAll();
}

// The shadow as the screen shows it, over a white window beneath: a narrow grey edge of the shadow's
// size, darkest next to the pop-up (its depth) and fading out to the white, softer at rounded
// corners; never a solid frame of the shadow's colour. The display here may blend no per-pixel
// alpha at all, so this reads what really reached the screen.
TEST(KitRuntime, PopupShadowIsASoftTranslucentEdgeOnTheScreen)
{
    const POINT at{1060, 420};  // a corner of the shared screen the other tests leave alone
    // A topmost white window under the tip; the tip is owned by it, so the tip stays above it and
    // its shadow falls on white.
    HWINDOW under = XWnd_Create(at.x - 40, at.y - 30, 200, 120, L"under", nullptr, 0);
    XBkM_AddFill(XWnd_GetBkManager(under), 1, RGB(255, 255, 255), 255);
    XWnd_ShowWindow(under, SW_SHOWNOACTIVATE);
    SetWindowPos(XWnd_GetHWND(under), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    XTest_WaitIdle(1000);
    Pump_For(300);
    struct Case {
        BOOL rightAngle;
        BYTE depth;
    } cases[] = {{FALSE, 150}, {TRUE, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightAngle ? "right-angled" : "rounded");
        HWINDOW tip = XWnd_Create(at.x, at.y, 120, 60, L"", XWnd_GetHWND(under), 47);
        ASSERT_TRUE(XC_IsHWINDOW(tip));
        XBkM_AddFill(XWnd_GetBkManager(tip), 1, RGB(35, 110, 230), 255);
        XWnd_EnableDragBorder(tip, FALSE);
        XWnd_SetTransparentType(tip, window_transparent_shadow);
        XWnd_SetShadowInfo(tip, 5, c.depth, 3, c.rightAngle, 0);
        XWnd_SetTransparentAlpha(tip, 250);
        XWnd_ShowWindow(tip, SW_SHOWNA);
        XTest_WaitIdle(1000);
        Pump_For(300);
        // A 10 px margin around the 120 x 60 pop-up, so the saved picture shows the whole band.
        const RECT seen{at.x - 10, at.y - 10, at.x + 130, at.y + 70};
        Shot_SaveScreen(c.rightAngle ? L"kit_shadow_square" : L"kit_shadow_round", &seen);
        HDC sdc = GetDC(nullptr);
        const int mid = at.y + 30;
        int lum[5];
        for (int d = 0; d < 5; ++d) {
            // The window's left edge is at.x and its band is 5 px wide, so d = 0 reads at.x + 4,
            // next to the client, and d = 4 reads at.x, the band's outer pixel.
            COLORREF px = GetPixel(sdc, at.x + 4 - d, mid);  // d pixels out from the pop-up's edge
            lum[d] = Lum(((DWORD)GetRValue(px) << 16) | ((DWORD)GetGValue(px) << 8) | GetBValue(px));
            // Black blended over white keeps red and blue equal; a coloured shadow would differ.
            EXPECT_LE(std::abs(GetRValue(px) - GetBValue(px)), 3) << "grey: black over white, d=" << d;
        }
        const COLORREF client = GetPixel(sdc, at.x + 20, mid);
        const COLORREF corner = GetPixel(sdc, at.x + 4, at.y + 4), edge = GetPixel(sdc, at.x + 4, at.y + 30);
        // Two pixels left of the window, outside the band altogether.
        const COLORREF beyond = GetPixel(sdc, at.x - 2, mid);
        ReleaseDC(nullptr, sdc);
        EXPECT_EQ(RGB(255, 255, 255), beyond) << "nothing outside the shadow's size";
        // For a depth of 150 the inner pixel should be about 105, within 12.
        const int expectInner = 255 - c.depth;
        EXPECT_NEAR(expectInner, lum[0], 12) << "the depth is the strongest alpha, next to the pop-up";
        for (int d = 1; d < 5; ++d) EXPECT_GT(lum[d], lum[d - 1]) << "fading outwards, d=" << d;
        EXPECT_GT(lum[4], 235) << "almost nothing at the band's outer edge";
        EXPECT_EQ(RGB(35, 110, 230), client) << "the client opaque as painted, at a window alpha of 250";
        // The red channel at the band's top corner, (at.x + 4, at.y + 4), against the same column
        // at mid-height.
        const int cornerR = GetRValue(corner), edgeR = GetRValue(edge);
        if (c.rightAngle)
            EXPECT_NEAR(edgeR, cornerR, 2) << "a square corner";
        else
            EXPECT_GT(cornerR, edgeR + 20) << "a rounded corner is softer";
        XWnd_CloseWindow(tip);
        XTest_WaitIdle(1000);
    }
    XWnd_CloseWindow(under);
    Kit_CloseAll();
}

TEST(KitRuntime, ToolTipShowsAfterTheMouseStaysAndHidesWhenItLeaves)
{
    HWINDOW win = XWnd_Create(200, 200, 200, 100, L"tips", nullptr, 0);
    HELE plain = XBtn_Create(10, 10, 80, 24, L"plain", win);
    HELE tipped = XBtn_Create(100, 10, 80, 24, L"tipped", win);
    XEle_SetToolTip(tipped, L"下载这个固件");
    XWnd_ShowWindow(win, SW_SHOW);
    wchar_t buf[64];
    ASSERT_TRUE(XTest_MouseMove(plain, -1, -1));
    // 600 ms over a button with no tip text.
    Pump_For(600);
    EXPECT_EQ(0, XTest_GetShownToolTip(buf, 64)) << "no text, no tip";
    ASSERT_TRUE(XTest_MouseMove(tipped, -1, -1));
    // Checked at once after the move, before any hover delay has run.
    EXPECT_EQ(0, XTest_GetShownToolTip(buf, 64)) << "not at once";
    Pump_For(700);
    XTest_GetShownToolTip(buf, 64);
    EXPECT_EQ(std::wstring(L"下载这个固件"), buf);
    // Once the mouse leaves the window, the tip must be hidden within 100 ms.
    ASSERT_TRUE(XTest_MouseLeave(win));
    Pump_For(100);
    EXPECT_EQ(0, XTest_GetShownToolTip(buf, 64));
    // shown again, then its element goes: the tip goes with it
    ASSERT_TRUE(XTest_MouseMove(tipped, -1, -1));
    Pump_For(700);
    EXPECT_GT(XTest_GetShownToolTip(buf, 64), 0);
    // Destroying the element under a shown tip must take the tip away too.
    XEle_Destroy(tipped);
    Pump_For(400);
    EXPECT_EQ(0, XTest_GetShownToolTip(buf, 64));
    Kit_CloseAll();
}

namespace {
// A 20 x 20 picture, left half red and right half blue, as a BMP file in memory.
std::string Two_Colour_Bmp()
{
    // A row takes 20 × 3 = 60 bytes, a multiple of 4, so no row padding is needed.
    const int w = 20, h = 20, row = w * 3;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(ih);
    ih.biWidth = w;
    // A positive height stores rows bottom-up; every row is the same here, so the order makes no
    // difference.
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    // The BMP signature.
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + row * h;
    std::string s(reinterpret_cast<const char*>(&fh), sizeof(fh));
    s.append(reinterpret_cast<const char*>(&ih), sizeof(ih));
    // Columns 0 to 9 are red and 10 to 19 blue, so the stretched 40 px box is red left of x = 20.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char red[3] = {0, 0, (char)255}, blue[3] = {(char)255, 0, 0};  // BGR
            s.append(x < w / 2 ? red : blue, 3);
        }
    return s;
}
HIMG g_img = 0;
// Read by the paint handler; the test sets it before each screenshot.
float g_angle = 0;
int XC_CALL OnPaintRotated(HELE, HDRAW d, BOOL*)
{
    // The angle goes onto the shared image on every paint, so each screenshot draws with the
    // current g_angle.
    XImage_SetRotateAngle(g_img, g_angle);
    XDraw_ImageStretch(d, g_img, 0, 0, 40, 40);
    return 0;
}
}  // namespace

TEST(KitRuntime, PaintHandlerDrawsAnImageRotatedByItsAngle)
{
    std::string bmp = Two_Colour_Bmp();
    g_img = XImage_LoadMemory(bmp.data(), (int)bmp.size());
    ASSERT_NE(0, g_img);
    EXPECT_EQ(20, XImage_GetWidth(g_img));
    // Thirteen bytes that are no picture must give no image.
    EXPECT_EQ(0, XImage_LoadMemory("not a picture", 13));
    HWINDOW win = XWnd_Create(60, 400, 100, 80, L"rotate", nullptr, 0);
    HELE box = XLayout_Create(10, 10, 40, 40, win);
    XEle_RegEventC1(box, XE_PAINT, OnPaintRotated);
    XWnd_ShowWindow(win, SW_SHOW);
    ULONG_PTR tok;
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&tok, &in, nullptr);
    const DWORD red = 0xFF0000, blue = 0x0000FF;
    struct {
        float angle;
        POINT a, b;  // in the box: a shows red, b shows blue
    } cases[] = {{0, {8, 20}, {32, 20}}, {90, {20, 8}, {20, 32}}, {180, {32, 20}, {8, 20}}, {270, {20, 32}, {20, 8}}};
    for (auto& c : cases) {
        g_angle = c.angle;
        std::wstring path = Shot_Path(L"kit_rotate");
        ASSERT_TRUE(XTest_Screenshot(win, path.c_str()));
        Gdiplus::Bitmap b(path.c_str());
        ASSERT_EQ(Gdiplus::Ok, b.GetLastStatus());
        // Box coordinates are shifted by the box's 10, 10 offset to reach picture coordinates.
        EXPECT_EQ(red, Pixel(b, 10 + c.a.x, 10 + c.a.y)) << "angle " << c.angle;
        EXPECT_EQ(blue, Pixel(b, 10 + c.b.x, 10 + c.b.y)) << "angle " << c.angle;
    }
    Gdiplus::GdiplusShutdown(tok);
    Kit_CloseAll();
}

TEST(KitRuntime, BordersResizeUnlessDisabledAndPopUpsNever)
{
    HWINDOW win = Kit_Load(L"layout\\test.scroll.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    HWND h = XWnd_GetHWND(win);
    RECT r;
    GetWindowRect(h, &r);
    // Sends a hit test with the screen point packed into lParam, as the system would.
    auto hit = [&](int x, int y) { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
    const int midY = (r.top + r.bottom) / 2, midX = (r.left + r.right) / 2;
    struct {
        int x, y;
        LRESULT want;
    } cases[] = {{r.left + 1, midY, HTLEFT},      {r.right - 2, midY, HTRIGHT},       {midX, r.bottom - 1, HTBOTTOM},
                 {r.left, r.top, HTTOPLEFT},      {r.right - 1, r.bottom - 1, HTBOTTOMRIGHT},
                 {midX, midY, HTCLIENT}};
    for (auto& c : cases) EXPECT_EQ(c.want, hit(c.x, c.y)) << c.x << "," << c.y;
    XWnd_EnableDragBorder(win, FALSE);
    // With drag borders off, the left border reports client.
    EXPECT_EQ(HTCLIENT, hit(r.left + 1, midY));
    HWINDOW tip = XWnd_Create(10, 10, 50, 40, L"", nullptr, 47);
    GetWindowRect(XWnd_GetHWND(tip), &r);
    // A pop-up made with style 47 reports client even on its left border.
    EXPECT_EQ(HTCLIENT, SendMessageW(XWnd_GetHWND(tip), WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 20)));
    Kit_CloseAll();
}
