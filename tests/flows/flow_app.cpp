// Helpers of the flow tests: the program on its UI thread, window waits, a
// second program process, and the single-instance mapping seen from outside.
#include "flow_app.h"

#include <vector>

#include "shell/app.h"
#include "shot.h"

FlowApp::~FlowApp()
{
    if (m_thread.joinable()) m_thread.detach();  // a hung program must not hang the test's exit
}

void FlowApp::Start()
{
    // App_Start runs on a new thread, which becomes the kit's UI thread. m_result is written
    // before m_done is set, and Join reads m_result only after it sees m_done.
    m_thread = std::thread([this] {
        m_result = App_Start();
        m_done = true;
    });
}

int FlowApp::Join(int timeoutMs)
{
    // A FlowApp never started, or already joined, answers m_result at once: -1 before any run,
    // otherwise the last result.
    if (!m_thread.joinable()) return m_result;
    DWORD start = GetTickCount();
    while (!m_done) {
        // The unsigned tick difference, cast to int, stays right across a tick wrap. Past
        // timeoutMs this returns -1 and leaves the thread running.
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) return -1;
        Sleep(10);
    }
    // Joined only after m_done is up, so the join itself does not wait long.
    m_thread.join();
    return m_result;
}

namespace {
struct WindowQuery {
    const wchar_t* layout;
    bool needVisible;
    HWINDOW found;
};

// Stores the first window of the layout in q->found, requiring it to be visible only when
// needVisible is set. Looks at no more than 32 listed windows.
BOOL XC_CALL Cond_Window(intptr_t data)
{
    WindowQuery* q = reinterpret_cast<WindowQuery*>(data);
    XTEST_WINDOW_INFO info[32];
    int n = XTest_ListWindows(info, 32);
    for (int i = 0; i < n && i < 32; ++i) {
        if (wcscmp(info[i].layout, q->layout) == 0 && (!q->needVisible || info[i].bVisible)) {
            q->found = info[i].hWindow;
            return TRUE;
        }
    }
    return FALSE;
}

struct ProcessWindows {
    DWORD pid;
    bool visible;
};

BOOL CALLBACK Enum_Visible(HWND hwnd, LPARAM lp)
{
    ProcessWindows* p = reinterpret_cast<ProcessWindows*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == p->pid && IsWindowVisible(hwnd)) p->visible = true;
    return TRUE;
}
}  // namespace

HWINDOW Flow_WaitWindow(const wchar_t* layout, int timeoutMs)
{
    WindowQuery q{layout, true, 0};
    // q lives on this frame for the whole wait. found is used only when the wait succeeds; a
    // time-out gives 0.
    return XTest_WaitFor(&Cond_Window, reinterpret_cast<intptr_t>(&q), timeoutMs) ? q.found : 0;
}

bool Flow_HasWindow(const wchar_t* layout)
{
    WindowQuery q{layout, false, 0};
    // A single immediate check, in which the window does not need to be visible.
    return Cond_Window(reinterpret_cast<intptr_t>(&q)) != FALSE;
}

// Asked with no buffer; only the returned count is used.
int Flow_WindowCount() { return XTest_ListWindows(nullptr, 0); }

HANDLE Flow_StartProgram(DWORD* pid)
{
    std::wstring exe = App_ProgramDirectory() + L"\\tarvomi.exe";
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Started from another directory, as a user's shortcut would.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi)) return nullptr;
    // The thread handle is not needed. The process handle goes to the caller, who has to close it.
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

int Flow_RunSecondInstance(bool* shownWindow, int timeoutMs)
{
    PROCESS_INFORMATION pi{};
    // pi only holds the handle and the pid here. -2 marks a start that failed, apart from -1 for a
    // time-out.
    pi.hProcess = Flow_StartProgram(&pi.dwProcessId);
    if (!pi.hProcess) return -2;
    ProcessWindows seen{pi.dwProcessId, false};
    DWORD start = GetTickCount();
    int code = -1;
    for (;;) {
        // Each pass notes whether the other process shows any visible top-level window; once
        // seen.visible is true it stays true.
        EnumWindows(&Enum_Visible, reinterpret_cast<LPARAM>(&seen));
        // The 2 ms wait is also the loop's pause between passes.
        if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            GetExitCodeProcess(pi.hProcess, &exitCode);
            code = static_cast<int>(exitCode);
            break;
        }
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) {
            // Killed with exit code 99, but code stays -1, so the caller sees a time-out rather
            // than 99.
            TerminateProcess(pi.hProcess, 99);
            break;
        }
        // Keep this (first) instance's windows answering while the other one runs.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CloseHandle(pi.hProcess);
    if (shownWindow) *shownWindow = seen.visible;
    return code;
}

HWND Flow_PublishedWindow(bool* mappingExists)
{
    // Opens the single-instance mapping by name, read-only. Its first LONG holds the published
    // window handle.
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, "tarvomi.exe");
    if (mappingExists) *mappingExists = m != nullptr;
    if (!m) return nullptr;
    HWND h = nullptr;
    if (const LONG* v = static_cast<const LONG*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, sizeof(LONG)))) {
        // LongToHandle widens the stored 32-bit value to a handle.
        h = static_cast<HWND>(LongToHandle(*v));
        UnmapViewOfFile(v);
    }
    CloseHandle(m);
    return h;
}

bool Flow_Shot(HWINDOW window, const wchar_t* name)
{
    // Waits up to 3 s for the kit to go idle first, so the shot shows settled drawing.
    XTest_WaitIdle(3000);
    return XTest_Screenshot(window, Shot_Path(name).c_str()) != FALSE;
}
