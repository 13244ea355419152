// kit_treeview.cpp: the tree element: items of a tree adapter (ids from 1, nested under the root 0)
// shown as rows of the expanded branches through an item template, built only for the rows in
// view, with depth indent, expand buttons, selection by mouse and keys, draw-item events, its own
// scrolling and the XTree_* / XAdTree_* exports.
#include "kit_list.h"
#include <algorithm>
#include <set>

namespace kit {

namespace {
struct TreeExt : NodeExt {
    intptr_t adapter = 0;
    intptr_t tmpl = 0;
    int itemH = 28, selH = 28, space = 0, indent = 16;
    int bkFlags = 3;  // 1: the kit fills the mouse-stay row, 2: the selected row
    int sel = -1, stay = -1;  // item ids
    std::vector<int> rows;    // ids of the shown items, top to bottom
    std::vector<int> depth;   // their depths (0 under the root)
    bool rowsDirty = true;
    int selRow = -1, selRowOf = -2;  // the selected item's row, as of the row list and selection then
    std::map<int, Instance> live;  // item id -> its built objects
    std::set<int> dirty;           // built items whose texts changed
    bool allDirty = false, syncPosted = false, syncing = false;
    int syncedContentH = -1, syncedPosY = -1;
    ~TreeExt() override { Handle_Remove(adapter); }
};

std::set<intptr_t>* g_stayTrees;  // trees with a mouse-stay item; kit lock

Node* T_Node(intptr_t h) { return Ele_GetKind(h, XC_TREE); }

TreeExt* Ext_Of(Node* n)
{
    if (!n || n->kind != XC_TREE) return nullptr;
    if (!n->ext) {
        n->ext.reset(new TreeExt());
        n->flow = false;
    }
    if (!n->scroll) {
        n->scroll.reset(new ScrollState());
        n->scroll->showH = false;
        n->scroll->lineY = 28;
    }
    return static_cast<TreeExt*>(n->ext.get());
}

TreeAdapter* Tree_Of(TreeExt* x)
{
    if (!x) return nullptr;
    Obj* o = Handle_Get(x->adapter);
    return (o && o->kind == XC_ADAPTER_TREE) ? static_cast<TreeAdapter*>(o) : nullptr;
}

TreeAdapter* TreeAd_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_ADAPTER_TREE) ? static_cast<TreeAdapter*>(o) : nullptr;
}

TreeItem* Item_Get(TreeAdapter* a, int id)
{
    if (!a) return nullptr;
    auto it = a->items.find(id);
    return it == a->items.end() ? nullptr : &it->second;
}

void Walk(TreeAdapter* a, const std::vector<int>& kids, int d, TreeExt* x)
{
    for (int id : kids) {
        TreeItem* t = Item_Get(a, id);
        if (!t) continue;
        x->rows.push_back(id);
        x->depth.push_back(d);
        if (t->expand) Walk(a, t->kids, d + 1, x);
    }
}

void Rows_Update(TreeExt* x)
{
    if (!x->rowsDirty) return;
    x->rows.clear();
    x->depth.clear();
    if (TreeAdapter* a = Tree_Of(x)) Walk(a, a->top, 0, x);
    x->rowsDirty = false;
    x->selRowOf = -2;
}

int Count(TreeExt* x)
{
    if (!x) return 0;
    Rows_Update(x);
    return (int)x->rows.size();
}

int Row_Of(TreeExt* x, int id)
{
    Rows_Update(x);
    auto it = std::find(x->rows.begin(), x->rows.end(), id);
    return it == x->rows.end() ? -1 : (int)(it - x->rows.begin());
}

// Row arithmetic asks for this at every row: it is looked up once per row list and selection.
int Sel_Row(TreeExt* x)
{
    Rows_Update(x);
    if (x->selRowOf != x->sel) {
        x->selRow = x->sel > 0 ? Row_Of(x, x->sel) : -1;
        x->selRowOf = x->sel;
    }
    return x->selRow;
}

int Row_Top(TreeExt* x, int i)
{
    int top = i * (x->itemH + x->space);
    int s = Sel_Row(x);
    if (s >= 0 && s < i) top += x->selH - x->itemH;
    return top;
}

int Row_H(TreeExt* x, int i) { return i == Sel_Row(x) ? x->selH : x->itemH; }

int Content_H(TreeExt* x)
{
    int n = Count(x);
    return n ? Row_Top(x, n - 1) + Row_H(x, n - 1) : 0;
}

int View_H(Node* n) { return std::max(0, (int)(n->rc.bottom - n->rc.top - n->padding.top - n->padding.bottom)); }

int Row_At(TreeExt* x, int y)
{
    int n = Count(x);
    if (y < 0) return -1;
    for (int i = 0; i < n; ++i) {
        int t = Row_Top(x, i);
        if (y < t) return -1;  // in the gap above row i
        if (y < t + Row_H(x, i)) return i;
    }
    return -1;
}

void Visible_Range(Node* n, TreeExt* x, int* first, int* last)
{
    int cnt = Count(x);
    *first = 0;
    *last = -1;
    int y0 = n->scroll->posY, y1 = y0 + View_H(n);
    int f = 0;
    while (f < cnt && Row_Top(x, f) + Row_H(x, f) <= y0) ++f;
    if (f >= cnt) return;
    int l = f;
    while (l + 1 < cnt && Row_Top(x, l + 1) < y1) ++l;
    *first = f;
    *last = l;
}

void Clamp_Scroll(Node* n, TreeExt* x)
{
    ScrollState* sc = n->scroll.get();
    sc->contentH = Content_H(x);
    sc->contentW = n->rc.right - n->rc.left;
    sc->posY = std::clamp(sc->posY, 0, std::max(0, sc->contentH - View_H(n)));
}

int Row_Width(Node* n)
{
    int w = n->rc.right - n->rc.left - n->padding.left - n->padding.right;
    ScrollState* sc = n->scroll.get();
    if (sc && sc->showV && sc->contentH > View_H(n)) w -= sc->barSize;
    return std::max(0, w);
}

XC_TREE_ITEM Item_Record(Node* n, TreeExt* x, int row)
{
    XC_TREE_ITEM it{};
    int id = x->rows[(size_t)row];
    it.nID = id;
    it.nState = id == x->sel ? 2 : (id == x->stay ? 1 : 0);
    it.nDepth = x->depth[(size_t)row];
    TreeItem* t = Item_Get(Tree_Of(x), id);
    it.bExpand = t && t->expand ? TRUE : FALSE;
    int top = Row_Top(x, row) - n->scroll->posY + n->padding.top;
    it.rcItem = RECT{0, top, n->rc.right - n->rc.left, top + Row_H(x, row)};
    it.hTree = n->h;
    return it;
}

// The row's template container starts after its indent and its expand-button column.
bool Place_Row(Node* n, TreeExt* x, int row, Instance& in)
{
    Node* box = Node_Get(in.root);
    if (!box) return false;
    int lead = (x->depth[(size_t)row] + 1) * x->indent;
    int bx = n->padding.left + lead, by = n->padding.top + Row_Top(x, row) - n->scroll->posY;
    int bw = std::max(0, Row_Width(n) - lead), bh = Row_H(x, row);
    RECT want{n->rc.left + bx, n->rc.top + by, n->rc.left + bx + bw, n->rc.top + by + bh};
    bool same = box->x == bx && box->y == by && box->lw.value == bw && box->lh.value == bh &&
                EqualRect(&box->rc, &want);
    box->x = bx;
    box->y = by;
    box->lw = LayoutSize{layout_size_fixed, bw};
    box->lh = LayoutSize{layout_size_fixed, bh};
    return !same;
}

void Fill_Bindings(TreeExt* x, int id, Instance& in)
{
    TreeAdapter* a = Tree_Of(x);
    TreeItem* t = Item_Get(a, id);
    for (const Binding& b : in.binds) {
        Node* o = Node_Get(b.h);
        if (!o) continue;
        int c = a ? Cols_Find(a->cols, b.field.c_str(), false) : -1;
        o->text = t && c >= 0 && c < (int)t->cells.size() ? t->cells[(size_t)c].text : L"";
    }
}

void Sync_Posted(void* p);

void Request_Sync(Node* n, TreeExt* x) { Node_PostOwnerCall(n, &Sync_Posted, &x->syncPosted); }

// Brings the built rows in line with the items, their expansion and the scroll position: rows out
// of view or changed are dropped, missing ones built (122 after each). Owner thread, lock not held.
void Sync(intptr_t h)
{
    std::vector<intptr_t> drop;
    bool changed = false;
    {
        Guard g;
        Node* n = T_Node(h);
        TreeExt* x = Ext_Of(n);
        if (!x || x->syncing) return;
        x->syncPosted = false;
        Clamp_Scroll(n, x);
        int first, last;
        Visible_Range(n, x, &first, &last);
        std::set<int> inView(x->rows.begin() + first, x->rows.begin() + std::max(first, last + 1));
        for (auto it = x->live.begin(); it != x->live.end();) {
            if (x->allDirty || !inView.count(it->first) || x->dirty.count(it->first)) {
                drop.push_back(it->second.root);
                it = x->live.erase(it);
            } else {
                ++it;
            }
        }
        x->allDirty = false;
        x->dirty.clear();
        x->syncing = true;
        if (x->syncedContentH != n->scroll->contentH || x->syncedPosY != n->scroll->posY) {
            x->syncedContentH = n->scroll->contentH;
            x->syncedPosY = n->scroll->posY;
            changed = true;
        }
    }
    for (intptr_t r : drop) Node_Destroy(r);
    changed = changed || !drop.empty();
    for (int guard = 0; guard < 4096; ++guard) {
        XC_TREE_ITEM rec{};
        {
            Guard g;
            Node* n = T_Node(h);
            TreeExt* x = Ext_Of(n);
            if (!x) return;
            int first, last, row = -1;
            Visible_Range(n, x, &first, &last);
            for (int i = first; i <= last; ++i)
                if (!x->live.count(x->rows[(size_t)i])) {
                    row = i;
                    break;
                }
            if (row < 0) {
                for (auto& kv : x->live) {
                    int r = Row_Of(x, kv.first);
                    if (r >= 0) changed = Place_Row(n, x, r, kv.second) || changed;
                }
                if (changed) {
                    Layout_Node(n);
                    Node_Invalidate(n);
                }
                x->syncing = false;
                return;
            }
            int id = x->rows[(size_t)row];
            Instance in;
            Template* t = Template_Get(x->tmpl);
            in.tmpl = t ? t->h : 0;
            if (!Template_Build(t ? t->item : pugi::xml_node(), h, &in)) {
                x->syncing = false;
                return;
            }
            Fill_Bindings(x, id, in);
            if (Node* box = Node_Get(in.root)) box->itemId = id;
            Place_Row(n, x, row, in);
            Layout_Node(n);
            x->live[id] = in;
            changed = true;
            rec = Item_Record(n, x, row);
        }
        Event_Fire(h, XE_TREE_TEMP_CREATE_END, (intptr_t)&rec, 0, nullptr);
    }
    Guard g;
    if (TreeExt* x = Ext_Of(T_Node(h))) x->syncing = false;
}

void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }

void Sync_Here(intptr_t h)
{
    if (Ele_OnOwnerThread(h)) Sync(h);
}

// Rows moved (expansion, insertion): rebuild the row list and place what is built anew.
void Rows_Changed(Node* n, TreeExt* x)
{
    x->rowsDirty = true;
    Clamp_Scroll(n, x);
    Request_Sync(n, x);
}

void Scroll_Into_View(Node* n, TreeExt* x, int row)
{
    if (row < 0 || row >= Count(x)) return;
    Clamp_Scroll(n, x);
    ScrollState* sc = n->scroll.get();
    int top = Row_Top(x, row), bottom = top + Row_H(x, row), vh = View_H(n);
    if (top < sc->posY || bottom - top > vh) sc->posY = top;
    else if (bottom > sc->posY + vh) sc->posY = bottom - vh;
    Clamp_Scroll(n, x);
}

bool Expand(Node* n, TreeExt* x, int id, bool on)
{
    TreeItem* t = Item_Get(Tree_Of(x), id);
    if (!t) return false;
    if (t->expand == on) return true;
    t->expand = on;
    Rows_Changed(n, x);
    return true;
}

void Select_User(intptr_t h, int id)
{
    bool fire = false;
    {
        Guard g;
        Node* n = T_Node(h);
        TreeExt* x = Ext_Of(n);
        if (!x || !Item_Get(Tree_Of(x), id)) return;
        fire = x->sel != id;
        x->sel = id;
        Clamp_Scroll(n, x);
        Scroll_Into_View(n, x, Row_Of(x, id));
        Request_Sync(n, x);
    }
    if (fire) Event_Fire(h, XE_TREE_SELECT, id, 0, nullptr);
    Sync_Here(h);
}

int Hit_Row(Node* n, TreeExt* x, POINT client)
{
    int lx = client.x - n->rc.left, ly = client.y - n->rc.top - n->padding.top;
    if (lx < 0 || lx >= n->rc.right - n->rc.left || ly < 0 || ly >= View_H(n)) return -1;
    return Row_At(x, ly + n->scroll->posY);
}

bool Has_Kids(TreeExt* x, int id)
{
    TreeItem* t = Item_Get(Tree_Of(x), id);
    return t && !t->kids.empty();
}

void Paint_Button(HDC dc, Node* n, TreeExt* x, const XC_TREE_ITEM& rec)
{
    if (!Has_Kids(x, rec.nID)) return;
    int bx = n->rc.left + n->padding.left + rec.nDepth * x->indent;
    int cy = n->rc.top + (rec.rcItem.top + rec.rcItem.bottom) / 2;
    int cx = bx + x->indent / 2;
    POINT p[3];
    if (rec.bExpand) p[0] = {cx - 4, cy - 2}, p[1] = {cx + 4, cy - 2}, p[2] = {cx, cy + 3};
    else p[0] = {cx - 2, cy - 4}, p[1] = {cx - 2, cy + 4}, p[2] = {cx + 3, cy};
    HRGN r = CreatePolygonRgn(p, 3, WINDING);
    HBRUSH b = CreateSolidBrush(RGB(120, 130, 140));
    FillRgn(dc, r, b);
    DeleteObject(b);
    DeleteObject(r);
}

void T_Paint(Window* w, HDC dc, Node* n, int)
{
    intptr_t h = n->h, hw = w->h;
    TreeExt* x = Ext_Of(n);
    if (!x) return;
    bool drawEvent = false;
    for (const Handler& hd : n->handlers)
        if (hd.event == XE_TREE_DRAWITEM) drawEvent = true;
    int first, last;
    Visible_Range(n, x, &first, &last);
    for (int i = first; i <= last; ++i) {
        n = T_Node(h);
        x = Ext_Of(n);
        if (!x || i >= Count(x)) break;
        XC_TREE_ITEM rec = Item_Record(n, x, i);
        COLORREF c = 0;
        bool fill = false;
        if (rec.nState == 2 && (x->bkFlags & 2)) fill = true, c = RGB(204, 232, 255);
        else if (rec.nState == 1 && (x->bkFlags & 1)) fill = true, c = RGB(229, 243, 255);
        if (fill) {
            RECT r = rec.rcItem;
            OffsetRect(&r, n->rc.left, n->rc.top);
            HBRUSH b = CreateSolidBrush(c);
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        if (drawEvent) {
            intptr_t hd = Draw_Begin(dc, POINT{n->rc.left, n->rc.top});
            Event_Fire(h, XE_TREE_DRAWITEM, hd, (intptr_t)&rec, nullptr);
            Draw_End(hd);
            n = T_Node(h);
            x = Ext_Of(n);
            if (!x || !Wnd_Get(hw)) return;
        }
        Paint_Button(dc, n, x, rec);
    }
}

void T_Event(intptr_t h, int ev, WPARAM wp, LPARAM)
{
    if (ev != XE_KEYDOWN) return;
    int target = -1;
    {
        Guard g;
        Node* n = T_Node(h);
        TreeExt* x = Ext_Of(n);
        int cnt = Count(x);
        if (!x || cnt == 0) return;
        int s = Sel_Row(x);
        if (wp == VK_UP) target = s <= 0 ? 0 : s - 1;
        else if (wp == VK_DOWN) target = s < 0 ? 0 : std::min(cnt - 1, s + 1);
        else if (wp == VK_HOME) target = 0;
        else if (wp == VK_END) target = cnt - 1;
        else if ((wp == VK_LEFT || wp == VK_RIGHT) && x->sel > 0) {
            Expand(n, x, x->sel, wp == VK_RIGHT);
            return;
        } else {
            return;
        }
        target = x->rows[(size_t)target];
    }
    Select_User(h, target);
}

void T_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return;
    int id = -1;
    {
        Guard g;
        Node* n = T_Node(h);
        TreeExt* x = Ext_Of(n);
        if (!x) return;
        int row = Hit_Row(n, x, client);
        if (row < 0) return;
        id = x->rows[(size_t)row];
        int bx = client.x - n->rc.left - n->padding.left - x->depth[(size_t)row] * x->indent;
        bool onButton = bx >= 0 && bx < x->indent;
        // The expand button, or a double click on an item with children, opens or closes it.
        if (Has_Kids(x, id) && (onButton || msg == WM_LBUTTONDBLCLK)) {
            TreeItem* t = Item_Get(Tree_Of(x), id);
            Expand(n, x, id, !t->expand);
            if (onButton) return;
        }
    }
    Select_User(h, id);
}

struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = T_Paint;
        ops.event = T_Event;
        ops.mouse = T_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_TREE, ops);
    }
} g_registrar;

struct Ctx {
    Guard g;
    Node* n;
    TreeExt* x;
    explicit Ctx(intptr_t h) : n(T_Node(h)), x(Ext_Of(n)) {}
    TreeAdapter* ad(bool make)
    {
        if (!x) return nullptr;
        TreeAdapter* a = Tree_Of(x);
        if (!a && make) {
            a = new TreeAdapter();
            a->kind = XC_ADAPTER_TREE;
            a->owner = n->h;
            x->adapter = Handle_Add(a);
        }
        return a;
    }
};

Cell* Item_Cell(TreeAdapter* a, int id, const wchar_t* name, bool add)
{
    TreeItem* t = Item_Get(a, id);
    int c = t ? Cols_Find(a->cols, name, add) : -1;
    if (c < 0) return nullptr;
    if ((int)t->cells.size() <= c) t->cells.resize((size_t)c + 1);
    return &t->cells[(size_t)c];
}

// Inserts an item under parent (0: the root) at pos: XC_TREE_POS_END, XC_TREE_POS_FIRST or after
// the sibling with that id. Answers the new id, -1 when the parent is unknown.
int Insert(Ctx& c, const wchar_t* col, const wchar_t* text, int parent, int pos)
{
    TreeAdapter* a = c.ad(true);
    if (!a) return -1;
    std::vector<int>* kids = &a->top;
    if (parent != XC_TREE_ROOT) {
        TreeItem* p = Item_Get(a, parent);
        if (!p) return -1;
        kids = &p->kids;
    }
    if (!col) {
        if (a->cols.empty()) a->cols.push_back(L"name");
    }
    int id = a->nextId++;
    TreeItem& t = a->items[id];
    t.parent = parent;
    auto at = kids->end();
    if (pos == XC_TREE_POS_FIRST) at = kids->begin();
    else if (pos != XC_TREE_POS_END) {
        auto s = std::find(kids->begin(), kids->end(), pos);
        if (s != kids->end()) at = s + 1;
    }
    kids->insert(at, id);
    int ci = col ? Cols_Find(a->cols, col, true) : 0;
    t.cells.resize((size_t)ci + 1);
    t.cells[(size_t)ci].text = text ? text : L"";
    Rows_Changed(c.n, c.x);
    return id;
}
}  // namespace

void Tree_DataChanged(intptr_t h)
{
    Guard g;
    Node* n = T_Node(h);
    TreeExt* x = Ext_Of(n);
    if (!x) return;
    x->allDirty = true;
    Rows_Changed(n, x);
}

bool Tree_Columns(intptr_t h, std::vector<std::wstring>* cols)
{
    Guard g;
    TreeExt* x = Ext_Of(T_Node(h));
    TreeAdapter* a = Tree_Of(x);
    if (!x) return false;
    *cols = a ? a->cols : std::vector<std::wstring>();
    return true;
}

void Tree_MouseStay(intptr_t hw, POINT client)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return;
    intptr_t tr = 0;
    for (Node* p = Ele_Get(w->hover); p; p = Ele_Get(p->parent))
        if (p->kind == XC_TREE) {
            tr = p->h;
            break;
        }
    if (!g_stayTrees) g_stayTrees = new std::set<intptr_t>();
    for (auto it = g_stayTrees->begin(); it != g_stayTrees->end();) {
        Node* n = T_Node(*it);
        TreeExt* x = Ext_Of(n);
        if (x && *it != tr && n->window == hw) {
            x->stay = -1;
            Node_Invalidate(n);
        }
        if (!x || x->stay < 0) it = g_stayTrees->erase(it);
        else ++it;
    }
    Node* n = T_Node(tr);
    TreeExt* x = Ext_Of(n);
    if (!x) return;
    int row = client.x < 0 ? -1 : Hit_Row(n, x, client);
    int id = row < 0 ? -1 : x->rows[(size_t)row];
    if (id == x->stay) return;
    x->stay = id;
    if (id > 0) g_stayTrees->insert(tr);
    Node_Invalidate(n);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XTree_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_TREE, x, y, cx, cy, hParent);
    if (!n) return 0;
    Ext_Of(n);
    return n->h;
}

XC_API BOOL XC_CALL XTree_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
    if (!c.x || !t || !t->item) return FALSE;
    c.x->tmpl = hTemp;
    c.x->allDirty = true;
    Request_Sync(c.n, c.x);
    return TRUE;
}

XC_API HADAPT XC_CALL XTree_CreateAdapter(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    Handle_Remove(c.x->adapter);
    c.x->adapter = 0;
    c.ad(true);
    c.x->sel = -1;
    c.x->stay = -1;
    c.n->scroll->posY = 0;
    c.x->allDirty = true;
    Rows_Changed(c.n, c.x);
    return c.x->adapter;
}

XC_API int XC_CALL XAdTree_AddColumn(HADAPT hAdapter, WSTR pName)
{
    Guard g;
    TreeAdapter* a = TreeAd_Get(hAdapter);
    if (!a || !pName) return -1;
    return Cols_Find(a->cols, pName, true);
}

XC_API int XC_CALL XTree_InsertItemText(HELE hEle, WSTR pValue, int nParentID, int insertID)
{
    Ctx c(hEle);
    return Insert(c, nullptr, pValue, nParentID, insertID);
}

XC_API int XC_CALL XTree_InsertItemTextEx(HELE hEle, WSTR pName, WSTR pValue, int nParentID, int insertID)
{
    Ctx c(hEle);
    if (!pName || !*pName) return -1;
    return Insert(c, pName, pValue, nParentID, insertID);
}

XC_API BOOL XC_CALL XTree_SetItemTextEx(HELE hEle, int nID, WSTR pName, WSTR pValue)
{
    Ctx c(hEle);
    if (!pName || !*pName) return FALSE;
    Cell* cell = Item_Cell(c.ad(false), nID, pName, true);
    if (!cell) return FALSE;
    cell->text = pValue ? pValue : L"";
    if (c.x->live.count(nID)) {  // rebuild the shown item with its new text
        c.x->dirty.insert(nID);
        Request_Sync(c.n, c.x);
    }
    return TRUE;
}

XC_API WSTR XC_CALL XTree_GetItemTextEx(HELE hEle, int nID, WSTR pName)
{
    Ctx c(hEle);
    Cell* cell = pName ? Item_Cell(c.ad(false), nID, pName, false) : nullptr;
    return Ret_Text(cell ? cell->text : L"");
}

XC_API int XC_CALL XTree_GetSelectItem(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? c.x->sel : -1;
}

XC_API BOOL XC_CALL XTree_SetSelectItem(HELE hEle, int nID)
{
    Ctx c(hEle);
    if (!c.x || (nID != -1 && !Item_Get(c.ad(false), nID))) return FALSE;
    c.x->sel = nID;
    Rows_Changed(c.n, c.x);
    return TRUE;
}

XC_API BOOL XC_CALL XTree_IsExpand(HELE hEle, int nID)
{
    Ctx c(hEle);
    TreeItem* t = c.x ? Item_Get(c.ad(false), nID) : nullptr;
    return t && t->expand ? TRUE : FALSE;
}

XC_API BOOL XC_CALL XTree_ExpandItem(HELE hEle, int nID, BOOL bExpand)
{
    Ctx c(hEle);
    return c.x && Expand(c.n, c.x, nID, bExpand != FALSE) ? TRUE : FALSE;
}

XC_API int XC_CALL XTree_GetParentItem(HELE hEle, int nID)
{
    Ctx c(hEle);
    TreeItem* t = c.x ? Item_Get(c.ad(false), nID) : nullptr;
    return t ? t->parent : -1;
}

XC_API void XC_CALL XTree_VisibleItem(HELE hEle, int nID)
{
    Ctx c(hEle);
    TreeAdapter* a = c.ad(false);
    if (!c.x || !Item_Get(a, nID)) return;
    // An item inside a closed branch is shown by opening its ancestors.
    for (TreeItem* p = Item_Get(a, Item_Get(a, nID)->parent); p; p = Item_Get(a, p->parent)) p->expand = true;
    c.x->rowsDirty = true;
    Scroll_Into_View(c.n, c.x, Row_Of(c.x, nID));
    Request_Sync(c.n, c.x);
}

XC_API int XC_CALL XTree_HitTestOffset(HELE hEle, POINT* pPt)
{
    Ctx c(hEle);
    if (!c.x || !pPt) return -1;
    int row = Hit_Row(c.n, c.x, POINT{pPt->x + c.n->rc.left, pPt->y + c.n->rc.top});
    return row < 0 ? -1 : c.x->rows[(size_t)row];
}

XC_API void XC_CALL XTree_SetRowSpace(HELE hEle, int nSpace)
{
    Ctx c(hEle);
    if (!c.x || nSpace < 0) return;
    c.x->space = nSpace;
    Rows_Changed(c.n, c.x);
}

XC_API void XC_CALL XTree_SetItemHeightDefault(HELE hEle, int nHeight, int nSelHeight)
{
    Ctx c(hEle);
    if (!c.x || nHeight <= 0) return;
    c.x->itemH = nHeight;
    c.x->selH = nSelHeight > 0 ? nSelHeight : nHeight;
    c.n->scroll->lineY = nHeight;
    Rows_Changed(c.n, c.x);
}

XC_API void XC_CALL XTree_SetIndentation(HELE hEle, int nWidth)
{
    Ctx c(hEle);
    if (!c.x || nWidth < 0) return;
    c.x->indent = nWidth;
    Rows_Changed(c.n, c.x);
}

XC_API void XC_CALL XTree_SetDrawItemBkFlags(HELE hEle, int nFlags)
{
    Ctx c(hEle);
    if (!c.x) return;
    c.x->bkFlags = nFlags;
    Node_Invalidate(c.n);
}

XC_API HXCGUI XC_CALL XTree_GetTemplateObject(HELE hEle, int nID, int nTempItemID)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    auto it = c.x->live.find(nID);
    return it == c.x->live.end() ? 0 : Instance_Find(it->second, nTempItemID);
}

XC_API BOOL XC_CALL XTest_GetTree(HELE hEle, XTEST_TREE_INFO* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    *pOut = XTEST_TREE_INFO{};
    TreeAdapter* a = c.ad(false);
    pOut->nCount = a ? (int)a->items.size() : 0;
    pOut->nRows = Count(c.x);
    pOut->iSelect = c.x->sel;
    pOut->iMouseStay = c.x->stay;
    Clamp_Scroll(c.n, c.x);
    int first, last;
    Visible_Range(c.n, c.x, &first, &last);
    pOut->iFirstVisibleRow = last >= first ? first : -1;
    pOut->iLastVisibleRow = last >= first ? last : -1;
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = Content_H(c.x);
    pOut->nBuiltRows = (int)c.x->live.size();
    return TRUE;
}

XC_API int XC_CALL XTest_GetTreeRowItem(HELE hEle, int iRow)
{
    Ctx c(hEle);
    if (!c.x || iRow < 0 || iRow >= Count(c.x)) return -1;
    return c.x->rows[(size_t)iRow];
}

XC_API BOOL XC_CALL XTest_GetTreeItemRect(HELE hEle, int nID, RECT* pOut, int* pDepth)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    int row = Row_Of(c.x, nID);
    if (row < 0) return FALSE;
    XC_TREE_ITEM rec = Item_Record(c.n, c.x, row);
    *pOut = rec.rcItem;
    if (pDepth) *pDepth = rec.nDepth;
    return TRUE;
}

}  // extern "C"
