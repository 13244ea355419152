// kit_layout.cpp: the layout engine: flows (horizontal or vertical) with fixed, fill, auto and
// weight sizes, alignment, spacing and padding; fixed placement outside flows; content sizes.
#include "kit_core.h"

namespace kit {

namespace {
// Turns a negative size into 0, so a rect never gets its right edge left of its left edge; for
// example, padding wider than the element gives an inner width of 0.
int Clamp0(int v) { return v < 0 ? 0 : v; }

// Measures the node's text with its font on a memory DC. A width above 0 wraps words within that
// width; 0 gives one unbroken line, with right edge 0x7FFF as the bound. DT_CALCRECT grows the
// rect to fit the text and draws nothing.
SIZE Text_Measure(Node* n, int width)
{
    SIZE s{0, 0};
    Paint_CountMeasure(n);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Node_Font(n));
    // Empty text is measured as one space, so an empty label still gets the height of one line;
    // its width is set back to 0 below.
    const std::wstring& t = n->text.empty() ? std::wstring(L" ") : n->text;
    RECT r{0, 0, width > 0 ? width : 0x7FFF, 0};
    UINT f = DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextW(dc, t.c_str(), (int)t.size(), &r, f);
    s.cx = r.right - r.left;
    s.cy = r.bottom - r.top;
    if (n->text.empty()) s.cx = 0;
    // The old font is selected back before the DC is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return s;
}

// Layouts ask for the same sizes again and again: a text is measured only when it, its font or
// its wrapping width changed since it was last measured.
SIZE Text_Extent(Node* n, int width)
{
    const int kWidths = 4;  // a flow asks at a few widths (unbounded, its share, the parent's)
    if (!n->wrap) width = 0;  // single-line text has one size whatever the room
    if (width < 0) width = 0;
    intptr_t font = Node_FontHandle(n);
    std::vector<TextMeasure>& m = n->measured;
    // Every entry holds the same text and font, because a change to either clears them all.
    // Checking the first entry is therefore enough.
    if (!m.empty() && (m.front().font != font || m.front().text != n->text)) m.clear();
    for (const TextMeasure& t : m)
        if (t.width == width) return t.size;
    // At most kWidths entries are kept; when it is full, the one that came in first is dropped.
    if ((int)m.size() >= kWidths) m.erase(m.begin());
    TextMeasure t;
    t.text = n->text;
    t.font = font;
    t.width = width;
    t.size = Text_Measure(n, width);
    m.push_back(std::move(t));
    return m.back().size;
}

// Padding plus border on one axis: the room a node takes around its content.
int Pad_W(Node* n) { return n->padding.left + n->padding.right + n->border.left + n->border.right; }
int Pad_H(Node* n) { return n->padding.top + n->padding.bottom + n->border.top + n->border.bottom; }

// Size of one child on one axis before fill/weight sharing.
int Fixed_Or_Auto(const LayoutSize& ls, int content) { return ls.type == layout_size_fixed ? ls.value : content; }
}  // namespace

// Natural outer size of a node, padding and border included. A picture takes its image's size. A
// flow adds its children along its axis, keeps the largest across, and adds the spacing. Any other
// container without text takes the box around its children at their x and y. Every other kind
// except XC_LAYOUT takes its text size. widthHint is the outer width the node may have.
SIZE Layout_ContentSize(Node* n, int widthHint)
{
    SIZE s{0, 0};
    // For example, hint 100 with padding plus border 20 gives 80. A hint at or below the padding
    // gives 0, which Text_Extent measures as one unwrapped line.
    int innerHint = widthHint > 0 ? Clamp0(widthHint - Pad_W(n)) : 0;
    if (Picture* pic = Pic_Of(n)) {
        Image* img = Image_Get(pic->image);
        if (img) {
            s.cx = Image_Width(img);
            s.cy = Image_Height(img);
        }
    } else if (n->flow && !n->children.empty()) {
        int count = 0;
        for (intptr_t ch : n->children) {
            Node* c = Node_Get(ch);
            if (!c || !c->show) continue;
            // A child with a fixed width is measured at that width. In a vertical flow, other
            // children are measured at the parent's inner width so that wrapping text wraps there.
            // In a horizontal flow the width is unbounded.
            int cw = c->lw.type == layout_size_fixed ? c->lw.value : 0;
            SIZE cs = Layout_ContentSize(c, cw > 0 ? cw : (n->horizon ? 0 : innerHint));
            int w = Fixed_Or_Auto(c->lw, cs.cx), h = Fixed_Or_Auto(c->lh, cs.cy);
            if (n->horizon) {
                s.cx += w;
                if (h > s.cy) s.cy = h;
            } else {
                s.cy += h;
                if (w > s.cx) s.cx = w;
            }
            ++count;
        }
        // Spacing lies only between children: 3 children with space 4 add 8.
        if (count > 1) {
            if (n->horizon)
                s.cx += n->space * (count - 1);
            else
                s.cy += n->space * (count - 1);
        }
    } else if (!n->children.empty() && n->text.empty()) {
        for (intptr_t ch : n->children) {
            Node* c = Node_Get(ch);
            if (!c || !c->show) continue;
            SIZE cs = Layout_ContentSize(c, 0);
            // Fill and weight sizes count as content size here, since only fixed sizes replace the
            // measured size.
            int r = c->x + Fixed_Or_Auto(c->lw, cs.cx), b = c->y + Fixed_Or_Auto(c->lh, cs.cy);
            if (r > s.cx) s.cx = r;
            if (b > s.cy) s.cy = b;
        }
    } else if (n->kind != XC_LAYOUT) {
        s = Text_Extent(n, innerHint);
        Button* b = Btn_Of(n);
        if (b && b->btnType != button_type_default && !n->bkm && n->bk.empty())
            s.cx += 18;  // room for the drawn box or circle
    }
    // Reached by every branch, so a childless XC_LAYOUT or a picture without an image still
    // reports its padding and border.
    s.cx += Pad_W(n);
    s.cy += Pad_H(n);
    return s;
}

// An element that moves or changes size is repainted where it was and where it is now, as far
// as its parent shows it.
static void Set_Rect(Node* c, const RECT& r, const RECT& parent)
{
    // An unchanged rect repaints nothing. Otherwise the old area is invalidated before rc changes
    // and the new area after.
    if (EqualRect(&c->rc, &r)) return;
    Node_Invalidate(c, &parent);
    c->rc = r;
    Node_Invalidate(c, &parent);
}

// Sizes are clamped at 0 before they are set. The child then lays out its own children at once, so
// layout runs from the top down in one pass.
static void Place(Node* c, const RECT& parent, int l, int t, int w, int h)
{
    Set_Rect(c, RECT{l, t, l + Clamp0(w), t + Clamp0(h)}, parent);
    Layout_Node(c);
}

void Layout_Node(Node* n)
{
    if (n->children.empty()) return;
    RECT in = n->rc;
    in.left += n->padding.left + n->border.left;
    in.top += n->padding.top + n->border.top;
    in.right -= n->padding.right + n->border.right;
    in.bottom -= n->padding.bottom + n->border.bottom;
    int iw = Clamp0(in.right - in.left), ih = Clamp0(in.bottom - in.top);
    std::vector<Node*> vis;
    for (intptr_t ch : n->children) {
        Node* c = Node_Get(ch);
        if (!c) continue;
        if (!c->show) {
            // A hidden child gets an empty rect at the inner top-left, and its old area is
            // repainted.
            Set_Rect(c, RECT{in.left, in.top, in.left, in.top}, n->rc);
            continue;
        }
        vis.push_back(c);
    }
    if (!n->flow) {
        // Explicit positions are in the parent's own coordinates, whatever its padding.
        int fw = n->rc.right - n->rc.left, fh = n->rc.bottom - n->rc.top;
        for (Node* c : vis) {
            // Fixed takes the value and auto is measured (-1 marks it). Fill or weight takes the
            // rest of the parent from the child's x: a parent 300 wide with x 50 gives 250.
            int w = c->lw.type == layout_size_fixed ? c->lw.value : (c->lw.type == layout_size_auto ? -1 : fw - c->x);
            SIZE cs{0, 0};
            // Content is measured only when a width or height is auto, because measuring text may
            // create a DC.
            if (w < 0 || c->lh.type == layout_size_auto) cs = Layout_ContentSize(c, w > 0 ? w : 0);
            if (w < 0) w = cs.cx;
            int h = c->lh.type == layout_size_fixed ? c->lh.value : (c->lh.type == layout_size_auto ? cs.cy : fh - c->y);
            Place(c, n->rc, n->rc.left + c->x, n->rc.top + c->y, w, h);
        }
        if (n->scroll) Scroll_AfterLayout(n);
        return;
    }
    const bool hz = n->horizon;
    const int mainLen = hz ? iw : ih, crossLen = hz ? ih : iw;
    struct Item {
        Node* c;
        int main, cross, weight;
    };
    std::vector<Item> items;
    int used = 0, weights = 0;
    for (Node* c : vis) {
        const LayoutSize& m = hz ? c->lw : c->lh;
        const LayoutSize& x = hz ? c->lh : c->lw;
        Item it{c, 0, 0, 0};
        // the width is known first where text may wrap (vertical flows)
        if (x.type == layout_size_fixed)
            it.cross = x.value;
        else if (x.type == layout_size_fill || x.type == layout_size_weight)
            it.cross = crossLen;
        if (m.type == layout_size_fixed) {
            it.main = m.value;
        } else if (m.type == layout_size_auto) {
            // A horizontal flow measures an auto child unbounded. A vertical one measures it at
            // its cross width (fixed, fill or 0), so that text wraps there.
            SIZE cs = Layout_ContentSize(c, hz ? 0 : it.cross);
            it.main = hz ? cs.cx : cs.cy;
        } else {
            // Fill counts as weight 1, and so does a weight of 0 or less.
            it.weight = (m.type == layout_size_weight && m.value > 0) ? m.value : 1;
            weights += it.weight;
        }
        if (x.type == layout_size_auto) {
            SIZE cs = Layout_ContentSize(c, hz ? it.main : 0);
            it.cross = hz ? cs.cy : cs.cx;
        }
        // Weighted children add 0 here; only fixed and auto sizes use up the main length.
        used += it.main;
        items.push_back(it);
    }
    int spaces = items.size() > 1 ? n->space * (int)(items.size() - 1) : 0;
    // rest goes negative when the children overflow. Weights then get 0, and the items run past
    // the end.
    int rest = mainLen - used - spaces;
    if (weights > 0) {
        // Shares are rounded from the running total so that they add up exactly: 100 over weights
        // 1,1,1 gives upto 33, 66, 100, so sizes 33, 33, 34.
        int share = rest > 0 ? rest : 0, given = 0, seen = 0;
        for (Item& it : items) {
            if (!it.weight) continue;
            seen += it.weight;
            // The product is computed in 64 bits so that share times seen cannot overflow int.
            int upto = (int)((long long)share * seen / weights);
            it.main = upto - given;
            given = upto;
            // an auto cross size of a shared child is measured once its main size is known
            const LayoutSize& x = hz ? it.c->lh : it.c->lw;
            if (hz && x.type == layout_size_auto) it.cross = Layout_ContentSize(it.c, it.main).cy;
        }
        // Weighted children take all the room left, so main-axis alignment has nothing to move.
        rest = 0;
    }
    int mainAlign = hz ? n->alignH : n->alignV;
    int crossAlign = hz ? n->alignV : n->alignH;
    int pos = 0;
    if (rest > 0) {
        if (mainAlign == layout_align_center)
            pos = rest / 2;
        else if (mainAlign == layout_align_right || mainAlign == layout_align_bottom)
            pos = rest;
    }
    for (Item& it : items) {
        // For example, cross 40 with a 20-high item, centred, gives offset 10. An item larger than
        // the cross length starts at 0.
        int off = 0, free = crossLen - it.cross;
        if (free > 0) {
            if (crossAlign == layout_align_center)
                off = free / 2;
            else if (crossAlign == layout_align_right || crossAlign == layout_align_bottom)
                off = free;
        }
        if (hz)
            Place(it.c, n->rc, in.left + pos, in.top + off, it.main, it.cross);
        else
            Place(it.c, n->rc, in.left + off, in.top + pos, it.cross, it.main);
        pos += it.main + n->space;
    }
    if (n->scroll) Scroll_AfterLayout(n);
}

// A window without an HWND takes its size from its own fixed layout values; one with an HWND takes
// its client rect. The whole tree is laid out from there, and the dirty flag is cleared.
void Layout_Window(Window* w)
{
    RECT cr{0, 0, w->lw.value, w->lh.value};
    if (w->hWnd) GetClientRect(w->hWnd, &cr);
    w->rc = cr;
    Layout_Node(w);
    w->layoutDirty = false;
}

}  // namespace kit
