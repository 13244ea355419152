// A program that gets stuck on purpose, for the test of the monkey's stack reader. Its main
// thread runs a message loop (Stuck_Loop) like a UI thread; a second thread sends its window
// a message (Stuck_Sender), and the window procedure that takes it, inside the system's
// delivery of the sent message, waits for ever in Stuck_Wait. The event named on the command
// line is set once it waits.
#include <windows.h>

namespace {
HANDLE g_ready, g_forever;
HWND g_window;

__attribute__((noinline)) void Stuck_Wait()
{
    SetEvent(g_ready);
    WaitForSingleObject(g_forever, INFINITE);
    asm volatile("");  // keeps the call from becoming a tail jump
}

LRESULT CALLBACK Stuck_WndProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP) {
        Stuck_Wait();
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

DWORD WINAPI Stuck_Sender(LPVOID)
{
    SendMessageW(g_window, WM_APP, 0, 0);
    return 0;
}

__attribute__((noinline)) void Stuck_Loop()
{
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    asm volatile("");
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    g_ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!g_ready) return 3;
    g_forever = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Stuck_WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MonkeyStuck";
    RegisterClassW(&wc);
    g_window = CreateWindowExW(0, L"MonkeyStuck", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!g_window) return 4;
    CreateThread(nullptr, 0, Stuck_Sender, nullptr, 0, nullptr);
    Stuck_Loop();
    return 0;
}
