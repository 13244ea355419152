// kit_rows.h: the row engine the list box, the tree and the list view share: positions of rows
// (even rows by arithmetic; the tree's rows and the list view's blocks in a row sequence,
// kit_rows_seq.h), template objects built and kept in line for what is in view only, hit
// testing, the mouse-stay row, hover and selection fills and scrolling a row into view. Each
// kind supplies its own part through a RowKind.
#pragma once
#include "kit_list.h"
#include "kit_rows_seq.h"
#include <algorithm>
#include <set>

namespace kit {

typedef int64_t RowKey;  // a kind's name for one thing it shows (row, item id, group and item)
const RowKey kNoKey = -1;

// One thing shown in a row band: its key, its rectangle in content coordinates (x from the inner
// left edge, y from the content's top, before the scroll) and the row band it sits in.
struct Slot {
    RowKey key = kNoKey;
    RECT rc{};
    int row = -1;
};

// Rows of one height, but the selected one, each followed by a space: positions by arithmetic.
struct EvenRows {
    int count = 0, itemH = 22, selH = 22, space = 0, sel = -1;
    int Step() const { return std::max(1, itemH + space); }
    int Top(int i) const { return i * (itemH + space) + (sel >= 0 && sel < i ? selH - itemH : 0); }
    int Height(int i) const { return i == sel ? selH : itemH; }
    int ContentH() const { return count ? Top(count - 1) + Height(count - 1) : 0; }
    int At(int y) const;                                      // the row at y; -1 in gaps and past the end
    void Range(int y0, int y1, int* first, int* last) const;  // rows touching [y0, y1); last < first: none
};

// The element less its padding, where the tree's and the list view's rows show (their scroll
// bar takes from the width, never from the height).
inline int Rows_PadW(Node* n) { return std::max(0, (int)(n->rc.right - n->rc.left - n->padding.left - n->padding.right)); }
inline int Rows_PadH(Node* n) { return std::max(0, (int)(n->rc.bottom - n->rc.top - n->padding.top - n->padding.bottom)); }

// What the fills and draw-item events need of a kind's row record.
struct RowRecord {
    union {
        XC_LISTBOX_ITEM lb;
        XC_TREE_ITEM tr;
        XC_LISTVIEW_ITEM lv;
    };
    RECT rc;    // in the element's coordinates
    int state;  // 0 plain, 1 mouse stay, 2 selected
};

// The engine's state in each kind's ext.
struct RowsExt : NodeExt {
    std::map<RowKey, Instance> live;  // what is built, by key
    std::set<RowKey> dirty;           // built keys to rebuild
    bool allDirty = false, syncPosted = false, syncing = false;
    int syncedContentH = -1, syncedPosY = -1, syncedPosX = -1;  // as of the last sync
    int bkFlags = 3;                                            // 1: the kit fills the mouse-stay row, 2: the selected
    RowKey sel = kNoKey, stay = kNoKey;
};

// A kind's own part. Called with the kit lock held.
struct RowKind {
    int kind = 0;
    void (*posted)(void*) = nullptr;  // the kind's posted sync
    int chooseEvent = 0;              // fired before a build to let a handler pick the template (0: none)
    bool chooseOnAll = false;         // an every-event handler also asks for it
    bool chooseByPointer = false;     // the template is passed in the second parameter, not the record
    int createdEvent = 0, drawEvent = 0;
    bool sideways = false;  // scrolls sideways too

    virtual ~RowKind() = default;
    virtual RowsExt* Ext(Node* n) = 0;
    virtual int ViewH(Node* n) = 0;
    virtual void Extent(Node* n, RowsExt* x, int* contentW, int* contentH) = 0;
    // What touches content rows [y0, y1), in showing order.
    virtual void InView(Node* n, RowsExt* x, int y0, int y1, std::vector<Slot>* out) = 0;
    virtual bool Find(Node* n, RowsExt* x, RowKey k, Slot* out) = 0;
    // The element-local area where rows take the mouse, and what is at a content point in it.
    virtual RECT HitArea(Node* n) = 0;
    virtual bool At(Node* n, RowsExt* x, POINT content, Slot* out) = 0;
    virtual bool Stays(RowKey) { return true; }  // can be the mouse-stay row
    virtual void Record(Node* n, RowsExt* x, const Slot& s, RowRecord* r) = 0;
    virtual intptr_t DefaultTemplate(RowsExt* x, const Slot& s) = 0;
    virtual pugi::xml_node Part(Template* t, const Slot&) { return t ? t->item : pugi::xml_node(); }
    virtual void Fill(RowsExt* x, const Slot& s, Instance& in) = 0;
    virtual int ItemId(const Slot& s) { return (int)s.key; }
    // The template container's rectangle in content coordinates.
    virtual RECT Box(Node*, RowsExt*, const Slot& s) { return s.rc; }
    // Every row in view is built (built: rows came or went): before they are placed.
    virtual void Settled(Node*, RowsExt*, bool /*built*/, bool* /*changed*/) {}
    virtual void Placed(Node*, RowsExt*) {}
    virtual void PaintRow(HDC, Node*, RowsExt*, const RowRecord&) {}
    // Where the view starts to show s while it has no height yet.
    virtual int TopUnlaidOut(Node*, RowsExt*, const Slot& s) { return s.rc.top; }
};

void Rows_Register(RowKind* k);
RowsExt* Rows_Ext(RowKind* k, intptr_t h, Node** n = nullptr);
int Rows_State(RowsExt* x, RowKey k);
// Content size and position brought in line with the rows.
void Rows_Clamp(RowKind* k, Node* n, RowsExt* x);
void Rows_Request(RowKind* k, Node* n, RowsExt* x);
// Rows in view built, the others dropped, all placed; its events run here. Owner thread, lock not held.
void Rows_Sync(RowKind* k, intptr_t h);
void Rows_SyncHere(RowKind* k, intptr_t h);  // now when on the owner thread, else at the posted call
void Rows_Paint(RowKind* k, Window* w, HDC dc, Node* n);
// The key under a window-client point, kNoKey for none.
RowKey Rows_Hit(RowKind* k, Node* n, RowsExt* x, POINT client);
void Rows_ScrollTo(RowKind* k, Node* n, RowsExt* x, RowKey key);
// The template object nTempItemID of a built key, 0 when it is not built.
intptr_t Rows_Object(RowsExt* x, RowKey key, int itemId);
// The key of the built row holding an object of element h, kNoKey when none does.
RowKey Rows_KeyOf(RowsExt* x, intptr_t h, intptr_t obj);
// Mouse moves over a window (client point; -1,-1 when it left): the row under the mouse in the
// list boxes, trees and list views of that window.
void Rows_MouseStay(intptr_t hw, POINT client);

}  // namespace kit
