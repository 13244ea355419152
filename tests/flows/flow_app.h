// Running the real program in the test process: App_Start on a thread of its
// own, which becomes the kit's UI thread, while the test drives it through the
// kit's test interface.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "xcgui.h"

class FlowApp {
public:
    FlowApp() = default;
    ~FlowApp();
    FlowApp(const FlowApp&) = delete;
    FlowApp& operator=(const FlowApp&) = delete;
    void Start();
    // Waits for App_Start to return; -1 on time-out.
    int Join(int timeoutMs = 10000);
    bool Running() const { return m_thread.joinable() && !m_done; }

private:
    std::thread m_thread;
    volatile bool m_done = false;
    int m_result = -1;
};

// The kit window built from that layout entry, once it is visible; 0 on time-out.
HWINDOW Flow_WaitWindow(const wchar_t* layout, int timeoutMs = 10000);
// Whether a kit window of that layout exists at all.
bool Flow_HasWindow(const wchar_t* layout);
int Flow_WindowCount();

// Another process of the program (bin\tarvomi.exe). Returns its exit code, or
// -1 when it did not end in time. *shownWindow tells whether any visible
// top-level window of it was seen while it ran.
int Flow_RunSecondInstance(bool* shownWindow, int timeoutMs = 15000);

// Starts bin\tarvomi.exe from another directory; the process handle, or nullptr.
HANDLE Flow_StartProgram(DWORD* pid);

// Ends a started program when the test leaves, whichever way (a failed assertion
// returns early): a program left running would hold the single-instance mapping
// and make every later start give way.
struct FlowProcessGuard {
    HANDLE process;
    explicit FlowProcessGuard(HANDLE p) : process(p) {}
    ~FlowProcessGuard()
    {
        if (!process) return;
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
        }
        CloseHandle(process);
    }
    FlowProcessGuard(const FlowProcessGuard&) = delete;
    FlowProcessGuard& operator=(const FlowProcessGuard&) = delete;
};

// Reads the native handle that the single-instance mapping publishes; nullptr without a mapping.
HWND Flow_PublishedWindow(bool* mappingExists = nullptr);

// Saves a kit window to shots/<name>.png.
bool Flow_Shot(HWINDOW window, const wchar_t* name);
