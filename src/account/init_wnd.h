// The start window's init check: a worker asks the client API for the init
// document (held in g_jsonInit for the whole run) and leads on to the update
// prompt or the first-run agreement check, or shows the failure panel.
#pragma once

#include <windows.h>

#include <cstdint>

#include "xcgui.h"

// Thread start routine given to CreateThread by App_Start; the argument is the
// start window's kit handle.
DWORD WINAPI InitWnd_CheckThread(LPVOID startWindow);
// The check itself, on the calling (worker) thread.
void InitWnd_CheckServer(HWINDOW startWindow);
// UI-thread routines run through XC_CallUiThread once the answer is in; each
// answers 1 when the window it opens is there.
intptr_t XC_CALL UpdateWnd_OpenStub(intptr_t unused);
intptr_t XC_CALL InitWnd_OnNoUpdate(intptr_t unused);
// The server's newest version text against the program's: true when the
// server's sorts after it in natural order ("4.2.11008.10" after "4.2.11008.3").
bool InitWnd_IsNewer(const wchar_t* serverVersion);
