// The main window: built from "layout\wd.main.xml", its element getters and
// its raw-message hook.
#pragma once

#include <windows.h>

#include "xcgui.h"

// 0 until MainWnd_Create runs; keeps its value after the window is gone, so
// readers test it with XC_IsHWINDOW.
extern HWINDOW g_hMainWnd;

// Creates, wires and shows the main window. UI thread only.
void MainWnd_Create();
void MainWnd_BindElements();
LRESULT XC_CALL MainWnd_OnWndProc(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

HXCGUI MainWnd_GetLogin();
HXCGUI MainWnd_GetNickname();
HXCGUI MainWnd_GetVersion();
HXCGUI MainWnd_GetAgreement();
HXCGUI MainWnd_GetWeixin();
HXCGUI MainWnd_GetRoms();
HXCGUI MainWnd_GetTools();
HXCGUI MainWnd_GetStudy();
HXCGUI MainWnd_GetMarket();
HXCGUI MainWnd_GetTestpoint();
