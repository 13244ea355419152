// kit_list.h: item templates, data adapters and the row instances that list boxes and header
// lists build from them (shared by kit_template.cpp, kit_adapter.cpp, kit_listbox.cpp, kit_list.cpp).
#pragma once
#include "kit_core.h"
#include <deque>
#include "pugixml.hpp"

namespace kit {

// ---- Item templates ---------------------------------------------------------------------------
struct Template : Obj {  // kind XC_TEMPLATE
    int type = 0;
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node item;    // its element children make one list-box row (or list row)
    pugi::xml_node header;  // list templates: the header cells, one element per column
    pugi::xml_node group;   // list-view templates: the block header part
};
Template* Template_Get(intptr_t h);
// Parses a template document (UTF-8). Markup smuggled into binding keys or attribute values gives 0.
intptr_t Template_FromXml(int type, const char* xml, size_t len);

struct Binding {
    intptr_t h;
    std::wstring field;
};
// One built copy of a template part: its container and every object made, with their bindings.
struct Instance {
    intptr_t root = 0;
    std::vector<intptr_t> objs;
    std::vector<Binding> binds;
    intptr_t tmpl = 0;
};
// Builds the element children of part under a new plain container in parent (kit lock held).
bool Template_Build(pugi::xml_node part, intptr_t parent, Instance* out);
intptr_t Instance_Find(const Instance& in, int itemId);
// "{binding field=KEY}" -> KEY; false for any other text.
bool Binding_Parse(const std::wstring& text, std::wstring* key);

// ---- Adapters -----------------------------------------------------------------------------------
struct Cell {
    std::wstring text;
    int value = 0;
};
struct Row {
    std::vector<Cell> cells;
    intptr_t data = 0;
};
struct TableAdapter : Obj {  // kind XC_ADAPTER_TABLE
    std::vector<std::wstring> cols;
    std::vector<Row> rows;
    intptr_t owner = 0;  // the list box it serves
};
struct MapAdapter : Obj {  // kind XC_ADAPTER_MAP
    std::map<std::wstring, std::wstring> items;
    intptr_t owner = 0;  // the list whose header it fills
};
// Tree items: ids from 1, each with its parent (0 = the root), its cells and its place among its
// siblings: the children of an item (or of the root) are a chain from the first to the last, each
// linked to the one before and after it, so an insertion anywhere changes a few links only.
struct TreeKids {
    int first = 0, last = 0;  // 0: none
};
struct TreeItem {
    int parent = 0;
    int prev = 0, next = 0;  // the siblings before and after it, 0 for none
    TreeKids kids;
    std::vector<Cell> cells;
    bool expand = false;
    intptr_t data = 0;
};
struct TreeAdapter : Obj {  // kind XC_ADAPTER_TREE
    std::vector<std::wstring> cols;
    std::deque<TreeItem> items;  // item id at id - 1 (ids are given in turn and stay)
    TreeKids top;  // children of the root
    int nextId = 1;
    intptr_t owner = 0;
};
// List-view blocks: a header row of group cells, then items of item cells.
struct LvGroup {
    Row head;
    std::vector<Row> items;
};
struct ListViewAdapter : Obj {  // kind XC_ADAPTER_LISTVIEW
    std::vector<std::wstring> groupCols, itemCols;
    std::deque<LvGroup> groups;  // a block that comes first moves none of the others
    intptr_t owner = 0;
};
TableAdapter* Table_Get(intptr_t h);
MapAdapter* Map_Get(intptr_t h);
intptr_t Table_New(intptr_t owner);
intptr_t Map_New(intptr_t owner);
int Table_Column(TableAdapter* a, const wchar_t* name, bool add);  // index, -1 when absent
Cell* Table_Cell(TableAdapter* a, int row, int col);                // grows the row; null when out of range
// An adapter changed: its owner rebuilds what shows it.
void Adapter_Changed(intptr_t owner, int row);

// ---- List boxes and lists, for the test interface and the adapters -------------------------
void ListBox_DataChanged(intptr_t h, int row);  // row -1: every row
void List_HeaderChanged(intptr_t h);
// A header list over a list box (layout attribute "headerOf"): the list box scrolls as wide as the
// header's columns, and the header's cells follow its sideways position. Kit lock held.
void ListBox_SetHeader(intptr_t listBox, intptr_t header);
void ListBox_Resync(intptr_t listBox);           // its rows are placed again (the header changed)
int List_ColumnsWidth(intptr_t header);          // its columns side by side; 0 for no list
void List_Follow(intptr_t header, int posX);     // the cells move to the list box's position
void List_LinkLayout(intptr_t header);           // resolves "headerOf" once the layout's names exist
void Tree_DataChanged(intptr_t h);
void ListView_DataChanged(intptr_t h);
// A column index of names (added when asked), -1 when absent.
int Cols_Find(std::vector<std::wstring>& cols, const wchar_t* name, bool add);
Cell* Row_Cell(Row& r, int col);

}  // namespace kit
