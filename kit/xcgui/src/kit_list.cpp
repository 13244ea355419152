// kit_list.cpp: the list used as a column header strip: columns with widths, a header row built
// from the header part of a list template (one cell per column, bound to the header's map
// adapter), event 111 per cell, cells that follow the sideways scroll of the list box the header
// stands over, and the XList_* exports.
#include "kit_list.h"
#include <algorithm>

namespace kit {

namespace {
// One header column: its width in pixels and the key it reads from the header's map adapter.
struct Column {
    int width;
    std::wstring field;
};
// Per-list state. dirty marks cells to rebuild, syncPosted says a sync message is queued, and
// syncing is set while the old cells are being destroyed.
struct ListExt : NodeExt {
    intptr_t adapter = 0;  // header map adapter
    intptr_t tmpl = 0;
    intptr_t header = 0;   // header row element
    std::vector<Column> cols;
    std::vector<Instance> cells;
    bool dirty = true, syncPosted = false, syncing = false, dragWidth = true;
    bool ownTmpl = false;  // made from text for this list: freed with it
    intptr_t listBox = 0;  // the list box it is the header of
    int offsetX = 0;       // that list box's sideways position
    // The adapter is always removed with the list; the template only when ownTmpl says the list
    // made it.
    ~ListExt() override
    {
        Handle_Remove(adapter);
        if (ownTmpl) Handle_Remove(tmpl);
    }
};

// Gives null for anything but a list. The first call creates the ext, turns the list into a
// non-flow container so that children keep their x and y, and makes the grey header element that
// fills it.
ListExt* Ext_Of(Node* n)
{
    if (!n || n->kind != XC_LIST) return nullptr;
    if (!n->ext) {
        ListExt* x = new ListExt();
        n->ext.reset(x);
        n->flow = false;
        Node* hd = Node_Create(XC_ELE, n->h);
        if (hd) {
            hd->lh = LayoutSize{layout_size_fill, 0};
            hd->lw = LayoutSize{layout_size_fill, 0};
            BkEntry e;
            e.color = RGB(243, 243, 243);
            hd->bk.push_back(e);
            x->header = hd->h;
        }
    }
    return static_cast<ListExt*>(n->ext.get());
}

Node* List_Node(intptr_t h) { return Ele_GetKind(h, XC_LIST); }

void Sync_Posted(void* p);

// Marks the cells for rebuilding. Without a window there is no post, and the list stays dirty
// until a later request finds one.
void Request_Sync(Node* n, ListExt* x)
{
    x->dirty = true;
    Node_Dirty(n);
    if (x->syncPosted) return;
    Window* w = Wnd_Of(n);
    if (!w || !w->hWnd) return;
    // The flag is set only when the post succeeds, so a failed post lets the next request try
    // again. While it is set, further requests add no messages.
    if (PostMessageW(w->hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(&Sync_Posted), (LPARAM)n->h)) x->syncPosted = true;
}

// The template element of column c: the header cell of the same position, else the last one.
pugi::xml_node Cell_Template(Template* t, size_t c)
{
    if (!t || !t->header) return pugi::xml_node();
    pugi::xml_node last;
    size_t i = 0;
    for (pugi::xml_node e : t->header.children()) {
        if (e.type() != pugi::node_element) continue;
        if (i++ == c) return e;
        last = e;
    }
    return last;
}

// Cells stand side by side starting at -offsetX. With widths 100 and 80 and offset 30 they start
// at -30 and 70, so they move left as the list box scrolls right.
void Place_Cells(ListExt* x)
{
    int left = -x->offsetX;
    Node* hd = Node_Get(x->header);
    for (size_t c = 0; c < x->cells.size() && c < x->cols.size(); ++c) {
        if (Node* box = Node_Get(x->cells[c].root)) {
            box->x = left;
            box->y = 0;
            box->lw = LayoutSize{layout_size_fixed, x->cols[c].width};
            box->lh = LayoutSize{layout_size_fill, 0};
        }
        left += x->cols[c].width;
    }
    if (hd) Layout_Node(hd);
}

// Rebuilds the header cells (111 after each). Owner thread, lock not held.
void Sync(intptr_t h)
{
    std::vector<intptr_t> drop;
    std::vector<XC_LIST_HEADER_ITEM> made;
    {
        Guard g;
        Node* n = List_Node(h);
        ListExt* x = Ext_Of(n);
        if (!x || x->syncing) return;
        // Cleared even when nothing is dirty, so that the next request posts again.
        x->syncPosted = false;
        if (!x->dirty) return;
        x->dirty = false;
        for (Instance& in : x->cells) drop.push_back(in.root);
        x->cells.clear();
        x->syncing = true;
    }
    for (intptr_t r : drop) Node_Destroy(r);
    {
        Guard g;
        Node* n = List_Node(h);
        ListExt* x = Ext_Of(n);
        // The lock was released while destroying, so the list may be gone by now.
        if (!x) return;
        x->syncing = false;
        Template* t = Template_Get(x->tmpl);
        MapAdapter* m = Map_Get(x->adapter);
        int left = 0;
        // Each column is built from a one-element document holding a copy of its template cell.
        for (size_t c = 0; c < x->cols.size(); ++c) {
            Instance in;
            pugi::xml_document one;
            pugi::xml_node src = Cell_Template(t, c);
            if (src) {
                one.append_copy(src);
            } else {  // no template: a plain text cell bound to the column's field
                pugi::xml_node s = one.append_child("shapeText");
                // For field "name1" the text becomes "{binding field=name1}".
                s.append_attribute("content") = ("{binding field=" + WToUtf8(x->cols[c].field.c_str()) + "}").c_str();
                s.append_attribute("layout.width") = "fill";
                s.append_attribute("layout.height") = "fill";
                s.append_attribute("padding") = "10,0,0,0";
                s.append_attribute("textColor") = "#FF646464";
            }
            // A failed build stops the remaining columns. The cells already built stay, and are
            // reported.
            if (!Template_Build(one, x->header, &in)) break;
            for (const Binding& b : in.binds) {
                Node* o = Node_Get(b.h);
                // With no adapter the iterator is never compared. A missing key, or no adapter,
                // gives empty text.
                auto it = m ? m->items.find(b.field) : std::map<std::wstring, std::wstring>::iterator();
                if (o) Node_PutText(o, (m && it != m->items.end()) ? it->second : L"");
            }
            x->cells.push_back(in);
            XC_LIST_HEADER_ITEM rec{};
            rec.index = (int)c;
            // The reported rect is in header coordinates without the sideways offset, and as tall
            // as the list.
            rec.rcItem = RECT{left, 0, left + x->cols[c].width, n->rc.bottom - n->rc.top};
            rec.hList = h;
            made.push_back(rec);
            left += x->cols[c].width;
        }
        // The list is laid out first, so the fill-sized header has its size before Place_Cells
        // positions the cells inside it.
        Layout_Node(n);
        Place_Cells(x);
        Node_Invalidate(n);
        if (x->listBox) ListBox_Resync(x->listBox);  // its width may have changed
    }
    // Fired with no lock held. Each record lives on this function's stack, so the pointer in the
    // event is valid only during the handler.
    for (XC_LIST_HEADER_ITEM& rec : made) Event_Fire(h, XE_LIST_HEADER_TEMP_CREATE_END, (intptr_t)&rec, 0, nullptr);
}

void Sync_Posted(void* p) { Sync(reinterpret_cast<intptr_t>(p)); }

// Created at static initialisation; it registers Sync as the sync operation of XC_LIST.
struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.sync = Sync;
        Kind_Register(XC_LIST, ops);
    }
} g_registrar;

// g is declared first, so the lock is taken before List_Node and Ext_Of run in the initialiser,
// and held until the export returns.
struct Ctx {
    Guard g;
    Node* n;
    ListExt* x;
    explicit Ctx(intptr_t h) : n(List_Node(h)), x(Ext_Of(n)) {}
    // With make, creates the header map adapter the first time it is needed; without make, gives
    // null when there is none.
    MapAdapter* map(bool make)
    {
        if (!x) return nullptr;
        MapAdapter* m = Map_Get(x->adapter);
        if (!m && make) {
            x->adapter = Map_New(n->h);
            m = Map_Get(x->adapter);
        }
        return m;
    }
};
}  // namespace

void List_HeaderChanged(intptr_t h)
{
    Guard g;
    Node* n = List_Node(h);
    if (ListExt* x = Ext_Of(n)) Request_Sync(n, x);
}

// Sum of the column widths: 100 and 80 give 180. A handle that is not a list gives 0.
int List_ColumnsWidth(intptr_t h)
{
    Guard g;
    ListExt* x = Ext_Of(List_Node(h));
    int w = 0;
    if (x)
        for (const Column& c : x->cols) w += c.width;
    return w;
}

// Nothing happens when the position is unchanged; otherwise the cells move and the list repaints.
void List_Follow(intptr_t h, int posX)
{
    Guard g;
    Node* n = List_Node(h);
    ListExt* x = Ext_Of(n);
    if (!x || x->offsetX == posX) return;
    x->offsetX = posX;
    Place_Cells(x);
    Node_Invalidate(n);
}

// The list box named by the "headerOf" attribute is linked both ways: the list stores it, and the
// list box is told its header. An unknown name or a non-list-box does nothing.
void List_LinkLayout(intptr_t h)
{
    Guard g;
    Node* n = List_Node(h);
    ListExt* x = Ext_Of(n);
    if (!x) return;
    auto it = n->attrs.find("headerOf");
    if (it == n->attrs.end()) return;
    Node* lb = Ele_GetKind(Name_Find(Utf8ToW(it->second.c_str())), XC_LISTBOX);
    if (!lb) return;
    x->listBox = lb->h;
    ListBox_SetHeader(lb->h, h);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HELE XC_CALL XList_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_LIST, x, y, cx, cy, hParent);
    if (!n) return 0;
    // Creates the ext and header element straight away, so the header handle exists before any
    // column is added.
    Ext_Of(n);
    return n->h;
}

XC_API BOOL XC_CALL XList_SetItemTemplate(HELE hEle, HTMPL hTemp)
{
    Ctx c(hEle);
    Template* t = Template_Get(hTemp);
    // Only a template with a header part is accepted.
    if (!c.x || !t || !t->header) return FALSE;
    // A template the list made itself is freed when another replaces it. The new one is not owned.
    if (c.x->ownTmpl && c.x->tmpl != hTemp) Handle_Remove(c.x->tmpl);
    c.x->ownTmpl = false;
    c.x->tmpl = hTemp;
    Request_Sync(c.n, c.x);
    return TRUE;
}

XC_API BOOL XC_CALL XList_SetItemTemplateXMLFromString(HELE hEle, WSTR pXml)
{
    if (!pXml) return FALSE;
    std::string xml = WToUtf8(pXml);
    HTMPL t = Template_FromXml(XC_TEMPLATE_LIST, xml.data(), xml.size());
    if (!t) return FALSE;
    Ctx c(hEle);
    // The parsed template is freed when it cannot be set, and owned by the list once it is set.
    // ownTmpl must be set after the call, because the call clears it.
    if (!XList_SetItemTemplate(hEle, t) || !c.x) {
        Handle_Remove(t);
        return FALSE;
    }
    c.x->ownTmpl = true;
    return TRUE;
}

XC_API HADAPT XC_CALL XList_CreateAdapterHeader(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return 0;
    // The earlier adapter is removed first, so its titles are gone.
    Handle_Remove(c.x->adapter);
    c.x->adapter = Map_New(hEle);
    Request_Sync(c.n, c.x);
    return c.x->adapter;
}

XC_API HADAPT XC_CALL XList_GetAdapterHeader(HELE hEle)
{
    Ctx c(hEle);
    MapAdapter* m = c.map(false);
    return m ? m->h : 0;
}

XC_API int XC_CALL XList_AddColumn(HELE hEle, int width, WSTR pName)
{
    Ctx c(hEle);
    if (!c.x) return -1;
    // A negative width becomes 0, and a null name becomes an empty field.
    c.x->cols.push_back(Column{std::max(0, width), pName ? pName : L""});
    Request_Sync(c.n, c.x);
    return (int)c.x->cols.size() - 1;
}

XC_API int XC_CALL XList_AddColumnText(HELE hEle, int nWidth, WSTR pText)
{
    Ctx c(hEle);
    if (!c.x) return -1;
    int i = (int)c.x->cols.size();
    // The header template binds cell i to "name" + (i + 1): the title goes there.
    std::wstring field = L"name" + std::to_wstring(i + 1);
    c.x->cols.push_back(Column{std::max(0, nWidth), field});
    // The title is written into the header map, which is created when it is missing.
    c.map(true)->items[field] = pText ? pText : L"";
    Request_Sync(c.n, c.x);
    return i;
}

XC_API void XC_CALL XList_DeleteColumnAll(HELE hEle)
{
    Ctx c(hEle);
    if (!c.x) return;
    // Map entries stay, so titles added through AddColumnText remain in the map.
    c.x->cols.clear();
    Request_Sync(c.n, c.x);
}

XC_API int XC_CALL XList_GetColumnCount(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? (int)c.x->cols.size() : 0;
}

XC_API int XC_CALL XList_GetColumnWidth(HELE hEle, int iColumn)
{
    Ctx c(hEle);
    if (!c.x || iColumn < 0 || iColumn >= (int)c.x->cols.size()) return 0;
    return c.x->cols[(size_t)iColumn].width;
}

XC_API void XC_CALL XList_EnableDragChangeColumnWidth(HELE hEle, BOOL bEnable)
{
    Ctx c(hEle);
    if (c.x) c.x->dragWidth = bEnable != FALSE;
}

XC_API HELE XC_CALL XList_GetHeaderHELE(HELE hEle)
{
    Ctx c(hEle);
    return c.x ? c.x->header : 0;
}

XC_API HXCGUI XC_CALL XList_GetHeaderTemplateObject(HELE hEle, int iColumn, int nTempItemID)
{
    Ctx c(hEle);
    // Looks in the built cells, so it gives 0 until a sync has rebuilt them after the column
    // changes.
    if (!c.x || iColumn < 0 || iColumn >= (int)c.x->cells.size()) return 0;
    return Instance_Find(c.x->cells[(size_t)iColumn], nTempItemID);
}

// Returns the title's length, or -1 for a bad column. At most nLen - 1 characters are copied, and
// the copy is terminated.
XC_API int XC_CALL XTest_GetListColumn(HELE hEle, int iColumn, wchar_t* pTitle, int nLen, int* pWidth)
{
    Ctx c(hEle);
    if (!c.x || iColumn < 0 || iColumn >= (int)c.x->cols.size()) return -1;
    const Column& col = c.x->cols[(size_t)iColumn];
    if (pWidth) *pWidth = col.width;
    std::wstring title;
    if (MapAdapter* m = c.map(false)) {
        auto it = m->items.find(col.field);
        if (it != m->items.end()) title = it->second;
    }
    if (pTitle && nLen > 0) lstrcpynW(pTitle, title.c_str(), nLen);
    return (int)title.size();
}

}  // extern "C"
