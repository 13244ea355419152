// kit_window.cpp: kit windows: the native window and its procedure (input goes on to
// kit_input.cpp), hit tests, timers, closing, the loop count, and the XWnd_Create / show / close
// exports.
#include "kit_core.h"
#include <algorithm>

namespace kit {

void Thread_RunPosted(LPARAM lp);
bool Input_Handle(HWND hWnd, intptr_t hw, UINT msg, WPARAM wp, LPARAM lp, bool test);
bool Input_RealLeave(HWND hWnd, intptr_t hw);  // whether a real WM_MOUSELEAVE is to be handled

namespace {
// Class name registered by Window_RegisterClasses and passed to CreateWindowExW in
// Wnd_CreateNative; the two must match for Wnd_Proc to receive this window's messages.
const wchar_t kClass[] = L"XCGUI_Window";
// Allocated on first use in Wnd_New. An entry is removed at WM_NCDESTROY, or in Close_OnOwner when
// the window never got a native handle.
std::vector<intptr_t>* g_windows;   // live kit windows in creation order; kit lock
// Incremented before use, so the first window gets seq 1.
intptr_t g_seq = 0;                 // kit lock

// Reads the kit handle that WM_NCCREATE stored. It yields 0 before that message and after
// WM_NCDESTROY clears it.
intptr_t Hwnd_Kit(HWND hWnd) { return (intptr_t)GetWindowLongPtrW(hWnd, GWLP_USERDATA); }

// The deepest element (not a shape) under a client point that takes the mouse.
Node* Hit(Node* n, POINT pt, bool forMouse)
{
    // Children are walked from last to first, so where siblings overlap the later one wins.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
        Node* c = Node_Get(*it);
        // A hidden child, or one whose rc misses the point, is skipped together with its whole
        // subtree.
        if (!c || !c->show || !PtInRect(&c->rc, pt)) continue;
        // The search goes deeper first, so a hit descendant beats its parent.
        Node* deeper = Hit(c, pt, forMouse);
        if (deeper) return deeper;
        // Shapes, and mouse-through elements for mouse tests, are never returned themselves, but
        // their children were already searched. For example, element A holding only shape S under
        // the point: S is passed over, Hit(A) yields null, and A itself is returned.
        if (Kind_IsShape(c->kind) || (forMouse && c->mouseThrough)) continue;
        return c;
    }
    return nullptr;
}

}  // namespace

// True only when the element exists, its window has a native handle, and the caller runs on that
// window's creating thread.
bool Ele_OnOwnerThread(intptr_t he)
{
    Guard g;
    Node* n = Node_Get(he);
    Window* w = n ? Wnd_Of(n) : nullptr;
    return w && w->hWnd && w->tid == GetCurrentThreadId();
}

// The caller's posted flag coalesces calls: only the first call posts WM_KIT_CALL, and Wnd_Proc
// invokes fn with the element handle cast to a pointer. If PostMessageW fails, the flag stays
// false so a later call retries.
void Node_PostOwnerCall(Node* n, void (*fn)(void*), bool* posted)
{
    if (*posted) return;  // the pending call repaints what changed
    // The node is marked dirty before the early returns, so the change is kept even with no native
    // window.
    Node_Dirty(n);
    Window* w = Wnd_Of(n);
    if (!w || !w->hWnd) return;  // the first paint does the work
    if (PostMessageW(w->hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(fn), (LPARAM)n->h)) *posted = true;
}

// Returns the deepest mouse-taking element under a client point, or 0. When asked, it also reports
// whether that element can take input.
intptr_t Hit_At(intptr_t hw, POINT pt, bool* enabled)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return 0;
    // Layout runs first so the rectangles compared match the current size.
    if (w->layoutDirty) Layout_Window(w);
    Node* n = Hit(w, pt, true);
    if (enabled) {
        *enabled = n != nullptr;
        // The walk climbs through Ele_Get(parent) until it yields null. Any disabled element on
        // the way, including the hit one, makes enabled false.
        for (Node* p = n; p; p = Ele_Get(p->parent))
            if (!p->enabled) *enabled = false;
    }
    return n ? n->h : 0;
}

namespace {
// The timer record is copied under the lock, and the handler is then called after the lock is
// released.
void Timer_Fire(intptr_t hw, UINT_PTR nid)
{
    KitTimer t{};
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        auto it = w->timers.find(nid);
        // A native timer with no record left is killed so it stops firing.
        if (it == w->timers.end()) {
            KillTimer(w->hWnd, nid);
            return;
        }
        t = it->second;
    }
    // A window-owned timer goes to Event_WndTimer. An element-owned one fires XE_XC_TIMER, and
    // both pass the caller's id rather than the native id.
    if (t.owner == hw)
        Event_WndTimer(hw, t.id);
    else
        Event_Fire(t.owner, XE_XC_TIMER, (intptr_t)t.id, 0, nullptr);
}

LRESULT Kit_Handle(HWND hWnd, intptr_t hw, UINT msg, WPARAM wp, LPARAM lp, bool test)
{
    // Input consumed by Input_Handle returns 0 and skips everything below.
    if (Input_Handle(hWnd, hw, msg, wp, lp, test)) return 0;
    switch (msg) {
    case WM_ERASEBKGND:
        // Claims the background is erased, since the buffered paint covers the whole client area
        // anyway.
        return 1;
    case WM_PAINT: {
        Paint_Prepare(hw);
        // A layered window draws itself. Validating stops WM_PAINT from being sent again.
        if (Layered_Paint(hWnd, hw)) {
            ValidateRect(hWnd, nullptr);
            return 0;
        }
        // Only what was invalidated is painted: the elements outside the update region are not
        // drawn, and the back buffer goes to the screen within the region alone.
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        // If the update region cannot be read, a huge rectangle is used so that everything is
        // painted.
        if (GetUpdateRgn(hWnd, update, FALSE) == ERROR) SetRectRgn(update, 0, 0, 0x7FFF, 0x7FFF);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        RECT cr;
        GetClientRect(hWnd, &cr);
        RECT box;
        // A zero-size client area, or an empty intersection, skips drawing, but BeginPaint and
        // EndPaint still validate the window.
        if (cr.right > 0 && cr.bottom > 0 && IntersectRect(&box, &cr, &ps.rcPaint)) {
            HDC mem = CreateCompatibleDC(dc);
            HBITMAP bmp = CreateCompatibleBitmap(dc, cr.right, cr.bottom);
            HGDIOBJ old = SelectObject(mem, bmp);
            {
                // The lock covers only Paint_Window, which draws into a buffer of client size
                // limited to the update region.
                Guard g;
                Window* w = Wnd_Get(hw);
                if (w) Paint_Window(w, mem, cr, update);
            }
            // The clip keeps the rectangular BitBlt inside the possibly non-rectangular update
            // region.
            ExtSelectClipRgn(dc, update, RGN_AND);
            BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, mem, box.left, box.top, SRCCOPY);
            SelectObject(mem, old);
            DeleteObject(bmp);
            DeleteDC(mem);
        }
        EndPaint(hWnd, &ps);
        DeleteObject(update);
        return 0;
    }
    case WM_SIZE: {
        Guard g;
        // Layout runs at once, and the whole client area is invalidated without erasing.
        if (Window* w = Wnd_Get(hw)) Layout_Window(w);
        InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    }
    case WM_SETCURSOR: {
        HCURSOR cur = nullptr;
        {
            Guard g;
            Window* w = Wnd_Get(hw);
            Node* n = w ? Ele_Get(w->hover) : nullptr;
            // Only in the client area, and only if the hovered element has its own cursor.
            // Otherwise DefWindowProc uses the class arrow.
            if (n && LOWORD(lp) == HTCLIENT) cur = n->cursor;
        }
        if (!cur) break;
        SetCursor(cur);
        return TRUE;
    }
    case WM_TIMER:
        // kBarTimerId belongs to the scroll bars. Every other id is a kit native timer id.
        if (wp == kBarTimerId) Scroll_BarTimer(hw);
        else Timer_Fire(hw, wp);
        return 0;
    case WM_MOUSEACTIVATE: {
        Guard g;
        Window* w = Wnd_Get(hw);
        // MA_NOACTIVATE keeps clicks from activating the window, in line with the WS_EX_NOACTIVATE
        // set at creation.
        if (w && (w->style & xc_window_style_noactivate)) return MA_NOACTIVATE;
        break;
    }
    case WM_NCHITTEST:
        // A nonzero Border_HitTest result wins. Zero leaves the default hit test.
        if (LRESULT r = Border_HitTest(hWnd, hw, lp)) return r;
        break;
    case WM_CLOSE:
        // During a modal run, closing only ends the modal with XC_MODAL_CLOSED. Returning 0 keeps
        // DefWindowProc from destroying the window.
        if (Modal_Running(hw))
            Modal_End(hw, XC_MODAL_CLOSED);
        else
            Wnd_Close(hw);
        return 0;
    case WM_DESTROY: {
        // Destroyed from outside the kit (an owner going, DestroyWindow): the elements still go first.
        std::vector<intptr_t> kids;
        {
            Guard g;
            Window* w = Wnd_Get(hw);
            // Children are copied under the lock and destroyed after it is released.
            if (w) kids = w->children;
        }
        for (intptr_t k : kids) Node_Destroy(k);
        Modal_End(hw, XC_MODAL_CLOSED);
        break;
    }
    case WM_NCDESTROY: {
        bool quit = false;
        {
            Guard g;
            Window* w = Wnd_Get(hw);
            if (w) Wnd_Destroying(w);
            if (g_windows) g_windows->erase(std::remove(g_windows->begin(), g_windows->end(), hw), g_windows->end());
            // Zeroing the user data makes Hwnd_Kit return 0, so any later message takes the
            // no-handle path in Wnd_Proc.
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            Name_Drop(hw);
            Handle_Remove(hw);
            // This is computed after the erase, so the closing window is not counted.
            quit = g_inRunLoop && Wnd_LiveCount() == 0;
        }
        if (quit) {
            // PostQuitMessage only reaches the calling thread, so from another thread WM_QUIT is
            // posted to the UI thread directly.
            if (GetCurrentThreadId() == g_uiThread)
                PostQuitMessage(0);
            else
                PostThreadMessageW(g_uiThread, WM_QUIT, 0, 0);
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

LRESULT CALLBACK Wnd_Proc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE) {
        CREATESTRUCTW* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        // lpCreateParams is the kit handle that Wnd_CreateNative passes to CreateWindowExW.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
        return DefWindowProcW(hWnd, msg, wp, lp);
    }
    intptr_t hw = Hwnd_Kit(hWnd);
    switch (msg) {
    // These three kit messages are handled before the handle check, so they still run while the
    // window is being torn down.
    case WM_KIT_CALL:
        reinterpret_cast<void (*)(void*)>(wp)(reinterpret_cast<void*>(lp));
        return 0;
    case WM_KIT_POSTEVENT:
        Thread_RunPosted(lp);
        return 0;
    case WM_KIT_PING:
        // Signals the event handle carried in lp to whoever is waiting on it.
        SetEvent(reinterpret_cast<HANDLE>(lp));
        return 0;
    default:
        break;
    }
    if (!hw) {
        if (msg == WM_KIT_INPUT && wp) delete reinterpret_cast<MSG*>(lp);  // the window is going
        return DefWindowProcW(hWnd, msg, wp, lp);
    }
    bool test = false;
    if (msg == WM_KIT_INPUT) {
        // Input of the test interface: from here on it is handled as the real one (raw hooks too).
        MSG* m = reinterpret_cast<MSG*>(lp);
        bool posted = wp != 0;  // a posted message owns its record, a sent one lives with the sender
        msg = m->message;
        wp = m->wParam;
        lp = m->lParam;
        // The fields are copied out before the record is freed.
        if (posted) delete m;
        test = true;
    } else if (msg == WM_MOUSELEAVE && !Input_RealLeave(hWnd, hw)) {
        return 0;  // a second leave, or one of a window the test interface drives: nobody hears it
    }
    // WM_NCDESTROY bypasses the user raw and message handlers and goes straight to Kit_Handle.
    if (msg != WM_NCDESTROY) {
        bool handled = false;
        // A raw handler that sets handled decides the result. A message handler returning true
        // makes the result 0.
        LRESULT r = Event_WndRaw(hw, msg, wp, lp, &handled);
        if (handled) return r;
        if (Event_WndMsg(hw, msg, wp, lp)) return 0;
    }
    return Kit_Handle(hWnd, hw, msg, wp, lp, test);
}

struct CloseArgs {
    intptr_t hw;
};
// Runs on the owner thread: the children are destroyed first, then the window.
void Close_OnOwner(void* p)
{
    intptr_t hw = static_cast<CloseArgs*>(p)->hw;
    std::vector<intptr_t> kids;
    HWND hWnd = nullptr;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        // A window already removed is left alone.
        if (!w) return;
        kids = w->children;
        hWnd = w->hWnd;
    }
    // The elements go first (their destroy handlers may still read the window), then the window.
    for (intptr_t k : kids) Node_Destroy(k);
    Modal_End(hw, XC_MODAL_CLOSED);
    if (hWnd && IsWindow(hWnd)) {
        // The resulting WM_DESTROY and WM_NCDESTROY do the remaining book-keeping.
        DestroyWindow(hWnd);
    } else {
        // With no native window, the book-keeping that WM_NCDESTROY would do is done here, without
        // the quit check.
        Guard g;
        if (g_windows) g_windows->erase(std::remove(g_windows->begin(), g_windows->end(), hw), g_windows->end());
        Name_Drop(hw);
        Handle_Remove(hw);
    }
}
}  // namespace

void Window_RegisterClasses()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // CS_DBLCLKS makes Windows deliver double-click messages.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Wnd_Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
}

// Both parameters are ignored. The new window is registered as a handle, points to itself as its
// window, and is appended to g_windows. Its flow is set to true, which XWnd_Create then turns off.
Window* Wnd_New(intptr_t, HWND)
{
    Guard g;
    Window* w = new Window();
    w->kind = XC_WINDOW;
    w->flow = true;
    Handle_Add(w);
    w->window = w->h;
    w->seq = ++g_seq;
    if (!g_windows) g_windows = new std::vector<intptr_t>();
    g_windows->push_back(w->h);
    return w;
}

bool Wnd_CreateNative(Window* w, HWND owner, int x, int y, int cx, int cy)
{
    DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    if (w->maxEnabled) style |= WS_MAXIMIZEBOX;
    DWORD ex = 0;
    if (w->style & xc_window_style_noactivate) ex |= WS_EX_NOACTIVATE;
    // Tool windows stay off the taskbar. Unowned windows are forced onto it.
    if (w->style & xc_window_style_notaskbar) ex |= WS_EX_TOOLWINDOW;
    else if (!owner) ex |= WS_EX_APPWINDOW;
    if (w->style & xc_window_style_topmost) ex |= WS_EX_TOPMOST;
    // Calls made later from other threads are marshalled to this thread through Thread_RunOn.
    w->tid = GetCurrentThreadId();
    // The window's layout size is fixed to the outer size it was created with.
    w->lw = LayoutSize{layout_size_fixed, cx};
    w->lh = LayoutSize{layout_size_fixed, cy};
    // The handle and title are copied because the lock is released around creation.
    intptr_t h = w->h;
    std::wstring title = w->title;
    HWND hWnd;
    {
        Unguard u;  // creation sends messages, maybe to other threads (owner)
        hWnd = CreateWindowExW(ex, kClass, title.c_str(), style, x, y, cx, cy, owner, nullptr,
                               GetModuleHandleW(nullptr), (LPVOID)h);
    }
    // The window is looked up again because it may have been removed while the lock was released.
    // A failed creation stores a null hWnd and returns false.
    Window* again = Wnd_Get(h);
    if (!again) return false;
    again->hWnd = hWnd;
    again->layoutDirty = true;
    return hWnd != nullptr;
}

// Called under the lock at WM_NCDESTROY. It kills every native timer and marks the window dead.
void Wnd_Destroying(Window* w)
{
    for (auto& t : w->timers) KillTimer(w->hWnd, t.first);
    w->timers.clear();
    w->dead = true;
}

// Reads the native handle and thread, then runs Close_OnOwner on the owning thread.
void Wnd_Close(intptr_t hw)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        hWnd = w->hWnd;
        tid = w->tid;
    }
    CloseArgs a{hw};
    Thread_RunOn(hWnd, tid, Close_OnOwner, &a);
}

// Counts windows that keep the run loop going: a window whose native handle does not exist yet
// counts, while one whose handle is already destroyed does not.
int Wnd_LiveCount()
{
    Guard g;
    int n = 0;
    if (g_windows)
        for (intptr_t h : *g_windows) {
            Window* w = Wnd_Get(h);
            if (w && w->countsForLoop && (!w->hWnd || IsWindow(w->hWnd))) ++n;
        }
    return n;
}

// Returns a copy of the creation-ordered handles that still resolve.
std::vector<intptr_t> Wnd_List()
{
    Guard g;
    std::vector<intptr_t> out;
    if (g_windows)
        for (intptr_t h : *g_windows)
            if (Wnd_Get(h)) out.push_back(h);
    return out;
}

}  // namespace kit

using namespace kit;

namespace {
struct ShowArgs {
    HWND hWnd;
    intptr_t hw;
    int cmd;
};
void Show_OnOwner(void* p)
{
    ShowArgs* a = static_cast<ShowArgs*>(p);
    // Layered_BeforeShow runs before showing, and UpdateWindow then paints synchronously.
    if (a->cmd != SW_HIDE) Layered_BeforeShow(a->hWnd, a->hw);
    ShowWindow(a->hWnd, a->cmd);
    if (a->cmd != SW_HIDE) UpdateWindow(a->hWnd);
}
}  // namespace

extern "C" {

XC_API HWINDOW XC_CALL XWnd_Create(int x, int y, int cx, int cy, WSTR pTitle, HWND hWndParent, int nStyle)
{
    Guard g;
    Window* w = Wnd_New(0, hWndParent);
    w->title = pTitle ? pTitle : L"";
    w->style = nStyle;
    w->flow = false;  // children made in code come with their own positions
    // Windows created with no taskbar button do not keep the run loop alive.
    w->countsForLoop = !(nStyle & xc_window_style_notaskbar);
    intptr_t h = w->h;
    // On failure the half-made window is closed, which goes through Close_OnOwner's branch for
    // windows with no native handle, and 0 is returned.
    if (!Wnd_CreateNative(w, hWndParent, x, y, cx, cy)) {
        XWnd_CloseWindow(h);
        return 0;
    }
    return h;
}

XC_API BOOL XC_CALL XWnd_ShowWindow(HWINDOW hWindow, int nCmdShow)
{
    ShowArgs a{nullptr, hWindow, nCmdShow};
    DWORD tid = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w || !w->hWnd) return FALSE;
        if (w->layoutDirty) Layout_Window(w);
        // For no-activate windows, SW_SHOW becomes SW_SHOWNA so showing does not activate the
        // window.
        if ((w->style & xc_window_style_noactivate) && nCmdShow == SW_SHOW) a.cmd = SW_SHOWNA;
        a.hWnd = w->hWnd;
        tid = w->tid;
        // Before the show, so that its UpdateWindow paints the whole window and leaves no
        // second paint pending behind whatever the loop handles first.
        Node_Invalidate(w);
    }
    Thread_RunOn(a.hWnd, tid, Show_OnOwner, &a);
    return TRUE;
}

XC_API void XC_CALL XWnd_CloseWindow(HWINDOW hWindow) { Wnd_Close(hWindow); }

}  // extern "C"
