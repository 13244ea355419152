// kit_progress.cpp: the progress bar: range, position and end insets of the fill, painting, and
// the XProgBar_* exports.
#include "kit_core.h"
#include <algorithm>
#include <cstdlib>

namespace kit {
namespace {
// Per-node state of a progress bar. `pos` is stored as given and only clamped when painting.
// `range` stays at least 1 whenever it is set here. The two insets narrow the span the fill may
// cover.
struct Progress : NodeExt {
    int range = 100, pos = 0, spaceLeft = 0, spaceRight = 0;
};

// Returns null for any node that is not a progress bar. Otherwise it creates the state on first
// use from the node's "range" and "pos" attributes. atoi yields 0 for non-numeric text, so
// range="abc" becomes max(1, 0) = 1.
Progress* Prog_Of(Node* n)
{
    if (!n || n->kind != XC_PROGRESSBAR) return nullptr;
    if (!n->ext) {
        Progress* p = new Progress();
        auto num = [&](const char* k, int def) {
            auto it = n->attrs.find(k);
            return it == n->attrs.end() ? def : atoi(it->second.c_str());
        };
        p->range = std::max(1, num("range", 100));
        p->pos = num("pos", 0);
        n->ext.reset(p);
    }
    return static_cast<Progress*>(n->ext.get());
}

void Prog_Paint(Window*, HDC dc, Node* n, int)
{
    Progress* p = Prog_Of(n);
    if (!p) return;
    RECT r = n->rc;
    // The light grey base is drawn only when the node has no background of its own, no background
    // manager and is not transparent.
    if (n->bk.empty() && !n->bkm && !n->bkTransparent) {
        HBRUSH t = CreateSolidBrush(RGB(230, 230, 230));
        FillRect(dc, &r, t);
        DeleteObject(t);
    }
    RECT f{r.left + p->spaceLeft, r.top, r.right - p->spaceRight, r.bottom};
    int span = std::max(0, (int)(f.right - f.left));
    // Clamping makes a negative position draw no fill and a position past the range fill the whole
    // span.
    int pos = std::clamp(p->pos, 0, p->range);
    // Fill width is span * pos / range, computed in 64 bits so the product cannot overflow.
    // Example: width 200 with insets 10 and 10 gives span 180; pos 25 of range 100 gives 45 px.
    f.right = f.left + (int)((long long)span * pos / std::max(1, p->range));
    if (f.right > f.left) {
        // The fill uses the node's text colour when one is set, otherwise a fixed blue.
        HBRUSH b = CreateSolidBrush(n->hasTextColor ? n->textColor : RGB(0, 122, 204));
        FillRect(dc, &f, b);
        DeleteObject(b);
    }
}

// Its static instance registers the paint routine for the progress bar kind during static
// initialisation.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = Prog_Paint;
        Kind_Register(XC_PROGRESSBAR, ops);
    }
} g_registrar;
}  // namespace

// For the test interface and the look tests: range and position.
bool Prog_State(intptr_t h, int* range, int* pos)
{
    Guard g;
    Progress* p = Prog_Of(Ele_GetKind(h, XC_PROGRESSBAR));
    // False when the handle is not a progress bar.
    if (!p) return false;
    *range = p->range;
    *pos = p->pos;
    return true;
}
}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XProgBar_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_PROGRESSBAR, x, y, cx, cy, hParent);
    if (!n) return 0;
    // Creates the state right away so the node's "range" and "pos" attributes are read at
    // creation.
    Prog_Of(n);
    return n->h;
}

XC_API void XC_CALL XProgBar_SetRange(HELE hEle, int range)
{
    Guard g;
    Node* n = Ele_GetKind(hEle, XC_PROGRESSBAR);
    Progress* p = Prog_Of(n);
    if (!p) return;
    // A range below 1 is stored as 1. The position is left as it is, so it may now lie past the
    // range until painted.
    p->range = std::max(1, range);
    Node_Invalidate(n);
}

XC_API void XC_CALL XProgBar_SetPos(HELE hEle, int pos)
{
    Guard g;
    Node* n = Ele_GetKind(hEle, XC_PROGRESSBAR);
    Progress* p = Prog_Of(n);
    if (!p) return;
    // Not clamped: XProgBar_GetPos returns exactly this value, even when negative or beyond the
    // range.
    p->pos = pos;
    Node_Invalidate(n);
}

XC_API void XC_CALL XProgBar_SetSpaceTwo(HELE hEle, int leftSize, int rightSize)
{
    Guard g;
    Node* n = Ele_GetKind(hEle, XC_PROGRESSBAR);
    Progress* p = Prog_Of(n);
    if (!p) return;
    // Negative insets are stored as 0.
    p->spaceLeft = std::max(0, leftSize);
    p->spaceRight = std::max(0, rightSize);
    Node_Invalidate(n);
}

XC_API int XC_CALL XProgBar_GetPos(HELE hEle)
{
    int r = 0, p = 0;
    // A bad handle also yields 0, the same as a bar at position 0.
    return Prog_State(hEle, &r, &p) ? p : 0;
}

}  // extern "C"
