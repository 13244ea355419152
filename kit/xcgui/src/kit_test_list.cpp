// kit_test_list.cpp: channel commands of the test interface for list boxes, header lists and
// menus: rows H [first [count]], header H, tree H, listview H, menu, choose ID.
#include "kit_core.h"
#include <cstdio>

namespace kit {

namespace {
std::string Js(const std::wstring& w)
{
    std::string s = WToUtf8(w.c_str()), out = "\"";
    for (char c : s) {
        if ((unsigned char)c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", (unsigned)(unsigned char)c);
            out += b;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
// Gives decimal text; handles and indices are widened to long long before they get here.
std::string Nm(long long v) { return std::to_string(v); }
// Gives a rectangle as a four-number JSON array: left, top, right, bottom.
std::string Rc(const RECT& r)
{
    return "[" + Nm(r.left) + "," + Nm(r.top) + "," + Nm(r.right) + "," + Nm(r.bottom) + "]";
}

// got is the sscanf count from Channel_Lists. With 1 only the handle was given, so first and count
// default to the visible range; with 2 first was given and count defaults. The answer holds the
// list box summary, its column names and, for each row, its index, item data, rectangle and cell
// texts.
std::string Cmd_Rows(HELE h, long long first, long long count, int got)
{
    XTEST_LISTBOX_INFO i;
    // A handle that XTest_GetListBox does not accept gives ok false and nothing else.
    if (!XTest_GetListBox(h, &i)) return "{\"ok\":false}";
    std::vector<std::wstring> cols;
    wchar_t buf[256];
    for (int c = 0; c < i.nColumns; ++c) {
        XTest_GetListBoxColumn(h, c, buf, 256);
        cols.push_back(buf);
    }
    // With no explicit first, the first visible row is used; a negative value (nothing visible)
    // becomes 0.
    if (got < 2) first = i.iFirstVisible < 0 ? 0 : i.iFirstVisible;
    // With no explicit count, the range runs to the last visible row: first 3 and last 9 give 7
    // rows. A negative last gives 0 rows.
    if (got < 3) count = i.iLastVisible < 0 ? 0 : i.iLastVisible - first + 1;
    // Caps one answer at 500 rows. There is no lower bound, so a negative count gives no rows.
    if (count > 500) count = 500;
    std::string r = "{\"ok\":true,\"count\":" + Nm(i.nCount) + ",\"select\":" + Nm(i.iSelect) + ",\"stay\":" +
                    Nm(i.iMouseStay) + ",\"first\":" + Nm(i.iFirstVisible) + ",\"last\":" + Nm(i.iLastVisible) +
                    ",\"scroll\":" + Nm(i.nScrollY) + ",\"content\":" + Nm(i.nContentH) + ",\"columns\":[";
    for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(cols[c]);
    r += "],\"rows\":[";
    // The loop stops at the list's end and emits nothing when first is negative, so out-of-range
    // arguments give an empty or shortened rows array. Example: nCount 10, first 8, count 5 gives
    // rows 8 and 9.
    for (long long k = first; k >= 0 && k < first + count && k < i.nCount; ++k) {
        RECT rc{};
        XTest_GetListBoxRowRect(h, (int)k, &rc);
        // The comma is chosen by k > first, so only the first row emitted has none before it.
        r += (k > first ? ",{\"i\":" : "{\"i\":") + Nm(k) + ",\"data\":" + Nm(XListBox_GetItemData(h, (int)k)) +
             ",\"rect\":" + Rc(rc) + ",\"cells\":[";
        for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(XListBox_GetItemText(h, (int)k, (int)c));
        r += "]}";
    }
    return r + "]}";
}

// Gives one [name, width] pair per header column. Channel_Lists has already checked that the
// handle is a list.
std::string Cmd_Header(HELE h)
{
    int n = XList_GetColumnCount(h);
    std::string r = "{\"ok\":true,\"columns\":[";
    wchar_t t[256];
    for (int c = 0; c < n; ++c) {
        int w = 0;
        // Clearing the name first means a column the call does not fill is reported with an empty
        // name and width 0.
        t[0] = 0;
        XTest_GetListColumn(h, c, t, 256, &w);
        r += (c ? ",[" : "[") + Js(t) + "," + Nm(w) + "]";
    }
    return r + "]}";
}

// The shared shape of the tree and list-view text getters: element, two indices and a column name
// in, text out.
typedef WSTR(XC_CALL* CellText)(HELE, int, int, WSTR);
// Builds one JSON array of cell texts in the order of cols, by calling get once per column name
// with the same a and b.
std::string Cells(const std::vector<std::wstring>& cols, CellText get, HELE h, int a, int b)
{
    std::string r = "[";
    for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(get(h, a, b, cols[c].c_str()));
    return r + "]";
}
// Fits XTree_GetItemTextEx to the two-index shape; the second index is ignored.
WSTR XC_CALL Tree_Text(HELE h, int id, int, WSTR name) { return XTree_GetItemTextEx(h, id, name); }

// The shown rows of a tree: id, depth, parent, open, rectangle and the cells by column.
std::string Cmd_Tree(HELE h)
{
    XTEST_TREE_INFO i;
    std::vector<std::wstring> cols;
    // Both the tree's info and its column list must be obtained, or the answer is ok false.
    if (!XTest_GetTree(h, &i) || !Tree_Columns(h, &cols)) return "{\"ok\":false}";
    std::string r = "{\"ok\":true,\"count\":" + Nm(i.nCount) + ",\"select\":" + Nm(i.iSelect) + ",\"stay\":" +
                    Nm(i.iMouseStay) + ",\"scroll\":" + Nm(i.nScrollY) + ",\"content\":" + Nm(i.nContentH) +
                    ",\"columns\":[";
    for (size_t c = 0; c < cols.size(); ++c) r += (c ? "," : "") + Js(cols[c]);
    r += "],\"rows\":[";
    // Walks the shown rows (nRows), not all items (nCount), and caps the answer at 500 rows.
    for (int k = 0; k < i.nRows && k < 500; ++k) {
        // Maps the row to its item id; the rectangle, depth, parent and expansion state are then
        // asked by id.
        int id = XTest_GetTreeRowItem(h, k), depth = 0;
        RECT rc{};
        XTest_GetTreeItemRect(h, id, &rc, &depth);
        r += (k ? ",{\"id\":" : "{\"id\":") + Nm(id) + ",\"depth\":" + Nm(depth) + ",\"parent\":" +
             Nm(XTree_GetParentItem(h, id)) + ",\"open\":" + (XTree_IsExpand(h, id) ? "true" : "false") +
             ",\"rect\":" + Rc(rc) + ",\"cells\":" + Cells(cols, Tree_Text, h, id, 0) + "}";
    }
    return r + "]}";
}

// The blocks of a list view: each header's cells and rectangle, then its items'.
std::string Cmd_ListView(HELE h)
{
    XTEST_LISTVIEW_INFO i;
    std::vector<std::wstring> gc, ic;
    if (!XTest_GetListView(h, &i) || !ListView_Columns(h, &gc, &ic)) return "{\"ok\":false}";
    std::string r = "{\"ok\":true,\"select\":[" + Nm(i.iSelGroup) + "," + Nm(i.iSelItem) + "],\"scroll\":" +
                    Nm(i.nScrollY) + ",\"content\":" + Nm(i.nContentH) + ",\"groups\":[";
    // items counts across all groups. Once it reaches 2000 both loops stop, so later groups and
    // items are left out.
    int items = 0;
    for (int g = 0; g < i.nGroups && items < 2000; ++g) {
        RECT rc{};
        // Item index -1 asks for the group header's rectangle. The same -1 in Cells below asks for
        // the group's texts by the group column names gc.
        XTest_GetListViewItemRect(h, g, -1, &rc);
        r += (g ? ",{\"rect\":" : "{\"rect\":") + Rc(rc) + ",\"cells\":" +
             Cells(gc, XListView_GetItemTextEx, h, g, -1) + ",\"items\":[";
        int n = XListView_Item_GetCount(h, g);
        for (int k = 0; k < n && items < 2000; ++k, ++items) {
            XTest_GetListViewItemRect(h, g, k, &rc);
            r += (k ? ",{\"rect\":" : "{\"rect\":") + Rc(rc) + ",\"data\":" + Nm(XListView_GetItemUserData(h, g, k)) +
                 ",\"cells\":" + Cells(ic, XListView_GetItemTextEx, h, g, k) + "}";
        }
        r += "]}";
    }
    return r + "]}";
}

// Reports the currently open menu with its window and items, or ok true with menu 0 when none is
// open.
std::string Cmd_Menu()
{
    HWINDOW w = 0;
    HMENUK m = XTest_GetOpenMenu(&w);
    if (!m) return "{\"ok\":true,\"menu\":0}";
    // The first call has no buffer and only gets the item count. The vector always holds at least
    // one element, so data() is never null. The second call's return value is the count that is
    // used.
    int n = XTest_GetMenuItems(m, nullptr, 0);
    std::vector<XTEST_MENU_ITEM> it((size_t)(n > 0 ? n : 1));
    n = XTest_GetMenuItems(m, it.data(), n);
    std::string r = "{\"ok\":true,\"menu\":" + Nm(m) + ",\"window\":" + Nm(w) + ",\"items\":[";
    for (int k = 0; k < n; ++k)
        r += (k ? ",[" : "[") + Nm(it[(size_t)k].nID) + "," + Js(it[(size_t)k].text) + "," + Nm(it[(size_t)k].nFlags) +
             "," + Rc(it[(size_t)k].rcItem) + "]";
    return r + "]}";
}
}  // namespace

// Answers true with the reply in answer for a known command. For any other command it returns
// false and leaves answer untouched.
bool Channel_Lists(const std::string& cmd, const std::string& args, std::string* answer)
{
    long long a = 0, b = 0, c = 0;
    // Reads up to three integers; %lli accepts decimal, 0x hex and leading-0 octal. got is the
    // number parsed, and it is -1 (EOF) for empty args, which fails every got >= 1 test.
    int got = sscanf(args.c_str(), "%lli %lli %lli", &a, &b, &c);
    if (cmd == "rows") {
        *answer = got >= 1 ? Cmd_Rows((HELE)a, b, c, got) : "{\"ok\":false}";
    } else if (cmd == "header") {
        *answer = got >= 1 && XC_IsHXCGUI((HXCGUI)a, XC_LIST) ? Cmd_Header((HELE)a) : "{\"ok\":false}";
    } else if (cmd == "tree") {
        *answer = got >= 1 ? Cmd_Tree((HELE)a) : "{\"ok\":false}";
    } else if (cmd == "listview") {
        *answer = got >= 1 ? Cmd_ListView((HELE)a) : "{\"ok\":false}";
    } else if (cmd == "menu") {
        *answer = Cmd_Menu();
    } else if (cmd == "choose") {
        // choose picks item a of the open menu. The answer is false when no id was parsed, no menu
        // is open or XTest_ChooseMenuItem fails.
        HMENUK m = XTest_GetOpenMenu(nullptr);
        *answer = std::string("{\"ok\":") + (got >= 1 && m && XTest_ChooseMenuItem(m, (int)a) ? "true" : "false") + "}";
    } else {
        return false;
    }
    return true;
}

}  // namespace kit
