// kit_menu.cpp: pop-up menus: items with flags and pictures in a kit window of their own that
// takes no activation, owner drawing through events 60/61, and the events 58-62 routed to the
// element the menu was opened for. Closed by a choice, Esc, XMenu_CloseMenu, a click anywhere
// outside it (in the program or not), its thread losing the activation or its window going
// disabled.
#include "kit_core.h"
#include <algorithm>

// These are the window exports used to create, show and close each menu's host window.
extern "C" XC_API HWINDOW XC_CALL XWnd_Create(int x, int y, int cx, int cy, WSTR pTitle, HWND hWndParent, int nStyle);
extern "C" XC_API BOOL XC_CALL XWnd_ShowWindow(HWINDOW hWindow, int nCmdShow);
extern "C" XC_API void XC_CALL XWnd_CloseWindow(HWINDOW hWindow);

namespace kit {


namespace {
// parent holds the id of the item this one hangs under, or 0 for a top-level item. Only top-level
// items are measured, drawn and hit-tested. rc is filled in by Popup_OnThread, in the host
// window's client coordinates.
struct MenuItem {
    int id;
    std::wstring text;
    int parent;
    int flags;
    intptr_t icon = 0;
    RECT rc{};
};
// Each open menu has its own host window (wnd) with a single element (body) that paints it and
// takes its mouse input. Events go to parentEle.
struct Menu : Obj {  // kind XC_MENU
    std::vector<MenuItem> items;
    int itemH = 28;
    RECT border{2, 2, 2, 2};
    COLORREF borderColor = RGB(192, 192, 192);
    BYTE borderAlpha = 255;
    bool drawItem = false, drawBg = false;
    intptr_t wnd = 0, body = 0, parentEle = 0;
    intptr_t ownerWnd = 0;  // the kit window of the element it was opened for
    // tid is the thread that opened the menu. Keyboard handling and outside-click closing act only
    // on menus of the calling thread.
    DWORD tid = 0;
    int hover = -1;  // index into items
    // open is true from Popup_OnThread until Close. Because Close returns early when it is false,
    // a menu closes only once even when several paths ask.
    bool open = false;
    intptr_t seq = 0;  // opening order
};

// Returns null for a stale handle or for a handle of another kind.
Menu* Menu_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_MENU) ? static_cast<Menu*>(o) : nullptr;
}

// g_open is created on the first popup, and g_openSeq rises by one at each opening. Closing
// compares menus by seq to spare those opened after a click.
std::vector<intptr_t>* g_open;  // open menus, newest last; kit lock
intptr_t g_openSeq = 0;         // kit lock
// Each thread installs and removes its own hook, and t_outside holds it for the thread that owns
// it.
thread_local HHOOK t_outside;   // this thread's watch for real clicks outside its menus

// The menu whose body element is h.
Menu* Menu_OfBody(intptr_t body)
{
    if (!g_open) return nullptr;
    for (intptr_t m : *g_open)
        if (Menu* x = Menu_Get(m); x && x->body == body) return x;
    return nullptr;
}

// Items with a parent are stored but never laid out or drawn.
bool Shown(const MenuItem& it) { return it.parent == 0; }

// Separators, disabled items and items that open a submenu cannot be chosen.
bool Choosable(const MenuItem& it)
{
    return Shown(it) && !(it.flags & (menu_item_flag_separator | menu_item_flag_disable | menu_item_flag_popup));
}

// Returns -1 when the point is on the border or below the last item.
int Item_At(Menu* m, POINT p)
{
    for (size_t i = 0; i < m->items.size(); ++i)
        if (Shown(m->items[i]) && PtInRect(&m->items[i].rc, p)) return (int)i;
    return -1;
}

void Outside_Unwatch();

// Under the lock, the menu is marked closed, removed from g_open and hidden. The lock is released
// before XE_MENU_SELECT (skipped when chosen is INT_MIN, meaning no choice) and XE_MENU_EXIT are
// fired. Then the host window is closed, the handle removed, and the hook dropped if this thread
// has no open menu left.
void Close(intptr_t hm, int chosen)
{
    intptr_t parent = 0, wnd = 0;
    {
        Guard g;
        Menu* m = Menu_Get(hm);
        if (!m || !m->open) return;
        m->open = false;
        parent = m->parentEle;
        wnd = m->wnd;
        if (g_open) g_open->erase(std::remove(g_open->begin(), g_open->end(), hm), g_open->end());
        if (Window* w = Wnd_Get(wnd)) ShowWindow(w->hWnd, SW_HIDE);
    }
    if (chosen != INT_MIN && parent) Event_Fire(parent, XE_MENU_SELECT, chosen, 0, nullptr);
    if (parent) Event_Fire(parent, XE_MENU_EXIT, 0, 0, nullptr);
    XWnd_CloseWindow(wnd);
    Guard g;
    Handle_Remove(hm);
    Outside_Unwatch();
}

// Adapts Close to the WM_KIT_CALL callback form, with the menu handle carried in the pointer
// argument; it closes without a choice.
void Close_Posted(void* p) { Close(reinterpret_cast<intptr_t>(p), INT_MIN); }

// Closes each menu of the list: at once on this thread, at the next message on its own.
void Close_All(const std::vector<intptr_t>& menus)
{
    for (intptr_t h : menus) {
        HWND post = nullptr;
        {
            Guard g;
            Menu* m = Menu_Get(h);
            // Menus that are already closed or gone are skipped.
            if (!m || !m->open) continue;
            // A menu owned by another thread is closed by posting to its host window so that Close
            // runs on that thread. If the host window is gone, the menu is skipped.
            if (m->tid != GetCurrentThreadId()) {
                Window* w = Wnd_Get(m->wnd);
                post = w ? w->hWnd : nullptr;
                if (!post) continue;
            }
        }
        if (post) PostMessageW(post, WM_KIT_CALL, reinterpret_cast<WPARAM>(&Close_Posted), (LPARAM)h);
        else Close(h, INT_MIN);
    }
}

// A real click outside this thread's menus closes those opened before it, unless the test
// interface drives their windows (another test's hand, not the user's).
void Outside_Close(void* p)
{
    // seq is the highest sequence number of this thread's menus at the moment of the click. A menu
    // opened after the click has a larger seq and stays open.
    intptr_t seq = reinterpret_cast<intptr_t>(p);
    std::vector<intptr_t> shut;
    {
        Guard g;
        if (!g_open) return;
        for (intptr_t h : *g_open)
            if (Menu* m = Menu_Get(h); m && m->tid == GetCurrentThreadId() && m->seq <= seq &&
                                       !Wnd_Driven(Wnd_Get(m->ownerWnd)))
                shut.push_back(h);
    }
    Close_All(shut);
}

// This is a low-level mouse hook. On any button-down it checks the window rects of this thread's
// open menus. If the point lies in none of them, it posts Outside_Close to one of those windows.
// The event is always passed on to the next hook.
LRESULT CALLBACK Outside_Hook(int code, WPARAM wp, LPARAM lp)
{
    if (code == HC_ACTION && (wp == WM_LBUTTONDOWN || wp == WM_RBUTTONDOWN || wp == WM_MBUTTONDOWN || wp == WM_XBUTTONDOWN)) {
        POINT pt = reinterpret_cast<MSLLHOOKSTRUCT*>(lp)->pt;
        HWND post = nullptr;
        intptr_t seq = 0;
        bool inside = false;
        {
            Guard g;
            for (intptr_t h : g_open ? *g_open : std::vector<intptr_t>()) {
                Menu* m = Menu_Get(h);
                Window* w = m ? Wnd_Get(m->wnd) : nullptr;
                if (!w || !w->hWnd || m->tid != GetCurrentThreadId()) continue;
                RECT r;
                GetWindowRect(w->hWnd, &r);
                if (PtInRect(&r, pt)) inside = true;
                post = w->hWnd;
                seq = std::max(seq, m->seq);
            }
        }
        // The hook only posts a message; the closing itself runs later, from the menu thread's
        // message loop.
        if (post && !inside) PostMessageW(post, WM_KIT_CALL, reinterpret_cast<WPARAM>(&Outside_Close), (LPARAM)seq);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// The hook is installed once per thread. The module handle is found from the hook function's own
// address without changing its reference count. With thread id 0, the low-level hook sees clicks
// anywhere on the desktop.
void Outside_Watch()
{
    if (t_outside) return;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Outside_Hook), &self);
    t_outside = SetWindowsHookExW(WH_MOUSE_LL, Outside_Hook, self, 0);
}

// The hook is removed only when the calling thread has no open menu left. Close calls this after
// removing its own handle.
void Outside_Unwatch()
{
    if (!t_outside) return;
    Guard g;
    for (intptr_t h : g_open ? *g_open : std::vector<intptr_t>())
        if (Menu* m = Menu_Get(h); m && m->tid == GetCurrentThreadId()) return;
    UnhookWindowsHookEx(t_outside);
    t_outside = nullptr;
}

// The index is checked under the lock. A miss (-1) or an item that cannot be chosen leaves the
// menu open; otherwise the menu closes with that item's id.
void Choose(intptr_t hm, int index)
{
    int id;
    {
        Guard g;
        Menu* m = Menu_Get(hm);
        if (!m || index < 0 || index >= (int)m->items.size() || !Choosable(m->items[(size_t)index])) return;
        id = m->items[(size_t)index].id;
    }
    Close(hm, id);
}

// Each item has a 30 px left gutter holding the check dot and a 16 px icon at x+8. The text runs
// from 30 px to 5 px short of the right edge, and the submenu arrow sits at the right. For
// example, an item from y 2 to y 30 has mid 16 and its icon at y 8. A separator draws only a light
// line across the middle. Each GDI object is deselected and deleted before return.
void Default_Item(HDC dc, Menu* m, const MenuItem& it, bool hover)
{
    RECT r = it.rc;
    int mid = (r.top + r.bottom) / 2;
    if (it.flags & menu_item_flag_separator) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(225, 225, 225));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, r.left + 30, mid, nullptr);
        LineTo(dc, r.right - 5, mid);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    bool off = (it.flags & menu_item_flag_disable) != 0;
    if (hover && !off) {
        HBRUSH b = CreateSolidBrush(RGB(229, 241, 251));
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    if (it.flags & menu_item_flag_check) {
        HBRUSH b = CreateSolidBrush(RGB(60, 60, 60));
        HGDIOBJ ob = SelectObject(dc, b);
        HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, r.left + 12, mid - 4, r.left + 21, mid + 5);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(b);
    }
    if (Image* img = Image_Get(it.icon)) Paint_Image(dc, img, r.left + 8, mid - 8, 16, 16, true);
    if (it.flags & menu_item_flag_popup) {
        POINT p[3] = {{r.right - 12, mid - 5}, {r.right - 12, mid + 5}, {r.right - 7, mid}};
        HRGN rg = CreatePolygonRgn(p, 3, WINDING);
        HBRUSH b = CreateSolidBrush(RGB(150, 150, 150));
        FillRgn(dc, rg, b);
        DeleteObject(b);
        DeleteObject(rg);
    }
    RECT t{r.left + 30, r.top, r.right - 5, r.bottom};
    Font* f = Font_Default();
    HGDIOBJ old = SelectObject(dc, f ? f->hFont : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, off ? RGB(170, 170, 170) : RGB(60, 60, 60));
    DrawTextW(dc, it.text.c_str(), (int)it.text.size(), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    (void)m;
}

// Copies the items and state under the lock, then paints without it, taking the lock again only
// for default items and the border. Owner drawing of the background or items applies only while
// the parent element still exists. The border frame is drawn last, over everything.
int XC_CALL Body_Paint(HELE body, HDRAW hDraw, BOOL*)
{
    intptr_t hm = 0, parent = 0, wnd = 0;
    bool drawBg = false, drawItem = false;
    HDC dc = nullptr;
    RECT client{};
    std::vector<MenuItem> items;
    int hover = -1;
    {
        Guard g;
        Menu* m = Menu_OfBody(body);
        Node* b = Ele_Get(body);
        if (!m || !b) return 0;
        hm = m->h;
        // parent becomes 0 if the element has been destroyed, which switches painting to the
        // default drawing.
        parent = Ele_Get(m->parentEle) ? m->parentEle : 0;
        wnd = m->wnd;
        drawBg = m->drawBg && parent;
        drawItem = m->drawItem && parent;
        items = m->items;
        hover = m->hover;
        client = b->rc;
        dc = Draw_DC(hDraw);
    }
    if (!dc) return 0;
    if (drawBg) {
        XC_MENU_DRAWBG rec{hm, wnd, 0};
        Event_Fire(parent, XE_MENU_DRAW_BACKGROUND, hDraw, (intptr_t)&rec, nullptr);
    } else {
        HBRUSH w = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &client, w);
        DeleteObject(w);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        if (!Shown(it)) continue;
        bool hov = (int)i == hover;
        if (drawItem) {
            // The hover flag is added for the hovered item, except on separators, so owner drawing
            // can highlight it.
            XC_MENU_DRAWITEM rec{hm, wnd, it.id, it.flags | (hov && !(it.flags & menu_item_flag_separator) ? menu_item_flag_hover : 0),
                                 it.rc, it.icon, it.text.c_str()};
            Event_Fire(parent, XE_MENU_DRAWITEM, hDraw, (intptr_t)&rec, nullptr);
        } else {
            // The menu is looked up again because the lock was released. If the menu is gone, the
            // item is skipped.
            Guard g;
            Menu* m = Menu_Get(hm);
            if (m) Default_Item(dc, m, it, hov);
        }
    }
    Guard g;
    if (Menu* m = Menu_Get(hm)) {
        HBRUSH b = CreateSolidBrush(m->borderColor);
        FrameRect(dc, &client, b);
        DeleteObject(b);
    }
    return 0;
}

// A separator under the pointer counts as no item. The body is repainted only when the hovered
// index changes.
int XC_CALL Body_Move(HELE body, UINT, POINT* p, BOOL*)
{
    Guard g;
    Menu* m = Menu_OfBody(body);
    if (!m || !p) return 0;
    int i = Item_At(m, *p);
    if (i >= 0 && (m->items[(size_t)i].flags & menu_item_flag_separator)) i = -1;
    if (i != m->hover) {
        m->hover = i;
        if (Node* b = Ele_Get(body)) Node_Invalidate(b);
    }
    return 0;
}

int XC_CALL Body_Leave(HELE body, BOOL*)
{
    Guard g;
    Menu* m = Menu_OfBody(body);
    if (m && m->hover >= 0) {
        m->hover = -1;
        if (Node* b = Ele_Get(body)) Node_Invalidate(b);
    }
    return 0;
}

// Every left button-down is marked handled. A click on the border, a separator, a disabled item or
// a submenu item leaves the menu open, because Choose ignores it.
int XC_CALL Body_Down(HELE body, UINT, POINT* p, BOOL* handled)
{
    intptr_t hm = 0;
    int i = -1;
    {
        Guard g;
        Menu* m = Menu_OfBody(body);
        if (!m || !p) return 0;
        hm = m->h;
        i = Item_At(m, *p);
    }
    if (handled) *handled = TRUE;
    Choose(hm, i);
    return 0;
}

// A mnemonic: "&X" or "(X)" in the text, else the first letter.
bool Letter_Matches(const std::wstring& t, wchar_t ch)
{
    // Both sides are uppercased. For example, "Paste (V)" matches both V and P, and "&Open"
    // matches O.
    ch = (wchar_t)towupper(ch);
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if ((t[i] == L'&' || t[i] == L'(') && towupper(t[i + 1]) == ch) return true;
    return !t.empty() && towupper(t[0]) == ch;
}

// XMenu_Popup reads ok after Popup_OnThread returns. ok stays FALSE on every early return.
struct PopupArgs {
    intptr_t hm;
    HWND owner;
    int x, y;
    intptr_t parent;
    BOOL ok;
};

// Measures first: items are stacked from border.top, and the width is at least 120 or the widest
// text plus 60. Then it creates a host window that does not take activation, adds one body element
// with the paint and mouse handlers, records the menu in g_open, may install the hook, fires
// XE_MENU_POPUP_WND and shows the window.
void Popup_OnThread(void* p)
{
    PopupArgs* a = static_cast<PopupArgs*>(p);
    int cx = 0, cy = 0;
    {
        Guard g;
        Menu* m = Menu_Get(a->hm);
        // A menu that is already open is not opened again.
        if (!m || m->open) return;
        HDC dc = GetDC(nullptr);
        Font* f = Font_Default();
        HGDIOBJ old = SelectObject(dc, f ? f->hFont : GetStockObject(DEFAULT_GUI_FONT));
        int w = 120, y = m->border.top;
        for (MenuItem& it : m->items) {
            if (!Shown(it)) continue;
            SIZE s{};
            GetTextExtentPoint32W(dc, it.text.c_str(), (int)it.text.size(), &s);
            w = std::max(w, (int)s.cx + 30 + 30);
            // A separator is a third of the item height, but at least 7 px. With itemH 28, the
            // items text, separator, text and a border of 2, the heights are 28, 9 and 28, giving
            // cy = 2 + 65 + 2 = 69.
            int h = (it.flags & menu_item_flag_separator) ? std::max(7, m->itemH / 3) : m->itemH;
            it.rc = RECT{m->border.left, y, 0, y + h};
            y += h;
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        cx = w + m->border.left + m->border.right;
        cy = y + m->border.bottom;
        // Every item, shown or not, gets the same right edge.
        for (MenuItem& it : m->items) it.rc.right = cx - m->border.right;
        m->tid = GetCurrentThreadId();
    }
    // Kept on screen: flipped to the other side of the point when it would leave it.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int x = a->x, y = a->y;
    // For example, with a screen width of 1920, x 1850 and cx 160, the menu opens at x 1690, to
    // the left of the point.
    if (x + cx > work.right) x = std::max(0, x - cx);
    if (y + cy > work.bottom) y = std::max(0, y - cy);
    intptr_t hw = XWnd_Create(x, y, cx, cy, L"", a->owner,
                              xc_window_style_popup | xc_window_style_noactivate | xc_window_style_notaskbar |
                                  xc_window_style_nobuttons | xc_window_style_topmost);
    if (!hw) return;
    intptr_t body = 0;
    bool watch = false;
    {
        Guard g;
        Menu* m = Menu_Get(a->hm);
        Window* w = Wnd_Get(hw);
        if (!m || !w) return;
        w->countsForLoop = false;
        w->captionHeight = 0;
        Node* b = Node_Create(XC_ELE, hw);
        if (!b) return;
        b->lw = LayoutSize{layout_size_fill, 0};
        b->lh = LayoutSize{layout_size_fill, 0};
        b->bkTransparent = true;
        b->handlers.push_back(Handler{XE_PAINT, reinterpret_cast<void*>(&Body_Paint)});
        b->handlers.push_back(Handler{XE_MOUSEMOVE, reinterpret_cast<void*>(&Body_Move)});
        b->handlers.push_back(Handler{XE_MOUSELEAVE, reinterpret_cast<void*>(&Body_Leave)});
        b->handlers.push_back(Handler{XE_LBUTTONDOWN, reinterpret_cast<void*>(&Body_Down)});
        body = b->h;
        m->wnd = hw;
        m->body = body;
        m->parentEle = a->parent;
        Node* pe = Ele_Get(a->parent);
        m->ownerWnd = pe ? pe->window : 0;
        m->open = true;
        m->hover = -1;
        // Sequence numbers rise with each opening, which lets Outside_Close spare menus opened
        // after a click.
        m->seq = ++g_openSeq;
        if (!g_open) g_open = new std::vector<intptr_t>();
        g_open->push_back(a->hm);
        // The outside-click hook is not installed for menus whose owner window is driven by the
        // test interface.
        watch = !Wnd_Driven(Wnd_Get(m->ownerWnd));
    }
    if (watch) Outside_Watch();
    // The event is fired only if the parent element still exists; its record carries the host
    // window.
    if (Ele_Get(a->parent)) {
        intptr_t rec[2] = {hw, 0};
        Event_Fire(a->parent, XE_MENU_POPUP_WND, a->hm, (intptr_t)rec, nullptr);
    }
    // SW_SHOWNA shows the menu without activating it, so the owner window keeps the focus.
    XWnd_ShowWindow(hw, SW_SHOWNA);
    a->ok = TRUE;
}

struct CloseArgs {
    intptr_t hm;
};
void Close_OnThread(void* p) { Close(static_cast<CloseArgs*>(p)->hm, INT_MIN); }

// Returns false once the menu's handle is gone or it has no host window.
bool Owner_Of(intptr_t hm, HWND* hWnd, DWORD* tid)
{
    Guard g;
    Menu* m = Menu_Get(hm);
    Window* w = m ? Wnd_Get(m->wnd) : nullptr;
    if (!w) return false;
    *hWnd = w->hWnd;
    *tid = w->tid;
    return true;
}
}  // namespace

// Handles keys for the newest open menu, and only when the calling thread owns it. Esc closes the
// menu, Up and Down move the hover over items that can be chosen, Enter chooses the hovered item,
// and a letter or digit chooses the first matching item. The function returns false for other
// keys, to let them through.
bool Menu_Key(UINT vk)
{
    intptr_t hm = 0;
    int choose = -1;
    bool close = false;
    {
        Guard g;
        if (!g_open || g_open->empty()) return false;
        Menu* m = Menu_Get(g_open->back());
        if (!m || m->tid != GetCurrentThreadId()) return false;
        hm = m->h;
        int n = (int)m->items.size();
        if (vk == VK_ESCAPE) {
            close = true;
        } else if (vk == VK_UP || vk == VK_DOWN) {
            int i = m->hover;
            // With no hover, Down starts from -1 so its first step lands on item 0, and Up starts
            // from n so its first step lands on item n-1.
            if (i < 0 || i >= n) i = vk == VK_DOWN ? -1 : n;  // from no item: Down to the first, Up to the last
            // The loop takes at most n steps and wraps around. For example, with n 3 and hover 2,
            // Down lands on 0. If no item can be chosen, hover stays wherever the last step
            // landed.
            for (int k = 0; k < n; ++k) {
                i = vk == VK_DOWN ? (i + 1 + n) % n : (i - 1 + n) % n;
                if (i >= 0 && Choosable(m->items[(size_t)i])) break;
            }
            m->hover = i;
            if (Node* b = Ele_Get(m->body)) Node_Invalidate(b);
            return true;
        } else if (vk == VK_RETURN) {
            // Enter with no hovered item passes -1, which Choose ignores, so the menu stays open.
            choose = m->hover;
        } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            for (int i = 0; i < n; ++i)
                if (Choosable(m->items[(size_t)i]) && Letter_Matches(m->items[(size_t)i].text, (wchar_t)vk)) {
                    choose = i;
                    break;
                }
            if (choose < 0) return true;  // swallowed while the menu is open
        } else {
            return false;
        }
    }
    if (close) Close(hm, INT_MIN);
    else Choose(hm, choose);
    return true;
}

// Closes every open menu on any thread except the one whose host window is hw, so a click inside
// that menu leaves it open.
void Menu_ClickElsewhere(intptr_t hw)
{
    std::vector<intptr_t> shut;
    {
        Guard g;
        if (!g_open) return;
        for (intptr_t h : *g_open)
            if (Menu* m = Menu_Get(h); m && m->wnd != hw) shut.push_back(h);
    }
    Close_All(shut);
}

// With wholeThread set, it closes the calling thread's menus unless their owner window is driven
// by the test interface. Otherwise it closes the menus opened for elements of window hw.
void Menu_CloseFor(intptr_t hw, bool wholeThread)
{
    std::vector<intptr_t> shut;
    {
        Guard g;
        if (!g_open) return;
        for (intptr_t h : *g_open) {
            Menu* m = Menu_Get(h);
            if (!m) continue;
            bool mine = wholeThread ? m->tid == GetCurrentThreadId() && !Wnd_Driven(Wnd_Get(m->ownerWnd))
                                    : m->ownerWnd == hw;
            if (mine) shut.push_back(h);
        }
    }
    Close_All(shut);
}

}  // namespace kit

using namespace kit;

extern "C" {

// The new menu is empty and stays hidden until XMenu_Popup.
XC_API HMENUK XC_CALL XMenu_Create(void)
{
    Guard g;
    Menu* m = new Menu();
    m->kind = XC_MENU;
    return Handle_Add(m);
}

// Adding a child sets the popup flag on every item whose id equals parentId, which makes those
// items unchoosable. Items added while the menu is open keep an empty rect until the next popup.
XC_API void XC_CALL XMenu_AddItem(HMENUK hMenu, int nID, WSTR pText, int parentId, int nFlags)
{
    Guard g;
    Menu* m = Menu_Get(hMenu);
    if (!m) return;
    m->items.push_back(MenuItem{nID, pText ? pText : L"", parentId, nFlags});
    // An item with children shows the submenu arrow.
    for (MenuItem& it : m->items)
        if (it.id == parentId && parentId != 0) it.flags |= menu_item_flag_popup;
}

// Heights of zero or less are ignored.
XC_API void XC_CALL XMenu_SetItemHeight(HMENUK hMenu, int height)
{
    Guard g;
    if (Menu* m = Menu_Get(hMenu); m && height > 0) m->itemH = height;
}

// Negative border sizes are clamped to 0.
XC_API void XC_CALL XMenu_SetBorderSize(HMENUK hMenu, int left, int top, int right, int bottom)
{
    Guard g;
    if (Menu* m = Menu_Get(hMenu))
        m->border = RECT{std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
}

XC_API void XC_CALL XMenu_SetBorderColor(HMENUK hMenu, COLORREF crColor, BYTE alpha)
{
    Guard g;
    if (Menu* m = Menu_Get(hMenu)) {
        m->borderColor = crColor;
        m->borderAlpha = alpha;
    }
}

// Takes effect only when the menu is popped up for a parent element that still exists.
XC_API void XC_CALL XMenu_EnableDrawItem(HMENUK hMenu, BOOL bEnable)
{
    Guard g;
    if (Menu* m = Menu_Get(hMenu)) m->drawItem = bEnable != FALSE;
}

XC_API void XC_CALL XMenu_EnableDrawBackground(HMENUK hMenu, BOOL bEnable)
{
    Guard g;
    if (Menu* m = Menu_Get(hMenu)) m->drawBg = bEnable != FALSE;
}

// The popup runs on the thread of the parent element's window through Thread_RunOn, so that thread
// owns the menu. Without a parent element it runs on the calling thread. The function returns
// FALSE for an unknown handle, a menu that is already open, or a failure to build the window.
XC_API BOOL XC_CALL XMenu_Popup(HMENUK hMenu, HWND hParentWnd, int x, int y, HELE hParentEle, int)
{
    HWND runOn = hParentWnd;
    DWORD tid = 0;
    {
        Guard g;
        if (!Menu_Get(hMenu)) return FALSE;
        if (Node* n = Ele_Get(hParentEle))
            if (Window* w = Wnd_Of(n)) {
                runOn = w->hWnd;
                tid = w->tid;
            }
    }
    // Without a parent element the menu belongs to the calling thread.
    PopupArgs a{hMenu, hParentWnd, x, y, hParentEle, FALSE};
    if (runOn && tid) Thread_RunOn(runOn, tid, Popup_OnThread, &a);
    else Popup_OnThread(&a);
    return a.ok;
}

// Does nothing if the menu has no host window. The close runs on the thread of the host window.
XC_API void XC_CALL XMenu_CloseMenu(HMENUK hMenu)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    if (!Owner_Of(hMenu, &hWnd, &tid)) return;
    CloseArgs a{hMenu};
    Thread_RunOn(hWnd, tid, Close_OnThread, &a);
}

// Reports the newest open menu and its host window, or 0 for both when no menu is open.
XC_API HMENUK XC_CALL XTest_GetOpenMenu(HWINDOW* pMenuWindow)
{
    Guard g;
    if (pMenuWindow) *pMenuWindow = 0;
    if (!g_open || g_open->empty()) return 0;
    Menu* m = Menu_Get(g_open->back());
    if (!m) return 0;
    if (pMenuWindow) *pMenuWindow = m->wnd;
    return m->h;
}

// Returns the total item count even when pOut is null or nMax is smaller, so a caller can size its
// buffer. The text is cut to 63 characters plus the terminator.
XC_API int XC_CALL XTest_GetMenuItems(HMENUK hMenu, XTEST_MENU_ITEM* pOut, int nMax)
{
    Guard g;
    Menu* m = Menu_Get(hMenu);
    if (!m) return 0;
    int n = (int)m->items.size();
    for (int i = 0; pOut && i < n && i < nMax; ++i) {
        const MenuItem& it = m->items[(size_t)i];
        pOut[i] = XTEST_MENU_ITEM{};
        pOut[i].nID = it.id;
        pOut[i].nParentID = it.parent;
        pOut[i].nFlags = it.flags;
        lstrcpynW(pOut[i].text, it.text.c_str(), 64);
        pOut[i].rcItem = it.rc;
    }
    return n;
}

// Clicks the centre of the item in body-relative coordinates; if two shown items share nID, the
// last one is clicked. For example, an item rect of {2,2,158,30} on a body at the origin is
// clicked at (80,16). The function returns FALSE when the menu is closed or no shown item has that
// id.
XC_API BOOL XC_CALL XTest_ChooseMenuItem(HMENUK hMenu, int nID)
{
    intptr_t body = 0;
    POINT c{};
    {
        Guard g;
        Menu* m = Menu_Get(hMenu);
        if (!m || !m->open) return FALSE;
        const MenuItem* hit = nullptr;
        for (const MenuItem& it : m->items)
            if (it.id == nID && Shown(it)) hit = &it;
        Node* b = Ele_Get(m->body);
        if (!hit || !b) return FALSE;
        body = b->h;
        c = POINT{(hit->rc.left + hit->rc.right) / 2 - b->rc.left, (hit->rc.top + hit->rc.bottom) / 2 - b->rc.top};
    }
    return XTest_Click(body, 0, FALSE, c.x, c.y);
}

}  // extern "C"
