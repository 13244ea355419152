// Time_Delay over a waitable timer.
#include "ui/time_util.h"

#include "ui/main_wnd.h"
#include "xcgui.h"

void Time_Delay(int milliseconds)
{
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!timer) return;
    LARGE_INTEGER due;
    due.QuadPart = static_cast<LONGLONG>(milliseconds) * -10000;  // relative, in 100 ns; 64-bit
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_ALLINPUT);
            if (r != WAIT_OBJECT_0 + 1) break;  // the timer fired, or the wait failed
            if (!XC_IsHWINDOW(g_hMainWnd)) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
                // Removing with a peek never blocks, even if the queue changed since.
                if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
                if (msg.message == WM_QUIT) {  // arrived meanwhile: leave it for the loop
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    CloseHandle(timer);
}
