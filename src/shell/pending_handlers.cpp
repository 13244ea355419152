// Stand-ins for the handlers of the windows and pages still to come. Each is
// replaced by its real one, in its own module, when that lands.
#include "shell/pending_handlers.h"

#include "shell/main_wnd.h"

int XC_CALL Login_OnLoginClick(HELE, BOOL*) { return 0; }
void MyPanel_Attach(HXCGUI) {}
int XC_CALL AgreementWnd_Show(HELE, BOOL*) { return 0; }
void AgreementWnd_FirstRun() {}
void ImgTip_Attach(HXCGUI, HIMG, int, int, int) {}
int XC_CALL RomsPage_OnTabCheck(HELE, BOOL, BOOL*) { return 0; }
int XC_CALL ToolsPage_Setup(HELE, BOOL, BOOL*) { return 0; }
int XC_CALL StudyPage_OnTabCheck(HELE, BOOL, BOOL*) { return 0; }
int XC_CALL MarketPage_OnTabCheck(HELE, BOOL, BOOL*) { return 0; }
int XC_CALL TestPoint_OnButton(HELE, BOOL*) { return 0; }
DWORD WINAPI Login_AutoLoginThread(LPVOID) { return 0; }

namespace {
// Until the server check lands, the start window leads straight on to the main
// window, which replaces it.
intptr_t XC_CALL InitWnd_OpenNext(intptr_t startWindow)
{
    MainWnd_Create();
    if (XC_IsHWINDOW(g_hMainWnd)) XWnd_CloseWindow(startWindow);
    return 0;
}
}  // namespace

DWORD WINAPI InitWnd_CheckThread(LPVOID startWindow)
{
    XC_CallUiThread(&InitWnd_OpenNext, reinterpret_cast<intptr_t>(startWindow));
    return 0;
}
