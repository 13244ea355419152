// kit_treeview.cpp: the tree element: items of a tree adapter (ids from 1, nested under the root 0)
// shown as rows of the expanded branches through an item template, built only for the rows in
// view, with depth indent, expand buttons, selection by mouse and keys, draw-item events, its own
// scrolling and the XTree_* / XAdTree_* exports.
#include "kit_rows.h"
#include <algorithm>
#include <unordered_map>

namespace kit {

namespace {
// The shown items (of the expanded branches) top to bottom in one row sequence (key: the id,
// aux: the depth), with each shown item's node: insertions and expansions put in or take out
// only what they show or hide, and an item's row comes from its node.
struct ShownRows {
    // The shown items in row order: key is the id, aux is the depth.
    RowSeq seq;
    // Maps each shown item's id to its entry in seq; an id that is absent is hidden.
    std::unordered_map<int, RowSeq::Ref> at;
    bool stale = true;  // walk the whole tree anew
};

// Per-tree state. itemH, selH, space and indent are row metrics in pixels. The destructor removes
// the adapter's handle, so the adapter goes away with the tree.
struct TreeExt : RowsExt {
    intptr_t adapter = 0;
    intptr_t tmpl = 0;
    int itemH = 28, selH = 28, space = 0, indent = 16;
    ShownRows shown;
    ~TreeExt() override { Handle_Remove(adapter); }
};

Node* T_Node(intptr_t h) { return Ele_GetKind(h, XC_TREE); }

// Creates the extension and scroll state on first use, for tree elements only. Scrolling is
// vertical only, and the line step of 28 matches the default itemH.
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

TreeAdapter* TreeAd_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_ADAPTER_TREE) ? static_cast<TreeAdapter*>(o) : nullptr;
}

TreeAdapter* Tree_Of(TreeExt* x) { return x ? TreeAd_Get(x->adapter) : nullptr; }

// Ids are 1-based into items: id 1 is items[0]. The root 0 and ids out of range give null.
TreeItem* Item_Get(TreeAdapter* a, int id)
{
    if (!a) return nullptr;
    return id >= 1 && (size_t)id <= a->items.size() ? &a->items[(size_t)id - 1] : nullptr;
}

// The shown descendants from the sibling first on at depth d, in order; a stack of levels, as
// branches nest deep.
void Walk(TreeAdapter* a, int first, int d, std::vector<RowSeq::Entry>* out)
{
    struct Level {
        int next;
        int depth;
    };
    // The stack starts with the sibling chain at first. A next of 0 ends a chain, and that level
    // is popped.
    std::vector<Level> st{{first, d}};
    while (!st.empty()) {
        Level& l = st.back();
        TreeItem* t = l.next > 0 ? Item_Get(a, l.next) : nullptr;
        if (!t) {
            st.pop_back();
            continue;
        }
        int id = l.next, depth = l.depth;
        // The level moves to the next sibling before children are pushed, so after a branch the
        // walk resumes with the next sibling. Example: A (open, children a1 and a2), then B, gives
        // A, a1, a2, B at depths 0, 1, 1, 0.
        l.next = t->next;
        out->push_back(RowSeq::Entry{id, depth, 0});
        if (t->expand && t->kids.first) st.push_back(Level{t->kids.first, depth + 1});
    }
}

// Records the refs, which come back in run order, in at under each entry's id.
void Rows_Insert(ShownRows& r, size_t row, const std::vector<RowSeq::Entry>& run)
{
    std::vector<RowSeq::Ref> refs;
    r.seq.Insert(row, run.data(), run.size(), &refs);
    for (size_t i = 0; i < refs.size(); ++i) r.at[(int)run[i].key] = refs[i];
}

// Every reader goes through here. A stale sequence is rebuilt in full from the top-level items at
// depth 0.
ShownRows& Shown(TreeExt* x)
{
    ShownRows& r = x->shown;
    if (r.stale) {
        r.seq.Clear();
        r.at.clear();
        std::vector<RowSeq::Entry> run;
        if (TreeAdapter* a = Tree_Of(x)) Walk(a, a->top.first, 0, &run);
        Rows_Insert(r, 0, run);
        r.stale = false;
    }
    return r;
}

int Count(TreeExt* x) { return x ? (int)Shown(x).seq.Size() : 0; }

// The row of a shown item, -1 for one in a closed branch.
int Row_Of(TreeExt* x, int id)
{
    ShownRows& r = Shown(x);
    auto it = r.at.find(id);
    return it == r.at.end() ? -1 : (int)r.seq.Index(it->second);
}

// Reads x->shown without the stale check, so callers must already have gone through Shown (through
// Count or Row_Of) and pass a row in range.
const RowSeq::Entry& Row_Entry(TreeExt* x, int row) { return x->shown.seq.Get(x->shown.seq.At((size_t)row)); }
int Id_At(TreeExt* x, int row) { return (int)Row_Entry(x, row).key; }
int Depth_At(TreeExt* x, int row) { return Row_Entry(x, row).aux; }

// A new item shows when its branch is open: in its row, after its older sibling's shown rows
// (older: the sibling it was inserted after, 0 for none).
void Rows_Added(TreeExt* x, TreeAdapter* a, int id, int older)
{
    // While the rows are stale, the next rebuild will include the item anyway.
    if (x->shown.stale) return;
    TreeItem* t = Item_Get(a, id);
    if (!t) return;
    TreeItem* p = Item_Get(a, t->parent);
    int pr = -1, d = 0;
    // Top-level items always show, at depth 0. Other items show only when their parent is expanded
    // and itself shown.
    if (t->parent != XC_TREE_ROOT) {
        pr = p && p->expand ? Row_Of(x, t->parent) : -1;
        if (pr < 0) return;
        d = Depth_At(x, pr) + 1;
    }
    // By default the item goes just under its parent, or at row 0 at the top level, which is the
    // place of a first child.
    size_t row = (size_t)(pr + 1);
    if (older > 0) {
        int last = older;  // the older sibling's last shown descendant
        // Follows the last child of each expanded level down. Example: older B is open with last
        // child b2 closed, so the new row goes right after b2.
        for (TreeItem* q = Item_Get(a, last); q && q->expand && q->kids.last; q = Item_Get(a, last))
            last = q->kids.last;
        int lr = Row_Of(x, last);
        // If that descendant has no row, the shown rows are rebuilt in full instead.
        if (lr < 0) {
            x->shown.stale = true;
            return;
        }
        row = (size_t)lr + 1;
    }
    Rows_Insert(x->shown, row, {RowSeq::Entry{id, d, 0}});
}

// Removes the rows under id whatever on is. When opening, it then walks the children back in below
// id's row.
void Rows_Expanded(TreeExt* x, TreeAdapter* a, int id, bool on)
{
    if (x->shown.stale) return;
    int r = Row_Of(x, id);
    if (r < 0) return;
    ShownRows& s = x->shown;
    RowSeq::Ref self = s.at[id];
    int d = s.seq.Get(self).aux;
    size_t below = 0;  // the shown rows of the branch: deeper than it, up to the next that is not
    // Counts the following rows that are deeper than id. Example: id at depth 1 followed by depths
    // 2, 2, 3, 1 gives 3.
    for (RowSeq::Ref q = s.seq.Next(self); q != RowSeq::kNone && s.seq.Get(q).aux > d; q = s.seq.Next(q)) ++below;
    std::vector<int64_t> gone;
    s.seq.Erase((size_t)r + 1, below, &gone);
    // at loses every erased id, so those items read as hidden.
    for (int64_t k : gone) s.at.erase((int)k);
    TreeItem* t = Item_Get(a, id);
    if (!on || !t) return;
    std::vector<RowSeq::Entry> run;
    Walk(a, t->kids.first, d + 1, &run);
    Rows_Insert(s, (size_t)r + 1, run);
}

// The selected row is -1 when nothing is selected or the selected item is in a closed branch.
EvenRows Rows_Of(TreeExt* x)
{
    int sel = x->sel > 0 ? Row_Of(x, (int)x->sel) : -1;
    return EvenRows{Count(x), x->itemH, x->selH, x->space, sel};
}

// Subtracts the scrollbar only when the vertical bar is on and the content overflows the inner
// height.
int Row_Width(Node* n)
{
    int w = Rows_PadW(n);
    ScrollState* sc = n->scroll.get();
    if (sc && sc->showV && sc->contentH > Rows_PadH(n)) w -= sc->barSize;
    return std::max(0, w);
}

bool Has_Kids(TreeExt* x, int id)
{
    TreeItem* t = Item_Get(Tree_Of(x), id);
    return t && t->kids.first;
}

void Sync_Posted(void* p);

// Rows are the shown items by id; each row's template starts after its indent and its expand
// button's column.
struct TreeRows : RowKind {
    // Supplies the tree's event ids and the callback used for a deferred sync.
    TreeRows()
    {
        kind = XC_TREE;
        posted = &Sync_Posted;
        createdEvent = XE_TREE_TEMP_CREATE_END;
        drawEvent = XE_TREE_DRAWITEM;
    }
    static TreeExt* X(RowsExt* x) { return static_cast<TreeExt*>(x); }
    RowsExt* Ext(Node* n) override { return Ext_Of(n); }
    int ViewH(Node* n) override { return Rows_PadH(n); }
    void Extent(Node* n, RowsExt* x, int* cw, int* ch) override
    {
        *ch = Rows_Of(X(x)).ContentH();
        *cw = n->rc.right - n->rc.left;
    }
    // The rectangle is in content coordinates with left and right 0; the key is the item id.
    bool Slot_At(TreeExt* x, const EvenRows& r, int row, Slot* out)
    {
        if (row < 0 || row >= r.count) return false;
        out->key = Id_At(x, row);
        out->row = row;
        out->rc = RECT{0, r.Top(row), 0, r.Top(row) + r.Height(row)};
        return true;
    }
    void InView(Node*, RowsExt* x, int y0, int y1, std::vector<Slot>* out) override
    {
        EvenRows r = Rows_Of(X(x));
        int first, last;
        r.Range(y0, y1, &first, &last);
        for (int i = first; i <= last; ++i) {
            Slot s;
            if (Slot_At(X(x), r, i, &s)) out->push_back(s);
        }
    }
    // A hidden item gets row -1 from Row_Of, which Slot_At rejects.
    bool Find(Node*, RowsExt* x, RowKey k, Slot* out) override
    {
        return k > 0 && Slot_At(X(x), Rows_Of(X(x)), Row_Of(X(x), (int)k), out);
    }
    // Element-relative: full width, inner height below the top padding.
    RECT HitArea(Node* n) override
    {
        return RECT{0, n->padding.top, n->rc.right - n->rc.left, n->padding.top + Rows_PadH(n)};
    }
    bool At(Node*, RowsExt* x, POINT pt, Slot* out) override
    {
        EvenRows r = Rows_Of(X(x));
        return Slot_At(X(x), r, r.At(pt.y), out);
    }
    // Converts from content to element coordinates by subtracting the scroll and adding the top
    // padding. Example: content top 56, posY 40, padding 4 gives top 20.
    void Record(Node* n, RowsExt* x, const Slot& s, RowRecord* r) override
    {
        XC_TREE_ITEM& it = r->tr;
        it = XC_TREE_ITEM{};
        it.nID = (int)s.key;
        it.nState = r->state = Rows_State(x, s.key);
        it.nDepth = Depth_At(X(x), s.row);
        TreeItem* t = Item_Get(Tree_Of(X(x)), it.nID);
        it.bExpand = t && t->expand ? TRUE : FALSE;
        int top = s.rc.top - n->scroll->posY + n->padding.top;
        it.rcItem = r->rc = RECT{0, top, n->rc.right - n->rc.left, top + (s.rc.bottom - s.rc.top)};
        it.hTree = n->h;
    }
    intptr_t DefaultTemplate(RowsExt* x, const Slot&) override { return X(x)->tmpl; }
    // Each binding gets the cell of the column named by its field. Columns are looked up without
    // being added, and an unknown column or missing cell gives empty text.
    void Fill(RowsExt* x, const Slot& s, Instance& in) override
    {
        TreeAdapter* a = Tree_Of(X(x));
        TreeItem* t = Item_Get(a, (int)s.key);
        for (const Binding& b : in.binds) {
            Node* o = Node_Get(b.h);
            if (!o) continue;
            int c = a ? Cols_Find(a->cols, b.field.c_str(), false) : -1;
            Node_PutText(o, t && c >= 0 && c < (int)t->cells.size() ? t->cells[(size_t)c].text : L"");
        }
    }
    // The template starts after (depth + 1) indents: depth 0 with indent 16 starts at x 16. The
    // width never goes below 0.
    RECT Box(Node* n, RowsExt* x, const Slot& s) override
    {
        int lead = (Depth_At(X(x), s.row) + 1) * X(x)->indent;
        return RECT{lead, s.rc.top, lead + std::max(0, Row_Width(n) - lead), s.rc.bottom};
    }
    // Items without children get no button. The triangle is centred in the indent column just left
    // of the template: it points down when expanded and right when closed. The element's own
    // position is added to the record's coordinates.
    void PaintRow(HDC dc, Node* n, RowsExt* x, const RowRecord& rec) override
    {
        if (!Has_Kids(X(x), rec.tr.nID)) return;
        int indent = X(x)->indent;
        int bx = n->rc.left + n->padding.left + rec.tr.nDepth * indent;
        int cy = n->rc.top + (rec.rc.top + rec.rc.bottom) / 2;
        int cx = bx + indent / 2;
        POINT p[3];
        if (rec.tr.bExpand) p[0] = {cx - 4, cy - 2}, p[1] = {cx + 4, cy - 2}, p[2] = {cx, cy + 3};
        else p[0] = {cx - 2, cy - 4}, p[1] = {cx - 2, cy + 4}, p[2] = {cx + 3, cy};
        HRGN r = CreatePolygonRgn(p, 3, WINDING);
        HBRUSH b = CreateSolidBrush(RGB(120, 130, 140));
        FillRgn(dc, r, b);
        DeleteObject(b);
        DeleteObject(r);
    }
};
// One row kind shared by all trees; each tree's state lives in its TreeExt.
TreeRows g_rows;

void Sync(intptr_t h) { Rows_Sync(&g_rows, h); }
// The element handle arrives packed in the void pointer.
void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }
void Sync_Here(intptr_t h) { Rows_SyncHere(&g_rows, h); }
void Request_Sync(Node* n, TreeExt* x) { Rows_Request(&g_rows, n, x); }
void Clamp_Scroll(Node* n, TreeExt* x) { Rows_Clamp(&g_rows, n, x); }

// Rows moved (expansion, insertion): what is built is placed anew.
void Rows_Changed(Node* n, TreeExt* x)
{
    // The scroll is clamped first, since the content may have shrunk.
    Clamp_Scroll(n, x);
    Request_Sync(n, x);
}

// Returns false only for an unknown item. Setting the same state does nothing. An item with no
// children still records the flag but adds no rows.
bool Expand(Node* n, TreeExt* x, int id, bool on)
{
    TreeAdapter* a = Tree_Of(x);
    TreeItem* t = Item_Get(a, id);
    if (!t) return false;
    if (t->expand == on) return true;
    t->expand = on;
    Rows_Expanded(x, a, id, on);
    Rows_Changed(n, x);
    return true;
}

// Fires XE_TREE_SELECT only when the selection changes, and only after the lock is released; then
// it syncs on this thread.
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
        Rows_ScrollTo(&g_rows, n, x, id);
        Request_Sync(n, x);
    }
    if (fire) Event_Fire(h, XE_TREE_SELECT, id, 0, nullptr);
    Sync_Here(h);
}

void T_Paint(Window* w, HDC dc, Node* n, int) { Rows_Paint(&g_rows, w, dc, n); }

// Keys move the selection by shown rows. Up with nothing selected, or at the top, goes to row 0.
// Down stops at the last row: with 5 rows and the selection at row 4 it stays at 4. Left and Right
// close or open the selected item without moving.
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
        int s = x->sel > 0 ? Row_Of(x, (int)x->sel) : -1;
        if (wp == VK_UP) target = s <= 0 ? 0 : s - 1;
        else if (wp == VK_DOWN) target = s < 0 ? 0 : std::min(cnt - 1, s + 1);
        else if (wp == VK_HOME) target = 0;
        else if (wp == VK_END) target = cnt - 1;
        else if ((wp == VK_LEFT || wp == VK_RIGHT) && x->sel > 0) {
            Expand(n, x, (int)x->sel, wp == VK_RIGHT);
            return;
        } else {
            return;
        }
        // Turns the target row into its item id.
        target = Id_At(x, target);
    }
    Select_User(h, target);
}

// Only a left press or double click is handled.
void T_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return;
    int id = -1;
    {
        Guard g;
        Node* n = T_Node(h);
        TreeExt* x = Ext_Of(n);
        if (!x) return;
        id = (int)Rows_Hit(&g_rows, n, x, client);
        int row = id > 0 ? Row_Of(x, id) : -1;
        if (row < 0) return;
        // The x offset into this row's button column: element left, padding, then depth times
        // indent. Example: depth 2, indent 16 and no padding, with a click 40 px into the element,
        // gives 8, which is on the button.
        int bx = client.x - n->rc.left - n->padding.left - Depth_At(x, row) * x->indent;
        const bool branch = Has_Kids(x, id), onButton = branch && bx >= 0 && bx < x->indent;
        // A press on the expand button, or a double click elsewhere on an item with children, opens
        // or closes it and selects nothing: the press before a double click has done what a press
        // does (selected the item, or opened it on the button).
        const bool dbl = msg == WM_LBUTTONDBLCLK;
        if (onButton || dbl) {
            // onButton != dbl toggles for a single press on the button or a double click off it. A
            // double click on the button does nothing, since its first press already toggled.
            if (branch && onButton != dbl) Expand(n, x, id, !Item_Get(Tree_Of(x), id)->expand);
            return;
        }
    }
    Select_User(h, id);
}

// A static object that registers the tree kind and its row kind during static initialization.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = T_Paint;
        ops.event = T_Event;
        ops.mouse = T_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_TREE, ops);
        Rows_Register(&g_rows);
    }
} g_registrar;

// Holds the kit lock for its whole lifetime. g is declared first so the lock is taken before
// T_Node and Ext_Of run. n and x are null when the handle is not a tree.
struct Ctx {
    Guard g;
    Node* n;
    TreeExt* x;
    explicit Ctx(intptr_t h) : n(T_Node(h)), x(Ext_Of(n)) {}
    // With make, creates an adapter owned by the tree when none exists; without it, it may return
    // null.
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

// With add an unknown column is created; the item's cells grow to reach the column. Returns null
// for an unknown item, or for an unknown column when add is false.
Cell* Item_Cell(TreeAdapter* a, int id, const wchar_t* name, bool add)
{
    TreeItem* t = Item_Get(a, id);
    int c = t ? Cols_Find(a->cols, name, add) : -1;
    if (c < 0) return nullptr;
    if ((int)t->cells.size() <= c) t->cells.resize((size_t)c + 1);
    return &t->cells[(size_t)c];
}

// Inserts an item under parent (0: the root) at pos: XC_TREE_POS_END, XC_TREE_POS_FIRST or after
// the sibling with that id (the end for an id that is not a child of parent). Answers the new id,
// -1 when the parent is unknown. Links a few siblings, whatever the number of children.
int Insert(Ctx& c, const wchar_t* col, const wchar_t* text, int parent, int pos)
{
    TreeAdapter* a = c.ad(true);
    if (!a) return -1;
    TreeKids* kids = &a->top;
    if (parent != XC_TREE_ROOT) {
        TreeItem* p = Item_Get(a, parent);
        if (!p) return -1;
        kids = &p->kids;
    }
    if (!col) {
        // Without a column name the text goes into column 0, which is named "name" if there are no
        // columns yet.
        if (a->cols.empty()) a->cols.push_back(L"name");
    }
    // By default the new item goes after the last child, which is the end.
    int older = kids->last;  // the sibling it follows, 0 for none
    if (pos == XC_TREE_POS_FIRST) older = 0;
    else if (pos != XC_TREE_POS_END && pos > 0) {
        TreeItem* s = Item_Get(a, pos);
        // A pos naming an item of another parent is ignored, so the item goes at the end.
        if (s && s->parent == parent) older = pos;
    }
    // Ids grow with nextId and are never reused. After the resize, items.size() equals id, so
    // back() is the new item at items[id-1].
    int id = a->nextId++;
    a->items.resize((size_t)id);  // a deque: the items before keep their place
    TreeItem& t = a->items.back();
    t.parent = parent;
    t.prev = older;
    TreeItem* o = older ? Item_Get(a, older) : nullptr;
    // Links the item between older and its next, or at the head of the chain when there is no
    // older.
    t.next = o ? o->next : kids->first;
    if (o) o->next = id;
    else kids->first = id;
    // When nothing follows, the new item becomes the chain's last.
    if (TreeItem* n = t.next ? Item_Get(a, t.next) : nullptr) n->prev = id;
    else kids->last = id;
    int ci = col ? Cols_Find(a->cols, col, true) : 0;
    t.cells.resize((size_t)ci + 1);
    t.cells[(size_t)ci].text = text ? text : L"";
    // The shown rows are updated first, then the scroll is clamped and a sync requested.
    Rows_Added(c.x, a, id, older);
    Rows_Changed(c.n, c.x);
    return id;
}
}  // namespace

// Forces a full rebuild: every built row and the whole shown sequence.
void Tree_DataChanged(intptr_t h)
{
    Guard g;
    Node* n = T_Node(h);
    TreeExt* x = Ext_Of(n);
    if (!x) return;
    x->allDirty = true;
    x->shown.stale = true;
    Rows_Changed(n, x);
}

// Returns false only when the handle is not a tree; with no adapter the list is empty.
bool Tree_Columns(intptr_t h, std::vector<std::wstring>* cols)
{
    Guard g;
    TreeExt* x = Ext_Of(T_Node(h));
    TreeAdapter* a = Tree_Of(x);
    if (!x) return false;
    *cols = a ? a->cols : std::vector<std::wstring>();
    return true;
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XTree_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_TREE, x, y, cx, cy, hParent);
    if (!n) return 0;
    // Creates the extension and scroll state at once, so later calls find them.
    Ext_Of(n);
    return n->h;
}

XC_API BOOL XC_CALL XTree_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
    // The template must have an item part.
    if (!c.x || !t || !t->item) return FALSE;
    c.x->tmpl = hTemp;
    c.x->allDirty = true;
    Request_Sync(c.n, c.x);
    return TRUE;
}

// Replaces any old adapter, removing its handle, and resets the selection, the hovered row and the
// scroll.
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
    c.x->shown.stale = true;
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
    // An empty or null column name is rejected here.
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
    // An unknown item or column gives empty text.
    return Ret_Text(cell ? cell->text : L"");
}

XC_API int XC_CALL XTree_GetSelectItem(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? (int)c.x->sel : -1;
}

// -1 clears the selection. Unlike a selection by mouse or keys, it fires no XE_TREE_SELECT.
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

// A top-level item gives 0, the root; an unknown item gives -1.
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
    // An item inside a closed branch is shown by opening its ancestors, the outermost first.
    std::vector<int> up;
    // Climbs parents until the root 0, which Item_Get does not resolve.
    for (int p = Item_Get(a, nID)->parent; Item_Get(a, p); p = Item_Get(a, p)->parent) up.push_back(p);
    for (auto it = up.rbegin(); it != up.rend(); ++it) Expand(c.n, c.x, *it, true);
    Rows_ScrollTo(&g_rows, c.n, c.x, nID);
    Request_Sync(c.n, c.x);
}

XC_API int XC_CALL XTree_HitTestOffset(HELE hEle, POINT* pPt)
{
    Ctx c(hEle);
    if (!c.x || !pPt) return -1;
    // The point is element-relative, so the element's position is added before the hit test.
    RowKey id = Rows_Hit(&g_rows, c.n, c.x, POINT{pPt->x + c.n->rc.left, pPt->y + c.n->rc.top});
    return id == kNoKey ? -1 : (int)id;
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
    // selH falls back to nHeight when not positive.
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
    return Rows_Object(c.x, nID, nTempItemID);
}

// nCount counts all items, hidden ones too, and nRows only the shown ones. The scroll is clamped
// first so the visible range matches the current content. Both visible rows are -1 when no row is
// in view.
XC_API BOOL XC_CALL XTest_GetTree(HELE hEle, XTEST_TREE_INFO* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    *pOut = XTEST_TREE_INFO{};
    TreeAdapter* a = c.ad(false);
    pOut->nCount = a ? (int)a->items.size() : 0;
    pOut->nRows = Count(c.x);
    pOut->iSelect = (int)c.x->sel;
    pOut->iMouseStay = (int)c.x->stay;
    Clamp_Scroll(c.n, c.x);
    int first, last;
    Rows_Of(c.x).Range(c.n->scroll->posY, c.n->scroll->posY + Rows_PadH(c.n), &first, &last);
    pOut->iFirstVisibleRow = last >= first ? first : -1;
    pOut->iLastVisibleRow = last >= first ? last : -1;
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = Rows_Of(c.x).ContentH();
    pOut->nBuiltRows = (int)c.x->live.size();
    return TRUE;
}

XC_API int XC_CALL XTest_GetTreeRowItem(HELE hEle, int iRow)
{
    Ctx c(hEle);
    // Rows outside the shown range give -1.
    if (!c.x || iRow < 0 || iRow >= Count(c.x)) return -1;
    return Id_At(c.x, iRow);
}

XC_API BOOL XC_CALL XTest_GetTreeItemRect(HELE hEle, int nID, RECT* pOut, int* pDepth)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    Slot s;
    RowRecord rec{};
    // An item in a closed branch has no row and gives FALSE.
    if (!g_rows.Find(c.n, c.x, nID, &s)) return FALSE;
    g_rows.Record(c.n, c.x, s, &rec);
    *pOut = rec.rc;
    if (pDepth) *pDepth = rec.tr.nDepth;
    return TRUE;
}

}  // extern "C"
