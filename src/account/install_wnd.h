// The update installer: a window whose worker downloads the changed files of
// the new version into the update cache, checks them, and on success offers
// the button that writes the batch file, starts it and ends the program.
#pragma once

#include <windows.h>

#include <cstdint>

#include "xcgui.h"

// Click of "@update:download": opens the installer, then closes the prompt.
void InstallWnd_OnUpdateClick(HELE clicked);
int XC_CALL InstallWnd_OnUpdateClickStub(HELE button, BOOL* handled);
// Builds and shows the window (UI thread) and starts its worker.
void InstallWnd_Open();
// The worker's body, on its own thread, for that installer window.
void InstallWnd_DownloadThread(HWINDOW window);
DWORD WINAPI InstallWnd_DownloadThreadStub(LPVOID window);
// Progress of the running download, from inside the download on the worker.
HRESULT InstallWnd_OnProgress(int downloaded, int total);
// Click of "@install:complete": writes the batch file, starts it, closes the window.
void InstallWnd_OnCompleteClick(HELE clicked);
int XC_CALL InstallWnd_OnCompleteClickStub(HELE button, BOOL* handled);

// What starts the batch file: it gets the batch file's name and the directory
// to run it in, and answers whether it started. Tests put a recorder here so
// that nothing is replaced or restarted; nullptr restores the real one, which
// runs it hidden through the system's command interpreter without waiting.
using InstallBatchRunner = bool (*)(const char* batchFile, const wchar_t* directory);
void InstallWnd_SetBatchRunner(InstallBatchRunner runner);
// The real runner: the interpreter with the batch file's name, in that directory.
bool InstallWnd_RunBatchHidden(const char* batchFile, const wchar_t* directory);
// The same start, answering the interpreter's process handle (the caller
// closes it), or nullptr when it did not start.
HANDLE InstallWnd_StartBatch(const char* batchFile, const wchar_t* directory);

// Closes the lock that the last started batch waits on, as the end of the
// process would (tests; the program lets the system close it).
void InstallWnd_ReleaseLock();

// The progress bar's range as the worker last set it (the kit does not say).
int InstallWnd_ProgressRange();
