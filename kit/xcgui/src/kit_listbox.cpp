// kit_listbox.cpp: the list box: rows of a table adapter shown through an item template, built
// only for the rows in view (virtual rows), with its own scrolling (sideways too, when rows or the
// header list that names it are wider than the view), row states, selection by mouse and arrow
// keys, row drawing events and the XListBox_* exports.
#include "kit_rows.h"
#include <algorithm>
#include <set>

namespace kit {

namespace {
// List-box state on top of the shared row state. itemH is the height of a row, selH the height of
// the selected row, and space the gap between rows.
struct ListBoxExt : RowsExt {
    intptr_t adapter = 0;
    intptr_t tmpl = 0;
    int itemH = 22, selH = 22, space = 0;
    bool multi = false;
    int rowsW = 0;         // the widest built row's own width
    intptr_t header = 0;   // the header list whose columns sit over the rows
    bool ownTmpl = false;  // made from text for this list box: freed with it
    ~ListBoxExt() override
    {
        Handle_Remove(adapter);
        if (ownTmpl) Handle_Remove(tmpl);
    }
};

// Gives null for anything but a list box. The ext is created the first time. A scroll state is
// added whenever one is missing, with a line step of 22 to match the default row height.
ListBoxExt* Ext_Of(Node* n)
{
    if (!n || n->kind != XC_LISTBOX) return nullptr;
    if (!n->ext) {
        n->ext.reset(new ListBoxExt());
        n->flow = false;  // rows sit at their own positions
    }
    if (!n->scroll) {
        n->scroll.reset(new ScrollState());
        n->scroll->lineY = 22;
        n->scroll->barsOverlay = false;  // rows are laid out clear of the vertical bar
    }
    return static_cast<ListBoxExt*>(n->ext.get());
}

Node* LB_Node(intptr_t h) { return Ele_GetKind(h, XC_LISTBOX); }

TableAdapter* Table_Of(ListBoxExt* x) { return x ? Table_Get(x->adapter) : nullptr; }

// 0 when the list box has no adapter.
int Count(ListBoxExt* x)
{
    TableAdapter* a = Table_Of(x);
    return a ? (int)a->rows.size() : 0;
}

// Built again on each call from the current count, heights, spacing and selection, so the row
// geometry never goes stale.
EvenRows Rows_Of(ListBoxExt* x) { return EvenRows{Count(x), x->itemH, x->selH, x->space, (int)x->sel}; }

int Row_Width(Node* n) { return Scroll_ViewW(n); }

// The header list's columns side by side, or 0.
int Header_W(ListBoxExt* x) { return x ? List_ColumnsWidth(x->header) : 0; }

// The width a built row asks for: its children at their places with their own sizes (a child
// that fills takes whatever the row has).
int Natural_W(Node* box)
{
    int w = 0;
    for (intptr_t ch : box->children) {
        Node* c = Node_Get(ch);
        if (!c || !c->show) continue;
        int cw = c->lw.type == layout_size_fixed ? c->lw.value
                 : c->lw.type == layout_size_auto ? Layout_ContentSize(c, 0).cx
                                                  : 0;
        w = std::max(w, c->x + cw);
    }
    return w;
}

void Sync_Posted(void* p);

// Rows are table rows by index; the list box alone scrolls sideways, as wide as its widest row or
// its header's columns.
struct ListBoxRows : RowKind {
    ListBoxRows()
    {
        kind = XC_LISTBOX;
        posted = &Sync_Posted;
        chooseEvent = XE_LISTBOX_TEMP_CHOOSE;
        createdEvent = XE_LISTBOX_TEMP_CREATE_END;
        drawEvent = XE_LISTBOX_DRAWITEM;
        sideways = true;
    }
    static ListBoxExt* X(RowsExt* x) { return static_cast<ListBoxExt*>(x); }
    RowsExt* Ext(Node* n) override { return Ext_Of(n); }
    int ViewH(Node* n) override { return Scroll_ViewH(n); }
    // Content width is the wider of the widest row and the header's columns: rows 300 wide under a
    // 450-wide header give 450.
    void Extent(Node*, RowsExt* x, int* cw, int* ch) override
    {
        *ch = Rows_Of(X(x)).ContentH();
        *cw = std::max(X(x)->rowsW, Header_W(X(x)));
    }
    // Key and row are both the table index. The rect holds only the vertical extent in content
    // coordinates; left and right are 0.
    bool Slot_For(RowsExt* x, int i, Slot* out)
    {
        EvenRows r = Rows_Of(X(x));
        if (i < 0 || i >= r.count) return false;
        out->key = i;
        out->row = i;
        out->rc = RECT{0, r.Top(i), 0, r.Top(i) + r.Height(i)};
        return true;
    }
    // Builds a slot for each row between the first and last that Range gives for y0..y1.
    void InView(Node*, RowsExt* x, int y0, int y1, std::vector<Slot>* out) override
    {
        int first, last;
        Rows_Of(X(x)).Range(y0, y1, &first, &last);
        for (int i = first; i <= last; ++i) {
            Slot s;
            if (Slot_For(x, i, &s)) out->push_back(s);
        }
    }
    bool Find(Node*, RowsExt* x, RowKey k, Slot* out) override { return Slot_For(x, (int)k, out); }
    // The view area below the top padding, from x 0 across the padding and the view width.
    RECT HitArea(Node* n) override
    {
        return RECT{0, n->padding.top, n->padding.left + Row_Width(n), n->padding.top + ViewH(n)};
    }
    // A y that maps to no row gives an index Slot_For rejects, so the hit reports no row.
    bool At(Node*, RowsExt* x, POINT pt, Slot* out) override { return Slot_For(x, Rows_Of(X(x)).At(pt.y), out); }
    void Record(Node* n, RowsExt* x, const Slot& s, RowRecord* r) override
    {
        XC_LISTBOX_ITEM& it = r->lb;
        it = XC_LISTBOX_ITEM{};
        it.index = (int)s.key;
        it.nState = r->state = Rows_State(x, s.key);
        TableAdapter* a = Table_Of(X(x));
        // User data is read only for an index inside the table.
        if (a && it.index >= 0 && it.index < (int)a->rows.size()) it.nUserData = a->rows[(size_t)it.index].data;
        // Converts content y to node coordinates: row top 44, scroll 30, padding 2 gives 16.
        int top = s.rc.top - n->scroll->posY + n->padding.top;
        it.rcItem = r->rc = RECT{0, top, n->rc.right - n->rc.left, top + (s.rc.bottom - s.rc.top)};
        it.hTemp = X(x)->tmpl;
        it.hListBox = n->h;
    }
    intptr_t DefaultTemplate(RowsExt* x, const Slot&) override { return X(x)->tmpl; }
    // Each binding's field is looked up as a column name without adding one. A missing column or
    // cell shows empty text.
    void Fill(RowsExt* x, const Slot& s, Instance& in) override
    {
        TableAdapter* a = Table_Of(X(x));
        for (const Binding& b : in.binds) {
            Node* o = Node_Get(b.h);
            if (!o) continue;
            int c = a ? Table_Column(a, b.field.c_str(), false) : -1;
            Cell* cell = c >= 0 ? Table_Cell(a, (int)s.key, c) : nullptr;
            Node_PutText(o, cell ? cell->text : L"");
        }
    }
    RECT Box(Node* n, RowsExt* x, const Slot& s) override
    {
        // A row is at least as wide as the view, and as wide as the widest row when that is wider,
        // so every row spans the full scroll width.
        return RECT{0, s.rc.top, std::max(Row_Width(n), X(x)->rowsW), s.rc.bottom};
    }
    // Once every row in view is built, rowsW is measured again from the live rows. changed tells
    // the engine the extent moved.
    void Settled(Node*, RowsExt* x, bool built, bool* changed) override
    {
        // every row is built and its handlers have set its cells: the widths are known
        if (!built) return;
        int natural = 0;
        for (auto& kv : x->live)
            if (Node* box = Node_Get(kv.second.root)) natural = std::max(natural, Natural_W(box));
        if (natural != X(x)->rowsW) {
            X(x)->rowsW = natural;
            *changed = true;
        }
    }
    // Each time rows are placed, the header's cells move to the list box's sideways scroll
    // position.
    void Placed(Node* n, RowsExt* x) override { List_Follow(X(x)->header, n->scroll->posX); }
};
ListBoxRows g_rows;

void Sync(intptr_t h) { Rows_Sync(&g_rows, h); }
void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }
void Sync_Here(intptr_t h) { Rows_SyncHere(&g_rows, h); }
void Request_Sync(Node* n, ListBoxExt* x) { Rows_Request(&g_rows, n, x); }
void Clamp_Scroll(Node* n, ListBoxExt* x) { Rows_Clamp(&g_rows, n, x); }

// Rows overlapping the view from the current vertical scroll position.
void Visible_Range(Node* n, ListBoxExt* x, int* first, int* last)
{
    Rows_Of(x).Range(n->scroll->posY, n->scroll->posY + Scroll_ViewH(n), first, last);
}

// Selection by the user: fires 86 when it changed.
void Select_User(intptr_t h, int i)
{
    bool fire = false;
    {
        Guard g;
        Node* n = LB_Node(h);
        ListBoxExt* x = Ext_Of(n);
        if (!x || i < 0 || i >= Count(x)) return;
        // The event fires only when the index changed, but the scroll and sync run either way.
        fire = x->sel != i;
        x->sel = i;
        Rows_ScrollTo(&g_rows, n, x, i);
        Request_Sync(n, x);
    }
    if (fire) Event_Fire(h, XE_LISTBOX_SELECT, i, 0, nullptr);
    // Runs after the event, with no lock held, so the rows are built now rather than when the
    // posted message arrives.
    Sync_Here(h);
}

void LB_Paint(Window* w, HDC dc, Node* n, int) { Rows_Paint(&g_rows, w, dc, n); }

void LB_Event(intptr_t h, int ev, WPARAM wp, LPARAM)
{
    // Only Up, Down, Home and End on key down select.
    if (ev != XE_KEYDOWN || (wp != VK_UP && wp != VK_DOWN && wp != VK_HOME && wp != VK_END)) return;
    int target = -1;
    {
        Guard g;
        ListBoxExt* x = Ext_Of(LB_Node(h));
        int cnt = Count(x);
        if (!x || cnt == 0) return;
        int sel = (int)x->sel;
        // With no selection (-1), Up and Down both pick row 0. Up at row 0 stays there, and Down
        // stops at the last row: selection 4 of 5 rows stays 4.
        if (wp == VK_UP) target = sel <= 0 ? 0 : sel - 1;
        else if (wp == VK_DOWN) target = sel < 0 ? 0 : std::min(cnt - 1, sel + 1);
        else if (wp == VK_HOME) target = 0;
        else target = cnt - 1;
    }
    Select_User(h, target);
}

// A press selects the row under it; the double click that may follow selects nothing more.
void LB_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN) return;
    int row;
    {
        Guard g;
        Node* n = LB_Node(h);
        ListBoxExt* x = Ext_Of(n);
        if (!x) return;
        // A negative result means the press missed every row.
        row = (int)Rows_Hit(&g_rows, n, x, client);
    }
    if (row >= 0) Select_User(h, row);
}

// Created at static initialisation; it registers painting, keys, mouse and sync for XC_LISTBOX,
// and adds the row kind to the engine.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = LB_Paint;
        ops.event = LB_Event;
        ops.mouse = LB_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_LISTBOX, ops);
        Rows_Register(&g_rows);
    }
} g_registrar;

// Runs on ListBox_* exports: the list box, its ext and adapter, created on first use.
struct Ctx {
    Guard g;
    Node* n;
    ListBoxExt* x;
    explicit Ctx(intptr_t h) : n(LB_Node(h)), x(Ext_Of(n)) {}
    // With make, creates the table adapter the first time it is needed.
    TableAdapter* table(bool make)
    {
        if (!x) return nullptr;
        TableAdapter* a = Table_Get(x->adapter);
        if (!a && make) {
            x->adapter = Table_New(n->h);
            a = Table_Get(x->adapter);
        }
        return a;
    }
};
}  // namespace

void ListBox_DataChanged(intptr_t h, int row)
{
    Guard g;
    Node* n = LB_Node(h);
    ListBoxExt* x = Ext_Of(n);
    if (!x) return;
    // A negative row marks every row dirty; otherwise only that one.
    if (row < 0) x->allDirty = true;
    else x->dirty.insert(row);
    // The scroll is clamped because the row count or the heights may have shrunk.
    Clamp_Scroll(n, x);
    Request_Sync(n, x);
}

// The header's column width feeds the content width, so the scroll is clamped again.
void ListBox_SetHeader(intptr_t h, intptr_t header)
{
    Guard g;
    Node* n = LB_Node(h);
    ListBoxExt* x = Ext_Of(n);
    if (!x) return;
    x->header = header;
    Clamp_Scroll(n, x);
    Request_Sync(n, x);
}

void ListBox_Resync(intptr_t h)
{
    Guard g;
    Node* n = LB_Node(h);
    if (ListBoxExt* x = Ext_Of(n)) Request_Sync(n, x);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XListBox_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_LISTBOX, x, y, cx, cy, hParent);
    if (!n) return 0;
    Ext_Of(n);
    return n->h;
}

// The old adapter is removed, the selection cleared, and every row rebuilt.
XC_API HADAPT XC_CALL XListBox_CreateAdapter(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    Handle_Remove(c.x->adapter);
    c.x->adapter = Table_New(hEle);
    c.x->sel = -1;
    ListBox_DataChanged(hEle, -1);
    return c.x->adapter;
}

XC_API BOOL XC_CALL XListBox_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
    // Unlike the header list, any template is accepted, with or without a header part.
    if (!c.x || !t) return FALSE;
    if (c.x->ownTmpl && c.x->tmpl != hTemp) Handle_Remove(c.x->tmpl);
    c.x->ownTmpl = false;
    c.x->tmpl = hTemp;
    ListBox_DataChanged(hEle, -1);
    return TRUE;
}

XC_API BOOL XC_CALL XListBox_SetItemTemplateXMLFromString(HELE hEle, WSTR pXml)
{
    if (!pXml) return FALSE;
    std::string xml = WToUtf8(pXml);
    HTMPL t = Template_FromXml(XC_TEMPLATE_LISTBOX, xml.data(), xml.size());
    if (!t) return FALSE;
    // The pages rebuild their row template on every refresh: the list box owns this one.
    Ctx c(hEle);
    if (!XListBox_SetItemTemplate(hEle, t) || !c.x) {
        Handle_Remove(t);
        return FALSE;
    }
    c.x->ownTmpl = true;
    return TRUE;
}

XC_API int XC_CALL XListBox_AddItemText(HELE hEle, WSTR pText)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(true);
    if (!a) return -1;
    // An adapter with no columns gets one named "name". Otherwise the text goes into column 0,
    // whatever its name.
    if (a->cols.empty()) a->cols.push_back(L"name");  // the single-column default
    a->rows.emplace_back();
    int i = (int)a->rows.size() - 1;
    Table_Cell(a, i, 0)->text = pText ? pText : L"";
    ListBox_DataChanged(hEle, i);
    return i;
}

XC_API int XC_CALL XListBox_AddItemTextEx(HELE hEle, WSTR pName, WSTR pText)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(true);
    if (!a || !pName) return -1;
    // The column is added when absent. The new row's other cells stay empty.
    int col = Table_Column(a, pName, true);
    a->rows.emplace_back();
    int i = (int)a->rows.size() - 1;
    Table_Cell(a, i, col)->text = pText ? pText : L"";
    ListBox_DataChanged(hEle, i);
    return i;
}

XC_API BOOL XC_CALL XListBox_SetItemTextEx(HELE hEle, int iItem, WSTR pName, WSTR pText)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || !pName) return FALSE;
    // Table_Cell gives null for a row outside the table, which makes the call return FALSE.
    Cell* cell = Table_Cell(a, iItem, Table_Column(a, pName, true));
    if (!cell) return FALSE;
    cell->text = pText ? pText : L"";
    ListBox_DataChanged(hEle, iItem);
    return TRUE;
}

XC_API WSTR XC_CALL XListBox_GetItemTextEx(HELE hEle, int iItem, WSTR pName)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    // A missing column name or an unknown row gives empty text.
    Cell* cell = a && pName ? Table_Cell(a, iItem, Table_Column(a, pName, false)) : nullptr;
    return Ret_Text(cell ? cell->text : L"");
}

XC_API WSTR XC_CALL XListBox_GetItemText(HELE hEle, int iItem, int iColumn)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    Cell* cell = a && iColumn < (int)a->cols.size() ? Table_Cell(a, iItem, iColumn) : nullptr;
    return Ret_Text(cell ? cell->text : L"");
}

XC_API BOOL XC_CALL XListBox_SetItemIntEx(HELE hEle, int iItem, WSTR pName, int nValue)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || !pName) return FALSE;
    Cell* cell = Table_Cell(a, iItem, Table_Column(a, pName, true));
    if (!cell) return FALSE;
    cell->value = nValue;
    // The number is also stored as decimal text, so text bindings show it.
    cell->text = std::to_wstring(nValue);
    ListBox_DataChanged(hEle, iItem);
    return TRUE;
}

XC_API BOOL XC_CALL XListBox_GetItemIntEx(HELE hEle, int iItem, WSTR pName, int* pOutValue)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    Cell* cell = a && pName ? Table_Cell(a, iItem, Table_Column(a, pName, false)) : nullptr;
    // The output is 0 when there is no such cell.
    if (pOutValue) *pOutValue = cell ? cell->value : 0;
    return cell ? TRUE : FALSE;
}

XC_API BOOL XC_CALL XListBox_SetItemData(HELE hEle, int iItem, intptr_t nUserData)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || iItem < 0 || iItem >= (int)a->rows.size()) return FALSE;
    // No rebuild is requested: user data only reaches row records and events.
    a->rows[(size_t)iItem].data = nUserData;
    return TRUE;
}

XC_API intptr_t XC_CALL XListBox_GetItemData(HELE hEle, int iItem)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || iItem < 0 || iItem >= (int)a->rows.size()) return 0;
    return a->rows[(size_t)iItem].data;
}

XC_API BOOL XC_CALL XListBox_DeleteItem(HELE hEle, int iItem)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || iItem < 0 || iItem >= (int)a->rows.size()) return FALSE;
    a->rows.erase(a->rows.begin() + iItem);
    // The selection follows its row: selection 5 becomes 4 when row 2 is deleted. Deleting the
    // selected row clears it.
    if (c.x->sel == iItem) c.x->sel = -1;
    else if (c.x->sel > iItem) --c.x->sel;
    if (c.x->stay >= (int)a->rows.size()) c.x->stay = -1;
    ListBox_DataChanged(hEle, -1);
    return TRUE;
}

XC_API BOOL XC_CALL XListBox_DeleteItemAll(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return FALSE;
    if (TableAdapter* a = c.table(false)) a->rows.clear();
    c.x->sel = -1;
    c.x->stay = -1;
    // With no rows left, the view scrolls back to the top.
    c.n->scroll->posY = 0;
    ListBox_DataChanged(hEle, -1);
    return TRUE;
}

XC_API int XC_CALL XListBox_GetCount_AD(HELE hEle)
{
    Ctx c(hEle);
    return Count(c.x);
}

XC_API BOOL XC_CALL XListBox_SetSelectItem(HELE hEle, int iItem)
{
    Ctx c(hEle);
    // -1 clears the selection. Unlike a click or a key, this fires no select event.
    if (!c.x || iItem < -1 || iItem >= Count(c.x)) return FALSE;
    c.x->sel = iItem;
    Clamp_Scroll(c.n, c.x);
    Request_Sync(c.n, c.x);
    return TRUE;
}

XC_API int XC_CALL XListBox_GetSelectItem(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? (int)c.x->sel : -1;
}

XC_API void XC_CALL XListBox_EnableMultiSel(HELE hEle, BOOL bEnable)
{
    Ctx c(hEle);
    if (c.x) c.x->multi = bEnable != FALSE;
}

XC_API void XC_CALL XListBox_SetItemHeightDefault(HELE hEle, int nHeight, int nSelHeight)
{
    Ctx c(hEle);
    if (!c.x || nHeight <= 0) return;
    c.x->itemH = nHeight;
    // A selected height of 0 or less means the same as the normal height. The scroll line step
    // follows the row height.
    c.x->selH = nSelHeight > 0 ? nSelHeight : nHeight;
    c.n->scroll->lineY = nHeight;
    ListBox_DataChanged(hEle, -1);
}

XC_API void XC_CALL XListBox_GetItemHeightDefault(HELE hEle, int* pHeight, int* pSelHeight)
{
    Ctx c(hEle);
    if (pHeight) *pHeight = c.x ? c.x->itemH : 0;
    if (pSelHeight) *pSelHeight = c.x ? c.x->selH : 0;
}

XC_API void XC_CALL XListBox_SetRowSpace(HELE hEle, int nSpace)
{
    Ctx c(hEle);
    // A negative spacing is ignored.
    if (!c.x || nSpace < 0) return;
    c.x->space = nSpace;
    ListBox_DataChanged(hEle, -1);
}

XC_API int XC_CALL XListBox_GetRowSpace(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? c.x->space : 0;
}

XC_API void XC_CALL XListBox_SetDrawItemBkFlags(HELE hEle, int nFlags)
{
    Ctx c(hEle);
    if (!c.x) return;
    c.x->bkFlags = nFlags;
    // The flags change only how rows are drawn, so a repaint is enough.
    Node_Invalidate(c.n);
}

XC_API void XC_CALL XListBox_VisibleItem(HELE hEle, int iItem)
{
    Ctx c(hEle);
    if (!c.x) return;
    // An index outside the table only clamps the scroll.
    if (iItem >= 0 && iItem < Count(c.x)) Rows_ScrollTo(&g_rows, c.n, c.x, iItem);
    else Clamp_Scroll(c.n, c.x);
    Request_Sync(c.n, c.x);
}

XC_API void XC_CALL XListBox_RefreshData(HELE hEle)
{
    // Marks every row dirty and rebuilds them before returning.
    ListBox_DataChanged(hEle, -1);
    Sync_Here(hEle);
}

XC_API void XC_CALL XListBox_RefreshItem(HELE hEle, int iItem)
{
    if (iItem < 0) return;
    ListBox_DataChanged(hEle, iItem);
    Sync_Here(hEle);
}

XC_API int XC_CALL XListBox_GetItemMouseStay(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? (int)c.x->stay : -1;
}

XC_API int XC_CALL XListBox_HitTestOffset(HELE hEle, POINT* pPt)
{
    Ctx c(hEle);
    if (!c.x || !pPt) return -1;
    // pPt is relative to the element, while Rows_Hit takes client coordinates, so the element's
    // left and top are added.
    POINT client{pPt->x + c.n->rc.left, pPt->y + c.n->rc.top};
    return (int)Rows_Hit(&g_rows, c.n, c.x, client);
}

XC_API HXCGUI XC_CALL XListBox_GetTemplateObject(HELE hEle, int iItem, int nTempItemID)
{
    Ctx c(hEle);
    return Rows_Object(c.x, iItem, nTempItemID);
}

XC_API int XC_CALL XListBox_GetItemIndexFromHXCGUI(HELE hEle, HXCGUI hXCGUI)
{
    Ctx c(hEle);
    return (int)Rows_KeyOf(c.x, hEle, hXCGUI);
}

XC_API BOOL XC_CALL XTest_GetListBox(HELE hEle, XTEST_LISTBOX_INFO* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    *pOut = XTEST_LISTBOX_INFO{};
    pOut->nCount = Count(c.x);
    TableAdapter* a = c.table(false);
    pOut->nColumns = a ? (int)a->cols.size() : 0;
    pOut->iSelect = (int)c.x->sel;
    pOut->iMouseStay = (int)c.x->stay;
    int first, last;
    Visible_Range(c.n, c.x, &first, &last);
    // Both are -1 when no row lies in view.
    pOut->iFirstVisible = last >= first ? first : -1;
    pOut->iLastVisible = last >= first ? last : -1;
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = Rows_Of(c.x).ContentH();
    pOut->nBuiltRows = (int)c.x->live.size();
    return TRUE;
}

XC_API int XC_CALL XTest_GetListBoxColumn(HELE hEle, int iColumn, wchar_t* pOut, int nLen)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || iColumn < 0 || iColumn >= (int)a->cols.size()) return -1;
    if (pOut && nLen > 0) lstrcpynW(pOut, a->cols[(size_t)iColumn].c_str(), nLen);
    return (int)a->cols[(size_t)iColumn].size();
}

XC_API BOOL XC_CALL XTest_GetListBoxRowRect(HELE hEle, int iItem, RECT* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut || iItem < 0 || iItem >= Count(c.x)) return FALSE;
    Slot s;
    RowRecord rec{};
    // Goes through Find and Record, so the rect is in node coordinates after scrolling, as in the
    // draw events.
    if (!g_rows.Find(c.n, c.x, iItem, &s)) return FALSE;
    g_rows.Record(c.n, c.x, s, &rec);
    *pOut = rec.rc;
    return TRUE;
}

}  // extern "C"
