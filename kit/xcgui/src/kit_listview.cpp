// kit_listview.cpp: the list view: blocks of a list-view adapter, each a header row of the group
// height followed by its items flowing left to right in rows of the item size, shown through a
// group and an item template built only for what is in view; template choice (141) and created
// (142) events, selection by click, its own scrolling and the XListView_* / XAdListView_* exports.
#include "kit_list.h"
#include <algorithm>
#include <set>

namespace kit {

namespace {
typedef std::pair<int, int> Key;  // (group, item); item -1 is the block header

struct ListViewExt : NodeExt {
    intptr_t adapter = 0;
    intptr_t groupTmpl = 0, itemTmpl = 0;
    int rowSpace = 0, colSpace = 0, groupH = 25, itemW = 100, itemH = 100;
    RECT align{};
    int bkFlags = 3;
    Key sel{-1, -1}, stay{-1, -1};
    std::map<Key, Instance> live;
    std::set<Key> dirty;  // built entries whose texts changed
    bool allDirty = false, syncPosted = false, syncing = false;
    int syncedContentH = -1, syncedPosY = -1;
    ~ListViewExt() override { Handle_Remove(adapter); }
};

std::set<intptr_t>* g_stayViews;  // list views with a mouse-stay item; kit lock

Node* LV_Node(intptr_t h) { return Ele_GetKind(h, XC_LISTVIEW); }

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

int View_H(Node* n) { return std::max(0, (int)(n->rc.bottom - n->rc.top - n->padding.top - n->padding.bottom)); }

// Every entry's rectangle in content coordinates (before the scroll), header first in each block.
struct Entry {
    Key k;
    RECT rc;
};
struct Plan {
    std::vector<Entry> all;
    int contentH = 0;
};

Plan Plan_For(ListViewExt* x, int width)
{
    Plan p;
    ListViewAdapter* a = Ad_Of(x);
    if (!a) return p;
    int avail = std::max(0, width - (int)x->align.left - (int)x->align.right);
    int perRow = std::max(1, (avail + x->colSpace) / std::max(1, x->itemW + x->colSpace));
    int y = x->align.top;
    for (size_t g = 0; g < a->groups.size(); ++g) {
        if (g) y += x->rowSpace;
        p.all.push_back({{(int)g, -1}, RECT{x->align.left, y, x->align.left + avail, y + x->groupH}});
        y += x->groupH;
        int n = (int)a->groups[g].items.size();
        for (int i = 0; i < n; ++i) {
            int col = i % perRow, row = i / perRow;
            int left = x->align.left + col * (x->itemW + x->colSpace);
            int top = y + x->rowSpace + row * (x->itemH + x->rowSpace);
            p.all.push_back({{(int)g, i}, RECT{left, top, left + x->itemW, top + x->itemH}});
        }
        if (n) y += ((n + perRow - 1) / perRow) * (x->itemH + x->rowSpace);
    }
    p.contentH = a->groups.empty() ? 0 : y + x->align.bottom;
    return p;
}

int Inner_W(Node* n) { return std::max(0, (int)(n->rc.right - n->rc.left - n->padding.left - n->padding.right)); }

// The plan for the width left beside the scroll bar when the content does not fit.
Plan Plan_Now(Node* n, ListViewExt* x, int* widthOut = nullptr)
{
    int w = Inner_W(n);
    Plan p = Plan_For(x, w);
    ScrollState* sc = n->scroll.get();
    if (sc->showV && p.contentH > View_H(n) && sc->barSize > 0) {
        w = std::max(0, w - sc->barSize);
        p = Plan_For(x, w);
    }
    if (widthOut) *widthOut = w;
    return p;
}

void Clamp_Scroll(Node* n, ListViewExt* x, const Plan& p)
{
    ScrollState* sc = n->scroll.get();
    sc->contentH = p.contentH;
    sc->contentW = n->rc.right - n->rc.left;
    sc->posY = std::clamp(sc->posY, 0, std::max(0, sc->contentH - View_H(n)));
    (void)x;
}

bool In_View(Node* n, const RECT& r)
{
    int y0 = n->scroll->posY, y1 = y0 + View_H(n);
    return r.bottom > y0 && r.top < y1;
}

Row* Row_Of(ListViewAdapter* a, Key k)
{
    if (!a || k.first < 0 || k.first >= (int)a->groups.size()) return nullptr;
    LvGroup& g = a->groups[(size_t)k.first];
    if (k.second == -1) return &g.head;
    if (k.second < 0 || k.second >= (int)g.items.size()) return nullptr;
    return &g.items[(size_t)k.second];
}

XC_LISTVIEW_ITEM Item_Record(Node* n, ListViewExt* x, const Entry& e)
{
    XC_LISTVIEW_ITEM it{};
    it.iGroup = e.k.first;
    it.iItem = e.k.second;
    it.nState = e.k == x->sel ? 2 : (e.k == x->stay ? 1 : 0);
    it.rcItem = e.rc;
    OffsetRect(&it.rcItem, n->padding.left, n->padding.top - n->scroll->posY);
    it.hListView = n->h;
    return it;
}

bool Place(Node* n, const Entry& e, Instance& in)
{
    Node* box = Node_Get(in.root);
    if (!box) return false;
    int bx = n->padding.left + e.rc.left, by = n->padding.top + e.rc.top - n->scroll->posY;
    int bw = e.rc.right - e.rc.left, bh = e.rc.bottom - e.rc.top;
    RECT want{n->rc.left + bx, n->rc.top + by, n->rc.left + bx + bw, n->rc.top + by + bh};
    bool same = box->x == bx && box->y == by && box->lw.value == bw && box->lh.value == bh &&
                EqualRect(&box->rc, &want);
    box->x = bx;
    box->y = by;
    box->lw = LayoutSize{layout_size_fixed, bw};
    box->lh = LayoutSize{layout_size_fixed, bh};
    return !same;
}

void Fill_Bindings(ListViewAdapter* a, Key k, Instance& in)
{
    Row* r = Row_Of(a, k);
    std::vector<std::wstring>* cols = a ? (k.second == -1 ? &a->groupCols : &a->itemCols) : nullptr;
    for (const Binding& b : in.binds) {
        Node* o = Node_Get(b.h);
        if (!o) continue;
        int c = cols ? Cols_Find(*cols, b.field.c_str(), false) : -1;
        o->text = r && c >= 0 && c < (int)r->cells.size() ? r->cells[(size_t)c].text : L"";
    }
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

void Request_Sync(Node* n, ListViewExt* x) { Node_PostOwnerCall(n, &Sync_Posted, &x->syncPosted); }

// Brings the built entries in line with the blocks and the scroll position: 141 before each entry
// is built (the handler may hand another template), 142 after. Owner thread, lock not held.
void Sync(intptr_t h)
{
    std::vector<intptr_t> drop;
    bool changed = false;
    {
        Guard g;
        Node* n = LV_Node(h);
        ListViewExt* x = Ext_Of(n);
        if (!x || x->syncing) return;
        x->syncPosted = false;
        Plan p = Plan_Now(n, x);
        Clamp_Scroll(n, x, p);
        std::set<Key> inView;
        for (const Entry& e : p.all)
            if (In_View(n, e.rc)) inView.insert(e.k);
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
    for (int guard = 0; guard < 8192; ++guard) {
        XC_LISTVIEW_ITEM rec{};
        HTMPL chosen = 0;
        bool ask = false;
        Key k{-1, -1};
        {
            Guard g;
            Node* n = LV_Node(h);
            ListViewExt* x = Ext_Of(n);
            if (!x) return;
            Plan p = Plan_Now(n, x);
            const Entry* next = nullptr;
            for (const Entry& e : p.all)
                if (In_View(n, e.rc) && !x->live.count(e.k)) {
                    next = &e;
                    break;
                }
            if (!next) {
                for (const Entry& e : p.all) {
                    auto it = x->live.find(e.k);
                    if (it != x->live.end()) changed = Place(n, e, it->second) || changed;
                }
                if (changed) {
                    Layout_Node(n);
                    Node_Invalidate(n);
                }
                x->syncing = false;
                return;
            }
            k = next->k;
            rec = Item_Record(n, x, *next);
            chosen = k.second == -1 ? x->groupTmpl : x->itemTmpl;
            for (const Handler& hd : n->handlers)
                if (hd.event == XE_LISTVIEW_TEMP_CREATE || hd.event == XE_ALL) ask = true;
        }
        if (ask) Event_Fire(h, XE_LISTVIEW_TEMP_CREATE, (intptr_t)&rec, (intptr_t)&chosen, nullptr);
        {
            Guard g;
            Node* n = LV_Node(h);
            ListViewExt* x = Ext_Of(n);
            if (!x) return;
            Plan p = Plan_Now(n, x);
            const Entry* e = nullptr;
            for (const Entry& q : p.all)
                if (q.k == k) e = &q;
            if (!e || x->live.count(k)) continue;  // the handler changed the blocks
            Template* t = Template_Get(chosen);
            if (!t) t = Template_Get(k.second == -1 ? x->groupTmpl : x->itemTmpl);
            Instance in;
            in.tmpl = t ? t->h : 0;
            if (!Template_Build(Part_For(t, k.second == -1), h, &in)) {
                x->syncing = false;
                return;
            }
            Fill_Bindings(Ad_Of(x), k, in);
            Place(n, *e, in);
            Layout_Node(n);
            x->live[k] = in;
            changed = true;
            rec = Item_Record(n, x, *e);
        }
        Event_Fire(h, XE_LISTVIEW_TEMP_CREATE_END, (intptr_t)&rec, 0, nullptr);
    }
    Guard g;
    if (ListViewExt* x = Ext_Of(LV_Node(h))) x->syncing = false;
}

void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }

void Changed(Node* n, ListViewExt* x)
{
    Clamp_Scroll(n, x, Plan_Now(n, x));
    Request_Sync(n, x);
}

// The entry under a window-client point, {-1, -1} for none.
Key Hit(Node* n, ListViewExt* x, POINT client)
{
    int lx = client.x - n->rc.left - n->padding.left, ly = client.y - n->rc.top - n->padding.top;
    if (lx < 0 || ly < 0 || ly >= View_H(n) || lx >= Inner_W(n)) return {-1, -1};
    POINT pt{lx, ly + n->scroll->posY};
    Plan p = Plan_Now(n, x);
    for (const Entry& e : p.all)
        if (PtInRect(&e.rc, pt)) return e.k;
    return {-1, -1};
}

void LV_Paint(Window*, HDC dc, Node* n, int)
{
    ListViewExt* x = Ext_Of(n);
    if (!x || !x->bkFlags) return;
    Plan p = Plan_Now(n, x);
    for (const Entry& e : p.all) {
        if (!In_View(n, e.rc)) continue;
        XC_LISTVIEW_ITEM rec = Item_Record(n, x, e);
        COLORREF c = 0;
        bool fill = false;
        if (rec.nState == 2 && (x->bkFlags & 2)) fill = true, c = RGB(204, 232, 255);
        else if (rec.nState == 1 && (x->bkFlags & 1)) fill = true, c = RGB(229, 243, 255);
        if (!fill) continue;
        RECT r = rec.rcItem;
        OffsetRect(&r, n->rc.left, n->rc.top);
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
}

void LV_Mouse(intptr_t h, UINT msg, WPARAM, POINT client)
{
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return;
    Guard g;
    Node* n = LV_Node(h);
    ListViewExt* x = Ext_Of(n);
    if (!x) return;
    Key k = Hit(n, x, client);
    if (k.first < 0 || k.second < 0 || k == x->sel) return;  // headers take no selection
    x->sel = k;
    Node_Invalidate(n);
}

struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = LV_Paint;
        ops.mouse = LV_Mouse;
        ops.sync = Sync;
        Kind_Register(XC_LISTVIEW, ops);
    }
} g_registrar;

struct Ctx {
    Guard g;
    Node* n;
    ListViewExt* x;
    explicit Ctx(intptr_t h) : n(LV_Node(h)), x(Ext_Of(n)) {}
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

Cell* Cell_Of(ListViewAdapter* a, int g, int i, const wchar_t* name, bool add)
{
    Row* r = Row_Of(a, {g, i});
    if (!r || !name) return nullptr;
    return Row_Cell(*r, Cols_Find(i == -1 ? a->groupCols : a->itemCols, name, add));
}
}  // namespace

void ListView_DataChanged(intptr_t h)
{
    Guard g;
    Node* n = LV_Node(h);
    ListViewExt* x = Ext_Of(n);
    if (!x) return;
    x->allDirty = true;
    Changed(n, x);
}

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

void ListView_MouseStay(intptr_t hw, POINT client)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return;
    intptr_t lv = 0;
    for (Node* p = Ele_Get(w->hover); p; p = Ele_Get(p->parent))
        if (p->kind == XC_LISTVIEW) {
            lv = p->h;
            break;
        }
    if (!g_stayViews) g_stayViews = new std::set<intptr_t>();
    for (auto it = g_stayViews->begin(); it != g_stayViews->end();) {
        Node* n = LV_Node(*it);
        ListViewExt* x = Ext_Of(n);
        if (x && *it != lv && n->window == hw) {
            x->stay = {-1, -1};
            Node_Invalidate(n);
        }
        if (!x || x->stay.first < 0) it = g_stayViews->erase(it);
        else ++it;
    }
    Node* n = LV_Node(lv);
    ListViewExt* x = Ext_Of(n);
    if (!x) return;
    Key k = client.x < 0 ? Key{-1, -1} : Hit(n, x, client);
    if (k.second < 0) k = {-1, -1};
    if (k == x->stay) return;
    x->stay = k;
    if (k.first >= 0) g_stayViews->insert(lv);
    Node_Invalidate(n);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XListView_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_LISTVIEW, x, y, cx, cy, hParent);
    if (!n) return 0;
    Ext_Of(n);
    return n->h;
}

XC_API HADAPT XC_CALL XListView_CreateAdapter(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    Handle_Remove(c.x->adapter);
    c.x->adapter = 0;
    c.ad(true);
    c.x->sel = c.x->stay = {-1, -1};
    c.n->scroll->posY = 0;
    c.x->allDirty = true;
    Changed(c.n, c.x);
    return c.x->adapter;
}

XC_API BOOL XC_CALL XListView_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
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
    return a && pName ? Cols_Find(a->groupCols, pName, true) : -1;
}

XC_API int XC_CALL XAdListView_Item_AddColumn(HADAPT hAdapter, WSTR pName)
{
    Guard g;
    ListViewAdapter* a = Ad_Get(hAdapter);
    return a && pName ? Cols_Find(a->itemCols, pName, true) : -1;
}

XC_API int XC_CALL XListView_Group_AddItemText(HELE hEle, WSTR pValue, int iPos)
{
    Ctx c(hEle);
    ListViewAdapter* a = c.ad(true);
    if (!a) return -1;
    if (a->groupCols.empty()) a->groupCols.push_back(L"name");
    int at = iPos < 0 || iPos > (int)a->groups.size() ? (int)a->groups.size() : iPos;
    a->groups.insert(a->groups.begin() + at, LvGroup{});
    Row_Cell(a->groups[(size_t)at].head, 0)->text = pValue ? pValue : L"";
    if (c.x->sel.first >= at) ++c.x->sel.first;
    c.x->allDirty = true;
    Changed(c.n, c.x);
    return at;
}

XC_API int XC_CALL XListView_Item_AddItemText(HELE hEle, int iGroup, WSTR pValue, int iPos)
{
    Ctx c(hEle);
    ListViewAdapter* a = c.ad(false);
    if (!a || iGroup < 0 || iGroup >= (int)a->groups.size()) return -1;
    if (a->itemCols.empty()) a->itemCols.push_back(L"name");
    std::vector<Row>& items = a->groups[(size_t)iGroup].items;
    int at = iPos < 0 || iPos > (int)items.size() ? (int)items.size() : iPos;
    items.insert(items.begin() + at, Row{});
    Row_Cell(items[(size_t)at], 0)->text = pValue ? pValue : L"";
    if (c.x->sel.first == iGroup && c.x->sel.second >= at) ++c.x->sel.second;
    if (at < (int)items.size() - 1) c.x->allDirty = true;  // later items moved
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
    if (ListViewAdapter* a = c.ad(false)) a->groups.clear();
    c.x->sel = c.x->stay = {-1, -1};
    c.n->scroll->posY = 0;
    c.x->allDirty = true;
    Changed(c.n, c.x);
}

XC_API BOOL XC_CALL XListView_SetItemTextEx(HELE hEle, int iGroup, int iItem, WSTR pName, WSTR pValue)
{
    Ctx c(hEle);
    Cell* cell = Cell_Of(c.ad(false), iGroup, iItem, pName, true);
    if (!cell) return FALSE;
    cell->text = pValue ? pValue : L"";
    if (c.x->live.count({iGroup, iItem})) {  // the shown entry is rebuilt with its new text
        c.x->dirty.insert({iGroup, iItem});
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
    Plan p = Plan_Now(c.n, c.x);
    Clamp_Scroll(c.n, c.x, p);
    for (const Entry& e : p.all) {
        if (e.k != Key{iGroup, iItem}) continue;
        ScrollState* sc = c.n->scroll.get();
        int vh = View_H(c.n);
        if (vh <= 0) {
            // A view not laid out yet (hidden until now) shows the item's block from its
            // header, so the first item does not open scrolled past its block's header.
            for (const Entry& h : p.all)
                if (h.k == Key{iGroup, -1}) sc->posY = h.rc.top;
        } else if (e.rc.top < sc->posY || e.rc.bottom - e.rc.top > vh) sc->posY = e.rc.top;
        else if (e.rc.bottom > sc->posY + vh) sc->posY = e.rc.bottom - vh;
        Clamp_Scroll(c.n, c.x, p);
    }
    Request_Sync(c.n, c.x);
}

XC_API void XC_CALL XListView_SetRowSpace(HELE hEle, int space)
{
    Ctx c(hEle);
    if (!c.x || space < 0) return;
    c.x->rowSpace = space;
    Changed(c.n, c.x);
}

XC_API void XC_CALL XListView_SetColumnSpace(HELE hEle, int space)
{
    Ctx c(hEle);
    if (!c.x || space < 0) return;
    c.x->colSpace = space;
    Changed(c.n, c.x);
}

XC_API void XC_CALL XListView_SetAlignSize(HELE hEle, int left, int top, int right, int bottom)
{
    Ctx c(hEle);
    if (!c.x || left < 0 || top < 0 || right < 0 || bottom < 0) return;
    c.x->align = RECT{left, top, right, bottom};
    Changed(c.n, c.x);
}

XC_API void XC_CALL XListView_SetGroupHeight(HELE hEle, int height)
{
    Ctx c(hEle);
    if (!c.x || height < 0) return;
    c.x->groupH = height;
    Changed(c.n, c.x);
}

XC_API void XC_CALL XListView_SetItemSize(HELE hEle, int width, int height)
{
    Ctx c(hEle);
    if (!c.x || width <= 0 || height <= 0) return;
    c.x->itemW = width;
    c.x->itemH = height;
    c.n->scroll->lineY = height;
    Changed(c.n, c.x);
}

XC_API void XC_CALL XListView_SetDrawItemBkFlags(HELE hEle, int nFlags)
{
    Ctx c(hEle);
    if (!c.x) return;
    c.x->bkFlags = nFlags;
    Node_Invalidate(c.n);
}

XC_API BOOL XC_CALL XListView_GetSelectItem(HELE hEle, int* piGroup, int* piItem)
{
    Ctx c(hEle);
    Key k = c.x ? c.x->sel : Key{-1, -1};
    if (piGroup) *piGroup = k.first;
    if (piItem) *piItem = k.second;
    return k.first >= 0 ? TRUE : FALSE;
}

XC_API HXCGUI XC_CALL XListView_GetTemplateObject(HELE hEle, int iGroup, int iItem, int nTempItemID)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    auto it = c.x->live.find({iGroup, iItem});
    return it == c.x->live.end() ? 0 : Instance_Find(it->second, nTempItemID);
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
    Plan p = Plan_Now(c.n, c.x);
    Clamp_Scroll(c.n, c.x, p);
    pOut->nScrollY = c.n->scroll->posY;
    pOut->nContentH = p.contentH;
    pOut->iSelGroup = c.x->sel.first;
    pOut->iSelItem = c.x->sel.second;
    pOut->iStayGroup = c.x->stay.first;
    pOut->iStayItem = c.x->stay.second;
    return TRUE;
}

XC_API BOOL XC_CALL XTest_GetListViewItemRect(HELE hEle, int iGroup, int iItem, RECT* pOut)
{
    Ctx c(hEle);
    if (!c.x || !pOut) return FALSE;
    Plan p = Plan_Now(c.n, c.x);
    for (const Entry& e : p.all)
        if (e.k == Key{iGroup, iItem}) {
            *pOut = Item_Record(c.n, c.x, e).rcItem;
            return TRUE;
        }
    return FALSE;
}

}  // extern "C"
