// kit_tree.cpp: the element tree: creation, destruction, names, visibility, invalidation, fonts,
// radio groups and tab binding, and the tree-walking exports.
#include "kit_core.h"
#include <algorithm>

namespace kit {

namespace {
std::map<std::wstring, std::vector<intptr_t>>* g_names;  // layout name -> objects, oldest first; kit lock
// Handle of the default font: 0 until Font_Default makes one or XC_SetDefaultFont picks one.
intptr_t g_defaultFont = 0;                               // kit lock

// Chooses the derived type from the kind, so that later Window, Button or Picture casts match the
// object; every other kind is a plain Node.
Node* Node_Alloc(int kind)
{
    if (kind == XC_WINDOW || kind == XC_MODALWINDOW) return new Window();
    if (Kind_IsButton(kind)) return new Button();
    if (kind == XC_SHAPE_PICTURE) return new Picture();
    return new Node();
}

// Gives null for an unknown handle.
std::vector<intptr_t>* Children_Of(intptr_t parent)
{
    Node* p = Node_Get(parent);
    return p ? &p->children : nullptr;
}

// Appends children before their parent, recursively, and skips child handles that no longer
// resolve. Example: A with children B and C gives B's subtree, C's subtree, then A.
void Subtree_PostOrder(Node* n, std::vector<intptr_t>* out)
{
    for (intptr_t c : n->children) {
        Node* k = Node_Get(c);
        if (k) Subtree_PostOrder(k, out);
    }
    out->push_back(n->h);
}
}  // namespace

// Returns null when the parent is unknown. Elements directly under a window get parent 0 and are
// reached through their window.
Node* Node_Create(int kind, intptr_t parent)
{
    Guard g;
    Node* p = Node_Get(parent);
    if (!p) return nullptr;
    Node* n = Node_Alloc(kind);
    n->kind = kind;
    n->window = p->window;
    n->parent = (p->kind == XC_WINDOW || p->kind == XC_MODALWINDOW) ? 0 : p->h;
    Handle_Add(n);
    p->children.push_back(n->h);
    if (Window* w = Wnd_Of(n)) w->layoutDirty = true;
    return n;
}

// Works in three phases. It collects the subtree under the lock, fires XE_DESTROY with the lock
// released, then relocks and looks h up again, since a handler may already have destroyed it.
void Node_Destroy(intptr_t h)
{
    std::vector<intptr_t> order;
    {
        Guard g;
        Node* n = Ele_Get(h);
        if (!n) return;
        Subtree_PostOrder(n, &order);
    }
    // Because the order is post-order, every child gets XE_DESTROY before its parent.
    for (intptr_t x : order) Event_Fire(x, XE_DESTROY, 0, 0, nullptr);
    Guard g;
    Node* n = Ele_Get(h);
    if (!n) return;
    Window* w = Wnd_Of(n);
    // Detaches h from its parent's list, or from its window's list when it is top level.
    std::vector<intptr_t>* sib = n->parent ? Children_Of(n->parent) : (w ? &w->children : nullptr);
    if (sib) sib->erase(std::remove(sib->begin(), sib->end(), h), sib->end());
    if (w) {
        Node_Invalidate(n);
        w->layoutDirty = true;
    }
    for (intptr_t x : order) {
        Node* k = Node_Get(x);
        if (!k) continue;
        k->dead = true;
        Name_Drop(x);
        // Clears focus, hover and pressed in the window when they point at any removed node, and
        // drops the timers those nodes own.
        if (w) {
            if (w->focus == x) w->focus = 0;
            if (w->hover == x) w->hover = 0;
            if (w->pressed == x) w->pressed = 0;
            for (auto it = w->timers.begin(); it != w->timers.end();) {
                if (it->second.owner == x) {
                    // KillTimer runs only on the owner thread with a live HWND; from other threads
                    // the record is just dropped.
                    if (w->hWnd && w->tid == GetCurrentThreadId()) KillTimer(w->hWnd, it->first);
                    it = w->timers.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Handles go last, because the cleanup above still looks nodes up by handle.
    for (intptr_t x : order) Handle_Remove(x);
}

// A nameless node is skipped. A name may hold many handles, and the newest is appended last.
void Name_Register(Node* n)
{
    if (n->name.empty()) return;
    Guard g;
    if (!g_names) g_names = new std::map<std::wstring, std::vector<intptr_t>>();
    (*g_names)[n->name].push_back(n->h);
}

// Erases the name's entry once its last handle is gone.
void Name_Drop(intptr_t h)
{
    Guard g;
    Node* n = static_cast<Node*>(Handle_Get(h));
    if (!g_names || !n || n->name.empty()) return;
    auto it = g_names->find(n->name);
    if (it == g_names->end()) return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), h), v.end());
    if (v.empty()) g_names->erase(it);
}

// The newest registration whose handle still resolves wins. Example: A then B registered under one
// name gives B, or A if B's handle no longer resolves.
intptr_t Name_Find(const std::wstring& name)
{
    Guard g;
    if (!g_names) return 0;
    auto it = g_names->find(name);
    if (it == g_names->end()) return 0;
    for (auto r = it->second.rbegin(); r != it->second.rend(); ++r)
        if (Node_Get(*r)) return *r;
    return 0;
}

// Walks up the tree: any hidden node on the way gives false, and reaching a shown window gives
// true. A chain that breaks before a window gives false.
bool Node_IsVisible(Node* n)
{
    while (n) {
        if (!n->show) return false;
        if (n->kind == XC_WINDOW || n->kind == XC_MODALWINDOW) return true;
        // A top-level element has parent 0, so the walk steps to its window.
        n = n->parent ? Node_Get(n->parent) : Wnd_Of(n);
    }
    return false;
}

void Node_Invalidate(Node* n, const RECT* within)
{
    Window* w = Wnd_Of(n);
    if (!w || !w->hWnd) return;
    if (w->transparentType == window_transparent_shadow) Layered_Dirty(w);  // gets no WM_PAINT
    // The window itself invalidates its whole client area.
    if (n == w) {
        InvalidateRect(w->hWnd, nullptr, FALSE);
        return;
    }
    RECT r = n->rc;
    // The area is widened by 2 px on each side. When within is given and does not overlap it,
    // nothing is invalidated.
    InflateRect(&r, 2, 2);
    if (within && !IntersectRect(&r, &r, within)) return;
    InvalidateRect(w->hWnd, &r, FALSE);
}

void Node_Dirty(Node* n)
{
    if (Window* w = Wnd_Of(n)) w->layoutDirty = true;
    Node_Invalidate(n);
}

// A null text is stored as empty. Layout is redone only when a width or height is auto-sized,
// since only then can new text change the size.
void Node_SetText(Node* n, const wchar_t* text)
{
    Node_PutText(n, text ? text : L"");
    if (Window* w = Wnd_Of(n)) {
        if (n->lw.type == layout_size_auto || n->lh.type == layout_size_auto) w->layoutDirty = true;
    }
    Node_Invalidate(n);
}

// Made on first use and stored in g_defaultFont. It is made again if the stored handle no longer
// resolves.
Font* Font_Default()
{
    Guard g;
    Font* f = Font_Get(g_defaultFont);
    if (f) return f;
    g_defaultFont = Font_Make(L"微软雅黑", 9, false);
    return Font_Get(g_defaultFont);
}

// Falls back to the default font's handle, or to 0 when even that cannot be made.
intptr_t Node_FontHandle(Node* n)
{
    Font* f = Font_Get(n->font);
    if (!f) f = Font_Default();
    return f ? f->h : 0;
}

HFONT Node_Font(Node* n)
{
    Font* f = Font_Get(n->font);
    if (!f) f = Font_Default();
    return f ? f->hFont : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Keeps the bound page shown exactly when the button is checked. A bindName is resolved once
// through Name_Find and then cached in bindEle.
void Bind_Update(Button* btn)
{
    Node* page = Ele_Get(btn->bindEle);
    if (!page && !btn->bindName.empty()) {
        page = Ele_Get(Name_Find(btn->bindName));
        if (page) btn->bindEle = page->h;
    }
    // Nothing happens when there is no page or its visibility already matches.
    if (!page || page->show == btn->checked) return;
    page->show = btn->checked;
    if (Window* w = Wnd_Of(page)) {
        w->layoutDirty = true;
        Node_Invalidate(w);
    }
}

// Unchecks only radio buttons among the same parent's children (or the window's top-level
// elements) that share groupId. Bind_Update runs for every group member so their pages follow.
// Events fire after the lock is released: the unchecked buttons first, then h.
void Radio_Check(intptr_t h, bool fire)
{
    std::vector<std::pair<intptr_t, bool>> changed;
    {
        Guard g;
        Button* n = Btn_Get(h);
        if (!n) return;
        Window* w = Wnd_Of(n);
        // A top-level button with no window is treated as a group of itself alone.
        std::vector<intptr_t> sibs = n->parent ? *Children_Of(n->parent) : (w ? w->children : std::vector<intptr_t>{h});
        for (intptr_t s : sibs) {
            Button* k = Btn_Get(s);
            if (!k || k == n || k->btnType != button_type_radio || k->groupId != n->groupId) continue;
            if (k->checked) {
                k->checked = false;
                changed.push_back({s, false});
                Node_Invalidate(k);
            }
            Bind_Update(k);
        }
        if (!n->checked) {
            n->checked = true;
            changed.push_back({h, true});
            Node_Invalidate(n);
        }
        Bind_Update(n);
        // Layout is redone only when some button's state changed.
        if (w && !changed.empty()) Layout_Window(w);
    }
    if (fire)
        for (auto& c : changed) Event_Fire(c.first, XE_BUTTON_CHECK, c.second ? TRUE : FALSE, 0, nullptr);
}

// Checking a radio goes through Radio_Check. Unchecking a radio, or any other button, just sets
// the flag. Returns false only for an unknown handle; an unchanged state fires no event.
bool Btn_SetCheck(intptr_t h, bool check, bool fire)
{
    {
        Guard g;
        Button* n = Btn_Get(h);
        if (!n) return false;
        if (n->btnType == button_type_radio && check) {
            Radio_Check(h, fire);
            return true;
        }
        if (n->checked == check) return true;
        n->checked = check;
        Bind_Update(n);
        Node_Invalidate(n);
        if (Window* w = Wnd_Of(n)) Layout_Window(w);
    }
    if (fire) Event_Fire(h, XE_BUTTON_CHECK, check ? TRUE : FALSE, 0, nullptr);
    return true;
}

}  // namespace kit

using namespace kit;

namespace {
// Unpacks the handle that XEle_Destroy passes by pointer.
void Destroy_OnOwner(void* p) { Node_Destroy(*static_cast<intptr_t*>(p)); }
}  // namespace

extern "C" {

XC_API HXCGUI XC_CALL XC_GetObjectByName(WSTR pName)
{
    if (!pName) return 0;
    return Name_Find(pName);
}

// Unknown font handles are ignored.
XC_API void XC_CALL XC_SetDefaultFont(HFNT hFont)
{
    Guard g;
    if (Font_Get(hFont)) g_defaultFont = hFont;
}

XC_API HFNT XC_CALL XC_GetDefaultFont(void)
{
    Guard g;
    Font* f = Font_Default();
    return f ? f->h : 0;
}

// Runs the destruction on the thread that owns the element's window. h may live on this stack
// because Thread_RunOn returns only after the call is done.
XC_API void XC_CALL XEle_Destroy(HXCGUI hEle)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Node* n = Ele_Get(hEle);
        if (!n) return;
        if (Window* w = Wnd_Of(n)) {
            hWnd = w->hWnd;
            tid = w->tid;
        }
    }
    intptr_t h = hEle;
    Thread_RunOn(hWnd, tid, Destroy_OnOwner, &h);
}

XC_API HXCGUI XC_CALL XEle_GetParent(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    return n ? n->parent : 0;
}

XC_API int XC_CALL XEle_GetChildCount(HXCGUI h)
{
    Guard g;
    Node* n = Node_Get(h);
    return n ? (int)n->children.size() : 0;
}

XC_API HXCGUI XC_CALL XEle_GetChildByIndex(HXCGUI h, int index)
{
    Guard g;
    Node* n = Node_Get(h);
    if (!n || index < 0 || index >= (int)n->children.size()) return 0;
    return n->children[(size_t)index];
}

// Returns the index among the siblings, or -1 when the element or its sibling list is not found.
XC_API int XC_CALL XEle_GetZOrder(HXCGUI hEle)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return -1;
    Node* p = n->parent ? Node_Get(n->parent) : Wnd_Of(n);
    if (!p) return -1;
    auto it = std::find(p->children.begin(), p->children.end(), hEle);
    return it == p->children.end() ? -1 : (int)(it - p->children.begin());
}

// Moves the element to index among its siblings, clamping the index to the list. With four
// children, index 10 becomes 3, the end; a negative index becomes 0.
XC_API BOOL XC_CALL XEle_SetZOrder(HXCGUI hEle, int index)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n) return FALSE;
    Node* p = n->parent ? Node_Get(n->parent) : Wnd_Of(n);
    if (!p) return FALSE;
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), hEle), v.end());
    if (index < 0) index = 0;
    if (index > (int)v.size()) index = (int)v.size();
    v.insert(v.begin() + index, hEle);
    if (Window* w = Wnd_Of(n)) {
        w->layoutDirty = true;
        Node_Invalidate(w);
    }
    return TRUE;
}

}  // extern "C"
