// The ROM list of one device: the list worker, the natural-order comparator,
// the row template built from the server's columns, the rows' drawing and
// their download and tutorial buttons.
#include <windows.h>

#include <shlwapi.h>

#include <string>

#include "account/session.h"
#include "pages/dload_wnd.h"
#include "pages/roms_cache.h"
#include "pages/roms_page.h"
#include "service/authcode.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/app_globals.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/template_build.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"
#include "ui/ui_request.h"

namespace {
HELE El(const char* name) { return Ui_GetElement(name); }

// Set while a download button's link request waits on the UI thread (read and
// written there only): the pump keeps the window alive meanwhile, and a click
// on any row's download button then is ignored rather than nesting a second wait.
bool g_linkWaiting = false;

// The fixed texts of the row template: one data cell (itemID 1, field "name")
// and the row around the cells with the download cell (100) and the tutorial
// cell (200). Neither holds another "1", "name", "100" or "200".
const char kRowCell[] =
    "<layoutEleUI itemID=\"1\" layout.alignV=\"center\" layout.height=\"fill\"><buttonUI "
    "content=\"{binding field=name}\" layout.height=\"auto\" layout.width=\"auto\" "
    "textAlign=\"DT_LEFT,DT_VCENTER,DT_SINGLELINE,DT_END_ELLIPSIS\" textColor=\"#FF808080\" transparent=\"true\" "
    "/></layoutEleUI>";
const char kRowHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_listBox><layoutEleUI drawBorder=\"false\" "
    "enableCanvas=\"false\" layout.alignH=\"left\" layout.alignV=\"center\" layout.height=\"fill\" "
    "layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.space=\"20\" layout.width=\"auto\" "
    "mouseThrough=\"true\">";
const char kRowTail[] =
    "<layoutEleUI itemID=\"100\" layout.alignV=\"center\" layout.height=\"fill\"><buttonUI "
    "bkInfoM=\"@bkInfo_download\" cursor=\"IDC_HAND\" height=\"18\" itemID=\"101\" transparent=\"true\" "
    "width=\"18\" /></layoutEleUI><layoutEleUI itemID=\"200\" layout.alignV=\"center\" layout.height=\"fill\" "
    "layout.padding=\"5,0,0,0\"><buttonUI bkInfoM=\"@bkInfo_study\" cursor=\"IDC_HAND\" enable=\"false\" "
    "height=\"18\" itemID=\"201\" transparent=\"true\" width=\"18\" /></layoutEleUI></layoutEleUI>"
    "</xc_template_listBox>";

int Compare_Field(const JsonDoc& a, const JsonDoc& b, const char* field)
{
    return StrCmpLogicalW(a.GetTextW(Text_ToWide(field).c_str()).c_str(),
                          b.GetTextW(Text_ToWide(field).c_str()).c_str());
}

// The row under the mouse of the list box bound to a row button.
int Row_UnderMouse(HELE button, HELE* list)
{
    *list = static_cast<HELE>(_XC_GetBindData(button));
    return XListBox_GetItemMouseStay(*list);
}

void Show_Box(std::string_view text, std::string_view title, int flags)
{
    MsgBox_Show(g_hMainWnd, text, title, flags);
}
}  // namespace

// ---- worker ----

DWORD WINAPI RomsPage_ListThread(LPVOID)
{
    RomsPage_HistoryPush(ROMS_PANEL_SHOW);
    RomsPage_SetPanel(ROMS_PANEL_LOADER);
    Time_Delay(50);
    if (!RomsPage_Alive()) return 0;
    std::string brand, device, hardware;
    RomsCache_Lookup(g_dbRomSearch, RomsPage_SelectedId(), &brand, &device, &hardware);
    std::string form = "brands=" + Text_UrlEncode(brand) + "&device=" + Text_UrlEncode(device) +
                       "&hardware=" + Text_UrlEncode(hardware);
    std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/roms/list.php", form);
    JsonDoc doc;
    doc.Parse(body.c_str());
    std::string plain = Authcode_Apply(doc.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    if (!RomsPage_Alive()) return 0;
    if (doc.GetInt("status") != 200 || plain.empty() || !doc.Parse(plain.c_str())) {
        RomsPage_SetPanel(ROMS_PANEL_ERROR);
        RomsPage_WorkerDone();
        return 0;
    }
    doc.Sort("item", &RomsPage_CompareItems);
    std::vector<std::string> keys;
    doc.GetKeys("columns", keys);
    int n = static_cast<int>(keys.size());

    HELE header = El("@roms:show.list");
    XList_SetItemTemplateXMLFromString(header, Text_ToWide(ListTemplate_BuildHeader(n + 2)).c_str());
    XList_DeleteColumnAll(header);
    if (HADAPT old = XList_GetAdapterHeader(header)) XAd_Destroy(old);
    XList_CreateAdapterHeader(header);
    for (const std::string& key : keys) {
        JsonDoc column = doc.GetMember("columns", key.c_str());
        List_AddColumn(header, column.GetInt("width"), column.GetText("name"));
    }
    List_AddColumn(header, 100, "下载");
    List_AddColumn(header, 100, "刷机教程");

    HELE list = El("@roms:show.listbox");
    XListBox_SetItemTemplateXMLFromString(list, Text_ToWide(RomsPage_BuildRowTemplate(keys)).c_str());
    XListBox_DeleteItemAll(list);
    static const char* const kFillOrder[12] = {"brands", "id",     "device", "hardware", "software", "field1",
                                               "field2", "field3", "field4", "field5",   "tips",     "study"};
    int count = doc.GetCount("item");
    for (int i = 0; i < count; ++i) {
        JsonDoc item = doc.GetItem("item", i);
        int row = ListBox_AddItem(list, "");
        for (const char* field : kFillOrder) ListBox_SetItemText(list, row, field, item.GetText(field));
    }
    XListBox_VisibleItem(list, 0);
    RomsPage_SetPanel(ROMS_PANEL_SHOW);
    RomsPage_WorkerDone();
    return 0;
}

int RomsPage_CompareItems(JsonNode* first, JsonNode* second, intptr_t)
{
    JsonDoc a, b;
    a.SetNode(first);
    b.SetNode(second);
    for (const char* field : {"software", "field1", "field2", "field3", "field4", "field5"}) {
        int r = Compare_Field(a, b, field);
        if (r != 0) return r;
    }
    return 0;
}

std::string RomsPage_BuildRowTemplate(const std::vector<std::string>& keys)
{
    // The ids of the two last cells go into the fixed text before the keys:
    // a key holding "100" or "200" must not become an id.
    std::string n1 = std::to_string(keys.size() + 1), n2 = std::to_string(keys.size() + 2);
    std::string tail = Text_ReplaceAll(Text_ReplaceAll(kRowTail, "100", n1), "200", n2);
    return std::string(kRowHead) + Template_BuildKeyedCells(kRowCell, "1", "name", keys, "\r\n") + tail;
}

// ---- rows ----

int XC_CALL RomsPage_OnShowMouseDown(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = TRUE;  // rows are never selected by the mouse
    return 0;
}

int XC_CALL RomsPage_OnShowDrawItem(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    ListRow_FillStriped(draw, item);
    return 0;
}

int XC_CALL RomsPage_OnShowItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    HELE header = static_cast<HELE>(_XC_GetBindData(list));
    int c = XList_GetColumnCount(header);
    for (int j = 1; j <= c; ++j) {
        HXCGUI cell = XListBox_GetTemplateObject(list, item->index, j);
        XEle_SetLayoutWidth(cell, layout_size_fixed, XList_GetColumnWidth(header, j - 1) - 20);
        if (j <= c - 2) {
            HELE value = static_cast<HELE>(XEle_GetChildByIndex(cell, 0));
            std::string text = Btn_GetTextBytes(value);
            XEle_SetToolTip(value, reinterpret_cast<const wchar_t*>(text.data()));
            XEle_SetFont(value, g_hFontNSimSun9);
        }
    }
    HELE download = static_cast<HELE>(XListBox_GetTemplateObject(list, item->index, 101));
    _XC_BindData(download, list);
    XEle_RegEventC1(download, XE_BNCLICK, &RomsPage_OnDownloadClick);
    HELE tutorial = static_cast<HELE>(XListBox_GetTemplateObject(list, item->index, 201));
    if (!ListBox_GetItemText(list, item->index, "study").empty()) {
        XEle_Enable(tutorial, TRUE);
        _XC_BindData(tutorial, list);
        XEle_RegEventC1(tutorial, XE_BNCLICK, &RomsPage_OnTutorialClick);
    }
    return 0;
}

int XC_CALL RomsPage_OnDownloadClick(HELE button, BOOL*)
{
    if (g_linkWaiting) return 0;
    if (!Session_IsSignedIn()) {
        Show_Box("请先登录您的账号！", "提示",
                 MSGBOX_ICON_WARNING);  // 请先登录您的账号！ / 提示
        XEle_SendEvent(MainWnd_GetLogin(), XE_BNCLICK, 0, 0);
        return 0;
    }
    HELE list = 0;
    int row = Row_UnderMouse(button, &list);
    std::string id = ListBox_GetItemText(list, row, "id");
    std::string tips = ListBox_GetItemText(list, row, "tips");
    std::string token = g_jsonUser->Snapshot().GetText("data.token");
    // The id comes from the server and the token may hold "+", "/" and "=": both
    // go URL-encoded, so the service reads them as sent.
    // The handler waits for the answer, as the button always did, but with the
    // messages pumped: a service that never answers must not freeze the window,
    // which stays painted and closable meanwhile.
    std::string body;
    g_linkWaiting = true;
    const bool answered = UiRequest_Post(
        std::string(Settings_ApiBase()) + "client/roms/url.php?romid=" + Text_UrlEncode(id), "token=" + Text_UrlEncode(token),
        &body);
    g_linkWaiting = false;
    if (!answered) return 0;  // the program is ending
    JsonDoc doc;
    if (!Envelope_Parse(doc, body.c_str())) {
        Show_Box("服务器连接失败，请重试！",
                 "提示", MSGBOX_ICON_ERROR);
        return 0;
    }
    int status = doc.GetInt("status");
    if (status == 200) {
        if (!tips.empty()) {
            MessageBeep(0xFFFFFFFF);
            Show_Box(tips, "提示", MSGBOX_ICON_INFO);
        }
        DloadWnd_Show(doc.GetText("data.url"), doc.GetText("data.urlkeys"), doc.GetText("data.unzip"));
        return 0;
    }
    if (Session_HandleRejectedToken(status, doc.GetText("msg"), g_hMainWnd)) return 0;
    Show_Box(doc.GetText("msg"), "提示", MSGBOX_ICON_WARNING);
    return 0;
}

int XC_CALL RomsPage_OnTutorialClick(HELE button, BOOL*)
{
    HELE list = 0;
    int row = Row_UnderMouse(button, &list);
    // The address comes from the server: only a web page goes to the shell.
    Shell_OpenWebUrl(ListBox_GetItemText(list, row, "study"));
    return 0;
}
