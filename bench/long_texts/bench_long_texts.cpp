// bench_long_texts: what long texts cost the UI thread, in real windows.
// 1. The update prompt (the program's own UpdateWnd_Open) with N versions in "data.update.version",
//    each a version line and two lines of notes: the time from the call until the window is
//    shown and painted, and then the time of a repaint of the whole window (the best of 8), as
//    scrolling or covering it asks for.
// 2. The message box (MsgBox_Show from a worker, as the program's workers call it) with a text of
//    C characters in lines of about 60: the time until the box is shown and painted, its height
//    against the work area's and whether its buttons lie on the screen.
// The peer for both is the least any text view must do with the same text: a plain Win32 window
// that measures every line in the same face (GetTextExtentPoint32W) and draws the lines in view.
// (Wine's own EDIT control is no peer: appending 1000 pieces to it takes minutes.)
// Defaults: 20 000 and 50 000 versions, 50 000 and 500 000 characters.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "account/update_wnd.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/msgbox.h"
#include "xcgui.h"
#include "../bench_clock.h"

namespace {
std::string Gbk(const std::wstring& w)
{
    int n = WideCharToMultiByte(936, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(936, 0, w.c_str(), (int)w.size(), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Version_Key(int i) { return L"4.2." + std::to_wstring(20000 + i) + L".0"; }
std::wstring Version_Notes(int i)
{
    return L"1. 修复 ROM 下载链接 " + std::to_wstring(i) + L"\r\n2. 优化测试点图片缓存与登录流程\r\n";
}

// Until the window is visible and a paint of it has run (pumping when this thread owns it);
// false after 30 minutes.
bool Wait_Painted(HWINDOW w, bool pump)
{
    XTEST_PAINT_INFO p{};
    for (double t0 = Now_Ms(); Now_Ms() - t0 < 1800000;) {
        if (pump) Pump();
        HWND h = XWnd_GetHWND(w);
        if (h && IsWindowVisible(h) && XTest_GetPaintInfo(w, FALSE, &p) && p.nPaints > 0 && !GetUpdateRect(h, nullptr, FALSE))
            return true;
        Sleep(1);
    }
    return false;
}

HWINDOW Find_Window(const wchar_t* layout)
{
    XTEST_WINDOW_INFO wins[64];
    int n = XTest_ListWindows(wins, 64);
    for (int i = 0; i < n && i < 64; ++i)
        if (wcscmp(wins[i].layout, layout) == 0) return wins[i].hWindow;
    return 0;
}

double Prompt_Ms(int versions, double* fillMs, double* repaintMs)
{
    std::wstring json = L"{\"status\":200,\"msg\":\"\",\"data\":{\"update\":{\"version\":{";
    for (int i = versions - 1; i >= 0; --i) {
        json += L"\"" + Version_Key(i) + L"\":\"";
        for (wchar_t c : Version_Notes(i)) json += c == L'\r' ? L"\\r" : c == L'\n' ? L"\\n" : std::wstring(1, c);
        json += i ? L"\"," : L"\"";
    }
    json += L"},\"lock\":\"4.2.11008.3\",\"file\":[]},\"offset\":0}}";
    // Parsed as the init check parses the service's answer: GBK text, escapes as sent.
    if (!g_jsonInit->Parse(Gbk(json).c_str())) return -1;
    double t0 = Now_Ms();
    if (!UpdateWnd_Open()) return -1;
    *fillMs = Now_Ms() - t0;
    HWINDOW w = Find_Window(L"layout\\wd.update.xml");
    bool painted = w && Wait_Painted(w, true);
    double ms = Now_Ms() - t0;
    *repaintMs = 1e9;
    for (int k = 0; painted && k < 8; ++k) {
        HWND h = XWnd_GetHWND(w);
        double r0 = Now_Ms();
        InvalidateRect(h, nullptr, FALSE);
        UpdateWindow(h);
        *repaintMs = std::min(*repaintMs, Now_Ms() - r0);
    }
    XWnd_CloseWindow(w);
    Pump();
    return painted ? ms : -1;
}

// The peer: the least any text view must do for the same text, in a plain Win32 window: every
// line measured (GetTextExtentPoint32W in the same font) and the lines in view drawn.
struct PeerView {
    std::vector<std::wstring> lines;
    HFONT font = nullptr;
};

LRESULT CALLBACK Peer_Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* v = reinterpret_cast<PeerView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_PAINT && v) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HGDIOBJ old = SelectObject(dc, v->font);
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        int y = 0;
        for (const std::wstring& line : v->lines) {
            if (y > ps.rcPaint.bottom) break;
            TextOutW(dc, 4, y, line.c_str(), (int)line.size());
            y += tm.tmHeight;
        }
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

double Peer_Ms(const std::wstring& text)
{
    static ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Peer_Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LongTextPeer";
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        return RegisterClassW(&wc);
    }();
    PeerView v;
    double t0 = Now_Ms();
    v.font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微软雅黑");
    HWND w = CreateWindowExW(0, (LPCWSTR)(uintptr_t)cls, L"peer", WS_POPUP | WS_VISIBLE, 60, 60, 600, 420, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, (LONG_PTR)&v);
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, v.font);
    long long widest = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(L"\r\n", at);
        if (end == std::wstring::npos) end = text.size();
        v.lines.push_back(text.substr(at, end - at));
        SIZE sz{};
        GetTextExtentPoint32W(dc, v.lines.back().c_str(), (int)v.lines.back().size(), &sz);
        widest = std::max<long long>(widest, sz.cx);
        at = end + 2;
    }
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    Pump();
    double ms = Now_Ms() - t0;
    DestroyWindow(w);
    DeleteObject(v.font);
    return widest >= 0 ? ms : -1;
}

std::wstring Prompt_Text(int versions)
{
    std::wstring text;
    for (int i = versions - 1; i >= 0; --i) text += Version_Key(i) + L"\r\n" + Version_Notes(i);
    return text;
}

std::wstring Long_Text(int chars)
{
    std::wstring text;
    const std::wstring line = L"自动登录失败：登录凭证已失效，请重新登录！Token expired for client 0123-ABCD.";
    while ((int)text.size() < chars) text += line + L"\r\n";
    text.resize((size_t)chars);
    return text;
}

// The box runs its modal loop on this thread (the UI thread) inside the pump; a watcher thread
// plays the user: it times the box, reads its geometry and presses its button.
void Box_Figures(int chars, double* ms, int* height, bool* buttonsOnScreen)
{
    const std::string text = Gbk(Long_Text(chars));
    std::atomic<bool> done{false};
    double t0 = Now_Ms();
    std::thread worker([&] {
        MsgBox_Show(0, text, "提示", 48, "");
        done = true;
    });
    std::thread watcher([&] {
        HWINDOW box = 0;
        while (!box && Now_Ms() - t0 < 1800000) {
            box = Find_Window(L"layout\\wd.msgbox.xml");
            if (!box) Sleep(1);
        }
        bool painted = box && Wait_Painted(box, false);
        *ms = painted ? Now_Ms() - t0 : -1;
        RECT wr{};
        GetWindowRect(XWnd_GetHWND(box), &wr);
        *height = wr.bottom - wr.top;
        XTEST_OBJECT_INFO b{};
        XTest_GetInfo(XTest_Find(L"@msgbox:button1"), &b);
        RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        *buttonsOnScreen = b.bVisible && b.rcScreen.top >= screen.top && b.rcScreen.bottom <= screen.bottom;
        XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    });
    while (!done) {
        Pump();
        Sleep(1);
    }
    worker.join();
    watcher.join();
}

}  // namespace

int main(int argc, char** argv)
{
    int versionCounts[2] = {20000, 50000}, charCounts[2] = {50000, 500000};
    int nv = 2, nc = 2;
    if (argc > 1) versionCounts[0] = atoi(argv[1]), nv = 1;
    if (argc > 2) charCounts[0] = atoi(argv[2]), nc = 1;
    if (!XInitXCGUI(L"") || !JsonGlobals_Create()) return 1;
    Res_LoadArchiveResources("res\\resource.res");
    Font_CreateSet();
    HWINDOW host = XWnd_Create(0, 0, 80, 40, L"host", nullptr, 0);  // keeps the kit's loop alive
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    printf("work area %ld x %ld\n", work.right - work.left, work.bottom - work.top);
    for (int i = 0; i < nv; ++i) {
        int n = versionCounts[i];
        double fill = 0, repaint = 0, kit = Prompt_Ms(n, &fill, &repaint), peer = Peer_Ms(Prompt_Text(n));
        printf("update prompt, %6d versions: %10.1f ms to painted, %10.1f ms of it to fill, a repaint %7.1f ms"
               "   (peer: %8.1f ms)\n",
               n, kit, fill, repaint, peer);
        fflush(stdout);
    }
    for (int i = 0; i < nc; ++i) {
        int n = charCounts[i], height = 0;
        double ms = 0;
        bool onScreen = false;
        Box_Figures(n, &ms, &height, &onScreen);
        double peer = Peer_Ms(Long_Text(n));
        printf("message box, %7d characters: %10.1f ms to painted, %5d px high, buttons %s   (peer: %8.1f ms)\n",
               n, ms, height, onScreen ? "on screen" : "OFF SCREEN", peer);
        fflush(stdout);
    }
    XWnd_CloseWindow(host);
    Pump();
    XExitXCGUI();
    return 0;
}
