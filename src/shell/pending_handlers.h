// The handlers and workers that the main window and the start routine wire up:
// the headers of the windows and pages that own them, and the few declared here.
#pragma once

#include <windows.h>

#include "account/agreement_wnd.h"
#include "account/init_wnd.h"
#include "account/session.h"
#include "devtools/testpoint_wnd.h"
#include "pages/market_page.h"
#include "pages/roms_page.h"
#include "pages/study_page.h"
#include "pages/tools_page.h"
#include "xcgui.h"

int XC_CALL Login_OnLoginClick(HELE button, BOOL* handled);
void ImgTip_Attach(HXCGUI element, HIMG image, int offsetX, int offsetY, int closeDelayMs);
DWORD WINAPI Login_AutoLoginThread(LPVOID);
