// The two roads to the signed-in state: the click on "@main:login", which runs
// the sign-in window, and the automatic sign-in with the stored token.
#include "account/login.h"

#include "account/machine_id.h"
#include "account/qq_login.h"
#include "account/token_store.h"
#include "service/http_client.h"
#include "settings.h"
#include "ui/main_wnd.h"
#include "ui/ui_helpers.h"

namespace {
const char kWaitingText[] = "正在登录";
const char kIdleText[] = "点我登录";

intptr_t XC_CALL Login_ClickOnUi(intptr_t button)
{
    return Login_OnLoginClick(reinterpret_cast<HELE>(button), nullptr);
}

void Button_Show(HXCGUI button, const char* text, intptr_t waiting)
{
    Btn_SetTextA(reinterpret_cast<HELE>(button), text);
    XEle_RedrawEle(button, FALSE);
    XEle_SetUserData(button, waiting);
}
}  // namespace

int XC_CALL Login_OnLoginClick(HELE button, BOOL*)
{
    if (XEle_GetUserData(button) == 1) return 0;  // the automatic sign-in waits for its answer
    HWND owner = XEle_GetHWND(button);
    // The window, its view and its loop must share one thread: the button's.
    if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) {
        XC_CallUiThread(&Login_ClickOnUi, reinterpret_cast<intptr_t>(button));
        return 0;
    }
    if (HWND open = QqLogin_Window()) {
        // A second request while the window is open (a page's 401, a click sent
        // from a worker) shows the one running sign-in instead of a second one.
        SetForegroundWindow(open);
        return 0;
    }
    std::string answer = QqLogin_Run(owner, Settings_AppId(), Settings_Version());
    Login_ApplyAnswer(answer, false);
    return 0;
}

DWORD WINAPI Login_AutoLoginThread(LPVOID)
{
    std::string token;
    TokenStore_Read(&token);
    if (token.empty()) return 0;
    HXCGUI button = MainWnd_GetLogin();
    Button_Show(button, kWaitingText, 1);
    std::string clientId = MachineId_Build(Settings_AppId(), {}, {}, true, true);
    std::string url = std::string(Settings_ApiBase()) + "client/login.php?appver=" + Settings_Version();
    std::string answer = Http_Post(url, Login_AutoBody(token, clientId));
    Button_Show(button, kIdleText, 0);
    Login_ApplyAnswer(answer, true);
    return 0;
}
