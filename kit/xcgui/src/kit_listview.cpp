// kit_listview.cpp: the list view: blocks of a list-view adapter, each a header row of the group
// height followed by its items flowing left to right in rows of the item size, shown through a
// group and an item template built only for what is in view; template choice (141) and created
// (142) events, selection by click, its own scrolling and the XListView_* / XAdListView_* exports.
#include "kit_rows.h"
#include <algorithm>
#include <set>

namespace kit {

namespace {
typedef std::pair<int, int> Key;  // (group, item); item -1 is the block header

// Packs the group into the high 32 bits and item+1 into the low 32, so a header (item -1) gets low
// bits 0. For example, group 2 item 3 packs as (2 << 32) | 4. Any negative group gives kNoKey.
RowKey To_Row(Key k) { return k.first < 0 ? kNoKey : ((RowKey)k.first << 32) | (uint32_t)(k.second + 1); }
// Reverses To_Row. Any negative key maps to {-1, -1}, which callers read as nothing, so a cleared
// selection reads back as no group.
Key To_Key(RowKey r)
{
    if (r < 0) return {-1, -1};
    return {(int)(r >> 32), (int)(uint32_t)(r & 0xFFFFFFFF) - 1};
}

// Adds to the shared rows state the adapter handle, the two template handles and the block
// geometry. Defaults are a 25-pixel header and 100x100 items with no spacing.
struct ListViewExt : RowsExt {
    intptr_t adapter = 0;
    intptr_t groupTmpl = 0, itemTmpl = 0;
    int rowSpace = 0, colSpace = 0, groupH = 25, itemW = 100, itemH = 100;
    RECT align{};
    // Each block's height (its header, its item rows, the space before it) for perRow items a
    // row, in order: laid out again when the width or the sizes change, else per block.
    RowSeq blocks;
    int perRow = 0;
    bool blocksDirty = true;
    // The adapter's handle is removed with the element's extension, so the adapter lives exactly
    // as long as this state.
    ~ListViewExt() override { Handle_Remove(adapter); }
};

Node* LV_Node(intptr_t h) { return Ele_GetKind(h, XC_LISTVIEW); }

// Creates the extension and scroll state on first use, with the horizontal bar hidden and a
// 25-pixel line step. It returns null for any node that is not a list view, so every export checks
// the result.
ListViewExt* Ext_Of(Node* n)
{
    if (!n || n->kind != XC_LISTVIEW) return nullptr;
    if (!n->ext) {
        n->ext.reset(new ListViewExt());
        n->flow = false;
    }
    if (!n->scroll) {
        n->scroll.reset(new ScrollState());
        n->scroll->showH = false;
        n->scroll->lineY = 25;
    }
    return static_cast<ListViewExt*>(n->ext.get());
}

ListViewAdapter* Ad_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_ADAPTER_LISTVIEW) ? static_cast<ListViewAdapter*>(o) : nullptr;
}

ListViewAdapter* Ad_Of(ListViewExt* x) { return x ? Ad_Get(x->adapter) : nullptr; }

// Items per row: the width minus the left and right margins. colSpace is added back because the
// last item in a row has no space after it. For example, width 330, margins 10/10, itemW 100,
// colSpace 5: avail 310, and (310 + 5) / 105 = 3. The result is never below 1, however narrow the
// view.
int Per_Row(ListViewExt* x, int width)
{
    int avail = std::max(0, width - (int)x->align.left - (int)x->align.right);
    return std::max(1, (avail + x->colSpace) / std::max(1, x->itemW + x->colSpace));
}

// Ceiling division. No items gives no lines, so an empty block is only its header.
int Lines(int items, int perRow) { return (items + perRow - 1) / perRow; }

// Block height. Only blocks after the first carry a leading rowSpace, and every item line adds
// itemH + rowSpace. For example, g = 1, rowSpace 4, groupH 25, 5 items, 3 a row: 4 + 25 + 2 * 104
// = 237.
int Block_H(ListViewExt* x, ListViewAdapter* a, size_t g, int perRow)
{
    int n = (int)a->groups[g].items.size();
    return (g ? x->rowSpace : 0) + x->groupH + Lines(n, perRow) * (x->itemH + x->rowSpace);
}

// Content height for a given items-per-row count. The cached total is used only when the cache was
// laid out for that same count. Otherwise it sums the blocks without storing them, so Width_Now
// can test a width before committing to it.
int Content_For(ListViewExt* x, ListViewAdapter* a, int perRow)
{
    if (!a || a->groups.empty()) return 0;
    if (perRow == x->perRow && !x->blocksDirty && x->blocks.Size() == a->groups.size())
        return x->align.top + (int)x->blocks.Total() + x->align.bottom;
    int y = x->align.top;
    for (size_t g = 0; g < a->groups.size(); ++g) y += Block_H(x, a, g, perRow);
    return y + x->align.bottom;
}

// The width left beside the scroll bar when the content does not fit, and the blocks for it.
int Width_Now(Node* n, ListViewExt* x)
{
    ListViewAdapter* a = Ad_Of(x);
    int w = Rows_PadW(n);
    ScrollState* sc = n->scroll.get();
    // Fit is tested at the full width. If the content is taller than the view, the bar's width is
    // taken off and the blocks are laid out for the narrower width.
    if (sc->showV && sc->barSize > 0 && Content_For(x, a, Per_Row(x, w)) > Rows_PadH(n)) w = std::max(0, w - sc->barSize);
    int per = Per_Row(x, w);
    size_t groups = a ? a->groups.size() : 0;
    // The cached blocks are rebuilt when marked dirty, when items per row changed, or when the
    // group count no longer matches. Every reader of blocks calls this first.
    if (x->blocksDirty || per != x->perRow || x->blocks.Size() != groups) {
        std::vector<RowSeq::Entry> h(groups);
        for (size_t g = 0; g < groups; ++g) h[g].h = Block_H(x, a, g, per);
        x->blocks.Assign(h);
        x->perRow = per;
        x->blocksDirty = false;
    }
    return w;
}

// The cached sequence may be patched in place only if it is clean, has been laid out, and holds
// the expected number of blocks.
bool Blocks_Valid(ListViewExt* x, ListViewAdapter* a, size_t groups)
{
    return !x->blocksDirty && a && x->perRow > 0 && x->blocks.Size() == groups;
}

// Block g's height taken again (an item came into it, or the block before it went or came).
void Block_Again(ListViewExt* x, ListViewAdapter* a, size_t g)
{
    x->blocks.SetHeight(x->blocks.At(g), Block_H(x, a, g, x->perRow));
}

// An item came into block g: only its height changes.
void Item_Added(ListViewExt* x, int g)
{
    ListViewAdapter* a = Ad_Of(x);
    // Falls back to a full relayout when the cache cannot be patched or the group index is out of
    // range.
    if (!Blocks_Valid(x, a, a ? a->groups.size() : 0) || g < 0 || (size_t)g >= a->groups.size()) {
        x->blocksDirty = true;
        return;
    }
    Block_Again(x, a, (size_t)g);
}

// Block g came: its own height goes in; the first block has no space before it, so the one it
// pushed down from the top takes that space.
void Group_Added(ListViewExt* x, size_t g)
{
    ListViewAdapter* a = Ad_Of(x);
    // The group is already in the adapter, so the cache should hold one block fewer than there are
    // groups.
    if (!Blocks_Valid(x, a, a ? a->groups.size() - 1 : 0) || g >= a->groups.size()) {
        x->blocksDirty = true;
        return;
    }
    RowSeq::Entry e;
    e.h = Block_H(x, a, g, x->perRow);
    x->blocks.Insert(g, &e, 1);
    // Inserting at the front turns the old first block into the second. It now has a leading
    // rowSpace, so its height is taken again.
    if (g == 0 && a->groups.size() > 1) Block_Again(x, a, 1);
}

// Item -1 yields the group's header row. Any other out-of-range group or item yields null.
Row* Row_Of(ListViewAdapter* a, Key k)
{
    if (!a || k.first < 0 || k.first >= (int)a->groups.size()) return nullptr;
    LvGroup& g = a->groups[(size_t)k.first];
    if (k.second == -1) return &g.head;
    if (k.second < 0 || k.second >= (int)g.items.size()) return nullptr;
    return &g.items[(size_t)k.second];
}

// The part of a template that builds an entry: headers take the group part, items the item part;
// a template with only the other part serves with that one.
pugi::xml_node Part_For(Template* t, bool header)
{
    if (!t) return pugi::xml_node();
    pugi::xml_node want = header ? t->group : t->item, other = header ? t->item : t->group;
    return want ? want : other;
}

void Sync_Posted(void* p);

// Row bands are block headers and lines of items; a block's top comes from the prefix sums of
// the blocks before it, a line's and an item's from arithmetic within its block.
struct ListViewRows : RowKind {
    // Ties the row machinery to this kind: the posted sync callback and the events raised to
    // choose a template and after one is built.
    ListViewRows()
    {
        kind = XC_LISTVIEW;
        posted = &Sync_Posted;
        chooseEvent = XE_LISTVIEW_TEMP_CREATE;
        chooseOnAll = true;
        chooseByPointer = true;
        createdEvent = XE_LISTVIEW_TEMP_CREATE_END;
    }
    static ListViewExt* X(RowsExt* x) { return static_cast<ListViewExt*>(x); }
    RowsExt* Ext(Node* n) override { return Ext_Of(n); }
    int ViewH(Node* n) override { return Rows_PadH(n); }
    // Width is always the element's own width, so nothing scrolls sideways. Height comes from the
    // blocks that Width_Now has just refreshed.
    void Extent(Node* n, RowsExt* rx, int* cw, int* ch) override
    {
        ListViewExt* x = X(rx);
        Width_Now(n, x);
        ListViewAdapter* a = Ad_Of(x);
        *ch = a && !a->groups.empty() ? x->align.top + (int)x->blocks.Total() + x->align.bottom : 0;
        *cw = n->rc.right - n->rc.left;
    }
    // A block's stored height includes its leading rowSpace, so the header starts that far below
    // the block's prefix-sum top.
    int Block_Top(ListViewExt* x, size_t g) { return x->align.top + (int)x->blocks.Top(g) + (g ? x->rowSpace : 0); }
    int Avail(Node* n, ListViewExt* x)
    {
        return std::max(0, Width_Now(n, x) - (int)x->align.left - (int)x->align.right);
    }
    bool Entry(Node* n, ListViewExt* x, Key k, Slot* out)
    {
        ListViewAdapter* a = Ad_Of(x);
        Width_Now(n, x);
        if (!Row_Of(a, k)) return false;
        size_t g = (size_t)k.first;
        int top = Block_Top(x, g);
        out->key = To_Row(k);
        if (k.second < 0) {
            out->rc = RECT{x->align.left, top, x->align.left + Avail(n, x), top + x->groupH};
            out->row = 0;
            return true;
        }
        int col = k.second % x->perRow, line = k.second / x->perRow;
        int left = x->align.left + col * (x->itemW + x->colSpace);
        int y = top + x->groupH + x->rowSpace + line * (x->itemH + x->rowSpace);
        out->rc = RECT{left, y, left + x->itemW, y + x->itemH};
        out->row = line + 1;
        return true;
    }
    // Starts at the block containing y0, found through the prefix sums, and stops at the first
    // block whose top reaches y1.
    void InView(Node* n, RowsExt* rx, int y0, int y1, std::vector<Slot>* out) override
    {
        ListViewExt* x = X(rx);
        ListViewAdapter* a = Ad_Of(x);
        Width_Now(n, x);
        if (!a) return;
        auto shows = [&](const RECT& r) { return r.bottom > y0 && r.top < y1; };
        for (size_t g = x->blocks.Find(y0 - x->align.top); g < a->groups.size(); ++g) {
            int top = Block_Top(x, g);
            if (top >= y1) break;
            Slot s;
            if (Entry(n, x, {(int)g, -1}, &s) && shows(s.rc)) out->push_back(s);
            int items = (int)a->groups[g].items.size(), step = std::max(1, x->itemH + x->rowSpace);
            int first = top + x->groupH + x->rowSpace;
            // Starts one line early so a line only partly above y0 is still produced. For example,
            // 250 pixels past the first line with a 104 step gives 250 / 104 - 1 = 1. A point
            // above the first line clamps to 0.
            int line = std::max(0, (y0 - first) / step - 1);
            for (int i = line * x->perRow; i < items; ++i) {
                if (!Entry(n, x, {(int)g, i}, &s)) break;
                // Items flow downward, so the first one starting at or below y1 ends the block.
                if (s.rc.top >= y1) break;
                if (shows(s.rc)) out->push_back(s);
            }
        }
    }
    bool Find(Node* n, RowsExt* x, RowKey k, Slot* out) override { return Entry(n, X(x), To_Key(k), out); }
    RECT HitArea(Node* n) override
    {
        return RECT{n->padding.left, n->padding.top, n->padding.left + Rows_PadW(n), n->padding.top + Rows_PadH(n)};
    }
    // The header is tested first. Otherwise the line and column come from arithmetic. Points in
    // the gaps fail PtInRect, and a column past the last in a row is rejected.
    bool At(Node* n, RowsExt* rx, POINT pt, Slot* out) override
    {
        ListViewExt* x = X(rx);
        ListViewAdapter* a = Ad_Of(x);
        Width_Now(n, x);
        // A point past every block gives an index at or beyond the group count, and the hit fails.
        size_t g = x->blocks.Find(pt.y - x->align.top);
        if (!a || g >= a->groups.size()) return false;
        if (Entry(n, x, {(int)g, -1}, out) && PtInRect(&out->rc, pt)) return true;
        int first = Block_Top(x, g) + x->groupH + x->rowSpace;
        if (pt.y < first || pt.x < x->align.left) return false;
        int line = (pt.y - first) / std::max(1, x->itemH + x->rowSpace);
        int col = (pt.x - x->align.left) / std::max(1, x->itemW + x->colSpace);
        if (col >= x->perRow) return false;
        return Entry(n, x, {(int)g, line * x->perRow + col}, out) && PtInRect(&out->rc, pt);
    }
    bool Stays(RowKey k) override { return To_Key(k).second >= 0; }  // headers take no mouse stay
    // Entry rectangles are in content coordinates. The record is shifted by the padding and the
    // scroll position into element client coordinates.
    void Record(Node* n, RowsExt* x, const Slot& s, RowRecord* r) override
    {
        XC_LISTVIEW_ITEM& it = r->lv;
        it = XC_LISTVIEW_ITEM{};
        Key k = To_Key(s.key);
        it.iGroup = k.first;
        it.iItem = k.second;
        it.nState = r->state = Rows_State(x, s.key);
        it.rcItem = s.rc;
        OffsetRect(&it.rcItem, n->padding.left, n->padding.top - n->scroll->posY);
        r->rc = it.rcItem;
        it.hListView = n->h;
    }
    intptr_t DefaultTemplate(RowsExt* x, const Slot& s) override
    {
        // Headers default to the group template and items to the item template. Either can be 0 if
        // none was set.
        return To_Key(s.key).second == -1 ? X(x)->groupTmpl : X(x)->itemTmpl;
    }
    pugi::xml_node Part(Template* t, const Slot& s) override { return Part_For(t, To_Key(s.key).second == -1); }
    // Each binding's field is looked up among the group or item columns without adding one. A
    // missing adapter, row, column or cell writes empty text.
    void Fill(RowsExt* x, const Slot& s, Instance& in) override
    {
        ListViewAdapter* a = Ad_Of(X(x));
        Key k = To_Key(s.key);
        Row* r = Row_Of(a, k);
        std::vector<std::wstring>* cols = a ? (k.second == -1 ? &a->groupCols : &a->itemCols) : nullptr;
        for (const Binding& b : in.binds) {
            Node* o = Node_Get(b.h);
            if (!o) continue;
            int c = cols ? Cols_Find(*cols, b.field.c_str(), false) : -1;
            Node_PutText(o, r && c >= 0 && c < (int)r->cells.size() ? r->cells[(size_t)c].text : L"");
        }
    }
    // Every entry reports item id 0.
    int ItemId(const Slot&) override { return 0; }
    // A view not laid out yet (hidden until now) shows the item's block from its header, so the
    // first item does not open scrolled past its block's header.
    int TopUnlaidOut(Node*, RowsExt* x, const Slot& s) override
    {
        return Block_Top(X(x), (size_t)To_Key(s.key).first);
    }
};
ListViewRows g_rows;

void Sync(intptr_t h) { Rows_Sync(&g_rows, h); }
// A posted sync carries the element handle as the pointer and turns it back here.
void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }
void Request_Sync(Node* n, ListViewExt* x) { Rows_Request(&g_rows, n, x); }

// The scroll position is clamped to the new content first, then a sync is requested to rebuild
// what is in view.
void Changed(Node* n, ListViewExt* x)
{
    Rows_Clamp(&g_rows, n, x);
    Request_Sync(n, x);
}

// Sizes or blocks changed: every block's height is taken again.
void Relaid(Node* n, ListViewExt* x)
{
    x->blocksDirty = true;
    Changed(n, x);
}

void LV_Paint(Window* w, HDC dc, Node* n, int)
{
    ListViewExt* x = Ext_Of(n);
    if (!x || !x->bkFlags) return;
    Rows_Paint(&g_rows, w, dc, n);
}

// Only a left press is handled. A press on a header, on empty space, or on the item already
// selected changes nothing.
void LV_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN) return;  // as a list box: the press selects, the double click nothing more
    Guard g;
    Node* n = LV_Node(h);
    ListViewExt* x = Ext_Of(n);
    if (!x) return;
    RowKey r = Rows_Hit(&g_rows, n, x, client);
    Key k = To_Key(r);
    if (k.first < 0 || k.second < 0 || r == x->sel) return;  // headers take no selection
    x->sel = r;
    Node_Invalidate(n);
}

// A static instance registers the kind's paint, mouse and sync handlers and the row kind at load.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = LV_Paint;
        ops.mouse = LV_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_LISTVIEW, ops);
        Rows_Register(&g_rows);
    }
} g_registrar;

// The guard is declared first, so it is held before the node lookup runs. x is null when the
// handle is not a list view, and every export checks it.
struct Ctx {
    Guard g;
    Node* n;
    ListViewExt* x;
    explicit Ctx(intptr_t h) : n(LV_Node(h)), x(Ext_Of(n)) {}
    // With make, an adapter owned by this element is created and registered as a handle. Without
    // it, a missing adapter stays null.
    ListViewAdapter* ad(bool make)
    {
        if (!x) return nullptr;
        ListViewAdapter* a = Ad_Of(x);
        if (!a && make) {
            a = new ListViewAdapter();
            a->kind = XC_ADAPTER_LISTVIEW;
            a->owner = n->h;
            x->adapter = Handle_Add(a);
        }
        return a;
    }
};

// Headers use the group columns and items the item columns. With add, an unknown column name is
// appended rather than failing.
Cell* Cell_Of(ListViewAdapter* a, int g, int i, const wchar_t* name, bool add)
{
    Row* r = Row_Of(a, {g, i});
    if (!r || !name) return nullptr;
    return Row_Cell(*r, Cols_Find(i == -1 ? a->groupCols : a->itemCols, name, add));
}
}  // namespace

// Marks every built entry and every block dirty, so the whole view is rebuilt and laid out again.
void ListView_DataChanged(intptr_t h)
{
    Guard g;
    Node* n = LV_Node(h);
    ListViewExt* x = Ext_Of(n);
    if (!x) return;
    x->allDirty = true;
    Relaid(n, x);
}

// Copies the column names, which are empty when there is no adapter. It returns false only when
// the handle is not a list view.
bool ListView_Columns(intptr_t h, std::vector<std::wstring>* groupCols, std::vector<std::wstring>* itemCols)
{
    Guard g;
    ListViewExt* x = Ext_Of(LV_Node(h));
    ListViewAdapter* a = Ad_Of(x);
    if (!x) return false;
    *groupCols = a ? a->groupCols : std::vector<std::wstring>();
    *itemCols = a ? a->itemCols : std::vector<std::wstring>();
    return true;
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XListView_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_LISTVIEW, x, y, cx, cy, hParent);
    if (!n) return 0;
    // Creates the extension and scroll state at once, so later exports find them.
    Ext_Of(n);
    return n->h;
}

XC_API HADAPT XC_CALL XListView_CreateAdapter(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    // The old adapter is dropped before the new one is made. Selection, stay entry and scroll
    // position are all reset, since they indexed the old data.
    Handle_Remove(c.x->adapter);
    c.x->adapter = 0;
    c.ad(true);
    c.x->sel = c.x->stay = kNoKey;
    c.n->scroll->posY = 0;
    c.x->allDirty = true;
    Relaid(c.n, c.x);
    return c.x->adapter;
}

XC_API BOOL XC_CALL XListView_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
    // A template with neither part is refused. One with both parts sets both the header and the
    // item template.
    if (!c.x || !t || (!t->group && !t->item)) return FALSE;
    // A group template sets the block headers, an item template the items; one of both parts both.
    if (t->group) c.x->groupTmpl = hTemp;
    if (t->item) c.x->itemTmpl = hTemp;
    c.x->allDirty = true;
    Changed(c.n, c.x);
    return TRUE;
}

XC_API int XC_CALL XAdListView_Group_AddColumn(HADAPT hAdapter, WSTR pName)
{
    Guard g;
    ListViewAdapter* a = Ad_Get(hAdapter);
    // Returns -1 without an adapter or a name.
    return a && pName ? Cols_Find(a->groupCols, pName, true) : -1;
}

XC_API int XC_CALL XAdListView_Item_AddColumn(HADAPT hAdapter, WSTR pName)
{
    Guard g;
    ListViewAdapter* a = Ad_Get(hAdapter);
    return a && pName ? Cols_Find(a->itemCols, pName, true) : -1;
}

// Creates the adapter if needed and adds a default "name" column, so cell 0 holds the text. A
// negative or too-large iPos appends at the end.
XC_API int XC_CALL XListView_Group_AddItemText(HELE hEle, WSTR pValue, int iPos)
{
    Ctx c(hEle);
    ListViewAdapter* a = c.ad(true);
    if (!a) return -1;
    if (a->groupCols.empty()) a->groupCols.push_back(L"name");
    int at = iPos < 0 || iPos > (int)a->groups.size() ? (int)a->groups.size() : iPos;
    a->groups.insert(a->groups.begin() + at, LvGroup{});
    Row_Cell(a->groups[(size_t)at].head, 0)->text = pValue ? pValue : L"";
    Key sel = To_Key(c.x->sel);
    // A selection in a group at or after the insert point moves down one group. No selection has
    // group -1, which is never at or after at.
    if (sel.first >= at) c.x->sel = To_Row({sel.first + 1, sel.second});
    c.x->allDirty = true;  // later blocks moved
    Group_Added(c.x, (size_t)at);
    Changed(c.n, c.x);
    return at;
}

XC_API int XC_CALL XListView_Item_AddItemText(HELE hEle, int iGroup, WSTR pValue, int iPos)
{
    Ctx c(hEle);
    // No adapter is created here: without groups there is nothing to add to, so it returns -1.
    ListViewAdapter* a = c.ad(false);
    if (!a || iGroup < 0 || iGroup >= (int)a->groups.size()) return -1;
    if (a->itemCols.empty()) a->itemCols.push_back(L"name");
    std::vector<Row>& items = a->groups[(size_t)iGroup].items;
    int at = iPos < 0 || iPos > (int)items.size() ? (int)items.size() : iPos;
    items.insert(items.begin() + at, Row{});
    Row_Cell(items[(size_t)at], 0)->text = pValue ? pValue : L"";
    Key sel = To_Key(c.x->sel);
    if (sel.first == iGroup && sel.second >= at) c.x->sel = To_Row({sel.first, sel.second + 1});
    // Entries after the insert point shift, so they are rebuilt. Appending at the end leaves built
    // entries alone.
    if (at < (int)items.size() - 1) c.x->allDirty = true;  // later items moved
    Item_Added(c.x, iGroup);
    Changed(c.n, c.x);
    return at;
}

XC_API int XC_CALL XListView_Group_GetCount(HELE hEle)
{
    Ctx c(hEle);
    ListViewAdapter* a = c.ad(false);
    return a ? (int)a->groups.size() : 0;
}

XC_API int XC_CALL XListView_Item_GetCount(HELE hEle, int iGroup)
{
    Ctx c(hEle);
    ListViewAdapter* a = c.ad(false);
    if (!a || iGroup < 0 || iGroup >= (int)a->groups.size()) return 0;
    return (int)a->groups[(size_t)iGroup].items.size();
}

XC_API void XC_CALL XListView_DeleteAllGroup(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return;
    // Columns and templates are kept; only the groups go.
    if (ListViewAdapter* a = c.ad(false)) a->groups.clear();
    c.x->sel = c.x->stay = kNoKey;
    c.n->scroll->posY = 0;
    c.x->allDirty = true;
    Relaid(c.n, c.x);
}

XC_API BOOL XC_CALL XListView_SetItemTextEx(HELE hEle, int iGroup, int iItem, WSTR pName, WSTR pValue)
{
    Ctx c(hEle);
    Cell* cell = Cell_Of(c.ad(false), iGroup, iItem, pName, true);
    if (!cell) return FALSE;
    cell->text = pValue ? pValue : L"";
    // Only an entry that is currently built is marked for rebuild. Others take the new text when
    // next built.
    if (c.x->live.count(To_Row({iGroup, iItem}))) {  // the shown entry is rebuilt with its new text
        c.x->dirty.insert(To_Row({iGroup, iItem}));
        Request_Sync(c.n, c.x);
    }
    return TRUE;
}

XC_API WSTR XC_CALL XListView_GetItemTextEx(HELE hEle, int iGroup, int iItem, WSTR pName)
{
    Ctx c(hEle);
    Cell* cell = Cell_Of(c.ad(false), iGroup, iItem, pName, false);
    return Ret_Text(cell ? cell->text : L"");
}

XC_API BOOL XC_CALL XListView_SetItemUserData(HELE hEle, int iGroup, int iItem, intptr_t nData)
{
    Ctx c(hEle);
    Row* r = Row_Of(c.ad(false), {iGroup, iItem});
    if (!r) return FALSE;
    r->data = nData;
    return TRUE;
}

XC_API intptr_t XC_CALL XListView_GetItemUserData(HELE hEle, int iGroup, int iItem)
{
    Ctx c(hEle);
    Row* r = Row_Of(c.ad(false), {iGroup, iItem});
    return r ? r->data : 0;
}

XC_API void XC_CALL XListView_VisibleItem(HELE hEle, int iGroup, int iItem)
{
    Ctx c(hEle);
    if (!c.x || !Row_Of(c.ad(false), {iGroup, iItem})) return;
    // Scrolls the entry into view, then syncs so the newly visible entries get built.
    Rows_ScrollTo(&g_rows, c.n, c.x, To_Row({iGroup, iItem}));
    Request_Sync(c.n, c.x);
}

XC_API void XC_CALL XListView_SetRowSpace(HELE hEle, int space)
{
    Ctx c(hEle);
    // Negative spacing is ignored. Any accepted change lays out every block again.
    if (!c.x || space < 0) return;
    c.x->rowSpace = space;
    Relaid(c.n, c.x);
}

XC_API void XC_CALL XListView_SetColumnSpace(HELE hEle, int space)
{
    Ctx c(hEle);
    if (!c.x || space < 0) return;
    c.x->colSpace = space;
    Relaid(c.n, c.x);
}

XC_API void XC_CALL XListView_SetAlignSize(HELE hEle, int left, int top, int right, int bottom)
{
    Ctx c(hEle);
    if (!c.x || left < 0 || top < 0 || right < 0 || bottom < 0) return;
    c.x->align = RECT{left, top, right, bottom};
    Relaid(c.n, c.x);
}

XC_API void XC_CALL XListView_SetGroupHeight(HELE hEle, int height)
{
    Ctx c(hEle);
    if (!c.x || height < 0) return;
    c.x->groupH = height;
    Relaid(c.n, c.x);
}

XC_API void XC_CALL XListView_SetItemSize(HELE hEle, int width, int height)
{
    Ctx c(hEle);
    // Zero or negative sizes are refused, keeping the divisors in the layout arithmetic positive.
    // One scroll line follows the item height.
    if (!c.x || width <= 0 || height <= 0) return;
    c.x->itemW = width;
    c.x->itemH = height;
    c.n->scroll->lineY = height;
    Relaid(c.n, c.x);
}

XC_API void XC_CALL XListView_SetDrawItemBkFlags(HELE hEle, int nFlags)
{
    Ctx c(hEle);
    if (!c.x) return;
    c.x->bkFlags = nFlags;
    // Only a repaint is needed; layout does not depend on the flags.
    Node_Invalidate(c.n);
}

XC_API BOOL XC_CALL XListView_GetSelectItem(HELE hEle, int* piGroup, int* piItem)
{
    Ctx c(hEle);
    Key k = c.x ? To_Key(c.x->sel) : Key{-1, -1};
    if (piGroup) *piGroup = k.first;
    if (piItem) *piItem = k.second;
    // Returns FALSE, with -1 in both outputs, when nothing is selected. A header never becomes the
    // selection.
    return k.first >= 0 ? TRUE : FALSE;
}

XC_API HXCGUI XC_CALL XListView_GetTemplateObject(HELE hEle, int iGroup, int iItem, int nTempItemID)
{
    Ctx c(hEle);
    return Rows_Object(c.x, To_Row({iGroup, iItem}), nTempItemID);
}

XC_API BOOL XC_CALL XTest_GetListView(HELE hEle, XTEST_LISTVIEW_INFO* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    *pOut = XTEST_LISTVIEW_INFO{};
    if (ListViewAdapter* a = c.ad(false)) {
        pOut->nGroups = (int)a->groups.size();
        for (const LvGroup& g : a->groups) pOut->nItems += (int)g.items.size();
    }
    pOut->nBuilt = (int)c.x->live.size();
    // The scroll position is clamped before it is reported, so the values match the current
    // content height.
    Rows_Clamp(&g_rows, c.n, c.x);
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = c.n->scroll->contentH;
    Key sel = To_Key(c.x->sel), stay = To_Key(c.x->stay);
    pOut->iSelGroup = sel.first;
    pOut->iSelItem = sel.second;
    pOut->iStayGroup = stay.first;
    pOut->iStayItem = stay.second;
    return TRUE;
}

XC_API BOOL XC_CALL XTest_GetListViewItemRect(HELE hEle, int iGroup, int iItem, RECT* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    Slot s;
    RowRecord rec{};
    // The rectangle comes out in element client coordinates, shifted by padding and scroll like a
    // painted entry.
    if (!g_rows.Find(c.n, c.x, To_Row({iGroup, iItem}), &s)) return FALSE;
    g_rows.Record(c.n, c.x, s, &rec);
    *pOut = rec.rc;
    return TRUE;
}

}  // extern "C"
