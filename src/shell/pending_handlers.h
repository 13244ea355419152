// Handlers and workers that the main window and the start routine wire up but
// whose behaviour comes with the account, page and device-tool windows. Until
// those land they are empty (pending_handlers.cpp), except the init check,
// which leads straight on to the main window.
#pragma once

#include <windows.h>

#include "xcgui.h"

int XC_CALL Login_OnLoginClick(HELE button, BOOL* handled);
void MyPanel_Attach(HXCGUI element);
int XC_CALL AgreementWnd_Show(HELE button, BOOL* handled);
void AgreementWnd_FirstRun();
void ImgTip_Attach(HXCGUI element, HIMG image, int offsetX, int offsetY, int closeDelayMs);
int XC_CALL RomsPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
int XC_CALL ToolsPage_Setup(HELE button, BOOL checked, BOOL* handled);
int XC_CALL StudyPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
int XC_CALL MarketPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
int XC_CALL TestPoint_OnButton(HELE button, BOOL* handled);
DWORD WINAPI Login_AutoLoginThread(LPVOID);
// Argument: the start window's kit handle.
DWORD WINAPI InitWnd_CheckThread(LPVOID startWindow);
