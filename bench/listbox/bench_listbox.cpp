// bench_listbox: 20 000 rows in the kit's list box (table adapter, run-time row template, virtual
// rows) against the same rows in a plain Win32 list-view control, both in real windows: the time
// to fill, to scroll to the end, and to scroll through 200 pages with a repaint after each.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "xcgui.h"

namespace {
const int kRows = 20000;
const int kPages = 200;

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

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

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
}  // namespace

int main()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    XInitXCGUI(L"");
    double kf, ke, kp, lf, le, lp;
    Bench_Kit(&kf, &ke, &kp);
    Bench_ListView(&lf, &le, &lp);
    printf("%d rows                 kit list box   Win32 list view\n", kRows);
    printf("fill + first paint       %10.1f ms   %10.1f ms\n", kf, lf);
    printf("scroll to the end        %10.1f ms   %10.1f ms\n", ke, le);
    printf("%d page scrolls         %10.1f ms   %10.1f ms\n", kPages, kp, lp);
    XExitXCGUI();
    return 0;
}
