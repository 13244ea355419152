// Image tip: opens a pop-up at the bottom-right corner of the window that holds
// the element, and closes it once the mouse has stayed away for the delay.
#include "ui/img_tip.h"

#include "ui/ele_props.h"
#include "ui/frame.h"
#include "ui/ui_helpers.h"

namespace {

// The open tip window, shared by the open call, both leave handlers and the timer. It is not reset
// when the tip closes, so every reader goes through Tip_IsOpen.
HWINDOW g_hImgTipWnd = 0;
HXCGUI g_hImgTipAnchor = 0;

bool Tip_IsOpen()
{
    // A closed tip leaves a stale handle that fails XC_IsHWINDOW, so closing needs no reset of
    // either global.
    return g_hImgTipWnd && XC_IsHWINDOW(g_hImgTipWnd);
}

}  // namespace

HWINDOW ImgTip_Window() { return Tip_IsOpen() ? g_hImgTipWnd : 0; }
HXCGUI ImgTip_Anchor() { return Tip_IsOpen() ? g_hImgTipAnchor : 0; }

// The four properties go onto the element, where ImgTip_Open reads them back on each mouse move
// and ImgTip_StartCloseTimer reads "Sleep".
void ImgTip_Attach(HXCGUI element, HIMG image, int offsetX, int offsetY, int closeDelayMs)
{
    EleProp_Set(element, "hImage", image);
    EleProp_Set(element, "offsetX", offsetX);
    EleProp_Set(element, "offsetY", offsetY);
    EleProp_Set(element, "Sleep", closeDelayMs);
    XEle_RegEventC1(element, XE_MOUSEMOVE, &ImgTip_Open);
    XEle_RegEventC1(element, XE_MOUSELEAVE, &ImgTip_OnEleLeave);
}

int XC_CALL ImgTip_Open(HELE element, UINT, POINT*, BOOL*)
{
    // Only one tip at a time: while one is open, further moves over this or any other attached
    // element do nothing.
    if (Tip_IsOpen()) return 0;
    g_hImgTipAnchor = element;
    const HIMG image = EleProp_Get(element, "hImage");
    const int offsetX = static_cast<int>(EleProp_Get(element, "offsetX"));
    const int offsetY = static_cast<int>(EleProp_Get(element, "offsetY"));
    RECT holder{};
    GetWindowRect(XEle_GetHWND(element), &holder);
    const int imageW = XImage_GetWidth(image), imageH = XImage_GetHeight(image);
    // The picture sits 10 pixels in from each edge, so the window is 20 wider and taller than the
    // image: a 100x60 image gives 120x80.
    const int tipW = imageW + 20, tipH = imageH + 20;
    HWINDOW tip = XWnd_Create(0, 0, tipW, tipH, L"", XEle_GetHWND(element), 47);
    if (!tip) return 0;
    XBkM_AddFill(XWnd_GetBkManager(tip), element_state_normal, Color_Rgb(35, 110, 230), 255);
    HXCGUI picture = XShapePic_Create(10, 10, imageW, imageH, tip);
    XShapePic_SetImage(picture, image);
    XWnd_EnableDragBorder(tip, FALSE);
    XWnd_SetLayoutSize(tip, 5, 5, 5, 5);
    XWnd_SetTransparentType(tip, window_transparent_shadow);
    XWnd_SetTransparentAlpha(tip, 255);
    XWnd_SetShadowInfo(tip, 5, 200, 3, TRUE, 0);
    Wnd_SetupFrame(tip);
    g_hImgTipWnd = tip;
    BYTE shadow = 0, depth = 0, angle = 0;
    BOOL rightAngle = FALSE;
    COLORREF colour = 0;
    XWnd_GetShadowInfo(XEle_GetHWINDOW(element), &shadow, &depth, &angle, &rightAngle, &colour);
    // The tip goes to the bottom-right of the holder window's rectangle, pulled in by the shadow
    // size of the element's window. For example, right 800, bottom 600, tip 120x80, shadow 5 and
    // no offsets put it at (675, 515).
    XWnd_Move(tip, holder.right - tipW - shadow + offsetX, holder.bottom - tipH - shadow + offsetY);
    XWnd_RegEventC1(tip, WM_MOUSELEAVE, &ImgTip_OnWndLeave);
    XWnd_RegEventC1(tip, XWM_XC_TIMER, &ImgTip_OnTimer);
    XWnd_ShowWindow(tip, SW_SHOWNA);
    return 0;
}

void ImgTip_StartCloseTimer(HXCGUI propsFrom)
{
    if (!Tip_IsOpen()) return;
    const int delay = static_cast<int>(EleProp_Get(propsFrom, "Sleep"));
    // A delay of zero or less closes the tip at once; otherwise the timer on the tip window
    // decides later.
    if (delay > 0) {
        XWnd_SetXCTimer(g_hImgTipWnd, kImgTipTimerId, static_cast<UINT>(delay));
    } else {
        XWnd_CloseWindow(g_hImgTipWnd);
    }
}

int XC_CALL ImgTip_OnEleLeave(HELE element, BOOL*)
{
    ImgTip_StartCloseTimer(element);
    return 0;
}

int XC_CALL ImgTip_OnWndLeave(HWINDOW, WPARAM, LPARAM, BOOL*)
{
    // Leaving the tip uses the anchor's properties, so its delay is the anchor's "Sleep".
    ImgTip_StartCloseTimer(g_hImgTipAnchor);
    return 0;
}

int XC_CALL ImgTip_OnTimer(HWINDOW window, UINT_PTR id, BOOL*)
{
    // Ignores other timers, a closed tip, and a window that is not the current tip.
    if (id != kImgTipTimerId || !Tip_IsOpen() || window != g_hImgTipWnd) return 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    const HWND under = WindowFromPoint(cursor);
    bool keep = under == XWnd_GetHWND(g_hImgTipWnd);
    // Over the anchor only where its own window is seen and in use: not under a window opened
    // over it, nor while that window is disabled by a modal one or another has the activation.
    const HWND holder = XEle_GetHWND(g_hImgTipAnchor);
    if (!keep && XC_IsHELE(g_hImgTipAnchor) && under == holder && IsWindowEnabled(holder) &&
        GetActiveWindow() == holder) {
        POINT client = cursor;
        ScreenToClient(holder, &client);
        // The client point is hit-tested in the anchor's window, and the tip stays only if the
        // topmost element there is the anchor itself.
        keep = XWnd_HitChildEle(XEle_GetHWINDOW(g_hImgTipAnchor), &client) == g_hImgTipAnchor;
    }
    if (keep) {
        // When the mouse is still over the tip or anchor, the timer stops and the tip stays open
        // until the next leave event starts it again.
        XWnd_KillXCTimer(g_hImgTipWnd, kImgTipTimerId);
    } else {
        XWnd_CloseWindow(g_hImgTipWnd);
    }
    return 0;
}
