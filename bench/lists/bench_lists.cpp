// bench_lists: 20 000 rows in each of the kit's three list kinds (list box, tree, list view), in
// real windows, all through run-time templates: the time to fill and paint, to scroll page by page
// (a repaint after each) and to move the mouse over the rows (a repaint after each move), printed
// against the list box's figures.
#include <windows.h>

#include <cstdio>
#include <string>

#include "xcgui.h"

namespace {
const int kRows = 20000;
const int kPages = 200;
const int kMoves = 400;
// Every kind uses this row height, so the 400-pixel-high element shows 16 rows at a time; that is
// why Run advances its page scrolls by 16 rows.
const int kRowH = 25;
const int kBranch = 100;  // tree: top items, each with kRows / kBranch - 1 children
const int kGroups = 100;  // list view: blocks, each a header and kRows / kGroups - 1 items

// Returns milliseconds from the performance counter; the counter frequency is read once, on the
// first call, and kept in the static.
double Now_Ms()
{
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER x;
        QueryPerformanceFrequency(&x);
        return x;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

// Dispatches queued messages without waiting, WM_PAINT included, so a timing taken after it covers
// the layout and painting that the previous call asked for.
void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

std::wstring Text(const wchar_t* head, int i) { return head + std::to_wstring(i); }

// Tree and list-view templates load only from an archive: one stored entry in a zip made here.
uint32_t Crc32(const std::string& s)
{
    // Reflected CRC-32 as zip requires; 0u - (c & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is XORed in without a branch.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Put(std::string* z, uint32_t v, int bytes)
{
    // Appends the low bytes of v least significant first, the little-endian order of every zip
    // field.
    for (int i = 0; i < bytes; ++i) z->push_back((char)((v >> (8 * i)) & 0xFF));
}

std::string Zip_One(const std::string& name, const std::string& data)
{
    // Builds a local file header, then the name and data, one central directory entry and the end
    // record; method 0 means stored, so the compressed and uncompressed sizes are both
    // data.size().
    std::string z;
    uint32_t crc = Crc32(data), size = (uint32_t)data.size();
    Put(&z, 0x04034b50u, 4);
    Put(&z, 20, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, crc, 4), Put(&z, size, 4), Put(&z, size, 4);
    Put(&z, (uint32_t)name.size(), 2), Put(&z, 0, 2);
    z += name + data;
    // The central directory starts right after the single entry, and its offset goes into the end
    // record; the entry's own local header offset is written as 0 because the entry sits at the
    // start.
    uint32_t cd = (uint32_t)z.size();
    Put(&z, 0x02014b50u, 4);
    Put(&z, 20, 2), Put(&z, 20, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, crc, 4), Put(&z, size, 4), Put(&z, size, 4);
    Put(&z, (uint32_t)name.size(), 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, 0, 4), Put(&z, 0, 4);
    z += name;
    // Size of the central directory alone, from its start to here, taken before the end record is
    // appended.
    uint32_t cdSize = (uint32_t)z.size() - cd;
    Put(&z, 0x06054b50u, 4);
    // Disk numbers are 0, with one entry on this disk and one in total.
    Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 1, 2), Put(&z, 1, 2);
    Put(&z, cdSize, 4), Put(&z, cd, 4), Put(&z, 0, 2);
    return z;
}

// The list box takes this template directly as a wide string, while the two narrow strings below
// are stored by Zip_One as archive entries; the bindings name1 and name2 match the adapter columns
// added in Fill.
const wchar_t kListBoxRow[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_listBox><layoutEleUI layout.alignV=\"center\" "
    L"layout.height=\"fill\" layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.space=\"20\" "
    L"layout.width=\"auto\" mouseThrough=\"true\"><shapeText itemID=\"1\" content=\"{binding field=name1}\" "
    L"width=\"150\" layout.height=\"fill\"/><shapeText itemID=\"2\" content=\"{binding field=name2}\" width=\"150\" "
    L"layout.height=\"fill\"/></layoutEleUI></xc_template_listBox>";

const char kTreeRow[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_tree><tree_item><shapeText itemID=\"1\" "
    "content=\"{binding field=name1}\" x=\"0\" y=\"0\" width=\"150\" layout.height=\"fill\"/><shapeText itemID=\"2\" "
    "content=\"{binding field=name2}\" x=\"170\" y=\"0\" width=\"150\" layout.height=\"fill\"/></tree_item>"
    "</xc_template_tree>";

const char kViewParts[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_listView><listView_group><shapeText itemID=\"5\" "
    "content=\"{binding field=name}\" x=\"0\" y=\"0\" layout.width=\"fill\" layout.height=\"fill\"/></listView_group>"
    "<listView_item><shapeText itemID=\"1\" content=\"{binding field=name1}\" x=\"10\" y=\"0\" width=\"150\" "
    "layout.height=\"fill\"/><shapeText itemID=\"2\" content=\"{binding field=name2}\" x=\"180\" y=\"0\" "
    "width=\"150\" layout.height=\"fill\"/></listView_item></xc_template_listView>";

// Milliseconds taken by each of the three phases of one Run.
struct Figures {
    double fill = 0, pages = 0, hover = 0;
};

// One kind's run: fill then paint, page scrolls, mouse moves over the rows.
struct Kind {
    virtual ~Kind() = default;
    // Make must come before Fill and Show, which use the element handle that it stores.
    virtual HELE Make(HWINDOW w) = 0;
    virtual void Fill() = 0;
    virtual void Show(int row) = 0;  // scrolls row into view
};

Figures Run(Kind& k)
{
    // Creation and first layout happen before the first timer starts, so only filling, painting,
    // scrolling and hovering are timed.
    Figures f;
    HWINDOW w = XWnd_Create(50, 50, 520, 400, L"bench", nullptr, 0);
    k.Make(w);
    XWnd_ShowWindow(w, SW_SHOW);
    XWnd_AdjustLayout(w);
    Pump();
    double t0 = Now_Ms();
    k.Fill();
    // The fill figure includes a forced redraw and the pumped paint, hence "fill + first paint" in
    // the report.
    XWnd_RedrawWnd(w, TRUE);
    Pump();
    f.fill = Now_Ms() - t0;
    t0 = Now_Ms();
    for (int p = 0; p < kPages; ++p) {
        // Page p asks for row 16p; for example, p = 3 shows row 48, and the last page, p = 199,
        // shows row 3184.
        k.Show((p * 16) % kRows);
        XWnd_RedrawWnd(w, TRUE);
        Pump();
    }
    f.pages = Now_Ms() - t0;
    HWND hw = XWnd_GetHWND(w);
    t0 = Now_Ms();
    for (int m = 0; m < kMoves; ++m) {
        // y steps by 7 modulo 380 through 5..384; for example, m = 60 gives 5 + 420 % 380 = 45,
        // which stays inside the 400-pixel element at x = 120.
        int y = 5 + (m * 7) % 380;
        // Sent synchronously to the window procedure, so the hover state changes before the redraw
        // that follows.
        SendMessageW(hw, WM_MOUSEMOVE, 0, MAKELPARAM(120, y));
        XWnd_RedrawWnd(w, TRUE);
        Pump();
    }
    f.hover = Now_Ms() - t0;
    // Closing and then pumping lets the window go away before the next kind opens its own.
    XWnd_CloseWindow(w);
    Pump();
    return f;
}

struct ListBoxKind : Kind {
    HELE box = 0;
    HELE Make(HWINDOW w) override
    {
        box = XListBox_Create(0, 0, 520, 400, w);
        XListBox_SetItemTemplateXMLFromString(box, kListBoxRow);
        XListBox_SetItemHeightDefault(box, kRowH, kRowH);
        return box;
    }
    void Fill() override
    {
        HADAPT a = XListBox_CreateAdapter(box);
        XAdTable_AddColumn(a, L"name1");
        XAdTable_AddColumn(a, L"name2");
        for (int i = 0; i < kRows; ++i) {
            // AddItemTextEx returns the new row's index, which SetItemTextEx uses to fill the
            // second column of that same row.
            int r = XListBox_AddItemTextEx(box, L"name1", Text(L"机型 ", i).c_str());
            XListBox_SetItemTextEx(box, r, L"name2", Text(L"V14.0.", i).c_str());
        }
    }
    void Show(int row) override { XListBox_VisibleItem(box, row); }
};

struct TreeKind : Kind {
    HELE tree = 0;
    std::string zip = Zip_One("tree.xml", kTreeRow);
    HELE Make(HWINDOW w) override
    {
        tree = XTree_Create(0, 0, 520, 400, w);
        // The archive entry is looked up by the same name that Zip_One stored, and the template is
        // read from the member string built at construction.
        XTree_SetItemTemplate(tree, XTemp_LoadZipMem(XC_TEMPLATE_TREE, zip.data(), (int)zip.size(), L"tree.xml", L""));
        XTree_SetItemHeightDefault(tree, kRowH, kRowH);
        return tree;
    }
    void Fill() override
    {
        HADAPT a = XTree_CreateAdapter(tree);
        XAdTree_AddColumn(a, L"name1");
        XAdTree_AddColumn(a, L"name2");
        // 100 top items, each followed by 199 children, give 100 × 200 = 20 000 rows, as many as
        // the list box; each top item is expanded so that its children are shown as rows.
        for (int b = 0; b < kBranch; ++b) {
            int top = XTree_InsertItemTextEx(tree, L"name1", Text(L"品牌 ", b).c_str(), XC_TREE_ROOT, XC_TREE_POS_END);
            XTree_ExpandItem(tree, top, TRUE);
            for (int i = 1; i < kRows / kBranch; ++i) {
                int id = XTree_InsertItemTextEx(tree, L"name1", Text(L"机型 ", i).c_str(), top, XC_TREE_POS_END);
                XTree_SetItemTextEx(tree, id, L"name2", Text(L"V14.0.", i).c_str());
            }
        }
    }
    // Ids are given in insertion order, which is also the row order here.
    void Show(int row) override { XTree_VisibleItem(tree, row + 1); }
};

struct ListViewKind : Kind {
    HELE view = 0;
    std::string zip = Zip_One("view.xml", kViewParts);
    HELE Make(HWINDOW w) override
    {
        view = XListView_Create(0, 0, 520, 400, w);
        HTMPL group = 0, item = 0;
        XTemp_LoadZipMemEx(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, zip.data(), (int)zip.size(), L"view.xml", L"", &group,
                           &item);
        // The group and item templates come together from one archive entry, and both are set on
        // the same view.
        XListView_SetItemTemplate(view, group);
        XListView_SetItemTemplate(view, item);
        XListView_SetGroupHeight(view, kRowH);
        XListView_SetItemSize(view, 480, kRowH);  // one item a row, as in the other kinds
        return view;
    }
    void Fill() override
    {
        HADAPT a = XListView_CreateAdapter(view);
        XAdListView_Group_AddColumn(a, L"name");
        XAdListView_Item_AddColumn(a, L"name1");
        XAdListView_Item_AddColumn(a, L"name2");
        // Same 100 × 200 split as the tree: each block is a group header plus 199 items.
        for (int g = 0; g < kGroups; ++g) {
            int gi = XListView_Group_AddItemText(view, Text(L"品牌 ", g).c_str(), -1);
            for (int i = 1; i < kRows / kGroups; ++i) {
                int ii = XListView_Item_AddItemText(view, gi, Text(L"机型 ", i).c_str(), -1);
                XListView_SetItemTextEx(view, gi, ii, L"name2", Text(L"V14.0.", i).c_str());
            }
        }
    }
    void Show(int row) override
    {
        int per = kRows / kGroups;
        // Maps a flat row to a group and an item: with per = 200, row 416 is group 2, item 15,
        // while row 400 lands on group 2's header, which -1 selects.
        XListView_VisibleItem(view, row / per, row % per == 0 ? -1 : row % per - 1);
    }
};
}  // namespace

int main()
{
    XInitXCGUI(L"");
    ListBoxKind lb;
    TreeKind tr;
    ListViewKind lv;
    // The kinds run one after another on this thread, each in its own window, with the list box
    // first as the baseline.
    Figures b = Run(lb), t = Run(tr), v = Run(lv);
    printf("%d rows              list box        tree            list view\n", kRows);
    // Each ratio is that kind's time over the list box's, so 2.0x means twice the list box's time.
    printf("fill + first paint  %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", b.fill, t.fill, t.fill / b.fill, v.fill,
           v.fill / b.fill);
    printf("%d page scrolls    %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", kPages, b.pages, t.pages,
           t.pages / b.pages, v.pages, v.pages / b.pages);
    printf("%d mouse moves     %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", kMoves, b.hover, t.hover,
           t.hover / b.hover, v.hover, v.hover / b.hover);
    XExitXCGUI();
    return 0;
}
