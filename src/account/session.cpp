// The session state switch, the stored token's removal and the common answer to
// a rejected token.
#include "account/session.h"

#include "service/envelope.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/ui_helpers.h"

namespace {
const char kTokenKey[] = "Software\\Tarvomi";
const char kTokenValue[] = "ClientKeys";
}  // namespace

void Session_DeleteStoredToken()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTokenKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, kTokenValue);
    RegCloseKey(key);
}

bool Session_IsSignedIn()
{
    if (!g_jsonUser) return false;
    JsonDoc user = g_jsonUser->Snapshot();
    return user.GetType() != -1 && user.GetCount() > 0;
}

void Session_SetSignedIn(int signedIn)
{
    if (signedIn == 0) {
        Session_DeleteStoredToken();
        // A new (empty) root: workers holding a snapshot keep reading the old one.
        if (g_jsonUser) g_jsonUser->Clear();
    }
    XEle_ShowEle(Ui_GetElement("@main:login"), (~signedIn) & 1);
    XEle_ShowEle(Ui_GetElement("@main:loginpage"), signedIn & 1);
    if (!XC_IsHWINDOW(g_hMainWnd)) return;
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
    XWnd_AdjustLayout(g_hMainWnd);
}

bool Session_HandleRejectedToken(int status, std::string_view message, HWINDOW parent)
{
    if (!Envelope_IsSignedOut(status)) return false;
    MsgBox_Show(parent ? parent : g_hMainWnd, message, kReply_TitleIdentity, MSGBOX_ICON_WARNING | MSGBOX_OK);
    Session_SetSignedIn(0);
    // The click runs the sign-in button's handlers on the window's own thread.
    XEle_SendEvent(Ui_GetElement("@main:login"), XE_BNCLICK, 0, 0);
    return true;
}
