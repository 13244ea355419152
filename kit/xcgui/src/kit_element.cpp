// kit_element.cpp: exports that create elements and shapes, element properties, sizes and looks,
// and the layout element.
#include "kit_core.h"

using namespace kit;

namespace kit {
// Node_Create makes the node and returns nullptr when the parent is bad; the position and both
// sizes are then stored exactly as given, fixed even for zero or negative values, which callers
// such as XTextLink_Create may replace afterwards.
Node* Node_CreateAt(int kind, int x, int y, int cx, int cy, intptr_t parent)
{
    Node* n = Node_Create(kind, parent);
    if (!n) return nullptr;
    n->x = x;
    n->y = y;
    n->lw = LayoutSize{layout_size_fixed, cx};
    n->lh = LayoutSize{layout_size_fixed, cy};
    return n;
}

}  // namespace kit

extern "C" {

// ---- creation ----
XC_API HELE XC_CALL XLayout_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    // The guard holds the kit lock for the whole export, so the node is created and set up before
    // another thread can see it; flow makes the layout place its children one after another rather
    // than at their own positions.
    Guard g;
    Node* n = Node_CreateAt(XC_LAYOUT, x, y, cx, cy, hParent);
    if (!n) return 0;
    n->flow = true;
    return n->h;
}

XC_API HELE XC_CALL XLayout_CreateEx(HXCGUI hParent)
{
    // Unlike XLayout_Create it takes no position or size: both axes fill what the parent leaves,
    // so it is meant to sit in a flow.
    Guard g;
    Node* n = Node_Create(XC_LAYOUT, hParent);
    if (!n) return 0;
    n->flow = true;
    n->lw = LayoutSize{layout_size_fill, 0};
    n->lh = LayoutSize{layout_size_fill, 0};
    return n->h;
}

XC_API HELE XC_CALL XBtn_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_BUTTON, x, y, cx, cy, hParent);
    if (!n) return 0;
    // A null name gives the button an empty text.
    n->text = pName ? pName : L"";
    return n->h;
}

XC_API HELE XC_CALL XTextLink_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_TEXTLINK, x, y, cx, cy, hParent);
    if (!n) return 0;
    n->text = pName ? pName : L"";
    // A text link starts with the link colour and a transparent background, and a non-positive
    // size becomes auto: XTextLink_Create(10, 10, 0, 20, ...) gets a width measured from its text
    // and a fixed height of 20.
    n->textColor = RGB(0, 102, 204);
    n->hasTextColor = true;
    n->bkTransparent = true;
    if (cx <= 0) n->lw = LayoutSize{layout_size_auto, 0};
    if (cy <= 0) n->lh = LayoutSize{layout_size_auto, 0};
    return n->h;
}

XC_API HXCGUI XC_CALL XShapeText_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_SHAPE_TEXT, x, y, cx, cy, hParent);
    if (!n) return 0;
    n->text = pName ? pName : L"";
    return n->h;
}

XC_API HXCGUI XC_CALL XShapePic_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_SHAPE_PICTURE, x, y, cx, cy, hParent);
    return n ? n->h : 0;
}

// ---- visibility, state ----
XC_API void XC_CALL XEle_ShowEle(HXCGUI hEle, BOOL bShow)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // Nothing happens when the visibility is unchanged, which spares a relayout; otherwise the
    // whole window repaints, because the relayout can move other elements too.
    if (!n || n->show == (bShow != FALSE)) return;
    n->show = bShow != FALSE;
    Node_Dirty(n);
    if (Window* w = Wnd_Of(n)) Node_Invalidate(w);
}

XC_API BOOL XC_CALL XEle_IsShow(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    return n && n->show;
}

XC_API void XC_CALL XEle_Enable(HELE hEle, BOOL bEnable)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // Enabling changes only how the element draws, so it repaints without a relayout.
    n->enabled = bEnable != FALSE;
    Node_Invalidate(n);
}

XC_API BOOL XC_CALL XEle_IsEnable(HELE hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    return n && n->enabled;
}

XC_API void XC_CALL XEle_SetFont(HELE hEle, HFNT hFont)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // A handle that is not a live font stores 0, so the element falls back to the default font;
    // the relayout is needed because text sizes depend on the font.
    n->font = Font_Get(hFont) ? hFont : 0;
    Node_Dirty(n);
}

XC_API HFNT XC_CALL XEle_GetFont(HELE hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return 0;
    // A stored font that has since died is not answered: the default font's handle is given
    // instead, or 0 when there is no default.
    if (Font_Get(n->font)) return n->font;
    Font* f = Font_Default();
    return f ? f->h : 0;
}

XC_API void XC_CALL XEle_SetTextColor(HELE hEle, COLORREF color, BYTE alpha)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    n->textColor = color;
    n->textAlpha = alpha;
    // hasTextColor makes this colour win over the kind's own default text colour.
    n->hasTextColor = true;
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_SetToolTip(HXCGUI hEle, WSTR pText)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // Only stored; nothing repaints, since the tip shows only while the element is hovered.
    if (n) n->toolTip = pText ? pText : L"";
}

XC_API void XC_CALL XEle_SetUserData(HXCGUI hEle, intptr_t nData)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (n) n->userData = nData;
}

XC_API intptr_t XC_CALL XEle_GetUserData(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    return n ? n->userData : 0;
}

// ---- sizes ----
XC_API void XC_CALL XEle_SetLayoutWidth(HXCGUI hEle, int nType, int nWidth)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // Only types 0 to 3 are taken; any other value leaves the previous width rule in place.
    if (!n || nType < 0 || nType > 3) return;
    n->lw = LayoutSize{nType, nWidth};
    Node_Dirty(n);
}

XC_API void XC_CALL XEle_SetLayoutHeight(HXCGUI hEle, int nType, int nHeight)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || nType < 0 || nType > 3) return;
    n->lh = LayoutSize{nType, nHeight};
    Node_Dirty(n);
}

XC_API void XC_CALL XEle_SetWidth(HXCGUI hEle, int nWidth)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // The rectangle gets the new width at once, so a read before the next layout already sees it;
    // the layout recomputes it anyway.
    n->lw = LayoutSize{layout_size_fixed, nWidth};
    n->rc.right = n->rc.left + nWidth;
    Node_Dirty(n);
}

XC_API void XC_CALL XEle_SetHeight(HXCGUI hEle, int nHeight)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    n->lh = LayoutSize{layout_size_fixed, nHeight};
    n->rc.bottom = n->rc.top + nHeight;
    Node_Dirty(n);
}

XC_API int XC_CALL XEle_GetWidth(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return 0;
    // A pending layout runs first, so the answer includes size changes made since the last paint.
    if (Window* w = Wnd_Of(n))
        if (w->layoutDirty) Layout_Window(w);
    return n->rc.right - n->rc.left;
}

XC_API int XC_CALL XEle_GetHeight(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return 0;
    if (Window* w = Wnd_Of(n))
        if (w->layoutDirty) Layout_Window(w);
    return n->rc.bottom - n->rc.top;
}

XC_API BOOL XC_CALL XEle_GetWndClientRect(HXCGUI hEle, RECT* pRect)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !pRect) return FALSE;
    // The rectangle is in the window's client coordinates, laid out first when a layout is
    // pending.
    if (Window* w = Wnd_Of(n))
        if (w->layoutDirty) Layout_Window(w);
    *pRect = n->rc;
    return TRUE;
}

XC_API BOOL XC_CALL XEle_GetRect(HXCGUI hEle, RECT* pRect)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !pRect) return FALSE;
    if (Window* w = Wnd_Of(n))
        if (w->layoutDirty) Layout_Window(w);
    // The rectangle is made relative to the parent element: a child at left 50 inside a parent at
    // left 20 answers left 30; an element directly in the window has no parent element and keeps
    // window-client coordinates.
    RECT r = n->rc;
    if (Node* p = Ele_Get(n->parent)) OffsetRect(&r, -p->rc.left, -p->rc.top);
    *pRect = r;
    return TRUE;
}

XC_API void XC_CALL XEle_PointWndClientToEleClient(HXCGUI hEle, POINT* pPt)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !pPt) return;
    // No layout runs here, so the conversion uses the rectangle as last laid out.
    pPt->x -= n->rc.left;
    pPt->y -= n->rc.top;
}

XC_API void XC_CALL XEle_SetPadding(HXCGUI hEle, int left, int top, int right, int bottom)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // Stored in the same padding field that XLayout_SetPadding sets, but for any element kind.
    n->padding = RECT{left, top, right, bottom};
    Node_Dirty(n);
}

XC_API void XC_CALL XEle_SetBorderSize(HELE hEle, int left, int top, int right, int bottom)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    n->border = RECT{left, top, right, bottom};
    Node_Dirty(n);
}

XC_API void XC_CALL XEle_EnableBkTransparent(HELE hEle, BOOL bEnable)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    n->bkTransparent = bEnable != FALSE;
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_EnableMouseThrough(HELE hEle, BOOL bEnable)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (n) n->mouseThrough = bEnable != FALSE;
}

XC_API void XC_CALL XEle_SetBkMagager(HELE hEle, HBKM hBkInfoM)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // A handle that is not a live background manager clears the element's manager.
    n->bkm = BkM_Get(hBkInfoM) ? hBkInfoM : 0;
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_AddBkFill(HELE hEle, int nState, COLORREF color, BYTE alpha)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    BkEntry e;
    // A state of 0 means the normal state.
    e.states = nState ? nState : element_state_normal;
    e.type = BK_FILL;
    e.color = color;
    e.alpha = alpha;
    n->bk.push_back(e);
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_AddBkImage(HELE hEle, int nState, HIMG hImage)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // The image handle must be live; assigning it to the ImageRef takes a hold, the copy pushed
    // into the list takes another, and the local entry drops its own at the end of the scope,
    // leaving one hold per entry.
    if (!n || !Image_Get(hImage)) return;
    BkEntry e;
    e.states = nState ? nState : element_state_normal;
    e.type = BK_IMAGE;
    e.image = hImage;
    n->bk.push_back(e);
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_ClearBkInfo(HELE hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    // Clearing the entries drops their picture holds, and the last drop frees a picture that
    // auto-releases.
    n->bk.clear();
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_SetCursor(HELE hEle, HCURSOR hCursor)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    // The cursor is stored as given, without any check.
    if (n) n->cursor = hCursor;
}

XC_API HWINDOW XC_CALL XEle_GetHWINDOW(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    Window* w = Wnd_Of(n);
    return w ? w->h : 0;
}

XC_API HWND XC_CALL XEle_GetHWND(HXCGUI hEle)
{
    Guard g;
    Window* w = Wnd_Of(Ele_Get(hEle));
    return w ? w->hWnd : nullptr;
}

XC_API void XC_CALL XEle_AdjustLayout(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return;
    Window* w = Wnd_Of(n);
    // With a layout pending the whole window is laid out; otherwise only this element is laid out
    // again.
    if (w && w->layoutDirty)
        Layout_Window(w);
    else
        Layout_Node(n);
    Node_Invalidate(n);
}

XC_API void XC_CALL XEle_RedrawEle(HXCGUI hEle, BOOL bImmediate)
{
    // The native window is picked under the lock and UpdateWindow runs after the guard is gone,
    // because the paint it causes can run program handlers, which must not run with the kit lock
    // held.
    HWND hWnd = nullptr;
    {
        Guard g;
        Node* n = Ele_Get(hEle);
        if (!n) return;
        Node_Invalidate(n);
        Window* w = Wnd_Of(n);
        // An immediate paint happens only on the window's own thread; from any other thread the
        // element is only invalidated.
        if (w && bImmediate && w->tid == GetCurrentThreadId()) hWnd = w->hWnd;
    }
    if (hWnd) UpdateWindow(hWnd);
}

// A shape's redraw is never immediate.
XC_API void XC_CALL XShape_Redraw(HXCGUI hShape) { XEle_RedrawEle(hShape, FALSE); }

// ---- layout element ----
XC_API void XC_CALL XLayout_SetHorizon(HELE hLayout, BOOL bEnable)
{
    Guard g;
    // Each layout setter acts only on layout elements; any other kind is left as it is.
    Node* n = Ele_GetKind(hLayout, XC_LAYOUT);
    if (!n) return;
    n->horizon = bEnable != FALSE;
    Node_Dirty(n);
}

XC_API void XC_CALL XLayout_SetAlignH(HELE hLayout, int nAlign)
{
    Guard g;
    Node* n = Ele_GetKind(hLayout, XC_LAYOUT);
    if (!n) return;
    n->alignH = nAlign;
    Node_Dirty(n);
}

XC_API void XC_CALL XLayout_SetAlignV(HELE hLayout, int nAlign)
{
    Guard g;
    Node* n = Ele_GetKind(hLayout, XC_LAYOUT);
    if (!n) return;
    n->alignV = nAlign;
    Node_Dirty(n);
}

XC_API void XC_CALL XLayout_SetSpace(HELE hLayout, int nSpace)
{
    Guard g;
    Node* n = Ele_GetKind(hLayout, XC_LAYOUT);
    if (!n) return;
    n->space = nSpace;
    Node_Dirty(n);
}

XC_API void XC_CALL XLayout_SetPadding(HELE hLayout, int left, int top, int right, int bottom)
{
    Guard g;
    Node* n = Ele_GetKind(hLayout, XC_LAYOUT);
    if (!n) return;
    // The same padding field as XEle_SetPadding, limited to layout elements.
    n->padding = RECT{left, top, right, bottom};
    Node_Dirty(n);
}

}  // extern "C"
