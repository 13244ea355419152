// The main window and the wiring of its elements.
#include "ui/main_wnd.h"

#include <shellapi.h>

#include <string>

#include "account/agreement_wnd.h"
#include "account/login.h"
#include "account/session.h"
#include "devtools/testpoint_wnd.h"
#include "pages/market_page.h"
#include "pages/roms_page.h"
#include "pages/study_page.h"
#include "pages/tools_page.h"
#include "settings.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/img_tip.h"
#include "ui/ui_helpers.h"

void MainWnd_BindElements()
{
    HXCGUI login = MainWnd_GetLogin();
    XEle_SetFont(login, g_hFontYaHei10);
    XEle_RegEventC1(login, XE_BNCLICK, &Login_OnLoginClick);

    HXCGUI nickname = MainWnd_GetNickname();
    XEle_SetFont(nickname, g_hFontYaHei10);
    MyPanel_Attach(nickname);

    ShapeText_SetTextA(MainWnd_GetVersion(), std::string("V") + Settings_Version());
    XEle_RegEventC1(MainWnd_GetAgreement(), XE_BNCLICK, &AgreementWnd_ShowStub);
    ImgTip_Attach(MainWnd_GetWeixin(), Res_GetImage("weixin.png"), -5, -40, 500);

    XEle_RegEventC1(MainWnd_GetRoms(), XE_BUTTON_CHECK, &RomsPage_OnTabCheck);
    XEle_RegEventC1(MainWnd_GetTools(), XE_BUTTON_CHECK, &ToolsPage_Setup);
    XEle_RegEventC1(MainWnd_GetStudy(), XE_BUTTON_CHECK, &StudyPage_OnTabCheck);
    XEle_RegEventC1(MainWnd_GetMarket(), XE_BUTTON_CHECK, &MarketPage_OnTabCheck);
    XEle_RegEventC1(MainWnd_GetTestpoint(), XE_BNCLICK, &TestPoint_OnButton);
}

LRESULT XC_CALL MainWnd_OnWndProc(HWINDOW, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
{
    // A click on the main window while a modal window disables it brings that
    // modal window to the front.
    if (message == WM_SETCURSOR && Int_HiWord(lParam) == WM_LBUTTONDOWN) XC_SetActivateTopWindow();
    // Alt combinations never reach the default processing, except Alt+F4.
    if (message == WM_SYSKEYDOWN && wParam != VK_F4 && !(GetKeyState(VK_F4) & 0x8000)) {
        if (handled) *handled = TRUE;
    }
    return 0;
}

void MainWnd_Create()
{
    g_hMainWnd = Layout_LoadWindow("layout\\wd.main.xml");
    if (!XC_IsHWINDOW(g_hMainWnd)) return;
    App_SingleInstance(g_hMainWnd, 1);
    std::wstring self = App_ModuleFileName(nullptr);
    HICON icon = self.empty() ? nullptr : ExtractIconW(GetModuleHandleW(nullptr), self.c_str(), 0);
    if (icon) XC_SendMessage(g_hMainWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    MainWnd_BindElements();
    HANDLE worker = CreateThread(nullptr, 0, &Login_AutoLoginThread, nullptr, 0, nullptr);
    if (worker) CloseHandle(worker);
    XWnd_RegEventC1(g_hMainWnd, XWM_WINDPROC, &MainWnd_OnWndProc);
    Wnd_SetupFrame(g_hMainWnd);
    // The window opens on its first tab; checking it runs that tab's own check
    // handler, so its page builds as on a user's click.
    XBtn_SetCheck(MainWnd_GetRoms(), TRUE);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_ShowWindow(g_hMainWnd, SW_SHOWNORMAL);
}
