// The real mouse for the tests that need its path: the display's pointer driven by xhand.py on
// the Linux side (input made by Wine itself, SendInput or SetCursorPos, comes back later as moves
// of the display's pointer to where it was put then); each event waited for in the window that
// should handle it.
#include "loopback.h"  // winsock2.h before windows.h
#include "real_input.h"

#include <string>

const POINT kRealParking{1279, 799};

namespace {
struct Count {
    HWINDOW window;
    int until;  // the window's count of real input messages to reach
};

int Real_Count(HWINDOW window)
{
    XTEST_WINDOW_INFO info[64];
    int n = XTest_ListWindows(info, 64);
    for (int i = 0; i < n && i < 64; ++i)
        if (info[i].hWindow == window) return info[i].nRealInput;
    return -1;
}

BOOL XC_CALL Counted(intptr_t p)
{
    const Count* c = reinterpret_cast<const Count*>(p);
    return Real_Count(c->window) >= c->until;
}

// The connection to the helper, made on first use; the helper ends when this process does.
SOCKET g_hand = INVALID_SOCKET;

bool Hand_Up()
{
    if (g_hand != INVALID_SOCKET) return true;
    int port = Loopback_FreePort();
    std::wstring script, cmd;
    for (const char* p = TARVOMI_XHAND; *p; ++p) script += (wchar_t)(unsigned char)*p;
    cmd = L"/usr/bin/python3 " + script + L" " + std::to_wstring(port);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\usr\\bin\\python3", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 15000 && g_hand == INVALID_SOCKET;) {
        g_hand = Loopback_Connect(port);
        if (g_hand == INVALID_SOCKET && WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;  // it gave up
    }
    CloseHandle(pi.hProcess);
    return g_hand != INVALID_SOCKET;
}

bool Hand(const std::string& line)
{
    if (!Hand_Up()) return false;
    std::string l = line + "\n", answer;
    if (send(g_hand, l.data(), (int)l.size(), 0) != (int)l.size()) return false;
    char c;
    while (recv(g_hand, &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer == "ok";
}

// Performs a line; with a window named, waits until it has handled that many more input messages.
bool Do(const std::string& line, HWINDOW expect, int messages = 1)
{
    int before = expect ? Real_Count(expect) : 0;
    if (!Hand(line)) return false;
    Count c{expect, before + messages};
    return !expect || XTest_WaitFor(Counted, reinterpret_cast<intptr_t>(&c), 5000);
}
}  // namespace

void Real_Raise(HWINDOW window)
{
    HWND hWnd = XWnd_GetHWND(window);
    SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hWnd);
    XTest_WaitIdle(2000);
}

POINT Real_PointOf(HXCGUI element, int x, int y)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(element, &info);
    const RECT& r = info.rcScreen;
    return POINT{x >= 0 ? r.left + x : (r.left + r.right) / 2, y >= 0 ? r.top + y : (r.top + r.bottom) / 2};
}

bool Real_MoveTo(POINT screen, HWINDOW expect)
{
    POINT now{};
    GetCursorPos(&now);
    if (now.x == screen.x && now.y == screen.y) expect = 0;  // the display sends no move then
    return Do("move " + std::to_string(screen.x) + " " + std::to_string(screen.y), expect);
}

bool Real_Button(bool down, bool right, HWINDOW expect)
{
    return Do(std::string(down ? "down " : "up ") + (right ? "3" : "1"), expect);
}

bool Real_Click(POINT screen, bool right, HWINDOW expect)
{
    return Real_MoveTo(screen, expect) && Real_Button(true, right, expect) && Real_Button(false, right, expect);
}

bool Real_DoubleClick(POINT screen, HWINDOW expect)
{
    // down, up, double click, up
    return Real_MoveTo(screen, expect) && Do("double 1", expect, 4);
}

bool Real_Key(const char* keysym, HWINDOW expect) { return Do(std::string("key ") + keysym, expect); }

bool Real_Type(const char* text, HWINDOW expect)
{
    for (const char* p = text; *p; ++p)
        if (!Real_Key(std::string(1, *p).c_str(), expect)) return false;
    return true;
}

void Real_Park()
{
    Real_MoveTo(kRealParking);
    XTest_WaitIdle(1000);
}

std::vector<int> Real_BarColumnsThatMiss(HWINDOW window, HELE element)
{
    HWND hWnd = XWnd_GetHWND(window);
    XTEST_SCROLLBAR_INFO bar{};
    if (!XTest_GetScrollBar(element, FALSE, &bar) || !bar.bShown) return {-1};
    RECT before{};
    GetWindowRect(hWnd, &before);
    // From the top of the view: a press on the track below the thumb, or the thumb
    // pressed and dragged down; either must move the view and leave the window's size.
    auto scrolls = [&](int x, bool drag) {
        XSBar_ScrollTop(XSView_GetScrollBarV(element));
        XTest_WaitIdle(1000);
        XTest_GetScrollBar(element, FALSE, &bar);
        const int y = drag ? (bar.rcThumb.top + bar.rcThumb.bottom) / 2 : (bar.rcThumb.bottom + bar.rcTrack.bottom) / 2;
        POINT p{x, y};
        ClientToScreen(hWnd, &p);
        bool reached = Real_MoveTo(p, window) && Real_Button(true, false, window);
        if (drag) reached = Real_MoveTo(POINT{p.x, p.y + 30}, window) && reached;
        reached = Real_Button(false, false, window) && reached;
        XTest_WaitIdle(1000);
        XTEST_SCROLLBAR_INFO after{};
        XTest_GetScrollBar(element, FALSE, &after);
        RECT now{};
        GetWindowRect(hWnd, &now);
        return reached && bar.nPos == 0 && after.nPos > 0 && EqualRect(&before, &now);
    };
    std::vector<int> missed;
    for (int x = bar.rcTrack.left; x < bar.rcTrack.right; ++x)
        if (!scrolls(x, false) || !scrolls(x, true)) missed.push_back(x);
    return missed;
}
