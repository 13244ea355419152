// Time_Delay over a waitable timer, and the pumped wait for a thread's end that
// the UI-thread requests use.
#include "ui/time_util.h"

#include "ui/main_wnd.h"
#include "xcgui.h"

namespace {
enum PumpEnd { PUMP_SIGNALLED, PUMP_FAILED, PUMP_NO_MAIN, PUMP_QUIT };

// Waits for the object while dispatching this thread's messages; input after
// the main window is gone ends the wait early. A WM_QUIT is left in the queue
// for the message loop. A wait inside a handler (inUi) also ends at a WM_QUIT,
// and wakes for messages already queued too: the loop that dispatched the
// handler has seen them, and a plain wait wakes only for newer ones.
PumpEnd Pump_Wait(HANDLE object, bool inUi)
{
    for (;;) {
        DWORD r = inUi ? MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                       : MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return PUMP_SIGNALLED;
        if (r != WAIT_OBJECT_0 + 1) return PUMP_FAILED;
        if (!XC_IsHWINDOW(g_hMainWnd)) return PUMP_NO_MAIN;
        MSG msg;
        bool quit = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            quit = msg.message == WM_QUIT;
            if (quit) break;
            // Removing with a peek never blocks, even if the queue changed since.
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
            if (msg.message == WM_QUIT) {  // arrived meanwhile: leave it for the loop
                PostQuitMessage(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (quit && inUi) return PUMP_QUIT;
    }
}
}  // namespace

void Time_Delay(int milliseconds)
{
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!timer) return;
    LARGE_INTEGER due;
    due.QuadPart = static_cast<LONGLONG>(milliseconds) * -10000;  // relative, in 100 ns; 64-bit
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) Pump_Wait(timer, false);
    CloseHandle(timer);
}

bool Time_WaitObject(HANDLE object)
{
    return Pump_Wait(object, true) == PUMP_SIGNALLED;
}
