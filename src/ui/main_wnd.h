// The main window as every room sees it: its handle, its element getters, and
// the call that opens it.
#pragma once

#include <windows.h>

#include "xcgui.h"

// 0 until MainWnd_Create runs; keeps its value after the window is gone, so
// readers test it with XC_IsHWINDOW.
extern HWINDOW g_hMainWnd;

// Creates, wires and shows the main window from "layout\wd.main.xml". UI thread
// only. The agreement and the update prompt call it; it is defined at the top,
// in shell/main_wnd.cpp, beside the wiring of every page.
void MainWnd_Create();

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
