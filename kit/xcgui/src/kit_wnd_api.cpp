// kit_wnd_api.cpp: window and element exports that read or change a kit window: timers (run on
// the owner thread), focus, hit tests, sizes, shadow settings, messages.
#include "kit_core.h"

namespace kit {

// ---- marshalled window work ----
namespace {
// owner is the window or element that set the timer, hw its window, id the caller's id; ok is
// written by Timer_OnOwner.
struct TimerArgs {
    intptr_t owner;
    intptr_t hw;
    UINT_PTR id;
    UINT ms;
    bool set;
    BOOL ok;
};
void Timer_OnOwner(void* p)
{
    TimerArgs* a = static_cast<TimerArgs*>(p);
    Guard g;
    Window* w = Wnd_Get(a->hw);
    if (!w || !w->hWnd) return;
    UINT_PTR nid = 0;
    // Native ids are keyed by the (owner, id) pair, so equal ids from different owners get
    // different native timers.
    for (auto& t : w->timers)
        if (t.second.owner == a->owner && t.second.id == a->id) nid = t.first;
    if (!a->set) {
        if (!nid) return;
        // Killing a pair that has no timer leaves ok FALSE.
        KillTimer(w->hWnd, nid);
        w->timers.erase(nid);
        a->ok = TRUE;
        return;
    }
    // A new pair takes a fresh id from the window's counter. Setting an existing pair again
    // overwrites its record, and SetTimer replaces the native timer under the same id.
    if (!nid) nid = ++w->nextTimer;
    w->timers[nid] = KitTimer{a->owner, a->id, a->ms};
    // An interval of 0 becomes 1 ms. For example, XEle_SetXCTimer(e, 5, 0) calls SetTimer with 1.
    a->ok = SetTimer(w->hWnd, nid, a->ms ? a->ms : 1, nullptr) != 0;
}

struct FocusArgs {
    intptr_t hw, he;
};
void Focus_OnOwner(void* p)
{
    FocusArgs* a = static_cast<FocusArgs*>(p);
    Focus_Set(a->hw, a->he);
}
}  // namespace

// Resolves the owner's window through Wnd_Of; a window with no native handle gives FALSE. Returns
// the ok that Timer_OnOwner wrote.
BOOL Timer_Set(intptr_t owner, bool set, UINT_PTR id, UINT ms)
{
    TimerArgs a{owner, 0, id, ms, set, FALSE};
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Node* n = Node_Get(owner);
        Window* w = Wnd_Of(n);
        if (!w || !w->hWnd) return FALSE;
        a.hw = w->h;
        hWnd = w->hWnd;
        tid = w->tid;
    }
    Thread_RunOn(hWnd, tid, Timer_OnOwner, &a);
    return a.ok;
}

}  // namespace kit

using namespace kit;

extern "C" {

// Lays out and invalidates at once, whether or not layout was marked dirty.
XC_API void XC_CALL XWnd_AdjustLayout(HWINDOW hWindow)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return;
    Layout_Window(w);
    Node_Invalidate(w);
}

XC_API void XC_CALL XWnd_RedrawWnd(HWINDOW hWindow, BOOL bImmediate)
{
    HWND hWnd = nullptr;
    bool now = false;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w || !w->hWnd) return;
        hWnd = w->hWnd;
        // Painting is immediate only on the owner thread. Elsewhere the window is only invalidated
        // and painted when its loop gets there.
        now = bImmediate && w->tid == GetCurrentThreadId();
    }
    {
        Guard g;
        if (Window* w = Wnd_Get(hWindow)) Node_Invalidate(w);  // layered windows repaint themselves
    }
    InvalidateRect(hWnd, nullptr, FALSE);
    if (now) UpdateWindow(hWnd);
}

XC_API HWND XC_CALL XWnd_GetHWND(HWINDOW hWindow)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    return w ? w->hWnd : nullptr;
}

XC_API void XC_CALL XWnd_EnableMaxWindow(HWINDOW hWindow, BOOL bEnable)
{
    HWND hWnd = nullptr;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w) return;
        // The flag is kept for Wnd_CreateNative. Here the style bit is changed on the existing
        // native window.
        w->maxEnabled = bEnable != FALSE;
        hWnd = w->hWnd;
    }
    if (!hWnd) return;
    LONG_PTR s = GetWindowLongPtrW(hWnd, GWL_STYLE);
    s = bEnable ? (s | WS_MAXIMIZEBOX) : (s & ~(LONG_PTR)WS_MAXIMIZEBOX);
    SetWindowLongPtrW(hWnd, GWL_STYLE, s);
}

XC_API void XC_CALL XWnd_EnableDragBorder(HWINDOW hWindow, BOOL bEnable)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (w) w->dragBorder = bEnable != FALSE;
}

XC_API HBKM XC_CALL XWnd_GetBkManager(HWINDOW hWindow)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return 0;
    // The window's own manager is created lazily, and again whenever the stored handle no longer
    // resolves.
    if (!BkM_Get(w->ownBkm)) {
        BkManager* m = new BkManager();
        m->kind = XC_BKMANAGER;
        w->ownBkm = Handle_Add(m);
    }
    return w->ownBkm;
}

XC_API void XC_CALL XWnd_SetLayoutSize(HWINDOW hWindow, int left, int top, int right, int bottom)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return;
    w->border = RECT{left, top, right, bottom};
    // The new border takes effect at the next layout, for example on show or hit test.
    w->layoutDirty = true;
}

XC_API void XC_CALL XWnd_SetTransparentType(HWINDOW hWindow, int nType)
{
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w) return;
        w->transparentType = nType;
    }
    // Layered_Apply runs after the lock is released.
    Layered_Apply(hWindow);
}

XC_API void XC_CALL XWnd_SetTransparentAlpha(HWINDOW hWindow, BYTE alpha)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return;
    w->alpha = alpha;
    Node_Invalidate(w);
}

// Values are only stored, and nothing is invalidated.
XC_API void XC_CALL XWnd_SetShadowInfo(HWINDOW hWindow, BYTE nSize, BYTE nDepth, BYTE nAngeleSize, BOOL bRightAngle,
                                       COLORREF color)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return;
    w->shadowSize = nSize;
    w->shadowDepth = nDepth;
    w->shadowAngle = nAngeleSize;
    w->shadowRight = bRightAngle;
    w->shadowColor = color;
}

XC_API void XC_CALL XWnd_GetShadowInfo(HWINDOW hWindow, BYTE* pnSize, BYTE* pnDepth, BYTE* pnAngeleSize,
                                       BOOL* pbRightAngle, COLORREF* pColor)
{
    // Every non-null out pointer is written, and each gets zero when the window is unknown.
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (pnSize) *pnSize = w ? w->shadowSize : 0;
    if (pnDepth) *pnDepth = w ? w->shadowDepth : 0;
    if (pnAngeleSize) *pnAngeleSize = w ? w->shadowAngle : 0;
    if (pbRightAngle) *pbRightAngle = w ? w->shadowRight : FALSE;
    if (pColor) *pColor = w ? w->shadowColor : 0;
}

XC_API void XC_CALL XWnd_Move(HWINDOW hWindow, int x, int y)
{
    HWND hWnd = XWnd_GetHWND(hWindow);
    // SWP_NOSIZE makes the zero size ignored.
    if (hWnd) SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

XC_API BOOL XC_CALL XWnd_GetClientRect(HWINDOW hWindow, RECT* pRect)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w || !pRect) return FALSE;
    if (w->hWnd)
        GetClientRect(w->hWnd, pRect);
    else
        *pRect = RECT{0, 0, w->lw.value, w->lh.value};
    // A drawn shadow lies inside the native window, around the client.
    if (w->transparentType == window_transparent_shadow) InflateRect(pRect, -w->shadowSize, -w->shadowSize);
    return TRUE;
}

XC_API BOOL XC_CALL XWnd_GetDrawRect(HWINDOW hWindow, RECT* pRect) { return XWnd_GetClientRect(hWindow, pRect); }

XC_API HELE XC_CALL XWnd_HitChildEle(HWINDOW hWindow, POINT* pPt)
{
    if (!pPt) return 0;
    // Uses the mouse rules, so mouse-through elements are passed over, and reports no enabled
    // state.
    return Hit_At(hWindow, *pPt, nullptr);
}

XC_API void XC_CALL XWnd_SetFocusEle(HWINDOW hWindow, HELE hFocusEle)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w) return;
        // An element of another window is ignored. A zero element skips this check and is passed
        // on.
        if (hFocusEle && Wnd_Of(Ele_Get(hFocusEle)) != w) return;
        hWnd = w->hWnd;
        tid = w->tid;
    }
    FocusArgs a{hWindow, hFocusEle};
    Thread_RunOn(hWnd, tid, Focus_OnOwner, &a);
}

XC_API BOOL XC_CALL XWnd_SetXCTimer(HWINDOW hWindow, UINT_PTR nIDEvent, UINT uElapse)
{
    // For a window the owner is the window itself, so its timer fires through Event_WndTimer.
    if (!XC_IsHWINDOW(hWindow)) return FALSE;
    return Timer_Set(hWindow, true, nIDEvent, uElapse);
}

XC_API BOOL XC_CALL XWnd_KillXCTimer(HWINDOW hWindow, UINT_PTR nIDEvent)
{
    if (!XC_IsHWINDOW(hWindow)) return FALSE;
    return Timer_Set(hWindow, false, nIDEvent, 0);
}

XC_API BOOL XC_CALL XEle_SetXCTimer(HELE hEle, UINT_PTR nIDEvent, UINT uElapse)
{
    {
        Guard g;
        // Only the element check holds the lock. Timer_Set then takes it again by itself.
        if (!Ele_Get(hEle)) return FALSE;
    }
    return Timer_Set(hEle, true, nIDEvent, uElapse);
}

XC_API BOOL XC_CALL XEle_KillXCTimer(HELE hEle, UINT_PTR nIDEvent)
{
    {
        Guard g;
        if (!Ele_Get(hEle)) return FALSE;
    }
    return Timer_Set(hEle, false, nIDEvent, 0);
}

XC_API LRESULT XC_CALL XC_SendMessage(HWINDOW hWindow, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND hWnd = XWnd_GetHWND(hWindow);
    // Returns 0 when there is no native window. Otherwise the message is sent synchronously
    // through Wnd_Proc.
    return hWnd ? SendMessageW(hWnd, msg, wParam, lParam) : 0;
}


}  // extern "C"
