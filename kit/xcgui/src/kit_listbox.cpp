// kit_listbox.cpp: the list box: rows of a table adapter shown through an item template, built
// only for the rows in view (virtual rows), with its own scrolling (sideways too, when rows or the
// header list that names it are wider than the view), row states, selection by mouse and arrow
// keys, row drawing events and the XListBox_* exports.
#include "kit_list.h"
#include <algorithm>
#include <set>

namespace kit {

namespace {
struct ListBoxExt : NodeExt {
    intptr_t adapter = 0;
    intptr_t tmpl = 0;
    int itemH = 22, selH = 22, space = 0;
    int bkFlags = 3;  // 1: the kit fills the mouse-stay row, 2: the selected row
    bool multi = false;
    int sel = -1, stay = -1;
    std::map<int, Instance> live;  // row -> its built objects
    std::set<int> dirty;           // rows to rebuild
    bool allDirty = false, syncPosted = false, syncing = false;
    int syncedContentH = -1, syncedPosY = -1;  // as of the last sync: the bar needs a repaint when they move
    int syncedPosX = -1;
    int rowsW = 0;                             // the widest built row's own width
    intptr_t header = 0;                       // the header list whose columns sit over the rows
    bool ownTmpl = false;                      // made from text for this list box: freed with it
    ~ListBoxExt() override
    {
        Handle_Remove(adapter);
        if (ownTmpl) Handle_Remove(tmpl);
    }
};

std::set<intptr_t>* g_stayLists;  // list boxes with a mouse-stay row; kit lock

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

int Count(ListBoxExt* x)
{
    TableAdapter* a = Table_Of(x);
    return a ? (int)a->rows.size() : 0;
}

int Row_Top(ListBoxExt* x, int i)
{
    int top = i * (x->itemH + x->space);
    if (x->sel >= 0 && x->sel < i) top += x->selH - x->itemH;
    return top;
}

int Row_H(ListBoxExt* x, int i) { return i == x->sel ? x->selH : x->itemH; }

int Content_H(ListBoxExt* x)
{
    int n = Count(x);
    if (n == 0) return 0;
    return Row_Top(x, n - 1) + Row_H(x, n - 1);
}

int View_H(Node* n) { return Scroll_ViewH(n); }

// The row at a content offset, or -1 (past the end or in the gap between rows).
int Row_At(ListBoxExt* x, int y)
{
    int n = Count(x);
    if (y < 0 || n == 0) return -1;
    int step = std::max(1, x->itemH + x->space);
    int i = y / step;
    if (x->sel >= 0 && i > x->sel) {
        int after = Row_Top(x, x->sel) + x->selH + x->space;
        i = y < after ? x->sel : x->sel + 1 + (y - after) / step;
    }
    if (i >= n) return -1;
    if (y >= Row_Top(x, i) + Row_H(x, i)) return -1;
    return i;
}

// First and last rows that touch the view.
void Visible_Range(Node* n, ListBoxExt* x, int* first, int* last)
{
    int cnt = Count(x);
    *first = 0;
    *last = -1;
    if (cnt == 0) return;
    int y0 = n->scroll->posY, y1 = y0 + View_H(n);
    int step = std::max(1, x->itemH + x->space);
    int f = std::max(0, y0 / step - 1);
    while (f < cnt && Row_Top(x, f) + Row_H(x, f) <= y0) ++f;
    while (f > 0 && Row_Top(x, f - 1) + Row_H(x, f - 1) > y0) --f;
    int l = f;
    while (l + 1 < cnt && Row_Top(x, l + 1) < y1) ++l;
    *first = f;
    *last = std::min(l, cnt - 1);
}

// The header list's columns side by side, or 0.
int Header_W(ListBoxExt* x);

void Clamp_Scroll(Node* n, ListBoxExt* x)
{
    ScrollState* sc = n->scroll.get();
    sc->contentH = Content_H(x);
    sc->contentW = std::max(x->rowsW, Header_W(x));
    sc->posY = std::clamp(sc->posY, 0, std::max(0, sc->contentH - View_H(n)));
    sc->posX = std::clamp(sc->posX, 0, std::max(0, sc->contentW - Scroll_ViewW(n)));
}

XC_LISTBOX_ITEM Item_Record(Node* n, ListBoxExt* x, int i)
{
    XC_LISTBOX_ITEM it{};
    it.index = i;
    it.nState = i == x->sel ? 2 : (i == x->stay ? 1 : 0);
    TableAdapter* a = Table_Of(x);
    if (a && i >= 0 && i < (int)a->rows.size()) it.nUserData = a->rows[(size_t)i].data;
    int top = Row_Top(x, i) - n->scroll->posY + n->padding.top;
    it.rcItem = RECT{0, top, n->rc.right - n->rc.left, top + Row_H(x, i)};
    it.hTemp = x->tmpl;
    it.hListBox = n->h;
    return it;
}

int Row_Width(Node* n) { return Scroll_ViewW(n); }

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

// Answers whether the row container moved or changed size.
bool Place_Row(Node* n, ListBoxExt* x, int i, Instance& in)
{
    Node* box = Node_Get(in.root);
    if (!box) return false;
    int bx = n->padding.left - n->scroll->posX, by = n->padding.top + Row_Top(x, i) - n->scroll->posY;
    int bw = std::max(Row_Width(n), x->rowsW), bh = Row_H(x, i);
    RECT want{n->rc.left + bx, n->rc.top + by, n->rc.left + bx + bw, n->rc.top + by + bh};
    bool same = box->x == bx && box->y == by && box->lw.value == bw && box->lh.value == bh &&
                EqualRect(&box->rc, &want);
    box->x = bx;
    box->y = by;
    box->lw = LayoutSize{layout_size_fixed, bw};
    box->lh = LayoutSize{layout_size_fixed, bh};
    return !same;
}

void Fill_Bindings(ListBoxExt* x, int i, Instance& in)
{
    TableAdapter* a = Table_Of(x);
    for (const Binding& b : in.binds) {
        Node* o = Node_Get(b.h);
        if (!o) continue;
        int c = a ? Table_Column(a, b.field.c_str(), false) : -1;
        Cell* cell = c >= 0 ? Table_Cell(a, i, c) : nullptr;
        o->text = cell ? cell->text : L"";
    }
}

void Sync_Posted(void* p);

void Request_Sync(Node* n, ListBoxExt* x) { Node_PostOwnerCall(n, &Sync_Posted, &x->syncPosted); }

// Brings the built rows in line with the data and the scroll position: drops rows out of view or
// marked dirty, builds the missing ones (81 before, 82 after each). Owner thread, lock not held.
void Sync(intptr_t h)
{
    std::vector<intptr_t> drop;
    bool contentMoved = false;
    {
        Guard g;
        Node* n = LB_Node(h);
        ListBoxExt* x = Ext_Of(n);
        if (!x || x->syncing) return;
        x->syncPosted = false;
        Clamp_Scroll(n, x);
        int first, last;
        Visible_Range(n, x, &first, &last);
        for (auto it = x->live.begin(); it != x->live.end();) {
            bool out = it->first < first || it->first > last || x->allDirty || x->dirty.count(it->first);
            if (out) {
                drop.push_back(it->second.root);
                it = x->live.erase(it);
            } else {
                ++it;
            }
        }
        x->allDirty = false;
        x->dirty.clear();
        x->syncing = true;
        if (x->syncedContentH != n->scroll->contentH || x->syncedPosY != n->scroll->posY ||
            x->syncedPosX != n->scroll->posX) {
            x->syncedContentH = n->scroll->contentH;
            x->syncedPosY = n->scroll->posY;
            x->syncedPosX = n->scroll->posX;
            contentMoved = true;
        }
    }
    for (intptr_t r : drop) Node_Destroy(r);
    bool changed = !drop.empty() || contentMoved;
    bool built = !drop.empty();  // the rows' widths are measured again only when rows came or went
    for (int guard = 0; guard < 4096; ++guard) {
        int row = -1;
        XC_LISTBOX_ITEM rec{};
        bool choose = false;
        {
            Guard g;
            Node* n = LB_Node(h);
            ListBoxExt* x = Ext_Of(n);
            if (!x) return;
            int first, last;
            Visible_Range(n, x, &first, &last);
            for (int i = first; i <= last; ++i)
                if (!x->live.count(i)) {
                    row = i;
                    break;
                }
            if (row < 0) {
                // every row is built and its handlers have set its cells: the widths are known
                if (built) {
                    int natural = 0;
                    for (auto& kv : x->live)
                        if (Node* box = Node_Get(kv.second.root)) natural = std::max(natural, Natural_W(box));
                    if (natural != x->rowsW) {
                        x->rowsW = natural;
                        changed = true;
                    }
                }
                Clamp_Scroll(n, x);
                for (auto& kv : x->live) changed = Place_Row(n, x, kv.first, kv.second) || changed;
                if (changed) {  // only then: a sync runs before every paint
                    Layout_Node(n);
                    Node_Invalidate(n);
                }
                List_Follow(x->header, n->scroll->posX);
                x->syncing = false;
                return;
            }
            rec = Item_Record(n, x, row);
            for (const Handler& hd : n->handlers)
                if (hd.event == XE_LISTBOX_TEMP_CHOOSE) choose = true;
        }
        if (choose) Event_Fire(h, XE_LISTBOX_TEMP_CHOOSE, (intptr_t)&rec, 0, nullptr);
        {
            Guard g;
            Node* n = LB_Node(h);
            ListBoxExt* x = Ext_Of(n);
            if (!x) return;
            if (row >= Count(x) || x->live.count(row)) continue;
            Instance in;
            Template* t = Template_Get(rec.hTemp);
            if (!t) t = Template_Get(x->tmpl);
            in.tmpl = t ? t->h : 0;
            if (!Template_Build(t ? t->item : pugi::xml_node(), h, &in)) return;
            Fill_Bindings(x, row, in);
            if (Node* box = Node_Get(in.root)) box->itemId = row;
            Place_Row(n, x, row, in);
            Layout_Node(n);
            x->live[row] = in;
            changed = built = true;
            rec = Item_Record(n, x, row);
        }
        Event_Fire(h, XE_LISTBOX_TEMP_CREATE_END, (intptr_t)&rec, 0, nullptr);
    }
    Guard g;
    if (ListBoxExt* x = Ext_Of(LB_Node(h))) x->syncing = false;
}

void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }

void Sync_Here(intptr_t h)
{
    if (Ele_OnOwnerThread(h)) Sync(h);
}

void Scroll_Into_View(Node* n, ListBoxExt* x, int i)
{
    if (i < 0 || i >= Count(x)) return;
    ScrollState* sc = n->scroll.get();
    int top = Row_Top(x, i), bottom = top + Row_H(x, i), vh = View_H(n);
    // A row taller than the view (or a view not laid out yet, 0 high) shows from its top.
    if (top < sc->posY || bottom - top > vh) sc->posY = top;
    else if (bottom > sc->posY + vh) sc->posY = bottom - vh;
    Clamp_Scroll(n, x);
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
        fire = x->sel != i;
        x->sel = i;
        Scroll_Into_View(n, x, i);
        Request_Sync(n, x);
    }
    if (fire) Event_Fire(h, XE_LISTBOX_SELECT, i, 0, nullptr);
    Sync_Here(h);
}

// The row under a window-client point; the bars are no row's.
int Hit_Row(Node* n, ListBoxExt* x, POINT client)
{
    int lx = client.x - n->rc.left, ly = client.y - n->rc.top - n->padding.top;
    if (lx < 0 || lx >= n->padding.left + Row_Width(n) || ly < 0 || ly >= View_H(n)) return -1;
    return Row_At(x, ly + n->scroll->posY);
}

void LB_Paint(Window* w, HDC dc, Node* n, int)
{
    intptr_t h = n->h, hw = w->h;
    ListBoxExt* x = Ext_Of(n);
    if (!x) return;
    bool drawEvent = false;
    for (const Handler& hd : n->handlers)
        if (hd.event == XE_LISTBOX_DRAWITEM) drawEvent = true;
    int first, last;
    Visible_Range(n, x, &first, &last);
    for (int i = first; i <= last; ++i) {
        n = LB_Node(h);
        x = Ext_Of(n);
        if (!x || i >= Count(x)) break;
        XC_LISTBOX_ITEM rec = Item_Record(n, x, i);
        if (x->bkFlags) {
            RECT r = rec.rcItem;
            OffsetRect(&r, n->rc.left, n->rc.top);
            COLORREF c = 0;
            bool fill = false;
            if (rec.nState == 2 && (x->bkFlags & 2)) fill = true, c = RGB(204, 232, 255);
            else if (rec.nState == 1 && (x->bkFlags & 1)) fill = true, c = RGB(229, 243, 255);
            if (fill) {
                HBRUSH b = CreateSolidBrush(c);
                FillRect(dc, &r, b);
                DeleteObject(b);
            }
        }
        if (drawEvent) {
            intptr_t hd = Draw_Begin(dc, POINT{n->rc.left, n->rc.top});
            Event_Fire(h, XE_LISTBOX_DRAWITEM, hd, (intptr_t)&rec, nullptr);
            Draw_End(hd);
            if (!Wnd_Get(hw)) return;
        }
    }
}

void LB_Event(intptr_t h, int ev, WPARAM wp, LPARAM)
{
    if (ev != XE_KEYDOWN || (wp != VK_UP && wp != VK_DOWN && wp != VK_HOME && wp != VK_END)) return;
    int target = -1;
    {
        Guard g;
        ListBoxExt* x = Ext_Of(LB_Node(h));
        int cnt = Count(x);
        if (!x || cnt == 0) return;
        if (wp == VK_UP) target = x->sel <= 0 ? 0 : x->sel - 1;
        else if (wp == VK_DOWN) target = x->sel < 0 ? 0 : std::min(cnt - 1, x->sel + 1);
        else if (wp == VK_HOME) target = 0;
        else target = cnt - 1;
    }
    Select_User(h, target);
}

void LB_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return;
    int row;
    {
        Guard g;
        Node* n = LB_Node(h);
        ListBoxExt* x = Ext_Of(n);
        if (!x) return;
        row = Hit_Row(n, x, client);
    }
    if (row >= 0) Select_User(h, row);
}

struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = LB_Paint;
        ops.event = LB_Event;
        ops.mouse = LB_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_LISTBOX, ops);
    }
} g_registrar;

// Runs on ListBox_* exports: the list box, its ext and adapter, created on first use.
struct Ctx {
    Guard g;
    Node* n;
    ListBoxExt* x;
    explicit Ctx(intptr_t h) : n(LB_Node(h)), x(Ext_Of(n)) {}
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
    if (row < 0) x->allDirty = true;
    else x->dirty.insert(row);
    Clamp_Scroll(n, x);
    Request_Sync(n, x);
}

namespace {
int Header_W(ListBoxExt* x) { return x ? List_ColumnsWidth(x->header) : 0; }
}  // namespace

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

void ListBox_MouseStay(intptr_t hw, POINT client)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return;
    intptr_t lb = 0;
    for (Node* p = Ele_Get(w->hover); p; p = Ele_Get(p->parent))
        if (p->kind == XC_LISTBOX) {
            lb = p->h;
            break;
        }
    if (!g_stayLists) g_stayLists = new std::set<intptr_t>();
    for (auto it = g_stayLists->begin(); it != g_stayLists->end();) {
        Node* n = LB_Node(*it);
        ListBoxExt* x = Ext_Of(n);
        if (x && *it != lb && n->window == hw) {
            x->stay = -1;
            Node_Invalidate(n);
        }
        if (!x || x->stay < 0) it = g_stayLists->erase(it);
        else ++it;
    }
    Node* n = LB_Node(lb);
    ListBoxExt* x = Ext_Of(n);
    if (!x) return;
    int row = client.x < 0 ? -1 : Hit_Row(n, x, client);
    if (row == x->stay) return;
    x->stay = row;
    if (row >= 0) g_stayLists->insert(lb);
    Node_Invalidate(n);
}

void ListBox_Bubble(intptr_t he, int ev, UINT flags, POINT client)
{
    intptr_t lb = 0, hw = 0;
    POINT local{};
    {
        Guard g;
        Node* c = Ele_Get(he);
        auto isList = [](int k) { return k == XC_LISTBOX || k == XC_TREE || k == XC_LISTVIEW; };
        if (!c || isList(c->kind)) return;
        for (Node* p = Ele_Get(c->parent); p; p = Ele_Get(p->parent))
            if (isList(p->kind)) {
                lb = p->h;
                local = POINT{client.x - p->rc.left, client.y - p->rc.top};
                hw = p->window;
                break;
            }
    }
    if (!lb) return;
    bool handled = false;
    Event_Fire(lb, ev, flags, (intptr_t)&local, &handled);
    if (handled || ev != XE_LBUTTONDOWN) return;
    bool focusable;
    {
        Guard g;
        Node* c = Ele_Get(he);
        focusable = c && (Kind_IsButton(c->kind) || c->kind == XC_RICHEDIT);
    }
    if (!focusable) Focus_Set(hw, lb);
    Kind_Mouse(lb, WM_LBUTTONDOWN, flags, client);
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
    cell->text = std::to_wstring(nValue);
    ListBox_DataChanged(hEle, iItem);
    return TRUE;
}

XC_API BOOL XC_CALL XListBox_GetItemIntEx(HELE hEle, int iItem, WSTR pName, int* pOutValue)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    Cell* cell = a && pName ? Table_Cell(a, iItem, Table_Column(a, pName, false)) : nullptr;
    if (pOutValue) *pOutValue = cell ? cell->value : 0;
    return cell ? TRUE : FALSE;
}

XC_API BOOL XC_CALL XListBox_SetItemData(HELE hEle, int iItem, intptr_t nUserData)
{
    Ctx c(hEle);
    TableAdapter* a = c.table(false);
    if (!a || iItem < 0 || iItem >= (int)a->rows.size()) return FALSE;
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
    if (!c.x || iItem < -1 || iItem >= Count(c.x)) return FALSE;
    c.x->sel = iItem;
    Clamp_Scroll(c.n, c.x);
    Request_Sync(c.n, c.x);
    return TRUE;
}

XC_API int XC_CALL XListBox_GetSelectItem(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? c.x->sel : -1;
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
    Node_Invalidate(c.n);
}

XC_API void XC_CALL XListBox_VisibleItem(HELE hEle, int iItem)
{
    Ctx c(hEle);
    if (!c.x) return;
    Clamp_Scroll(c.n, c.x);
    Scroll_Into_View(c.n, c.x, iItem);
    Request_Sync(c.n, c.x);
}

XC_API void XC_CALL XListBox_RefreshData(HELE hEle)
{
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
    return c.x ? c.x->stay : -1;
}

XC_API int XC_CALL XListBox_HitTestOffset(HELE hEle, POINT* pPt)
{
    Ctx c(hEle);
    if (!c.x || !pPt) return -1;
    POINT client{pPt->x + c.n->rc.left, pPt->y + c.n->rc.top};
    return Hit_Row(c.n, c.x, client);
}

XC_API HXCGUI XC_CALL XListBox_GetTemplateObject(HELE hEle, int iItem, int nTempItemID)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    auto it = c.x->live.find(iItem);
    return it == c.x->live.end() ? 0 : Instance_Find(it->second, nTempItemID);
}

XC_API int XC_CALL XListBox_GetItemIndexFromHXCGUI(HELE hEle, HXCGUI hXCGUI)
{
    Ctx c(hEle);
    if (!c.x) return -1;
    for (Node* p = Node_Get(hXCGUI); p; p = Ele_Get(p->parent))
        if (p->parent == hEle) {
            for (auto& kv : c.x->live)
                if (kv.second.root == p->h) return kv.first;
            return -1;
        }
    return -1;
}

XC_API BOOL XC_CALL XTest_GetListBox(HELE hEle, XTEST_LISTBOX_INFO* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    *pOut = XTEST_LISTBOX_INFO{};
    pOut->nCount = Count(c.x);
    TableAdapter* a = c.table(false);
    pOut->nColumns = a ? (int)a->cols.size() : 0;
    pOut->iSelect = c.x->sel;
    pOut->iMouseStay = c.x->stay;
    int first, last;
    Visible_Range(c.n, c.x, &first, &last);
    pOut->iFirstVisible = last >= first ? first : -1;
    pOut->iLastVisible = last >= first ? last : -1;
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = Content_H(c.x);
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
    XC_LISTBOX_ITEM rec = Item_Record(c.n, c.x, iItem);
    *pOut = rec.rcItem;
    return TRUE;
}

}  // extern "C"
