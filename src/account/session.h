// Session state: signed in or signed out, shown in the main window's account
// area ("@main:login" / "@main:loginpage"); the account panel that opens over
// the nickname and offers sign-out; and the common answer to a request whose
// token the server no longer accepts (status 401 or 402).
#pragma once

#include <windows.h>

#include <string_view>

#include "xcgui.h"

// "@main:nickname", stored once by MyPanel_Attach: the panel's anchor and the
// identifier of its close timer.
extern HXCGUI g_hMyPanelAnchor;
// The account panel; keeps its value after the panel closes, so every use
// tests it with XC_IsHWINDOW first.
extern HWINDOW g_hMyPanel;

// signedIn 1: show the signed-in look; touches neither the token nor g_jsonUser
// (the sign-in has filled both before it calls). signedIn 0: delete the stored
// token, clear g_jsonUser and show the signed-out look. Any thread.
void Session_SetSignedIn(int signedIn);
// Deletes the value "ClientKeys" under HKEY_CURRENT_USER "Software\Tarvomi";
// an absent value or key is no error.
void Session_DeleteStoredToken();
// True while g_jsonUser holds a sign-in answer (read through a snapshot).
bool Session_IsSignedIn();

// For a request that carried the user's token: when status is 401 or 402, tells
// the user under "验证身份" (the server's "msg" as content, the parent's message
// box), signs out and clicks "@main:login" so that the sign-in is offered again,
// then answers true. Any other status answers false and does nothing. Any thread.
bool Session_HandleRejectedToken(int status, std::string_view message, HWINDOW parent = 0);

// The account panel over "@main:nickname" (UI thread only).
void MyPanel_Attach(HXCGUI anchor);
int XC_CALL MyPanel_Open(HELE anchor, UINT flags, POINT* point, BOOL* handled);
void MyPanel_Fill(HWINDOW panel);
int XC_CALL MyPanel_OnEvent(HELE element, int event, WPARAM wParam, LPARAM lParam, BOOL* handled);
// Mouse left the nickname (element event 8).
int XC_CALL MyPanel_StartCloseTimer(HELE element, BOOL* handled);
// Mouse left the panel (WM_MOUSELEAVE on the panel window): the same.
int XC_CALL MyPanel_OnPanelLeave(HWINDOW panel, WPARAM wParam, LPARAM lParam, BOOL* handled);
int XC_CALL MyPanel_OnTimer(HWINDOW panel, UINT_PTR timerId, BOOL* handled);
