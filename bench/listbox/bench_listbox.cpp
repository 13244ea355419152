// bench_listbox: 20 000 rows in the kit's list box (table adapter, run-time row template, virtual
// rows) against the same rows in a plain Win32 list-view control, both in real windows: the time
// to fill, to scroll to the end, and to scroll through 200 pages with a repaint after each. Then
// 20 000 rows in each of the kit's list kinds (list box, tree, list view) through like templates:
// fill and paint, page scrolls and mouse moves over the rows (a repaint after each), the tree and
// the list view against the list box. Last, the cases that touch every row after a change in a
// naive layout: 20 000 insertions each before the first row (tree: the first child of the root;
// list view: a group at position 0), and a branch opened and closed above 20 000 rows, the tree
// with a selected row as a user leaves one; like the fill, one paint after each run. At the end
// the insertions at sizes (20 000, 80 000, 320 000 rows, or the sizes given: bench_listbox.exe
// [--sizes N,N,...] runs only these): the list box's fill, the tree's rows before row 0, the
// tree's rows inserted anywhere (after a sibling or as a first child, both picked at random) and
// the list view's groups at position 0, with the time a row and its growth from the size before.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xcgui.h"
#include "../bench_clock.h"

namespace {
const int kRows = 20000;
const int kPages = 200;
const int kMoves = 400;
const int kRowH = 25;
const int kBranch = 100;  // tree: top items, each with kRows / kBranch - 1 children
const int kGroups = 100;  // list view: blocks, each a header and kRows / kGroups - 1 items
const int kToggles = 200; // tree: a branch at the top opened and closed, kRows rows below it
const int kBranchKids = 16;

std::wstring Text(const wchar_t* head, int i) { return head + std::to_wstring(i); }

const wchar_t kRow[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_listBox><layoutEleUI layout.alignV=\"center\" "
    L"layout.height=\"fill\" layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.space=\"20\" "
    L"layout.width=\"auto\" mouseThrough=\"true\"><layoutEleUI itemID=\"1\" layout.alignV=\"center\" "
    L"layout.height=\"fill\"><buttonUI content=\"{binding field=name1}\" layout.height=\"auto\" layout.width=\"auto\" "
    L"transparent=\"true\" /></layoutEleUI><layoutEleUI itemID=\"2\" layout.alignV=\"center\" layout.height=\"fill\">"
    L"<buttonUI content=\"{binding field=name2}\" layout.height=\"auto\" layout.width=\"auto\" transparent=\"true\" />"
    L"</layoutEleUI></layoutEleUI></xc_template_listBox>";

void Bench_Kit(double* fill, double* end, double* pages)
{
    HWINDOW w = XWnd_Create(50, 50, 520, 400, L"bench", nullptr, 0);
    HELE box = XListBox_Create(0, 0, 520, 400, w);
    XListBox_SetItemTemplateXMLFromString(box, kRow);
    XListBox_SetItemHeightDefault(box, 25, 25);
    XWnd_ShowWindow(w, SW_SHOW);
    HADAPT a = XListBox_CreateAdapter(box);
    XAdTable_AddColumn(a, L"name1");
    XAdTable_AddColumn(a, L"name2");
    double t0 = Now_Ms();
    for (int i = 0; i < kRows; ++i) {
        int r = XListBox_AddItemTextEx(box, L"name1", Text(L"机型 ", i).c_str());
        XListBox_SetItemTextEx(box, r, L"name2", Text(L"V14.0.", i).c_str());
    }
    XWnd_RedrawWnd(w, TRUE);
    Pump();
    *fill = Now_Ms() - t0;
    t0 = Now_Ms();
    XListBox_VisibleItem(box, kRows - 1);
    XWnd_RedrawWnd(w, TRUE);
    Pump();
    *end = Now_Ms() - t0;
    t0 = Now_Ms();
    for (int p = 0; p < kPages; ++p) {
        XListBox_VisibleItem(box, p * 16);
        XWnd_RedrawWnd(w, TRUE);
        Pump();
    }
    *pages = Now_Ms() - t0;
    XWnd_CloseWindow(w);
    Pump();
}

void Bench_ListView(double* fill, double* end, double* pages)
{
    HWND top = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 520, 400, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND lv = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 500, 360, top, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 200;
    c.pszText = const_cast<wchar_t*>(L"name1");
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, (LPARAM)&c);
    c.pszText = const_cast<wchar_t*>(L"name2");
    SendMessageW(lv, LVM_INSERTCOLUMNW, 1, (LPARAM)&c);
    double t0 = Now_Ms();
    for (int i = 0; i < kRows; ++i) {
        std::wstring a = Text(L"机型 ", i), b = Text(L"V14.0.", i);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = a.data();
        int r = (int)SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
        it.iItem = r;
        it.iSubItem = 1;
        it.pszText = b.data();
        SendMessageW(lv, LVM_SETITEMTEXTW, (WPARAM)r, (LPARAM)&it);
    }
    UpdateWindow(lv);
    Pump();
    *fill = Now_Ms() - t0;
    t0 = Now_Ms();
    SendMessageW(lv, LVM_ENSUREVISIBLE, kRows - 1, FALSE);
    UpdateWindow(lv);
    Pump();
    *end = Now_Ms() - t0;
    t0 = Now_Ms();
    for (int p = 0; p < kPages; ++p) {
        SendMessageW(lv, LVM_ENSUREVISIBLE, p * 16, FALSE);
        UpdateWindow(lv);
        Pump();
    }
    *pages = Now_Ms() - t0;
    DestroyWindow(top);
    Pump();
}
// Tree and list-view templates load only from an archive: one stored entry in a zip made here.
uint32_t Crc32(const std::string& s)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Put(std::string* z, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) z->push_back((char)((v >> (8 * i)) & 0xFF));
}

std::string Zip_One(const std::string& name, const std::string& data)
{
    std::string z;
    uint32_t crc = Crc32(data), size = (uint32_t)data.size();
    Put(&z, 0x04034b50u, 4);
    Put(&z, 20, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, crc, 4), Put(&z, size, 4), Put(&z, size, 4);
    Put(&z, (uint32_t)name.size(), 2), Put(&z, 0, 2);
    z += name + data;
    uint32_t cd = (uint32_t)z.size();
    Put(&z, 0x02014b50u, 4);
    Put(&z, 20, 2), Put(&z, 20, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, crc, 4), Put(&z, size, 4), Put(&z, size, 4);
    Put(&z, (uint32_t)name.size(), 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 0, 2);
    Put(&z, 0, 4), Put(&z, 0, 4);
    z += name;
    uint32_t cdSize = (uint32_t)z.size() - cd;
    Put(&z, 0x06054b50u, 4);
    Put(&z, 0, 2), Put(&z, 0, 2), Put(&z, 1, 2), Put(&z, 1, 2);
    Put(&z, cdSize, 4), Put(&z, cd, 4), Put(&z, 0, 2);
    return z;
}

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

struct Figures {
    double fill = 0, pages = 0, hover = 0;
};

// One kind's run: fill then paint, page scrolls, mouse moves over the rows.
struct Kind {
    virtual ~Kind() = default;
    virtual HELE Make(HWINDOW w) = 0;
    virtual void Fill() = 0;
    virtual void Show(int row) = 0;  // scrolls row into view
};

// A window with the kind's element, shown and laid out.
HWINDOW Open(Kind& k)
{
    HWINDOW w = XWnd_Create(50, 50, 520, 400, L"bench", nullptr, 0);
    k.Make(w);
    XWnd_ShowWindow(w, SW_SHOW);
    XWnd_AdjustLayout(w);
    Pump();
    return w;
}

// The time of the work and the paint after it.
template <class Work>
double Painted(HWINDOW w, Work work)
{
    double t0 = Now_Ms();
    work();
    XWnd_RedrawWnd(w, TRUE);
    Pump();
    return Now_Ms() - t0;
}

void Close(HWINDOW w)
{
    XWnd_CloseWindow(w);
    Pump();
}

Figures Run(Kind& k)
{
    Figures f;
    HWINDOW w = Open(k);
    f.fill = Painted(w, [&] { k.Fill(); });
    double t0 = Now_Ms();
    for (int p = 0; p < kPages; ++p) {
        k.Show((p * 16) % kRows);
        XWnd_RedrawWnd(w, TRUE);
        Pump();
    }
    f.pages = Now_Ms() - t0;
    HWND hw = XWnd_GetHWND(w);
    t0 = Now_Ms();
    for (int m = 0; m < kMoves; ++m) {
        int y = 5 + (m * 7) % 380;
        SendMessageW(hw, WM_MOUSEMOVE, 0, MAKELPARAM(120, y));
        XWnd_RedrawWnd(w, TRUE);
        Pump();
    }
    f.hover = Now_Ms() - t0;
    Close(w);
    return f;
}

struct ListBoxKind : Kind {
    HELE box = 0;
    int rows = kRows;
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
        for (int i = 0; i < rows; ++i) {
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
        XTree_SetItemTemplate(tree, XTemp_LoadZipMem(XC_TEMPLATE_TREE, zip.data(), (int)zip.size(), L"tree.xml", L""));
        XTree_SetItemHeightDefault(tree, kRowH, kRowH);
        return tree;
    }
    void Fill() override
    {
        HADAPT a = XTree_CreateAdapter(tree);
        XAdTree_AddColumn(a, L"name1");
        XAdTree_AddColumn(a, L"name2");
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
        XListView_VisibleItem(view, row / per, row % per == 0 ? -1 : row % per - 1);
    }
};

// Rows inserted one by one (before the first row), then a paint.
double Front_Inserts(Kind& k, void (*insert)(Kind&, int), int rows = kRows)
{
    HWINDOW w = Open(k);
    double ms = Painted(w, [&] {
        for (int i = 0; i < rows; ++i) insert(k, i);
    });
    Close(w);
    return ms;
}

void Tree_Front(Kind& k, int i)
{
    HELE t = static_cast<TreeKind&>(k).tree;
    if (i == 0) {
        HADAPT a = XTree_CreateAdapter(t);
        XAdTree_AddColumn(a, L"name1");
        XAdTree_AddColumn(a, L"name2");
    }
    int id = XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), XC_TREE_ROOT, XC_TREE_POS_FIRST);
    XTree_SetItemTextEx(t, id, L"name2", Text(L"V14.0.", i).c_str());
    if (i == 0) XTree_SetSelectItem(t, id);  // moves down with every row put before it
}

// Row i after an item picked at random (under that item's parent) or, every other row, the first
// child of one (opened when it gets its first child): rows go in all over the tree, at all depths.
void Tree_Anywhere(Kind& k, int i)
{
    static uint32_t seed;
    HELE t = static_cast<TreeKind&>(k).tree;
    if (i == 0) {
        HADAPT a = XTree_CreateAdapter(t);
        XAdTree_AddColumn(a, L"name1");
        XAdTree_AddColumn(a, L"name2");
        seed = 12345;
    }
    seed = seed * 1103515245u + 12345u;
    int pick = i == 0 ? 0 : 1 + (int)((seed >> 8) % (uint32_t)i);  // ids run from 1
    int id;
    if (i == 0) id = XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), XC_TREE_ROOT, XC_TREE_POS_END);
    else if (i % 2) id = XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), XTree_GetParentItem(t, pick), pick);
    else {
        id = XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), pick, XC_TREE_POS_FIRST);
        if (!XTree_IsExpand(t, pick)) XTree_ExpandItem(t, pick, TRUE);
    }
    XTree_SetItemTextEx(t, id, L"name2", Text(L"V14.0.", i).c_str());
    if (i == 0) XTree_SetSelectItem(t, id);
}

void View_Front(Kind& k, int i)
{
    HELE v = static_cast<ListViewKind&>(k).view;
    if (i == 0) {
        XAdListView_Group_AddColumn(XListView_CreateAdapter(v), L"name");
    }
    XListView_Group_AddItemText(v, Text(L"品牌 ", i).c_str(), 0);
}

// A branch of a few children at the top, selected, kRows rows below it: opened and closed.
double Tree_Toggles()
{
    TreeKind k;
    HWINDOW w = Open(k);
    HELE t = k.tree;
    HADAPT a = XTree_CreateAdapter(t);
    XAdTree_AddColumn(a, L"name1");
    int branch = XTree_InsertItemTextEx(t, L"name1", L"品牌", XC_TREE_ROOT, XC_TREE_POS_END);
    for (int i = 0; i < kBranchKids; ++i)
        XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), branch, XC_TREE_POS_END);
    for (int i = 0; i < kRows; ++i)
        XTree_InsertItemTextEx(t, L"name1", Text(L"机型 ", i).c_str(), XC_TREE_ROOT, XC_TREE_POS_END);
    XTree_SetSelectItem(t, branch);
    XWnd_RedrawWnd(w, TRUE);
    Pump();
    double ms = Painted(w, [&] {
        for (int i = 0; i < kToggles; ++i) {
            XTree_ExpandItem(t, branch, TRUE);
            XTree_ExpandItem(t, branch, FALSE);
        }
    });
    Close(w);
    return ms;
}

// The insertions at each size: per row they should stay flat as the size grows.
void Sizes(const std::vector<int>& sizes)
{
    printf("\ninsertions at sizes      list box fill      tree before row 0      tree anywhere          "
           "list view before 0\n");
    double prev[4] = {0, 0, 0, 0};
    for (size_t s = 0; s < sizes.size(); ++s) {
        int n = sizes[s];
        ListBoxKind box;
        box.rows = n;
        TreeKind front, any;
        ListViewKind view;
        HWINDOW w = Open(box);
        double ms[4];
        ms[0] = Painted(w, [&] { box.Fill(); });
        Close(w);
        ms[1] = Front_Inserts(front, Tree_Front, n);
        ms[2] = Front_Inserts(any, Tree_Anywhere, n);
        ms[3] = Front_Inserts(view, View_Front, n);
        printf("%7d rows", n);
        for (int k = 0; k < 4; ++k) {
            double us = ms[k] * 1000.0 / n;
            if (s == 0) printf("   %8.1f ms %5.2f us", ms[k], us);
            else printf("   %8.1f ms %5.2f us x%.1f", ms[k], us, us / prev[k]);
            prev[k] = us;
        }
        printf("\n");
        fflush(stdout);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    XInitXCGUI(L"");
    std::vector<int> sizes{20000, 80000, 320000};
    if (argc > 2 && !strcmp(argv[1], "--sizes")) {
        sizes.clear();
        for (const char* p = argv[2]; *p;) {
            char* e;
            long v = strtol(p, &e, 10);
            if (e == p) break;
            if (v > 0) sizes.push_back((int)v);
            p = *e ? e + 1 : e;
        }
        Sizes(sizes);
        XExitXCGUI();
        return 0;
    }
    ListBoxKind lbk;
    TreeKind tr;
    ListViewKind lv;
    // Each kind's figures as they come: a slow kind still leaves the ones before it.
    Figures f[3];
    Kind* kinds[3] = {&lbk, &tr, &lv};
    const char* names[3] = {"list box", "tree", "list view"};
    for (int k = 0; k < 3; ++k) {
        f[k] = Run(*kinds[k]);
        printf("%-9s fill %.1f ms, %d page scrolls %.1f ms, %d mouse moves %.1f ms\n", names[k], f[k].fill, kPages,
               f[k].pages, kMoves, f[k].hover);
        fflush(stdout);
    }
    const Figures &b = f[0], &t = f[1], &v = f[2];
    double kf, ke, kp, lf, le, lp;
    Bench_Kit(&kf, &ke, &kp);
    Bench_ListView(&lf, &le, &lp);
    printf("%d rows                 kit list box   Win32 list view\n", kRows);
    printf("fill + first paint       %10.1f ms   %10.1f ms\n", kf, lf);
    printf("scroll to the end        %10.1f ms   %10.1f ms\n", ke, le);
    printf("%d page scrolls         %10.1f ms   %10.1f ms\n", kPages, kp, lp);
    printf("\n%d rows              list box        tree            list view\n", kRows);
    printf("fill + first paint  %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", b.fill, t.fill, t.fill / b.fill, v.fill,
           v.fill / b.fill);
    printf("%d page scrolls    %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", kPages, b.pages, t.pages,
           t.pages / b.pages, v.pages, v.pages / b.pages);
    printf("%d mouse moves     %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", kMoves, b.hover, t.hover,
           t.hover / b.hover, v.hover, v.hover / b.hover);
    fflush(stdout);
    TreeKind frontTree;
    ListViewKind frontView;
    double tf = Front_Inserts(frontTree, Tree_Front), vf = Front_Inserts(frontView, View_Front);
    double tt = Tree_Toggles();
    printf("\n%d rows              list box fill   tree            list view\n", kRows);
    printf("inserts before row 0 %9.1f ms  %9.1f ms %4.1fx  %9.1f ms %4.1fx\n", b.fill, tf, tf / b.fill, vf,
           vf / b.fill);
    printf("%d open + close     %9.1f ms  %9.1f ms %4.1fx\n", kToggles, b.fill, tt, tt / b.fill);
    fflush(stdout);
    Sizes(sizes);
    XExitXCGUI();
    return 0;
}
