// Handlers and workers that the main window and the start routine wire up but
// whose behaviour comes with the account, page and device-tool windows. Until
// those land they are empty (pending_handlers.cpp). The account windows'
// handlers are declared by their own headers, included here for the wiring.
#pragma once

#include <windows.h>

#include "account/agreement_wnd.h"
#include "account/init_wnd.h"
#include "account/session.h"
#include "pages/market_page.h"
#include "pages/roms_page.h"
#include "pages/study_page.h"
#include "pages/tools_page.h"
#include "xcgui.h"

int XC_CALL Login_OnLoginClick(HELE button, BOOL* handled);
void ImgTip_Attach(HXCGUI element, HIMG image, int offsetX, int offsetY, int closeDelayMs);
int XC_CALL TestPoint_OnButton(HELE button, BOOL* handled);
DWORD WINAPI Login_AutoLoginThread(LPVOID);
