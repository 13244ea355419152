// kit_scroll.cpp: scrolling for every element that scrolls (list box, tree, list view, scroll view,
// rich edit): the scroll state and its bars drawn over the view's right and bottom edges (arrow
// buttons hidden on request), the bar held with the mouse (thumb drag, track pages, arrow lines,
// repeated while held), the wheel, children of a scroll view moved by the position, and the
// XSView_* / XSBar_* exports.
#include "kit_core.h"
#include <algorithm>

namespace kit {

namespace {
// A held arrow or track page waits kRepeatFirstMs before it repeats, then repeats every kRepeatMs.
// Scroll_BarDown arms the first delay, and each Scroll_BarTimer tick re-arms the shorter one.
const UINT kRepeatFirstMs = 350, kRepeatMs = 50;

// Creates the state on first use, so any element handed to the setters below gains a ScrollState.
// A null node gives null, and Scroll_To dereferences the result unchecked.
ScrollState* Scroll_Of(Node* n)
{
    if (!n) return nullptr;
    if (!n->scroll) n->scroll.reset(new ScrollState());
    return n->scroll.get();
}

// The element less its padding and border, in the window's client.
RECT Inner(Node* n)
{
    // The clamps keep the size from going negative. An element 10 wide with padding 4+4 and border
    // 2+2 gets a zero-width inner box, not -2.
    RECT r{n->rc.left + n->padding.left + n->border.left, n->rc.top + n->padding.top + n->border.top,
           n->rc.right - n->padding.right - n->border.right, n->rc.bottom - n->padding.bottom - n->border.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Which bars show: an axis with more content than room, its bar on. A horizontal bar takes height
// from the view and may so call for the vertical one. Kinds that lay their content out clear of
// the vertical bar (list boxes) have that much less width for it.
void Bars_Shown(Node* n, bool* v, bool* h)
{
    ScrollState* sc = n->scroll.get();
    *v = *h = false;
    // With no state or a bar size of 0, no bar shows and the whole inner box is view.
    if (!sc || sc->barSize <= 0) return;
    RECT in = Inner(n);
    int iw = in.right - in.left, ih = in.bottom - in.top, b = sc->barSize;
    *v = sc->showV && sc->contentH > ih;
    *h = sc->showH && sc->contentW > iw - (*v && !sc->barsOverlay ? b : 0);
    if (*h && !*v) *v = sc->showV && sc->contentH > ih - b;
}

// Recurses through every descendant, so nested children move with their parent's rectangle by the
// same amount.
void Offset_Subtree(Node* n, int dx, int dy)
{
    for (intptr_t ch : n->children) {
        Node* c = Node_Get(ch);
        if (!c) continue;
        OffsetRect(&c->rc, dx, dy);
        Offset_Subtree(c, dx, dy);
    }
}

// The scroll view that a scroll-bar object belongs to.
Node* View_Of_Bar(intptr_t bar)
{
    // Bar_Make stores the view as the bar's parent, so that is how a bar finds its view. Handles
    // that are not scroll bars give null.
    Node* b = Ele_GetKind(bar, XC_SCROLLBAR);
    return b ? Ele_Get(b->parent) : nullptr;
}

intptr_t Bar_Make(Node* view, intptr_t* slot)
{
    // A slot that already holds a live bar returns it unchanged, so repeated calls hand back one
    // bar per view.
    if (Ele_GetKind(*slot, XC_SCROLLBAR)) return *slot;
    Node* b = new Node();
    b->kind = XC_SCROLLBAR;
    b->window = view->window;
    b->parent = view->h;  // not among the view's children: it is drawn by the view itself
    *slot = Handle_Add(b);
    return *slot;
}

// The position moved: rich edits repaint, the others lay out again (lists rebuild what is in view).
void View_Changed(Node* n)
{
    // A rich edit only repaints. Other kinds go through layout again, and Rows_Scrolled lets the
    // row kinds rebuild what is now in view.
    if (n->kind == XC_RICHEDIT) {
        Node_Invalidate(n);
    } else {
        Node_Dirty(n);
        Rows_Scrolled(n);
    }
}

void ScrollView_Paint(Window* w, HDC, Node* n, int)
{
    // Scroll_AfterLayout does nothing without state. So the first paint creates the state and
    // marks the window's layout dirty for the position to take effect.
    if (!n->scroll) {  // made from a layout: the position applies from the next layout on
        Scroll_Of(n);
        w->layoutDirty = true;
        Node_Invalidate(n);
    }
}

// A static object, so the scroll view's paint operation is registered during static
// initialisation, before any export runs.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = ScrollView_Paint;
        Kind_Register(XC_SCROLLVIEW, ops);
    }
} g_registrar;

// Worked case: vertical track 200 long, buttons on, size 10. Arrow = min(14, 50) = 14, room = 172.
// With content 1000 and view 200, the thumb is max(16, 172·200/1000 = 34) = 34. Then maxPos = 800,
// travel = 138, and pos 400 puts the thumb at lo + 69.
BarGeom Bar_Layout(RECT track, bool horz, int content, int view, int pos, bool buttons, int size)
{
    BarGeom g;
    g.shown = true;
    g.track = track;
    int a0 = horz ? track.left : track.top, len = horz ? track.right - track.left : track.bottom - track.top;
    // Capping each arrow at a quarter of the length leaves at least half the track for the thumb.
    int arrow = buttons ? std::min(size + 4, len / 4) : 0;
    int room = std::max(0, len - 2 * arrow);
    // The 16-pixel minimum yields to the room limit on the next line, so a very short track gets a
    // smaller thumb. Content 0 fills the room.
    int thumb = content > 0 ? std::max(16, (int)((long long)room * view / content)) : room;
    if (thumb > room) thumb = room;
    g.maxPos = std::max(0, content - view);
    g.lo = a0 + arrow;
    g.travel = room - thumb;
    // Clamping pos keeps an out-of-range position from placing the thumb off the track. A maxPos
    // of 0 leaves the thumb at lo and avoids dividing by zero.
    int t0 = g.lo + (g.maxPos > 0 ? (int)((long long)g.travel * std::clamp(pos, 0, g.maxPos) / g.maxPos) : 0);
    auto span = [&](int from, int to) {
        return horz ? RECT{from, track.top, to, track.bottom} : RECT{track.left, from, track.right, to};
    };
    g.back = span(a0, a0 + arrow);
    g.fwd = span(a0 + len - arrow, a0 + len);
    g.thumb = span(t0, t0 + thumb);
    return g;
}

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// With buttons off, only the thumb is drawn, so content shows through the track. The thumb is
// darker while it is held.
void Paint_Bar(HDC dc, const BarGeom& g, bool horz, bool buttons, int size, bool held)
{
    if (buttons) {
        Fill(dc, g.track, RGB(240, 240, 240));
        HBRUSH ab = CreateSolidBrush(RGB(160, 160, 160));
        for (int k = 0; k < 2; ++k) {  // small triangles pointing away from the middle
            const RECT& a = k ? g.fwd : g.back;
            // The sign of s points the back arrow toward the lower coordinate and the forward
            // arrow toward the higher one.
            int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2, s = k ? 2 : -2;
            POINT p[3];
            if (horz) p[0] = {cx - s, cy - 3}, p[1] = {cx - s, cy + 3}, p[2] = {cx + s, cy};
            else p[0] = {cx - 3, cy - s}, p[1] = {cx + 3, cy - s}, p[2] = {cx, cy + s};
            HRGN r = CreatePolygonRgn(p, 3, WINDING);
            FillRgn(dc, r, ab);
            DeleteObject(r);
        }
        DeleteObject(ab);
    }
    HBRUSH b = CreateSolidBrush(held ? RGB(140, 140, 140) : RGB(193, 193, 193));
    // With the null pen, RoundRect draws no outline and fills one pixel short on the right and
    // bottom; the +1 makes up for it. The corner size equal to the bar width rounds the ends
    // fully.
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, g.thumb.left, g.thumb.top, g.thumb.right + 1, g.thumb.bottom + 1, size, size);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
}

// One step of a held arrow or track; a track page stops once the thumb has reached the mouse.
void Bar_Step(Node* n, int part, bool horz, POINT pt)
{
    // The geometry is recomputed on every step because the previous step moved the thumb.
    ScrollGeom g = Scroll_Geometry(n);
    const BarGeom& b = horz ? g.h : g.v;
    if (!b.shown) return;
    ScrollState* sc = n->scroll.get();
    int at = horz ? pt.x : pt.y;
    int t0 = horz ? b.thumb.left : b.thumb.top, t1 = horz ? b.thumb.right : b.thumb.bottom;
    int line = std::max(1, horz ? sc->lineX : sc->lineY);
    // A page is the view's height or width, and a line is at least 1 pixel.
    int page = std::max(1, (int)(horz ? g.view.right - g.view.left : g.view.bottom - g.view.top));
    int d = 0;
    if (part == BAR_LINE_BACK) d = -line;
    else if (part == BAR_LINE_FWD) d = line;
    else if (part == BAR_PAGE_BACK && at < t0) d = -page;
    else if (part == BAR_PAGE_FWD && at >= t1) d = page;
    if (!d) return;
    if (horz) Scroll_To(n, sc->posX + d, sc->posY);
    else Scroll_To(n, sc->posX, sc->posY + d);
}
}  // namespace

// Each shown bar takes barSize from the view. The vertical track stops above the horizontal bar,
// so the two never share the corner.
ScrollGeom Scroll_Geometry(Node* n)
{
    ScrollGeom g;
    RECT in = Inner(n);
    g.view = in;
    ScrollState* sc = n->scroll.get();
    bool v, h;
    Bars_Shown(n, &v, &h);
    // With no state or no bar shown, the view is the whole inner box and both BarGeoms stay
    // default-constructed.
    if (!sc || (!v && !h)) return g;
    int b = sc->barSize;
    if (v) g.view.right = std::max(g.view.left, g.view.right - b);
    if (h) g.view.bottom = std::max(g.view.top, g.view.bottom - b);
    if (v)
        g.v = Bar_Layout(RECT{in.right - b, in.top, in.right, in.bottom - (h ? b : 0)}, false, sc->contentH,
                         g.view.bottom - g.view.top, sc->posY, sc->buttons, b);
    if (h)
        g.h = Bar_Layout(RECT{in.left, in.bottom - b, in.right - (v ? b : 0), in.bottom}, true, sc->contentW,
                         sc->barsOverlay ? in.right - in.left : g.view.right - g.view.left, sc->posX, sc->buttons, b);
    return g;
}

// n->scroll is read only when h is set, and Bars_Shown sets h only when state exists.
int Scroll_ViewH(Node* n)
{
    bool v, h;
    Bars_Shown(n, &v, &h);
    RECT in = Inner(n);
    return std::max(0, (int)(in.bottom - in.top) - (h ? n->scroll->barSize : 0));
}

int Scroll_ViewW(Node* n)
{
    bool v, h;
    Bars_Shown(n, &v, &h);
    RECT in = Inner(n);
    ScrollState* sc = n->scroll.get();
    // An overlaying vertical bar lies over the content and takes none of its width.
    return std::max(0, (int)(in.right - in.left) - (v && sc && !sc->barsOverlay ? sc->barSize : 0));
}

// Worked case: contentH 500, view 200, so maxY = 300, and a request for 350 lands on 300. If
// nothing changes, View_Changed is skipped and false is returned.
bool Scroll_To(Node* n, int x, int y)
{
    ScrollState* sc = Scroll_Of(n);
    int maxX = std::max(0, sc->contentW - Scroll_ViewW(n)), maxY = std::max(0, sc->contentH - Scroll_ViewH(n));
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    if (x == sc->posX && y == sc->posY) return false;
    sc->posX = x;
    sc->posY = y;
    View_Changed(n);
    return true;
}

void Scroll_AfterLayout(Node* n)
{
    ScrollState* sc = n->scroll.get();
    // list kinds and rich edits place their own content by the position; plain containers move
    // their children here
    if (!sc || (n->kind != XC_SCROLLVIEW && n->kind != XC_LAYOUT && n->kind != XC_ELE)) return;
    RECT in = Inner(n);
    int bottom = in.top, right = in.left;
    for (intptr_t ch : n->children) {
        Node* c = Node_Get(ch);
        if (c && c->show) {
            bottom = std::max(bottom, (int)c->rc.bottom);
            right = std::max(right, (int)c->rc.right);
        }
    }
    // The bottom padding is added so scrolling to the end keeps it below the last child. No right
    // padding is added to the width.
    sc->contentH = bottom - in.top + n->padding.bottom;
    sc->contentW = right - in.left;
    sc->posY = std::clamp(sc->posY, 0, std::max(0, sc->contentH - Scroll_ViewH(n)));
    sc->posX = std::clamp(sc->posX, 0, std::max(0, sc->contentW - Scroll_ViewW(n)));
    // Children were laid out at their unscrolled places, so they are shifted here by minus the
    // position.
    if (sc->posX || sc->posY) Offset_Subtree(n, -sc->posX, -sc->posY);
}

// Walks from the element up through its ancestors, and the first one whose content is taller than
// its view takes the wheel. Worked case: lineY 20 and delta 120 give a step of 60, so posY drops
// by 60 toward the top. False means no ancestor could scroll.
bool Scroll_Wheel(intptr_t h, int delta)
{
    Guard g;
    for (Node* n = Ele_Get(h); n; n = Ele_Get(n->parent)) {
        ScrollState* sc = n->scroll.get();
        if (!sc || sc->contentH <= Scroll_ViewH(n)) continue;
        int step = std::max(1, sc->lineY) * 3;
        Scroll_To(n, sc->posX, sc->posY - delta * step / WHEEL_DELTA);
        return true;
    }
    return false;
}

void Scroll_Paint(HDC dc, Node* n)
{
    ScrollState* sc = n->scroll.get();
    if (!sc) return;
    ScrollGeom g = Scroll_Geometry(n);
    Window* w = Wnd_Of(n);
    // The thumb is drawn held only when this window's held bar belongs to this view and the held
    // part is the thumb; barHorz picks the axis.
    bool held = w && w->barView == n->h && w->barPart == BAR_THUMB;
    if (g.v.shown) Paint_Bar(dc, g.v, false, sc->buttons, sc->barSize, held && !w->barHorz);
    if (g.h.shown) Paint_Bar(dc, g.h, true, sc->buttons, sc->barSize, held && w->barHorz);
}

// The loop keeps going after a hit, and a later ancestor overwrites found, part and horz. Within
// one bar, the arrows are tested first, then the thumb, and the rest of the track counts as a page
// back or forward by its side of the thumb. With buttons off, the arrow rectangles are empty.
intptr_t Scroll_BarAt(intptr_t he, POINT pt, int* part, bool* horz)
{
    Guard g;
    intptr_t found = 0;
    *part = BAR_NONE;
    // A bar lies over its view's children: the outermost view whose bar holds the point has it.
    for (Node* n = Ele_Get(he); n; n = Ele_Get(n->parent)) {
        if (!n->scroll || !n->show) continue;
        ScrollGeom sg = Scroll_Geometry(n);
        for (int k = 0; k < 2; ++k) {
            const BarGeom& b = k ? sg.h : sg.v;
            if (!b.shown || !PtInRect(&b.track, pt)) continue;
            bool hz = k == 1;
            int at = hz ? pt.x : pt.y;
            if (PtInRect(&b.back, pt)) *part = BAR_LINE_BACK;
            else if (PtInRect(&b.fwd, pt)) *part = BAR_LINE_FWD;
            else if (PtInRect(&b.thumb, pt)) *part = BAR_THUMB;
            else *part = at < (hz ? b.thumb.left : b.thumb.top) ? BAR_PAGE_BACK : BAR_PAGE_FWD;
            *horz = hz;
            found = n->h;
        }
    }
    return found;
}

// The held bar is recorded in the window. For the thumb, barGrab keeps the mouse's offset inside
// it for the drag. Any other part steps once at once and arms the first repeat delay. SetCapture
// runs after the lock is released.
void Scroll_BarDown(intptr_t hw, intptr_t view, int part, bool horz, POINT pt)
{
    HWND hWnd = nullptr;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        Node* n = Ele_Get(view);
        if (!w || !n || !n->scroll) return;
        w->barView = view;
        w->barPart = part;
        w->barHorz = horz;
        w->barPt = pt;
        hWnd = w->hWnd;
        if (part == BAR_THUMB) {
            ScrollGeom sg = Scroll_Geometry(n);
            const BarGeom& b = horz ? sg.h : sg.v;
            w->barGrab = horz ? pt.x - b.thumb.left : pt.y - b.thumb.top;
            Node_Invalidate(n);
        } else {
            Bar_Step(n, part, horz, pt);
            SetTimer(hWnd, kBarTimerId, kRepeatFirstMs, nullptr);
        }
    }
    if (hWnd) SetCapture(hWnd);
}

// barPt is stored even when the thumb is not held, because timer steps use it for track pages.
// Worked case: travel 138, maxPos 800, t 69 gives (55200 + 69) / 138 = 400 with rounding.
// Scroll_To clamps a drag past either end.
void Scroll_BarMove(intptr_t hw, POINT pt)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    Node* n = w ? Ele_Get(w->barView) : nullptr;
    if (!n || !n->scroll) return;
    w->barPt = pt;
    if (w->barPart != BAR_THUMB) return;
    ScrollGeom sg = Scroll_Geometry(n);
    const BarGeom& b = w->barHorz ? sg.h : sg.v;
    if (!b.shown || b.travel <= 0) return;
    int t = (w->barHorz ? pt.x : pt.y) - w->barGrab - b.lo;
    int pos = (int)(((long long)t * b.maxPos + b.travel / 2) / b.travel);
    ScrollState* sc = n->scroll.get();
    if (w->barHorz) Scroll_To(n, pos, sc->posY);
    else Scroll_To(n, sc->posX, pos);
    Node_Invalidate(n);
}

// The timer stops when the view is gone or the thumb is held. Otherwise each tick steps once and
// re-arms the faster interval.
void Scroll_BarTimer(intptr_t hw)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    Node* n = w ? Ele_Get(w->barView) : nullptr;
    if (!n || w->barPart == BAR_THUMB) {
        if (w) KillTimer(w->hWnd, kBarTimerId);
        return;
    }
    Bar_Step(n, w->barPart, w->barHorz, w->barPt);
    SetTimer(w->hWnd, kBarTimerId, kRepeatMs, nullptr);
}

// False when no bar was held, leaving the mouse-up to other handlers. Capture is not released
// here.
bool Scroll_BarUp(intptr_t hw)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w || !w->barView) return false;
    KillTimer(w->hWnd, kBarTimerId);
    if (Node* n = Ele_Get(w->barView)) Node_Invalidate(n);
    w->barView = 0;
    w->barPart = BAR_NONE;
    return true;
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API void XC_CALL XSView_SetScrollBarSize(HELE hEle, int size)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || size < 0) return;
    // A size of 0 hides both bars, since Bars_Shown then reports none.
    Scroll_Of(n)->barSize = size;
    View_Changed(n);
}

XC_API HELE XC_CALL XSView_GetScrollBarV(HELE hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // A scroll bar cannot be given a bar of its own.
    if (!n || n->kind == XC_SCROLLBAR) return 0;
    return Bar_Make(n, &Scroll_Of(n)->barV);
}

XC_API void XC_CALL XSView_ShowSBarV(HELE hEle, BOOL bShow)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    Scroll_Of(n)->showV = bShow != FALSE;
    View_Changed(n);
}

XC_API void XC_CALL XSView_ShowSBarH(HELE hEle, BOOL bShow)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    ScrollState* sc = Scroll_Of(n);
    sc->showH = bShow != FALSE;
    if (!sc->showH) sc->posX = 0;  // no bar, nothing hidden at the left
    View_Changed(n);
}

XC_API void XC_CALL XSView_SetLineSize(HELE hEle, int nWidth, int nHeight)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    ScrollState* sc = Scroll_Of(n);
    // A non-positive value leaves the current line size as it is.
    if (nWidth > 0) sc->lineX = nWidth;
    if (nHeight > 0) sc->lineY = nHeight;
}

XC_API void XC_CALL XSBar_ShowButton(HELE hEle, BOOL bShow)
{
    Guard g;
    Node* v = View_Of_Bar(hEle);
    if (!v || !v->scroll) return;
    v->scroll->buttons = bShow != FALSE;
    Node_Invalidate(v);
}

XC_API void XC_CALL XSBar_ScrollTop(HELE hEle)
{
    Guard g;
    Node* v = View_Of_Bar(hEle);
    if (!v || !v->scroll) return;
    // Set directly rather than through Scroll_To, since 0 is always in range.
    v->scroll->posY = 0;
    View_Changed(v);
}

XC_API BOOL XC_CALL XTest_GetScroll(HELE hEle, int* pPosY, int* pContentH, int* pViewH)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !n->scroll) return FALSE;
    if (pPosY) *pPosY = n->scroll->posY;
    if (pContentH) *pContentH = n->scroll->contentH;
    if (pViewH) *pViewH = Scroll_ViewH(n);
    return TRUE;
}

XC_API BOOL XC_CALL XTest_GetScrollBar(HELE hEle, BOOL bHorizontal, XTEST_SCROLLBAR_INFO* pOut)
{
    // The output is zeroed before any check, so every FALSE return leaves it blank.
    if (!pOut) return FALSE;
    *pOut = XTEST_SCROLLBAR_INFO{};
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !n->scroll) return FALSE;
    // A dirty layout is brought up to date first, so the reported geometry matches the current
    // content.
    if (Window* w = Wnd_Of(n))
        if (w->layoutDirty) Layout_Window(w);
    ScrollGeom sg = Scroll_Geometry(n);
    const BarGeom& b = bHorizontal ? sg.h : sg.v;
    ScrollState* sc = n->scroll.get();
    pOut->bShown = b.shown;
    pOut->rcTrack = b.track;
    pOut->rcBack = b.back;
    pOut->rcForward = b.fwd;
    pOut->rcThumb = b.thumb;
    pOut->nPos = bHorizontal ? sc->posX : sc->posY;
    pOut->nMax = b.maxPos;
    pOut->nView = bHorizontal ? Scroll_ViewW(n) : Scroll_ViewH(n);
    pOut->nContent = bHorizontal ? sc->contentW : sc->contentH;
    return TRUE;
}

}  // extern "C"
