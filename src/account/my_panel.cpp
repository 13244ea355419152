// The account panel: opens while the mouse is over the nickname, shows the
// nickname again and offers sign-out; a 500 ms window timer closes it once the
// mouse is over neither the nickname nor the panel.
#include "account/session.h"

#include "service/json_doc.h"
#include "service/json_globals.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/ui_helpers.h"

HXCGUI g_hMyPanelAnchor = 0;
HWINDOW g_hMyPanel = 0;

namespace {
const char kSignOutQuestion[] = "是否退出当前账号？";
const char kSignOutTitle[] = "退出账号";
const UINT kCloseDelayMs = 500;

// The panel stands over the main window's bottom-left corner, where the
// account area sits in the status bar below it: the mouse moves straight from
// the nickname onto the panel.
void MyPanel_Place(HWINDOW panel)
{
    RECT owner{};
    if (!GetWindowRect(XEle_GetHWND(g_hMyPanelAnchor), &owner)) return;
    XWnd_Move(panel, owner.left + 15, owner.bottom - 239);
}
}  // namespace

void MyPanel_Attach(HXCGUI anchor)
{
    g_hMyPanelAnchor = anchor;
    XEle_RegEventC1(anchor, XE_MOUSEMOVE, &MyPanel_Open);
    XEle_RegEventC1(anchor, XE_MOUSELEAVE, &MyPanel_StartCloseTimer);
}

int XC_CALL MyPanel_Open(HELE, UINT, POINT*, BOOL*)
{
    if (XC_IsHWINDOW(g_hMyPanel)) return 0;
    HWINDOW panel = Layout_LoadWindow("layout\\wd.my.xml", XEle_GetHWINDOW(g_hMyPanelAnchor));
    g_hMyPanel = panel;
    if (!XC_IsHWINDOW(panel)) return 0;
    MyPanel_Fill(panel);
    MyPanel_Place(panel);
    XWnd_RegEventC1(panel, WM_MOUSELEAVE, &MyPanel_OnPanelLeave);
    XWnd_RegEventC1(panel, XWM_XC_TIMER, &MyPanel_OnTimer);
    XWnd_AdjustLayout(panel);
    XWnd_ShowWindow(panel, SW_SHOWNA);
    XWnd_RedrawWnd(panel, FALSE);
    return 0;
}

void MyPanel_Fill(HWINDOW)
{
    HXCGUI nickname = Ui_GetElement("@my:nickname");
    XEle_SetFont(nickname, g_hFontYaHei10B);
    std::string text = g_jsonUser ? g_jsonUser->Snapshot().GetText("data.nickname") : std::string();
    Btn_SetTextA(nickname, text);
    XEle_RegEventC1(Ui_GetElement("@my:exit"), XE_ALL, &MyPanel_OnEvent);
}

int XC_CALL MyPanel_OnEvent(HELE element, int event, WPARAM, LPARAM, BOOL*)
{
    switch (event) {
    case XE_MOUSESTAY:
        XEle_SetTextColor(element, Color_Rgb(51, 153, 234), 255);
        XEle_RedrawEle(element, FALSE);
        break;
    case XE_MOUSELEAVE:
        XEle_SetTextColor(element, Color_Rgb(170, 170, 170), 255);
        XEle_RedrawEle(element, FALSE);
        break;
    case XE_BNCLICK:
        if (element != Ui_GetElement("@my:exit")) break;
        // The panel goes first, whatever the answer.
        XWnd_CloseWindow(XEle_GetHWINDOW(element));
        if (MsgBox_Show(g_hMainWnd, kSignOutQuestion, kSignOutTitle, MSGBOX_ICON_QUESTION | MSGBOX_YESNO) ==
            MSGBOX_RESULT_YES) {
            Session_DeleteStoredToken();
            Session_SetSignedIn(0);
        }
        break;
    default:
        break;
    }
    return 0;
}

int XC_CALL MyPanel_StartCloseTimer(HELE, BOOL*)
{
    if (XC_IsHWINDOW(g_hMyPanel))
        XWnd_SetXCTimer(g_hMyPanel, static_cast<UINT_PTR>(g_hMyPanelAnchor), kCloseDelayMs);
    return 0;
}

int XC_CALL MyPanel_OnPanelLeave(HWINDOW, WPARAM, LPARAM, BOOL* handled) { return MyPanel_StartCloseTimer(0, handled); }

int XC_CALL MyPanel_OnTimer(HWINDOW, UINT_PTR timerId, BOOL*)
{
    if (!XC_IsHWINDOW(g_hMyPanel) || timerId != static_cast<UINT_PTR>(g_hMyPanelAnchor)) return 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    POINT client = cursor;
    ScreenToClient(XEle_GetHWND(g_hMyPanelAnchor), &client);
    HELE hit = XWnd_HitChildEle(XEle_GetHWINDOW(g_hMyPanelAnchor), &client);
    if (under == XWnd_GetHWND(g_hMyPanel) || hit == g_hMyPanelAnchor)
        XWnd_KillXCTimer(g_hMyPanel, static_cast<UINT_PTR>(g_hMyPanelAnchor));
    else
        XWnd_CloseWindow(g_hMyPanel);
    return 0;
}
