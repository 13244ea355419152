// kit_scroll.cpp: scroll views: the scroll state of scrolling elements, thin scroll bars drawn
// over them (arrow buttons hidden on request), the wheel, children moved by the position, and the
// XSView_* / XSBar_* exports.
#include "kit_core.h"
#include <algorithm>

namespace kit {

namespace {
int View_H(Node* n)
{
    return std::max(0, (int)(n->rc.bottom - n->rc.top - n->padding.top - n->padding.bottom - n->border.top -
                             n->border.bottom));
}

ScrollState* Scroll_Of(Node* n)
{
    if (!n) return nullptr;
    if (!n->scroll) n->scroll.reset(new ScrollState());
    return n->scroll.get();
}

void Offset_Subtree(Node* n, int dy)
{
    for (intptr_t ch : n->children) {
        Node* c = Node_Get(ch);
        if (!c) continue;
        OffsetRect(&c->rc, 0, dy);
        Offset_Subtree(c, dy);
    }
}

// The scroll view that a scroll-bar object belongs to.
Node* View_Of_Bar(intptr_t bar)
{
    Node* b = Ele_GetKind(bar, XC_SCROLLBAR);
    return b ? Ele_Get(b->parent) : nullptr;
}

intptr_t Bar_Make(Node* view, intptr_t* slot)
{
    if (Ele_GetKind(*slot, XC_SCROLLBAR)) return *slot;
    Node* b = new Node();
    b->kind = XC_SCROLLBAR;
    b->window = view->window;
    b->parent = view->h;  // not among the view's children: it is drawn by the view itself
    *slot = Handle_Add(b);
    return *slot;
}

void View_Changed(Node* n)
{
    if (n->kind == XC_RICHEDIT)
        Node_Invalidate(n);
    else
        Node_Dirty(n);
}

void ScrollView_Paint(Window* w, HDC, Node* n, int)
{
    if (!n->scroll) {  // made from a layout: the position applies from the next layout on
        Scroll_Of(n);
        w->layoutDirty = true;
        Node_Invalidate(n);
    }
}

struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = ScrollView_Paint;
        Kind_Register(XC_SCROLLVIEW, ops);
    }
} g_registrar;
}  // namespace

void Scroll_AfterLayout(Node* n)
{
    ScrollState* sc = n->scroll.get();
    // list kinds and rich edits place their own content by the position; plain containers move
    // their children here
    if (!sc || (n->kind != XC_SCROLLVIEW && n->kind != XC_LAYOUT && n->kind != XC_ELE)) return;
    int top = n->rc.top + n->padding.top + n->border.top, bottom = top;
    for (intptr_t ch : n->children) {
        Node* c = Node_Get(ch);
        if (c && c->show) bottom = std::max(bottom, (int)c->rc.bottom);
    }
    sc->contentH = bottom - top + n->padding.bottom;
    sc->contentW = n->rc.right - n->rc.left;
    int maxY = std::max(0, sc->contentH - View_H(n));
    sc->posY = std::clamp(sc->posY, 0, maxY);
    if (sc->posY) Offset_Subtree(n, -sc->posY);
}

bool Scroll_Wheel(intptr_t h, int delta)
{
    Guard g;
    for (Node* n = Ele_Get(h); n; n = Ele_Get(n->parent)) {
        ScrollState* sc = n->scroll.get();
        if (!sc || sc->contentH <= View_H(n)) continue;
        int maxY = sc->contentH - View_H(n);
        int step = std::max(1, sc->lineY) * 3;
        sc->posY = std::clamp(sc->posY - delta * step / WHEEL_DELTA, 0, maxY);
        View_Changed(n);
        return true;
    }
    return false;
}

void Scroll_Paint(HDC dc, Node* n)
{
    ScrollState* sc = n->scroll.get();
    int vh = View_H(n);
    if (!sc || !sc->showV || sc->contentH <= vh || vh <= 0) return;
    RECT track{n->rc.right - n->padding.right - n->border.right - sc->barSize, n->rc.top + n->padding.top + n->border.top,
               n->rc.right - n->padding.right - n->border.right, n->rc.top + n->padding.top + n->border.top + vh};
    int arrow = sc->buttons ? std::min(sc->barSize + 4, vh / 4) : 0;
    if (sc->buttons) {
        HBRUSH tb = CreateSolidBrush(RGB(240, 240, 240));
        FillRect(dc, &track, tb);
        DeleteObject(tb);
        HBRUSH ab = CreateSolidBrush(RGB(160, 160, 160));
        for (int k = 0; k < 2; ++k) {  // small triangles at both ends
            int cx = (track.left + track.right) / 2, y = k ? track.bottom - arrow / 2 - 2 : track.top + arrow / 2 - 2;
            POINT p[3] = {{cx - 3, y + (k ? 0 : 4)}, {cx + 3, y + (k ? 0 : 4)}, {cx, y + (k ? 4 : 0)}};
            HRGN r = CreatePolygonRgn(p, 3, WINDING);
            FillRgn(dc, r, ab);
            DeleteObject(r);
        }
        DeleteObject(ab);
    }
    int room = vh - 2 * arrow;
    int thumb = std::max(16, (int)((long long)room * vh / sc->contentH));
    if (thumb > room) thumb = room;
    int maxY = sc->contentH - vh;
    int top = track.top + arrow + (int)((long long)(room - thumb) * sc->posY / std::max(1, maxY));
    HBRUSH b = CreateSolidBrush(RGB(193, 193, 193));
    HPEN none = (HPEN)GetStockObject(NULL_PEN);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, none);
    RoundRect(dc, track.left, top, track.right + 1, top + thumb + 1, sc->barSize, sc->barSize);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API void XC_CALL XSView_SetScrollBarSize(HELE hEle, int size)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || size < 0) return;
    Scroll_Of(n)->barSize = size;
    View_Changed(n);
}

XC_API HELE XC_CALL XSView_GetScrollBarV(HELE hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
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
    Scroll_Of(n)->showH = bShow != FALSE;
    View_Changed(n);
}

XC_API void XC_CALL XSView_SetLineSize(HELE hEle, int nWidth, int nHeight)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    ScrollState* sc = Scroll_Of(n);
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
    v->scroll->posY = 0;
    View_Changed(v);
}

}  // extern "C"
