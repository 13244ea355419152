// Helpers of the start-road and session flows: the fake service as the
// program's client API, the marker file and the stored token of the program,
// and small waits on kit objects.
#pragma once

#include <windows.h>

#include <string>

#include "fake_api.h"
#include "xcgui.h"

extern const wchar_t kFlowInitLayout[];
extern const wchar_t kFlowMainLayout[];
extern const wchar_t kFlowLicenseLayout[];
extern const wchar_t kFlowViewerLayout[];
extern const wchar_t kFlowPanelLayout[];
extern const wchar_t kFlowMsgBoxLayout[];

// The service that Flow_UseFakeApi last pointed the program at (for waits whose
// conditions cannot capture it).
extern FakeApi* g_flowApi;
// Points the program at the harness's fake service (reset to "default") and
// creates the globals, emptied. False without a service.
bool Flow_UseFakeApi(FakeApi& api);

// The marker file in the program directory (where the program runs).
std::wstring Flow_MarkerPath();
void Flow_SetMarker(const std::string& bytes);  // writes exactly these bytes
void Flow_RemoveMarker();
// The file's bytes; "<missing>" when there is none.
std::string Flow_ReadMarker();

// HKEY_CURRENT_USER "Software\Tarvomi" value "ClientKeys".
void Flow_SetStoredToken(const char* value);
bool Flow_HasStoredToken();
void Flow_RemoveStoredToken();

// The object's info (zeroed when it does not exist).
XTEST_OBJECT_INFO Flow_Info(const wchar_t* name);
XTEST_OBJECT_INFO Flow_InfoOf(HXCGUI object);
// Waits until the named object is shown (or hidden).
bool Flow_WaitShown(const wchar_t* name, bool shown, int timeoutMs = 10000);
// Waits until no window of that layout is left.
bool Flow_WaitGone(const wchar_t* layout, int timeoutMs = 10000);
int Flow_CountWindows(const wchar_t* layout);
// The requests the service logged for a path ("client/init.php").
int Flow_RequestCount(FakeApi& api, const char* path);
// Waits until the native window is the foreground window.
bool Flow_WaitForeground(HWND hwnd, int timeoutMs = 3000);
// Signs the user in with the sign-in answer the service issues for that account
// (its /_control/login), applied through the program's own sign-in code. The
// service answers UTF-8; the program reads GBK. True when signed in.
bool Flow_SignInThroughService(FakeApi& api, const char* uin);
// Posts WM_CLOSE to every visible top-level window of this process but the
// main window (the sign-in window is a native one).
void Flow_CloseForeignWindows(HWINDOW main);
// A plain window in front, so that a test can see another window come forward.
HWND Flow_TakeFront();
