// The market's list pages: the refresh, search and paging starters, the load
// worker that fills a page from the server, the row template built from the
// server's columns, and the rows' drawing and price/button cells.
#include <windows.h>

#include <string>

#include "pages/market_page.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_globals.h"
#include "service/json_node.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/template_build.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"
#include "ui/xpaging.h"

const char* const kMarketItemFields[12] = {"id",     "brands", "device", "hardware", "software", "field1",
                                           "field2", "field3", "field4", "field5",   "tips",     "amount"};

namespace {
// The fixed texts of the row template: one data cell (itemID 1, field "name")
// and the row around the cells with the price cell (100) and the button cell
// (101). Neither holds another "1", "name", "100" or "101".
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
    "<layoutEleUI itemID=\"100\" layout.alignV=\"center\" layout.height=\"fill\"><shapeText "
    "content=\"{binding field=amount}\" itemID=\"200\" layout.height=\"auto\" layout.width=\"auto\" "
    "textColor=\"#FFFF8040\" /></layoutEleUI><layoutEleUI itemID=\"101\" layout.alignV=\"center\" "
    "layout.height=\"fill\" layout.padding=\"5,0,0,0\"><buttonUI cursor=\"IDC_HAND\" height=\"18\" "
    "itemID=\"201\" transparent=\"true\" width=\"18\" /></layoutEleUI></layoutEleUI></xc_template_listBox>";

HELE Owner_Of(HXCGUI element) { return static_cast<HELE>(EleVal_Get(element, lpOwnerPageKey)); }

// The starters' common end: nothing while a recorded load of the page runs.
bool Page_Busy(HELE page) { return !page || EleProp_Get(page, "hThread") != 0; }

void Set_Row_Look(HELE button, bool download)
{
    const wchar_t* name = download ? L"bkInfo_download" : L"bkInfo_alipay";
    if (HBKM bkm = XRes_GetBkM(name)) {
        XEle_SetBkMagager(button, bkm);
        return;
    }
    // A resource file without the pay look: the pay mark's own picture keeps the two apart.
    XEle_EnableBkTransparent(button, FALSE);
    XEle_AddBkFill(button, element_state_normal, Color_Rgb(255, 255, 255), 0);
    XEle_AddBkImage(button, element_state_normal, Res_GetImage(download ? "roms_download.png" : "market_pay.png"));
}
}  // namespace

std::string MarketPage_BuildItemTemplate(const std::vector<std::string>& keys)
{
    // The ids of the two last cells go into the fixed text before the keys: a key
    // holding "100" or "101" must not become an id.
    std::string n1 = std::to_string(keys.size() + 1), n2 = std::to_string(keys.size() + 2);
    std::string tail = Text_ReplaceAll(Text_ReplaceAll(kRowTail, "100", n1), "101", n2);
    return std::string(kRowHead) + Template_BuildKeyedCells(kRowCell, "1", "name", keys, "\r\n") + tail;
}

std::string MarketPage_ListForm(std::string_view token, std::string_view guid, std::string_view keyword)
{
    return "token=" + Text_UrlEncode(token) + "&guid=" + Text_UrlEncode(guid) + "&kw=" + Text_UrlEncode(keyword);
}

// ---- starters ----

bool MarketPage_StartLoad(HELE page, bool record)
{
    HANDLE thread = CreateThread(nullptr, 0, &MarketPage_LoadPageThread, reinterpret_cast<LPVOID>(page),
                                 CREATE_SUSPENDED, nullptr);
    if (!thread) return false;
    // The paging bar is busy from here on, not only once the worker has begun: a
    // page click meanwhile would start a second load beside this one.
    XPaging_Disable(static_cast<HELE>(EleProp_Get(page, "hPaging")), true);
    if (record) {
        // The worker clears hThread at its end; it is set before the worker runs,
        // so a load that ends at once does not leave a stale mark behind.
        EleProp_Set(page, "hThread", reinterpret_cast<intptr_t>(thread));
        ResumeThread(thread);
        return true;
    }
    ResumeThread(thread);
    CloseHandle(thread);
    return true;
}

int XC_CALL MarketPage_OnRefreshClick(HELE button, BOOL*)
{
    HELE page = Owner_Of(button);
    if (Page_Busy(page)) return 0;
    EleProp_Set(page, "p", 1);
    MarketPage_SetKeyword(page, {});
    EleProp_Set(page, "bReload", 0);
    MarketPage_StartLoad(page, true);
    return 0;
}

void MarketPage_OnSearch(HELE box, const char* keyword)
{
    HELE page = Owner_Of(box);
    if (Page_Busy(page)) return;
    EleProp_Set(page, "p", 1);
    MarketPage_SetKeyword(page, keyword ? keyword : "");
    EleProp_Set(page, "bReload", 0);
    MarketPage_StartLoad(page, true);
}

bool MarketPage_OnPageChange(HELE bar, int number)
{
    HELE page = Owner_Of(bar);
    if (Page_Busy(page)) return false;
    EleProp_Set(page, "p", number);
    EleProp_Set(page, "bReload", 1);
    return MarketPage_StartLoad(page, true);
}

// ---- worker ----

DWORD WINAPI MarketPage_LoadPageThread(LPVOID arg)
{
    HELE page = reinterpret_cast<HELE>(arg);
    HELE list = static_cast<HELE>(EleProp_Get(page, "hListBox"));
    HELE paging = static_cast<HELE>(EleProp_Get(page, "hPaging"));
    const int p = static_cast<int>(EleProp_Get(page, "p"));
    const std::string keyword = MarketPage_Keyword(page);
    const bool reload = EleProp_Get(page, "bReload") != 0;
    JsonDoc node = MarketPage_Node(page);

    XPaging_Disable(paging, true);
    MarketPage_SetPageState(page, 2);
    Time_Delay(50);
    if (!MarketPage_Alive()) return 0;
    XListBox_DeleteItemAll(list);

    std::string token = g_jsonUser->Snapshot().GetText("data.token");
    std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/market/list.php?p=" + std::to_string(p),
                                 MarketPage_ListForm(token, node.GetText("guid"), keyword));
    if (!MarketPage_Alive()) return 0;
    JsonDoc doc;
    int state = 3;
    if (Envelope_Parse(doc, body.c_str())) {
        if (!reload) XPaging_SetData(paging, doc.GetInt("data.page.total"), doc.GetInt("data.page.limit"), 5);
        int count = doc.GetType("data.item") == JSON_ARRAY ? doc.GetCount("data.item") : 0;
        for (int i = 0; i < count; ++i) {
            JsonDoc item = doc.GetItem("data.item", i);
            int row = ListBox_AddItem(list, "");
            if (row < 0) break;
            for (const char* field : kMarketItemFields) ListBox_SetItemText(list, row, field, item.GetText(field));
            XListBox_SetItemData(list, row, static_cast<intptr_t>(item.GetInt("status")));
        }
        XEle_ClearBkInfo(list);
        if (count > 0) {
            XSView_ShowSBarV(list, TRUE);
        } else {
            XEle_AddBkImage(list, element_state_normal, Res_GetImage("bkg_nothing.png"));
            XSView_ShowSBarV(list, FALSE);
        }
        XListBox_VisibleItem(list, 0);
        state = 1;
    }
    XPaging_Disable(paging, false);
    MarketPage_SetPageState(page, state);
    // Only the recorded load clears the mark: a first load or a reload after a
    // payment may end while a recorded one still runs.
    HANDLE mark = reinterpret_cast<HANDLE>(EleProp_Get(page, "hThread"));
    if (mark && GetThreadId(mark) == GetCurrentThreadId()) {
        EleProp_Set(page, "hThread", 0);
        CloseHandle(mark);
    }
    return 0;
}

// ---- rows ----

int XC_CALL MarketPage_OnListMouseDown(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = TRUE;  // rows are never selected
    return 0;
}

int XC_CALL MarketPage_OnDrawRow(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    ListRow_FillStriped(draw, item);
    return 0;
}

int XC_CALL MarketPage_OnRowCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    HELE page = Owner_Of(list);
    HELE header = static_cast<HELE>(EleProp_Get(page, "hList"));
    const int c = XList_GetColumnCount(header);
    for (int i = 1; i <= c; ++i) {
        HXCGUI cell = XListBox_GetTemplateObject(list, item->index, i);
        XEle_SetLayoutWidth(cell, layout_size_fixed, XList_GetColumnWidth(header, i - 1) - 20);
        if (i <= c - 2) {
            HELE value = static_cast<HELE>(XEle_GetChildByIndex(cell, 0));
            std::string text = Btn_GetTextBytes(value);
            XEle_SetToolTip(value, reinterpret_cast<const wchar_t*>(text.data()));
            XEle_SetFont(value, g_hFontNSimSun9);
        }
    }
    XShapeText_SetFont(XListBox_GetTemplateObject(list, item->index, 200), g_hFontNSimSun10B);
    HELE button = static_cast<HELE>(XListBox_GetTemplateObject(list, item->index, 201));
    if (button) {
        Set_Row_Look(button, item->nUserData != 0);
        EleVal_Set(button, lpOwnerPageKey, page);
        XEle_RegEventC1(button, XE_BNCLICK, &MarketPage_OnRowButtonClick);
    }
    return 0;
}
