// The rows of a tools tab page: their look, opening a folder (from the path
// bar, or through its full path in search results) and fetching a tool's
// download link.
#include <windows.h>

#include <string>

#include "account/session.h"
#include "pages/dload_wnd.h"
#include "pages/tools_page.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/slot_block.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/xdirpath.h"

namespace {
const char kTitleTip[] = "提示";
const char kServerFailed[] =
    "服务器连接失败，请重试！";
const char kNetworkFailed[] =
    "网络连接失败，请重试！";
const char kSignInFirst[] =
    "请先登录您的账号！";

// Every message of the row workers goes through the main window with the same title.
void Box(std::string_view text, int flags) { MsgBox_Show(g_hMainWnd, text, kTitleTip, flags); }

// Starts a worker and closes its handle at once; if no thread can start, the action is silently
// dropped.
void Start_Detached(LPTHREAD_START_ROUTINE worker, LPVOID arg)
{
    if (HANDLE h = CreateThread(nullptr, 0, worker, arg, 0, nullptr)) CloseHandle(h);
}
}  // namespace

int XC_CALL ToolsPage_OnListMouseDown(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = TRUE;  // rows are never selected by the mouse
    return 0;
}

int XC_CALL ToolsPage_OnDrawRow(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    ListRow_FillStriped(draw, item);
    return 0;
}

// Runs as each row's template is built, with columns numbered from 1 in the template and from 0 in
// the header; e.g. the first cell becomes 530 − 20 = 510 wide.
int XC_CALL ToolsPage_OnRowCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    HELE page = static_cast<HELE>(_XC_GetBindData(list));
    HELE header = static_cast<HELE>(EleProp_Get(page, "hList"));
    int columns = XList_GetColumnCount(header);
    for (int j = 1; j <= columns; ++j) {
        HXCGUI cell = XListBox_GetTemplateObject(list, item->index, j);
        // Only layout cells are sized and filled; other template objects are left alone.
        if (!XC_IsHXCGUI(cell, XC_LAYOUT)) continue;
        XEle_SetWidth(cell, XList_GetColumnWidth(header, j - 1) - 20);
        int n = XEle_GetChildCount(cell);
        for (int k = 0; k < n; ++k) {
            HXCGUI child = XEle_GetChildByIndex(cell, k);
            if (XC_IsHXCGUI(child, XC_SHAPE_PICTURE)) {
                // The icon's name is the row's type plus ".png", e.g. "folder.png"; with no such
                // resource the template's picture stays.
                if (HIMG icon = Res_GetImage(ListBox_GetItemText(list, item->index, "type") + ".png"))
                    XShapePic_SetImage(child, icon);
            } else if (XC_IsHXCGUI(child, XC_TEXTLINK)) {
                std::string tip = ListBox_GetItemTextW(list, item->index, "introduce");
                XEle_SetToolTip(child, reinterpret_cast<const wchar_t*>(tip.data()));
                // The link is bound to its list so ToolsPage_OnRowButtonClick can find it, and its
                // click is handled the same way as double-clicking the row.
                _XC_BindData(child, list);
                XEle_RegEventC1(static_cast<HELE>(child), XE_BNCLICK, &ToolsPage_OnRowButtonClick);
            } else if (XC_IsHXCGUI(child, XC_SHAPE_TEXT)) {
                XShapeText_SetFont(child, g_hFontNSimSun9);
            }
        }
    }
    return 0;
}

int XC_CALL ToolsPage_OnItemDblClick(HELE list, UINT, POINT* point, BOOL*)
{
    // The list is bound to its tab page, which gives the path bar and the page's mode.
    HELE page = static_cast<HELE>(_XC_GetBindData(list));
    HELE bar = static_cast<HELE>(EleProp_Get(page, "hDirPath"));
    // A missing point is treated as (0,0).
    POINT pt = point ? *point : POINT{0, 0};
    int row = XListBox_HitTestOffset(list, &pt);
    int id = 0;
    XListBox_GetItemIntEx(list, row, L"id", &id);
    std::string title = ListBox_GetItemText(list, row, "title");
    std::string type = ListBox_GetItemText(list, row, "type");
    // Beside the rows there is nothing to open.
    if (row < 0) return 0;
    // Anything that is not a folder is a tool: its link is fetched on a detached worker.
    if (type != "folder") {
        Start_Detached(&ToolsPage_OpenToolThread, reinterpret_cast<LPVOID>(static_cast<intptr_t>(id)));
    } else if (!ToolsPage_Keyword(page).empty()) {
        intptr_t slots[2] = {bar, id};
        // The packed block passes the bar and id to ToolsPage_PathThread, which frees it after
        // reading.
        Start_Detached(&ToolsPage_PathThread, Mem_PackArray(slots, 2));
    } else {
        XDirPath_OpenLink(bar, title, id);
    }
    return 0;
}

int XC_CALL ToolsPage_OnRowButtonClick(HELE link, BOOL*)
{
    HELE list = static_cast<HELE>(_XC_GetBindData(link));
    POINT pt{};
    // The cursor is taken to the list's client coordinates so the hit test in
    // ToolsPage_OnItemDblClick finds the row that holds the clicked link.
    GetCursorPos(&pt);
    ScreenToClient(XEle_GetHWND(link), &pt);
    XEle_PointWndClientToEleClient(list, &pt);
    XEle_SendEvent(list, XE_LBUTTONDBCLICK, 0, reinterpret_cast<LPARAM>(&pt));
    return 0;
}

DWORD WINAPI ToolsPage_PathThread(LPVOID arg)
{
    void* block = arg;
    // Slots are read from 1, matching the order in which ToolsPage_OnItemDblClick packed them.
    HELE bar = static_cast<HELE>(Mem_ReadSlot(block, 1));
    int id = static_cast<int>(Mem_ReadSlot(block, 2));
    Mem_LocalFree(&block);
    std::string body = Http_Get(std::string(Settings_ApiBase()) + "client/tools/path.php?id=" + std::to_string(id));
    JsonDoc doc;
    if (!Envelope_Parse(doc, body.c_str())) {
        Box(kServerFailed, MSGBOX_ICON_ERROR);
        return 0;
    }
    // A parsed reply with a status other than 200 shows the server's message and leaves the path
    // bar as it was.
    if (doc.GetInt("status") != 200) {
        Box(doc.GetText("msg"), MSGBOX_ICON_WARNING);
        return 0;
    }
    // The tab page may have been destroyed during the request.
    if (!XC_IsHELE(bar)) return 0;
    XDirPath_ClearLinks(bar);
    HELE last = 0;
    int n = doc.GetCount("data");
    for (int i = 0; i < n; ++i) {
        JsonDoc folder = doc.GetItem("data", i);
        last = XDirPath_AddLink(bar, folder.GetText("title"), folder.GetInt("id"));
    }
    // Clicking the last link added opens that folder as if the user had clicked it; with no
    // folders in the reply the bar stays empty and nothing is loaded.
    if (last) XEle_SendEvent(last, XE_BNCLICK, 0, 0);
    return 0;
}

DWORD WINAPI ToolsPage_OpenToolThread(LPVOID arg)
{
    int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    // Without a session the worker warns and clicks the main window's login button instead of
    // asking the server.
    if (!Session_IsSignedIn()) {
        Box(kSignInFirst, MSGBOX_ICON_WARNING);
        XEle_SendEvent(MainWnd_GetLogin(), XE_BNCLICK, 0, 0);
        return 0;
    }
    std::string token = g_jsonUser->Snapshot().GetText("data.token");
    std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/tools/url.php?id=" + std::to_string(id),
                                 "token=" + Text_UrlEncode(token));
    JsonDoc doc;
    if (!Envelope_Parse(doc, body.c_str())) {
        Box(kNetworkFailed, MSGBOX_ICON_ERROR);
        return 0;
    }
    int status = doc.GetInt("status");
    // When the session helper returns true it has dealt with the status, e.g. a rejected token,
    // and the worker stops.
    if (Session_HandleRejectedToken(status, doc.GetText("msg"), g_hMainWnd)) return 0;
    if (status == 200) {
        std::string url = doc.GetText("data.url");
        std::string keys = doc.GetText("data.urlkeys"), unzip = doc.GetText("data.unzip");
        // Without keys or unzip data the link is opened in the browser; with either, the download
        // window takes it along with both values.
        if (keys.empty() && unzip.empty()) {
            // The address comes from the server: only a web page goes to the shell.
            Shell_OpenWebUrl(url);
        } else {
            DloadWnd_Show(url, keys, unzip);
        }
        return 0;
    }
    // Any other status shows the server's message as a warning.
    Box(doc.GetText("msg"), MSGBOX_ICON_WARNING);
    return 0;
}
