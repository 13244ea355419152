// The sign-in window: a plain top-level window "QQLogin" holding the web view
// g_webLogin over the QQ sign-in relay page, run with a message loop of its own
// until the relay's callback page hands over its body (the login answer) or the
// user closes the window. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "wke.h"

extern std::string g_qqLoginResult;  // the callback page's body; "" at the start of every run
extern std::string g_qqLoginAppId;
extern std::string g_qqLoginAppVer;

// Runs the window to its end; the callback page's body, or "" when the window
// closed first (or could not be set up: then a message box has said so).
std::string QqLogin_Run(HWND parent, const std::string& appId, const std::string& appVer);
// The sign-in window while a run is on; nullptr otherwise.
HWND QqLogin_Window();

LRESULT CALLBACK QqLogin_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool WKE_CALL QqLogin_OnNavigation(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
void WKE_CALL QqLogin_OnDocumentReady(wkeWebView view, void* param, wkeWebFrameHandle frame);

// The relay's callback address: the relay address + "/callback.php?code".
std::string QqLogin_CallbackUrl();
// Whether an address is the relay's callback page: it must begin with the
// callback address (an address that merely holds it may be any page).
bool QqLogin_IsCallbackUrl(std::string_view url);
// Whether a "uin" value taken from an address may go into a cookie: no ";", ","
// or control character, which would let the address add cookies of its own.
bool QqLogin_IsCookieSafe(std::string_view value);

// Storage of the view: the temporary directory + appId + "\wkeBrowser\"; "" when
// the temporary directory cannot be read.
std::string Path_GetTemp();
std::string QqLogin_StorageDir(const std::string& appId);
// Deletes the storage directory with everything in it. Refuses any path that is
// not absolute or does not end in "\wkeBrowser\"; never follows a junction or
// other reparse point below it (the link itself is removed). True when it is gone.
bool QqLogin_DeleteStorage(const std::string& dir);

// An icon from the bytes of a picture file (icon or bitmap); 0 on failure.
HICON Icon_FromImageBytes(const void* bytes, size_t length);
// The window's own 32x32 icon picture.
const unsigned char* QqLogin_IconBytes(size_t* length);

std::string Wke_StringToText(wkeString text);
std::string Wke_JsValueToText(jsExecState state, jsValue value);
