// kit_rows.cpp: the row engine shared by the list box, the tree and the list view (kit_rows.h).
#include "kit_rows.h"

namespace kit {

// Keeps live row instances in step with the rows a view shows, for any row kind registered in a
// fixed table. Each kind supplies geometry, records, templates and painting through its RowKind
// calls. Rows_Sync drops instances that scrolled out or went dirty, then builds missing ones one
// at a time, releasing the kit lock around events. The per-row `syncing`, `syncPosted` and `live`
// state is shared by sync, paint, hit test and hover tracking, and every step after an event looks
// the element up again.
int EvenRows::At(int y) const
{
    // A negative y or an empty list hits no row.
    if (y < 0 || count == 0) return -1;
    // Rows up to `sel` sit at an even step, so a division finds them directly.
    int i = y / Step();
    // Rows after the selected one are shifted by its different height: with Step 20, sel 2 and
    // `after` 90, y 100 gives 3 + 10 / 20 = 3.
    if (sel >= 0 && i > sel) {
        int after = Top(sel) + selH + space;
        i = y < after ? sel : sel + 1 + (y - after) / Step();
    }
    // A y in the gap below a row's height, or past the last row, hits nothing.
    if (i >= count || y >= Top(i) + Height(i)) return -1;
    return i;
}

// Gives first 0 and last -1, an empty range, when no row meets [y0, y1).
void EvenRows::Range(int y0, int y1, int* first, int* last) const
{
    *first = 0;
    *last = -1;
    if (count == 0) return;
    // Starts one step above the even-step guess, then walks down and up to the first row whose
    // bottom lies below y0.
    int f = std::clamp(y0 / Step() - 1, 0, count);
    while (f < count && Top(f) + Height(f) <= y0) ++f;
    while (f > 0 && Top(f - 1) + Height(f - 1) > y0) --f;
    if (f >= count) return;
    int l = f;
    while (l + 1 < count && Top(l + 1) < y1) ++l;
    *first = f;
    *last = l;
}

namespace {
// Only four kinds fit; a kind registered after the table is full is not kept.
RowKind* g_kinds[4];  // the registered kinds; set during start-up

// A null answer marks an element that is not a row element, which ListBox_Bubble relies on.
RowKind* Kind_For(int kind)
{
    for (RowKind* k : g_kinds)
        if (k && k->kind == kind) return k;
    return nullptr;
}

std::set<intptr_t>* g_stay;  // elements with a mouse-stay row; kit lock

// With `all`, a handler of XE_ALL counts as listening too.
bool Listens(Node* n, int ev, bool all)
{
    for (const Handler& hd : n->handlers)
        if (hd.event == ev || (all && hd.event == XE_ALL)) return true;
    return false;
}

void In_View(RowKind* k, Node* n, RowsExt* x, std::vector<Slot>* out)
{
    out->clear();
    // The rows shown are those between the vertical scroll position and one view's height below
    // it.
    int y0 = n->scroll->posY;
    k->InView(n, x, y0, y0 + k->ViewH(n), out);
}

// Answers whether the row's container moved or changed size.
bool Place(RowKind* k, Node* n, RowsExt* x, const Slot& s, Instance& in)
{
    Node* box = Node_Get(in.root);
    if (!box) return false;
    RECT r = k->Box(n, x, s);
    // Box is in content coordinates, so scrolling moves rows the other way: padding 4, box left 0
    // and posX 30 put the row at -26.
    int bx = n->padding.left + r.left - (k->sideways ? n->scroll->posX : 0);
    int by = n->padding.top + r.top - n->scroll->posY;
    int bw = std::max(0, (int)(r.right - r.left)), bh = std::max(0, (int)(r.bottom - r.top));
    RECT want{n->rc.left + bx, n->rc.top + by, n->rc.left + bx + bw, n->rc.top + by + bh};
    // Compared before the new values are stored, so the answer reports a real move or resize.
    bool same = box->x == bx && box->y == by && box->lw.value == bw && box->lh.value == bh &&
                EqualRect(&box->rc, &want);
    box->x = bx;
    box->y = by;
    box->lw = LayoutSize{layout_size_fixed, bw};
    box->lh = LayoutSize{layout_size_fixed, bh};
    return !same;
}

void Fill_Back(HDC dc, Node* n, RowsExt* x, const RowRecord& rec)
{
    COLORREF c = 0;
    // State 2 (selected) needs bit 2 of bkFlags and state 1 (mouse stay) needs bit 1; any other
    // row gets no background.
    if (rec.state == 2 && (x->bkFlags & 2)) c = RGB(204, 232, 255);
    else if (rec.state == 1 && (x->bkFlags & 1)) c = RGB(229, 243, 255);
    else return;
    RECT r = rec.rc;
    // Record rectangles are relative to the element, painting is in window-client coordinates.
    OffsetRect(&r, n->rc.left, n->rc.top);
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}
}  // namespace

void Rows_Register(RowKind* k)
{
    for (RowKind*& s : g_kinds)
        if (!s) {
            s = k;
            return;
        }
}

RowsExt* Rows_Ext(RowKind* k, intptr_t h, Node** out)
{
    Node* n = Ele_GetKind(h, k->kind);
    // `out` receives the node even when it is null, so callers can test either.
    if (out) *out = n;
    return n ? k->Ext(n) : nullptr;
}

// A row that is both selected and hovered shows as selected.
int Rows_State(RowsExt* x, RowKey k) { return k == x->sel ? 2 : (k == x->stay ? 1 : 0); }

void Rows_Clamp(RowKind* k, Node* n, RowsExt* x)
{
    ScrollState* sc = n->scroll.get();
    // Extents are refreshed before clamping, so positions follow the current content size.
    k->Extent(n, x, &sc->contentW, &sc->contentH);
    sc->posY = std::clamp(sc->posY, 0, std::max(0, sc->contentH - k->ViewH(n)));
    if (k->sideways) sc->posX = std::clamp(sc->posX, 0, std::max(0, sc->contentW - Scroll_ViewW(n)));
}

// Posts the kind's sync call to the owner thread together with the syncPosted flag, which
// Rows_Sync clears on entry.
void Rows_Request(RowKind* k, Node* n, RowsExt* x) { Node_PostOwnerCall(n, k->posted, &x->syncPosted); }

void Rows_Scrolled(Node* n)
{
    RowKind* k = n ? Kind_For(n->kind) : nullptr;
    if (RowsExt* x = k ? k->Ext(n) : nullptr) Rows_Request(k, n, x);
}

void Rows_Sync(RowKind* k, intptr_t h)
{
    std::vector<intptr_t> drop;
    std::vector<Slot> view;
    bool changed = false;
    {
        Guard g;
        Node* n;
        RowsExt* x = Rows_Ext(k, h, &n);
        // `syncing` stops a sync that an event handler starts while one is running.
        if (!x || x->syncing) return;
        x->syncPosted = false;
        Rows_Clamp(k, n, x);
        In_View(k, n, x, &view);
        std::set<RowKey> shown;
        for (const Slot& s : view) shown.insert(s.key);
        for (auto it = x->live.begin(); it != x->live.end();) {
            // Kept only if still visible and not marked dirty; allDirty rebuilds every row.
            if (x->allDirty || !shown.count(it->first) || x->dirty.count(it->first)) {
                drop.push_back(it->second.root);
                it = x->live.erase(it);
            } else {
                ++it;
            }
        }
        x->allDirty = false;
        x->dirty.clear();
        x->syncing = true;
        ScrollState* sc = n->scroll.get();
        if (x->syncedContentH != sc->contentH || x->syncedPosY != sc->posY || x->syncedPosX != sc->posX) {
            x->syncedContentH = sc->contentH;
            x->syncedPosY = sc->posY;
            x->syncedPosX = sc->posX;
            changed = true;
        }
    }
    // Destroyed after the lock is released.
    for (intptr_t r : drop) Node_Destroy(r);
    changed = changed || !drop.empty();
    bool built = !drop.empty();
    // Each pass builds at most one missing row; the bound ends the loop if handlers keep changing
    // the rows.
    for (int guard = 0; guard < 8192; ++guard) {
        RowRecord rec{};
        intptr_t chosen = 0;
        bool ask = false;
        Slot s;
        {
            Guard g;
            Node* n;
            RowsExt* x = Rows_Ext(k, h, &n);
            if (!x) return;
            In_View(k, n, x, &view);
            for (const Slot& v : view)
                if (!x->live.count(v.key)) {
                    s = v;
                    break;
                }
            // No visible slot lacks an instance: the kind settles, every live row is placed again,
            // and layout and repaint happen only if something moved.
            if (s.key == kNoKey) {
                k->Settled(n, x, built, &changed);
                Rows_Clamp(k, n, x);
                for (auto& kv : x->live) {
                    Slot at;
                    if (k->Find(n, x, kv.first, &at)) changed = Place(k, n, x, at, kv.second) || changed;
                }
                if (changed) {  // only then: a sync runs before every paint
                    Layout_Node(n);
                    Node_Invalidate(n);
                }
                k->Placed(n, x);
                x->syncing = false;
                return;
            }
            k->Record(n, x, s, &rec);
            chosen = k->DefaultTemplate(x, s);
            ask = k->chooseEvent && Listens(n, k->chooseEvent, k->chooseOnAll);
        }
        // Fired without the lock; the handler may change the template through the record or
        // through `chosen`.
        if (ask) Event_Fire(h, k->chooseEvent, (intptr_t)&rec, k->chooseByPointer ? (intptr_t)&chosen : 0, nullptr);
        {
            Guard g;
            Node* n;
            RowsExt* x = Rows_Ext(k, h, &n);
            if (!x) return;
            Slot now;
            // The rows may have changed during the event, so the slot is found again and skipped
            // if it is gone or already built.
            if (!k->Find(n, x, s.key, &now) || x->live.count(s.key)) continue;  // a handler changed the rows
            // a list box handler answers in the record's template member
            Template* t = Template_Get(ask && !k->chooseByPointer ? rec.lb.hTemp : chosen);
            if (!t) t = Template_Get(k->DefaultTemplate(x, now));
            Instance in;
            in.tmpl = t ? t->h : 0;
            // A failed build ends the sync and leaves missing rows unbuilt.
            if (!Template_Build(k->Part(t, now), h, &in)) {
                x->syncing = false;
                return;
            }
            k->Fill(x, now, in);
            if (Node* box = Node_Get(in.root)) box->itemId = k->ItemId(now);
            Place(k, n, x, now, in);
            Layout_Node(n);
            x->live[now.key] = in;
            changed = built = true;
            k->Record(n, x, now, &rec);
        }
        // The created event gets the record as refreshed after the row was built.
        Event_Fire(h, k->createdEvent, (intptr_t)&rec, 0, nullptr);
    }
    // Reached only when the pass bound runs out.
    Guard g;
    if (RowsExt* x = Rows_Ext(k, h)) x->syncing = false;
}

void Rows_SyncHere(RowKind* k, intptr_t h)
{
    // On any other thread nothing happens.
    if (Ele_OnOwnerThread(h)) Rows_Sync(k, h);
}

void Rows_Paint(RowKind* k, Window* w, HDC dc, Node* n)
{
    intptr_t h = n->h, hw = w->h;
    RowsExt* x = k->Ext(n);
    if (!x) return;
    bool drawEvent = k->drawEvent && Listens(n, k->drawEvent, false);
    std::vector<Slot> view;
    In_View(k, n, x, &view);
    for (const Slot& v : view) {
        // A draw handler may change the rows or destroy the element, so both are looked up again
        // for each row.
        x = Rows_Ext(k, h, &n);
        Slot s;
        if (!x || !k->Find(n, x, v.key, &s)) break;  // a draw handler changed the rows
        RowRecord rec{};
        k->Record(n, x, s, &rec);
        Fill_Back(dc, n, x, rec);
        if (drawEvent) {
            // The draw context is offset to the element's top-left, matching record rectangles.
            intptr_t hd = Draw_Begin(dc, POINT{n->rc.left, n->rc.top});
            Event_Fire(h, k->drawEvent, hd, (intptr_t)&rec, nullptr);
            Draw_End(hd);
            x = Rows_Ext(k, h, &n);
            // Stops when the window was destroyed by the handler.
            if (!x || !Wnd_Get(hw)) return;
        }
        k->PaintRow(dc, n, x, rec);
    }
}

RowKey Rows_Hit(RowKind* k, Node* n, RowsExt* x, POINT client)
{
    POINT local{client.x - n->rc.left, client.y - n->rc.top};
    RECT area = k->HitArea(n);
    if (!PtInRect(&area, local)) return kNoKey;
    // Client point to content: element 10 from the left, padding 2, posY 40 and a click at client
    // (15, 20) give content y 20 - 0 - 2 + 40 once top offsets apply the same way.
    POINT content{local.x - n->padding.left + (k->sideways ? n->scroll->posX : 0),
                  local.y - n->padding.top + n->scroll->posY};
    Slot s;
    return k->At(n, x, content, &s) ? s.key : kNoKey;
}

void Rows_ScrollTo(RowKind* k, Node* n, RowsExt* x, RowKey key)
{
    Rows_Clamp(k, n, x);
    Slot s;
    if (!k->Find(n, x, key, &s)) return;
    ScrollState* sc = n->scroll.get();
    // Example: top 100, bottom 130, view 80 and posY 0 scroll to 50 so the row's bottom meets the
    // view's bottom.
    int top = s.rc.top, bottom = s.rc.bottom, vh = k->ViewH(n);
    // A row taller than the view shows from its top; a view not laid out yet (0 high) as the kind says.
    if (vh <= 0) sc->posY = k->TopUnlaidOut(n, x, s);
    else if (top < sc->posY || bottom - top > vh) sc->posY = top;
    else if (bottom > sc->posY + vh) sc->posY = bottom - vh;
    Rows_Clamp(k, n, x);
}

intptr_t Rows_Object(RowsExt* x, RowKey key, int itemId)
{
    if (!x) return 0;
    auto it = x->live.find(key);
    // Only built rows have objects; an unbuilt row answers 0.
    return it == x->live.end() ? 0 : Instance_Find(it->second, itemId);
}

RowKey Rows_KeyOf(RowsExt* x, intptr_t h, intptr_t obj)
{
    if (!x) return kNoKey;
    // Walks up to the ancestor that is a direct child of h, then matches it to a live row's root.
    for (Node* p = Node_Get(obj); p; p = Ele_Get(p->parent))
        if (p->parent == h) {
            for (auto& kv : x->live)
                if (kv.second.root == p->h) return kv.first;
            return kNoKey;
        }
    return kNoKey;
}

void Rows_MouseStay(intptr_t hw, POINT client)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return;
    // The nearest element of each row kind at or above the hovered one.
    std::vector<intptr_t> hovered;
    for (RowKind* k : g_kinds) {
        if (!k) continue;
        // For each kind, only the nearest matching ancestor of the hovered element is taken.
        for (Node* p = Ele_Get(w->hover); p; p = Ele_Get(p->parent))
            if (p->kind == k->kind) {
                hovered.push_back(p->h);
                break;
            }
    }
    if (!g_stay) g_stay = new std::set<intptr_t>();
    for (auto it = g_stay->begin(); it != g_stay->end();) {
        Node* n = Ele_Get(*it);
        RowKind* k = n ? Kind_For(n->kind) : nullptr;
        RowsExt* x = k ? k->Ext(n) : nullptr;
        // Elements of this window that are no longer hovered lose their mouse-stay row.
        if (x && n->window == hw && std::find(hovered.begin(), hovered.end(), *it) == hovered.end()) {
            x->stay = kNoKey;
            Node_Invalidate(n);
        }
        // The set keeps only elements that still hold a mouse-stay row.
        if (!x || x->stay == kNoKey) it = g_stay->erase(it);
        else ++it;
    }
    for (intptr_t h : hovered) {
        Node* n = Ele_Get(h);
        RowKind* k = Kind_For(n->kind);
        RowsExt* x = k->Ext(n);
        // A negative client x clears the mouse-stay row without a hit test.
        RowKey key = client.x < 0 ? kNoKey : Rows_Hit(k, n, x, client);
        // The kind can refuse mouse stay for some keys.
        if (key != kNoKey && !k->Stays(key)) key = kNoKey;
        if (key == x->stay) continue;
        x->stay = key;
        if (key != kNoKey) g_stay->insert(h);
        Node_Invalidate(n);
    }
}

intptr_t ListBox_Bubble(intptr_t he, int ev, UINT flags, POINT client)
{
    intptr_t lb = 0;
    POINT local{};
    {
        Guard g;
        Node* c = Ele_Get(he);
        auto isList = [](int k) { return Kind_For(k) != nullptr; };
        // An event already on a row element is not passed on.
        if (!c || isList(c->kind)) return 0;
        for (Node* p = Ele_Get(c->parent); p; p = Ele_Get(p->parent))
            if (isList(p->kind)) {
                lb = p->h;
                local = POINT{client.x - p->rc.left, client.y - p->rc.top};
                break;
            }
    }
    if (!lb) return 0;
    bool handled = false;
    // The event reaches the nearest row element with the point made local to it.
    Event_Fire(lb, ev, flags, (intptr_t)&local, &handled);
    // Answers the row element's handle only when no handler marked the event handled.
    return handled ? 0 : lb;
}

}  // namespace kit
