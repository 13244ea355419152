// UiHost: the kit's UI thread for tests.
#include "ui_host.h"

#include <windows.h>

#include <atomic>

#include "ui/app_base.h"
#include "ui/fonts.h"

// Blocks until the new thread reports the kit and host window ready (1) or failed (-1). On failure
// the thread has already returned, so joining it cannot hang. Either way the thread stops writing
// state before Start reads the final value.
bool UiHost::Start(bool withResources)
{
    std::atomic<int> state{0};  // 0 starting, 1 ready, -1 failed
    m_thread = std::thread([this, withResources, &state] {
        if (!XInitXCGUI(L"")) {
            state = -1;
            return;
        }
        if (withResources) {
            Res_LoadArchiveResources("res\\resource.res");
            Font_CreateSet();
        }
        m_host = XWnd_Create(0, 0, 160, 80, L"host", nullptr, 0);
        m_tid = GetCurrentThreadId();
        state = m_host ? 1 : -1;
        // XRunXCGUI keeps the message loop running until Stop's quit message. XExitXCGUI still
        // runs when the host window could not be created.
        if (m_host) XRunXCGUI();
        XExitXCGUI();
    });
    while (state == 0) Sleep(1);
    if (state < 0) {
        m_thread.join();
        return false;
    }
    return true;
}

void UiHost::Stop()
{
    if (!m_thread.joinable()) return;
    XWnd_CloseWindow(m_host);
    XC_PostQuitMessage(0);
    m_thread.join();
    m_host = 0;
}

namespace {
// Run passes its std::function as an address packed into an intptr_t, and this trampoline unpacks
// it on the UI thread. The address is only valid while Run is waiting inside XC_CallUiThread.
intptr_t XC_CALL Call_Function(intptr_t data) { return (*reinterpret_cast<const std::function<intptr_t()>*>(data))(); }
}  // namespace

intptr_t UiHost::Run(const std::function<intptr_t()>& fn)
{
    return XC_CallUiThread(&Call_Function, reinterpret_cast<intptr_t>(&fn));
}
