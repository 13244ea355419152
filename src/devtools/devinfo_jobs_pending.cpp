// Stand-ins for the device-info jobs until their commands land: each turns the
// job buttons off, empties the log, writes its waiting line and waits as a job
// waits for a device, then ends the way a job ends. Replaced whole by the jobs.
#include "devtools/devinfo_jobs.h"
#include "devtools/devinfo_jobs_pending.h"

#include <atomic>

#include "devtools/devinfo_log.h"
#include "devtools/devinfo_wnd.h"

namespace {
std::atomic<DWORD> g_pendingWaitMs{INFINITE};

void Pending_Run(const char* waitingText)
{
    if (!DevInfo_JobStepBegin()) return;
    DevInfo_EnableButtons(false);
    XListBox_DeleteItemAll(hDevInfoLog);
    DevInfo_AddLine(hDevInfoLog, DevInfo_PadLine(waitingText), DEVINFO_WORKING);
    DevInfo_JobStepEnd();
    if (!DevInfo_JobWait(g_pendingWaitMs.load())) return;  // stopped, or the window is gone
    DevInfo_JobEnd();
}

// "设备需要连接到fastboot模式，等待您的操作", "设备需要连接到sideload模式，等待您的操作"
const char kFastbootWait[] =
    "\xC9\xE8\xB1\xB8\xD0\xE8\xD2\xAA\xC1\xAC\xBD\xD3\xB5\xBD" "fastboot\xC4\xA3\xCA\xBD\xA3\xAC\xB5\xC8\xB4\xFD\xC4\xFA\xB5\xC4\xB2\xD9\xD7\xF7";
const char kSideloadWait[] =
    "\xC9\xE8\xB1\xB8\xD0\xE8\xD2\xAA\xC1\xAC\xBD\xD3\xB5\xBDsideload\xC4\xA3\xCA\xBD\xA3\xAC\xB5\xC8\xB4\xFD\xC4\xFA\xB5\xC4\xB2\xD9\xD7\xF7";
}  // namespace

void DevInfo_SetPendingJobWait(DWORD milliseconds) { g_pendingWaitMs = milliseconds; }

void DevInfo_VivoThread() { Pending_Run(kFastbootWait); }
void DevInfo_HuaweiThread() { Pending_Run(kFastbootWait); }
void DevInfo_XiaomiThread() { Pending_Run(kSideloadWait); }

DWORD WINAPI DevInfo_VivoThreadStub(LPVOID)
{
    DevInfo_VivoThread();
    return 0;
}

DWORD WINAPI DevInfo_HuaweiThreadStub(LPVOID)
{
    DevInfo_HuaweiThread();
    return 0;
}

DWORD WINAPI DevInfo_XiaomiThreadStub(LPVOID)
{
    DevInfo_XiaomiThread();
    return 0;
}
