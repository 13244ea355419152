// kit_adapter.cpp: the data adapters: the table adapter behind list boxes (named columns, rows of
// text or int cells and one item-data word per row) and the map adapter behind header lists.
#include "kit_list.h"

namespace kit {

// Resolves the handle and hands it back only when the object is a table adapter. An unknown handle
// or any other kind gives nullptr, so callers can use this as a type check.
TableAdapter* Table_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_ADAPTER_TABLE) ? static_cast<TableAdapter*>(o) : nullptr;
}

// Same check as Table_Get, for map adapters.
MapAdapter* Map_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_ADAPTER_MAP) ? static_cast<MapAdapter*>(o) : nullptr;
}

intptr_t Table_New(intptr_t owner)
{
    // The kind tag set next is what lets Table_Get accept this object. The owner is the element
    // that Adapter_Changed notifies.
    TableAdapter* a = new TableAdapter();
    a->kind = XC_ADAPTER_TABLE;
    a->owner = owner;
    return Handle_Add(a);
}

intptr_t Map_New(intptr_t owner)
{
    MapAdapter* a = new MapAdapter();
    a->kind = XC_ADAPTER_MAP;
    a->owner = owner;
    return Handle_Add(a);
}

// Searches for the first exact name match. A name already present returns its index, so this path
// never adds a duplicate column. With add set, a new name is appended. For example, with two
// columns, adding "c" returns 2.
int Table_Column(TableAdapter* a, const wchar_t* name, bool add)
{
    if (!a || !name) return -1;
    for (size_t i = 0; i < a->cols.size(); ++i)
        if (a->cols[i] == name) return (int)i;
    if (!add) return -1;
    a->cols.push_back(name);
    return (int)a->cols.size() - 1;
}

Cell* Table_Cell(TableAdapter* a, int row, int col)
{
    // The row must already exist, since rows are never created here. Only the column may lie
    // beyond the row's cells.
    if (!a || row < 0 || row >= (int)a->rows.size() || col < 0) return nullptr;
    Row& r = a->rows[(size_t)row];
    // Grows this row so that any non-negative column gets a cell. For example, 2 cells and col 4
    // resize the row to 5. The returned pointer points into the vector, and a later resize of the
    // row can move it.
    if ((int)r.cells.size() <= col) r.cells.resize((size_t)col + 1);
    return &r.cells[(size_t)col];
}

// Same lookup-or-append as Table_Column, but on a bare column list.
int Cols_Find(std::vector<std::wstring>& cols, const wchar_t* name, bool add)
{
    if (!name) return -1;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == name) return (int)i;
    if (!add) return -1;
    cols.push_back(name);
    return (int)cols.size() - 1;
}

Cell* Row_Cell(Row& r, int col)
{
    if (col < 0) return nullptr;
    // Grows the row the same way as Table_Cell, but checks no row range.
    if ((int)r.cells.size() <= col) r.cells.resize((size_t)col + 1);
    return &r.cells[(size_t)col];
}

// Sends the change to whichever control owns the adapter, chosen by the owner's kind. A missing
// owner or an unlisted kind does nothing. The row number reaches list boxes only, and callers here
// pass -1.
void Adapter_Changed(intptr_t owner, int row)
{
    Node* n = Ele_Get(owner);
    if (!n) return;
    if (n->kind == XC_LISTBOX) ListBox_DataChanged(owner, row);
    else if (n->kind == XC_LIST) List_HeaderChanged(owner);
    else if (n->kind == XC_TREE) Tree_DataChanged(owner);
    else if (n->kind == XC_LISTVIEW) ListView_DataChanged(owner);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API int XC_CALL XAdTable_AddColumn(HADAPT hAdapter, WSTR pName)
{
    Guard g;
    TableAdapter* a = Table_Get(hAdapter);
    if (!a || !pName) return -1;
    // Always adds, so an existing name simply returns its current index. No change notification is
    // sent.
    return Table_Column(a, pName, true);
}

XC_API BOOL XC_CALL XAdMap_SetItemText(HADAPT hAdapter, WSTR pName, WSTR pValue)
{
    Guard g;
    MapAdapter* a = Map_Get(hAdapter);
    if (!a || !pName) return FALSE;
    // Writing the same name again overwrites the old value. A null value is stored as empty text.
    a->items[pName] = pValue ? pValue : L"";
    Adapter_Changed(a->owner, -1);
    return TRUE;
}

XC_API void XC_CALL XAd_Destroy(HADAPT hAdapter)
{
    Guard g;
    Obj* o = Handle_Get(hAdapter);
    if (!o) return;
    intptr_t owner = 0;
    // The owner is read while the object still resolves, because the notification after
    // Handle_Remove needs it. Kinds not listed return without removing anything.
    if (o->kind == XC_ADAPTER_TABLE) owner = static_cast<TableAdapter*>(o)->owner;
    else if (o->kind == XC_ADAPTER_MAP) owner = static_cast<MapAdapter*>(o)->owner;
    else if (o->kind == XC_ADAPTER_TREE) owner = static_cast<TreeAdapter*>(o)->owner;
    else if (o->kind == XC_ADAPTER_LISTVIEW) owner = static_cast<ListViewAdapter*>(o)->owner;
    else return;
    Handle_Remove(hAdapter);
    Adapter_Changed(owner, -1);
}

}  // extern "C"
