// Device-info window: layout, job and stop buttons, the stop path and the
// step guard between the UI thread and the job thread.
#include "devtools/devinfo_wnd.h"

#include "devtools/devinfo_jobs.h"
#include "devtools/devinfo_log.h"
#include "devtools/devinfo_proc.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/step_lock.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/ui_request.h"

std::atomic<HWINDOW> hDevInfoWnd{0};
std::atomic<HELE> hDevInfoLog{0};
std::atomic<HANDLE> hDevInfoThread{nullptr};

namespace {
const char kFailed[] = "失败! ";
const char kCancelled[] = "用户取消操作!";

// The step guard: held by a job for each of its UI steps and by the UI thread
// while it starts or stops a job, so that once a stop has run no step of the
// stopped job reaches the window.
StepLock g_steps;
// Set by a stop; wakes a job that waits in DevInfo_JobWait.
HANDLE g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// The thread id of the job that may still write to the window; 0 after a stop.
std::atomic<DWORD> g_jobThreadId{0};
// Tests set it before a window opens; read by the window and its job afterwards.
std::wstring g_binOverride;

void Step_Lock() { g_steps.Lock(); }
void Step_Unlock() { g_steps.Unlock(); }

// The running job loses the window and its bin-directory tools end, which
// also ends the job's wait for a child process. Step lock held.
void Job_Cancel()
{
    g_jobThreadId = 0;
    SetEvent(g_stopEvent);
    const std::wstring bin = DevInfo_BinDirectoryW();
    Proc_KillInDirectory("adb.exe", bin);
    Proc_KillInDirectory("fastboot.exe", bin);
}

void Job_ReleaseHandle()
{
    if (HANDLE thread = hDevInfoThread.exchange(nullptr)) CloseHandle(thread);
}

LPTHREAD_START_ROUTINE Job_RoutineOf(HELE button)
{
    if (!button) return nullptr;
    if (button == DevInfoWnd_GetVivo()) return &DevInfo_VivoThreadStub;
    if (button == DevInfoWnd_GetHuawei()) return &DevInfo_HuaweiThreadStub;
    if (button == DevInfoWnd_GetXiaomi()) return &DevInfo_XiaomiThreadStub;
    return nullptr;
}

// A job starts suspended so that it is the current job before its first step.
void Job_Start(LPTHREAD_START_ROUTINE routine)
{
    Step_Lock();
    // A click in the moment before a job turns its buttons off starts no
    // second job beside it.
    if (!hDevInfoThread.load()) {
        DWORD threadId = 0;
        HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, CREATE_SUSPENDED, &threadId);
        if (thread) {
            ResetEvent(g_stopEvent);
            g_jobThreadId = threadId;
            hDevInfoThread = thread;
            ResumeThread(thread);
        }
    }
    Step_Unlock();
}
}  // namespace

int XC_CALL DevInfo_OnButtonStub(HELE, BOOL*)
{
    DevInfo_OnButton();
    return 0;
}

void DevInfo_OnButton() { DevInfoWnd_Show(); }

HXCGUI DevInfoWnd_GetTitle() { return Ui_GetElement("@devinfo:title"); }
HELE DevInfoWnd_GetListBox() { return Ui_GetElement("@devinfo:listbox"); }
HELE DevInfoWnd_GetVivo() { return Ui_GetElement("@devinfo:vivo"); }
HELE DevInfoWnd_GetHuawei() { return Ui_GetElement("@devinfo:huawei"); }
HELE DevInfoWnd_GetXiaomi() { return Ui_GetElement("@devinfo:xiaomi"); }
HELE DevInfoWnd_GetStop() { return Ui_GetElement("@devinfo:stop"); }

void DevInfoWnd_Show()
{
    HWINDOW window = Layout_LoadWindow("layout\\plugin\\devinfo.window.xml", g_hMainWnd);
    if (!XC_IsHWINDOW(window)) return;
    Step_Lock();
    hDevInfoWnd = window;
    Step_Unlock();
    XShapeText_SetFont(DevInfoWnd_GetTitle(), g_hFontYaHei10);
    hDevInfoLog = DevInfoWnd_GetListBox();
    DevInfo_SetupLog(hDevInfoLog);
    XEle_RegEventC1(DevInfoWnd_GetVivo(), XE_BNCLICK, &DevInfo_OnButtonClick);
    XEle_RegEventC1(DevInfoWnd_GetHuawei(), XE_BNCLICK, &DevInfo_OnButtonClick);
    XEle_RegEventC1(DevInfoWnd_GetXiaomi(), XE_BNCLICK, &DevInfo_OnButtonClick);
    XEle_RegEventC1(DevInfoWnd_GetStop(), XE_BNCLICK, &DevInfo_OnButtonClick);
    XWnd_RegEventC1(window, XWM_WINDPROC, &DevInfoWnd_OnWndProc);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XModalWnd_DoModal(window);

    // A window that went without WM_CLOSE (its owner closed) leaves no job
    // behind that still waits for a device.
    Step_Lock();
    if (hDevInfoThread.load() && g_jobThreadId.load()) Job_Cancel();
    Job_ReleaseHandle();
    hDevInfoWnd = 0;
    hDevInfoLog = 0;
    Step_Unlock();
}

void Ele_SetEnabledLook(HELE element, bool on)
{
    XEle_SetTextColor(element, on ? Color_Rgb(60, 60, 60) : Color_Rgb(190, 190, 190), 255);
    XEle_Enable(element, on ? TRUE : FALSE);
}

void DevInfo_EnableButtons(bool on)
{
    Ele_SetEnabledLook(DevInfoWnd_GetVivo(), on);
    Ele_SetEnabledLook(DevInfoWnd_GetHuawei(), on);
    Ele_SetEnabledLook(DevInfoWnd_GetXiaomi(), on);
    Ele_SetEnabledLook(DevInfoWnd_GetStop(), !on);
    XWnd_RedrawWnd(hDevInfoWnd, FALSE);
}

int XC_CALL DevInfo_OnButtonClick(HELE button, BOOL*)
{
    if (LPTHREAD_START_ROUTINE routine = Job_RoutineOf(button)) {
        Job_Start(routine);
    } else if (button && button == DevInfoWnd_GetStop()) {
        DevInfo_Stop();
    }
    return 0;
}

// Not marked handled: the window closes as usual once the job is stopped.
LRESULT XC_CALL DevInfoWnd_OnWndProc(HWINDOW, UINT message, WPARAM, LPARAM, BOOL*)
{
    if (message == WM_CLOSE && hDevInfoThread.load()) DevInfo_Stop();
    return 0;
}

void DevInfo_Stop()
{
    Step_Lock();
    Job_Cancel();
    const HELE log = hDevInfoLog;
    const int count = XListBox_GetCount_AD(log);
    if (count > 0 && XListBox_GetItemData(log, count - 1) == DEVINFO_WORKING) {
        const std::string line = ListBox_GetItemTextAt(log, count - 1, 0) + kFailed + DevInfo_TimeStamp();
        DevInfo_AddLine(log, line, DEVINFO_FAILED, count - 1);
    }
    DevInfo_AddLine(log, kCancelled, DEVINFO_FAILED);
    DevInfo_EnableButtons(true);
    Job_ReleaseHandle();
    Step_Unlock();
}

std::wstring DevInfo_BinDirectoryW()
{
    if (!g_binOverride.empty()) return g_binOverride;
    return App_ProgramDirectory() + L"\\bin\\";
}

void DevInfo_SetBinDirectory(const wchar_t* directory) { g_binOverride = directory ? directory : L""; }

bool DevInfo_JobAlive()
{
    return g_jobThreadId.load() == GetCurrentThreadId() && XC_IsHWINDOW(hDevInfoWnd.load());
}

bool DevInfo_JobStepBegin()
{
    Step_Lock();
    if (DevInfo_JobAlive()) return true;
    Step_Unlock();
    return false;
}

void DevInfo_JobStepEnd() { Step_Unlock(); }

bool DevInfo_JobWait(DWORD milliseconds)
{
    if (!DevInfo_JobAlive()) return false;
    WaitForSingleObject(g_stopEvent, milliseconds);
    return DevInfo_JobAlive();
}

bool DevInfo_JobPost(std::string_view url, std::string_view body, std::string* answer)
{
    answer->clear();
    if (!DevInfo_JobAlive()) return false;
    return Request_PostUnless(url, body, g_stopEvent, answer) && DevInfo_JobAlive();
}

bool DevInfo_JobBeside(std::function<void()> work)
{
    if (!DevInfo_JobAlive()) return false;
    return Thread_RunUnless(std::move(work), g_stopEvent) && DevInfo_JobAlive();
}

void DevInfo_JobEnd()
{
    if (!DevInfo_JobStepBegin()) return;
    DevInfo_EnableButtons(true);
    g_jobThreadId = 0;
    Job_ReleaseHandle();
    DevInfo_JobStepEnd();
}
