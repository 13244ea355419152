// The device-info window: its layout, the three job buttons and the stop
// button, the stop path, and the guard that keeps a stopped job off the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "xcgui.h"

// Written by the UI thread, read by the job thread.
extern std::atomic<HWINDOW> hDevInfoWnd;    // 0 when the window is not open
extern std::atomic<HELE> hDevInfoLog;       // "@devinfo:listbox", 0 when gone
extern std::atomic<HANDLE> hDevInfoThread;  // the running job's thread, nullptr when none

// The tools page's button: opens the window (modal; returns when it closes).
int XC_CALL DevInfo_OnButtonStub(HELE button, BOOL* handled);
void DevInfo_OnButton();
void DevInfoWnd_Show();

HXCGUI DevInfoWnd_GetTitle();
HELE DevInfoWnd_GetListBox();
HELE DevInfoWnd_GetVivo();
HELE DevInfoWnd_GetHuawei();
HELE DevInfoWnd_GetXiaomi();
HELE DevInfoWnd_GetStop();

// Job buttons on and stop off when on is true, the other way round when false.
void DevInfo_EnableButtons(bool on);
void Ele_SetEnabledLook(HELE element, bool on);

int XC_CALL DevInfo_OnButtonClick(HELE button, BOOL* handled);
LRESULT XC_CALL DevInfoWnd_OnWndProc(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
// Stops the running job: the job does nothing more, the adb and fastboot
// processes of the program's bin directory end, the waiting line turns red, the
// cancel line follows and the buttons come back. UI thread.
void DevInfo_Stop();

// The program's "bin\" directory, with the trailing backslash: the tools run
// from it and the stop path clears it. The program directory may hold
// characters that GBK has not, so the directory is kept in UTF-16.
std::wstring DevInfo_BinDirectoryW();
// Tests only: another directory for the jobs and the stop path (nullptr restores).
void DevInfo_SetBinDirectory(const wchar_t* directory);

// Job side. A job is ended from outside by these rules, never by killing its
// thread: every UI step of a job runs between DevInfo_JobStepBegin (false: the
// job was stopped or the window is gone, so the job returns at once without
// touching the window) and DevInfo_JobStepEnd. Steps are short kit calls; a
// step never holds a message box, a request or a child process. Before each
// command and after every wait (a child process, a request, a message box) the
// job asks DevInfo_JobAlive; DevInfo_JobWait waits and ends early on a stop.
// A stop ends the bin-directory tools, which ends the job's wait for them.
bool DevInfo_JobStepBegin();
void DevInfo_JobStepEnd();
bool DevInfo_JobAlive();
bool DevInfo_JobWait(DWORD milliseconds);
// Http_Post for the job, which a stop calls off at once (the exchange then ends
// alone): false, with no answer, when the job was stopped meanwhile.
bool DevInfo_JobPost(std::string_view url, std::string_view body, std::string* answer);
// Runs the work beside the job, which a stop calls off at once (the work then
// ends alone, so it holds what it writes): false when the job was stopped
// meanwhile.
bool DevInfo_JobBeside(std::function<void()> work);
// The job's last step: buttons back on and hDevInfoThread cleared, unless the
// job was stopped (the stop did both).
void DevInfo_JobEnd();
