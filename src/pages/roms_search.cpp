// The ROM search: the init worker that fills the search cache, the two search
// boxes with their suggestion popups, the search worker and the result rows.
#include <string>

#include "pages/roms_cache.h"
#include "pages/roms_page.h"
#include "service/authcode.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_node.h"
#include "settings.h"
#include "ui/app_globals.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/richedit_history.h"
#include "ui/text_spaces.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"

namespace {
HELE El(const char* name) { return Ui_GetElement(name); }

// The elements and settings of one search box.
struct SearchBox {
    const char* input;
    const char* send;
    const char* popup;
    const char* list;
    const char* market;
    // The most rows the suggestion popup shows before it scrolls; also the count below which the
    // market link stays visible (see RomsPage_FillSuggestions).
    int rowsShown;
    // Picks the fonts: the main box's rows take the YaHei10 rich-edit font and the YaHei10B
    // highlight, the search bar's highlight takes YaHei9B.
    bool isMain;
};
// The main box's popup grows to six rows and the search bar's below to ten; both boxes run through
// the same shared routines.
const SearchBox kMainBox{"@roms:main.input",  "@roms:main.send",    "@roms:main.result", "@roms:main.listbox",
                         "@roms:main.market", 6,                     true};
const SearchBox kSearchBar{"@roms:search.input",  "@roms:search.send",    "@roms:search.result",
                           "@roms:search.listbox", "@roms:search.market", 10, false};

// Showing or hiding a popup changes the layout, so the window is laid out again before it is
// redrawn; every popup toggle in this file ends here.
void Relayout()
{
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

// The cache id goes into the page state before the list worker starts, so it is in place from the
// worker's first step; the Enter key, a suggestion click and a result click all open a list this
// way.
void Open_List(int cacheId)
{
    RomsPage_SetSelectedId(cacheId);
    RomsPage_StartWorker(&RomsPage_ListThread);
}

// The popup reopens on focus only when the box already holds non-blank text, so an empty box never
// shows an empty popup.
int On_Focus(const SearchBox& box)
{
    if (Text_TrimSpaces(RichEdit_GetTextA(El(box.input))).empty()) return 0;
    XEle_ShowEle(El(box.popup), TRUE);
    Relayout();
    return 0;
}

int On_Blur(const SearchBox& box)
{
    // The popup is hidden before a click could reach the market link, so the
    // link is recognised by where the mouse is as the box loses the focus.
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(XWnd_GetHWND(g_hMainWnd), &pt);
    HELE under = XWnd_HitChildEle(g_hMainWnd, &pt);
    // The click is posted to the main window's market button, and it arrives after the popup has
    // been hidden below.
    if (under && under == El(box.market)) XEle_PostEvent(MainWnd_GetMarket(), XE_BNCLICK, 0, 0);
    XEle_ShowEle(El(box.popup), FALSE);
    Relayout();
    return 0;
}

int On_Key(const SearchBox& box, WPARAM key, LPARAM lParam)
{
    HELE list = El(box.list);
    // Arrow keys are forwarded to the suggestion list, so the selection moves while the focus
    // stays in the box.
    if (key == VK_UP || key == VK_DOWN) {
        XEle_PostEvent(list, XE_KEYDOWN, key, lParam);
    } else if (key == VK_RETURN) {
        // RomsPage_FillSuggestions leaves no row selected, so Enter searches unless an arrow key
        // or a click picked a row first; a row's item data is its cache id.
        int selected = XListBox_GetSelectItem(list);
        if (selected != -1) {
            Open_List(static_cast<int>(XListBox_GetItemData(list, selected)));
        } else {
            // The focus leaves the box before the send button's handler runs; SendEvent runs that
            // handler at once rather than queueing it.
            XWnd_SetFocusEle(g_hMainWnd, 0);
            XEle_SendEvent(El(box.send), XE_BNCLICK, 0, 0);
        }
    }
    return 0;
}

int On_Change(const SearchBox& box)
{
    // The highlight is stored before the list is filled because On_ItemCreated reads it for each
    // row; an empty keyword also clears it.
    std::string keyword = Text_TrimSpaces(RichEdit_GetTextA(El(box.input)));
    RomsPage_SetHighlight(keyword);
    if (keyword.empty()) {
        XEle_ShowEle(El(box.popup), FALSE);
        Relayout();
        return 0;
    }
    RomsPage_FillSuggestions(El(box.popup), El(box.list), El(box.market), keyword, box.rowsShown);
    return 0;
}

int On_Send(const SearchBox& box)
{
    HELE input = El(box.input);
    std::string text = Text_TrimSpaces(RichEdit_GetTextA(input));
    // A blank send starts no search; it only puts the focus back into the box.
    if (text.empty()) {
        Ele_SetFocus(input, false);
        return 0;
    }
    // The search worker reads the keyword from the page state, so it is stored first; text such as
    // "  abc " is stored trimmed as "abc".
    RomsPage_SetKeyword(text);
    RomsPage_StartWorker(&RomsPage_SearchThread);
    return 0;
}

int On_Select(HELE list, int item)
{
    // Refreshing and scrolling keep the newly selected row in view, for example when the down
    // arrow moves past the last row shown.
    XListBox_RefreshData(list);
    XListBox_VisibleItem(list, item);
    XEle_RedrawEle(list, FALSE);
    return 0;
}

int On_DrawItem(HDRAW draw, const XC_LISTBOX_ITEM* item)
{
    if (!item) return 0;
    // Only states 1 and 2 get a fill, light grey and blue; On_ItemCreated gives state 2 rows white
    // text to match. Other states draw nothing here.
    if (item->nState == 1)
        XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(245, 245, 245), 255);
    else if (item->nState == 2)
        XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(0, 170, 255), 255);
    return 0;
}

int On_ItemCreated(const SearchBox& box, HELE list, const XC_LISTBOX_ITEM* item)
{
    if (!item) return 0;
    // Template object 1 is the row's text; the main box sets its font only when that object is a
    // rich edit.
    HXCGUI text = XListBox_GetTemplateObject(list, item->index, 1);
    if (box.isMain && XC_IsHXCGUI(text, XC_RICHEDIT)) RichEdit_SetFontAll(text, g_hFontYaHei10);
    if (item->nState == 2) RichEdit_SetColorAll(text, Color_Rgb(255, 255, 255));
    std::string highlight = RomsPage_Highlight();
    if (!highlight.empty())
        RichEdit_HighlightKeyword(text, highlight, box.isMain ? g_hFontYaHei10B : g_hFontYaHei9B);
    return 0;
}
}  // namespace

// ---- init worker ----

DWORD WINAPI RomsPage_InitThread(LPVOID)
{
    // The loader panel covers the page through the pause and the request.
    RomsPage_SetPanel(ROMS_PANEL_LOADER);
    Time_Delay(50);
    if (!RomsPage_Alive()) return 0;
    std::string body = Http_Get(std::string(Settings_ApiBase()) + "client/roms/init.php");
    JsonDoc doc;
    doc.Parse(body.c_str());
    // The "data" text is decrypted before the status is checked; an empty result then fails the
    // test below like a bad status.
    std::string plain = Authcode_Apply(doc.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    if (!RomsPage_Alive()) return 0;
    // The catalogue must be a JSON object of brands: anything else is as good
    // as an empty answer, and the old cache stays rather than an empty one.
    JsonDoc catalogue;
    if (doc.GetInt("status") != 200 || plain.empty() || !catalogue.Parse(plain.c_str()) ||
        catalogue.GetType() != JSON_OBJECT) {
        RomsPage_SetPanel(ROMS_PANEL_ERROR);
        return 0;
    }
    // The version text comes from the envelope's "msg" and is set only once the catalogue has
    // parsed.
    Btn_SetTextA(El("@roms:main.ver"), doc.GetText("msg"));
    // A negative answer from the rebuild shows the error panel instead of the main one.
    if (RomsCache_Rebuild(g_dbRomSearch, catalogue) < 0) {
        RomsPage_SetPanel(ROMS_PANEL_ERROR);
        return 0;
    }
    RomsPage_SetPanel(ROMS_PANEL_MAIN);
    RomsPage_WorkerDone();
    return 0;
}

// ---- suggestions ----

void RomsPage_FillSuggestions(HXCGUI popup, HELE list, HXCGUI market, std::string_view keyword, int rowsShown)
{
    XListBox_DeleteItemAll(list);
    std::vector<RomsCacheRow> rows;
    RomsCache_Suggest(g_dbRomSearch, keyword, &rows);
    for (const RomsCacheRow& row : rows) {
        int item = ListBox_AddItem(list, row.showlist);
        // The cache id rides as item data; On_Key and RomsPage_OnSuggestMouseDown read it back to
        // open the ROM list.
        XListBox_SetItemData(list, item, row.id);
    }
    int count = XListBox_GetCount_AD(list);
    if (count == 0) {
        XEle_ShowEle(list, FALSE);
    } else {
        XEle_ShowEle(list, TRUE);
        // No row is selected, so Enter without an arrow press starts a search rather than opening
        // the first suggestion.
        XListBox_SetSelectItem(list, -1);
        XListBox_VisibleItem(list, 0);
        // The list is sized to its rows, capped at rowsShown. Example: 3 rows of height 30 with
        // row space 5 give 3*30 + 3*5 + 5 + 10 = 120; 20 rows in the main box count as 6.
        int r = count < rowsShown ? count : rowsShown;
        int space = XListBox_GetRowSpace(list), height = 0, selectedHeight = 0;
        XListBox_GetItemHeightDefault(list, &height, &selectedHeight);
        XEle_SetHeight(list, r * height + r * space + space + 10);
    }
    // The popup opens even with no rows, so the market link can show alone.
    XEle_ShowEle(popup, TRUE);
    // The market link shows only when the rows do not fill the popup: with rowsShown 6, counts 0
    // to 5 show it, and 6 or more hide it.
    XEle_ShowEle(market, count < rowsShown);
    XListBox_RefreshData(list);
    Relayout();
}

// ---- search worker ----

DWORD WINAPI RomsPage_SearchThread(LPVOID)
{
    // The result panel goes to the end of the history first, ahead of the loader panel.
    RomsPage_HistoryPush(ROMS_PANEL_RESULT);
    RomsPage_SetPanel(ROMS_PANEL_LOADER);
    Time_Delay(50);
    if (!RomsPage_Alive()) return 0;
    HELE list = El("@roms:result.listbox");
    XListBox_DeleteItemAll(list);
    std::vector<RomsCacheRow> rows;
    // The search uses the stored keyword, not the box's current text, through the same cache query
    // as the suggestions.
    RomsCache_Suggest(g_dbRomSearch, RomsPage_Keyword(), &rows);
    for (const RomsCacheRow& row : rows) {
        // Column name1 takes the brand and name2 the suggestion text; the item data keeps the
        // cache id for RomsPage_OnResultItemCreated.
        int item = XListBox_AddItemTextEx(list, L"name1", Text_ToWide(row.brand).c_str());
        XListBox_SetItemTextEx(list, item, L"name2", Text_ToWide(row.showlist).c_str());
        XListBox_SetItemData(list, item, row.id);
    }
    XListBox_VisibleItem(list, 0);
    // An empty result shows the nothing-found picture without a scroll bar; a filled one clears
    // any picture an earlier empty search left.
    if (rows.empty()) {
        XEle_AddBkImage(list, 1, Res_GetImage("bkg_nothing.png"));
        XSView_ShowSBarV(list, FALSE);
    } else {
        XEle_ClearBkInfo(list);
        XSView_ShowSBarV(list, TRUE);
    }
    RomsPage_SetPanel(ROMS_PANEL_RESULT);
    RomsPage_WorkerDone();
    return 0;
}

// ---- handlers of the two boxes ----

int XC_CALL RomsPage_OnMainInputFocus(HELE, BOOL*) { return On_Focus(kMainBox); }
// Each pair of handlers forwards to one shared routine with its own box's constants; the element
// and handled arguments are not used.
int XC_CALL RomsPage_OnSearchInputFocus(HELE, BOOL*) { return On_Focus(kSearchBar); }
int XC_CALL RomsPage_OnMainInputBlur(HELE, BOOL*) { return On_Blur(kMainBox); }
int XC_CALL RomsPage_OnSearchInputBlur(HELE, BOOL*) { return On_Blur(kSearchBar); }
int XC_CALL RomsPage_OnMainInputKey(HELE, WPARAM key, LPARAM lParam, BOOL*) { return On_Key(kMainBox, key, lParam); }
int XC_CALL RomsPage_OnSearchInputKey(HELE, WPARAM key, LPARAM lParam, BOOL*)
{
    return On_Key(kSearchBar, key, lParam);
}
int XC_CALL RomsPage_OnMainInputChange(HELE, WPARAM, BOOL*) { return On_Change(kMainBox); }
int XC_CALL RomsPage_OnSearchInputChange(HELE, WPARAM, BOOL*) { return On_Change(kSearchBar); }
int XC_CALL RomsPage_OnMainSend(HELE, BOOL*) { return On_Send(kMainBox); }
int XC_CALL RomsPage_OnSearchSend(HELE, BOOL*) { return On_Send(kSearchBar); }

int XC_CALL RomsPage_OnSuggestMouseDown(HELE list, UINT, POINT*, BOOL* handled)
{
    int item = XListBox_GetItemMouseStay(list);
    // A press on no row is marked handled so it goes no further; a press on a row opens its ROM
    // list at once.
    if (item == -1) {
        *handled = TRUE;
        return 0;
    }
    Open_List(static_cast<int>(XListBox_GetItemData(list, item)));
    return 0;
}

int XC_CALL RomsPage_OnSearchListMouseDown(HELE list, UINT, POINT*, BOOL* handled)
{
    int item = XListBox_GetItemMouseStay(list);
    if (item == -1) {
        *handled = TRUE;
        return 0;
    }
    // The old selected row is redrawn before the selection moves and the new one after it, so only
    // one row is drawn as selected.
    XListBox_RefreshItem(list, XListBox_GetSelectItem(list));
    XListBox_SetSelectItem(list, item);
    XListBox_RefreshItem(list, item);
    // The box's Enter opens the selection.
    XEle_PostEvent(El(kSearchBar.input), XE_KEYDOWN, VK_RETURN, 0);
    return 0;
}

int XC_CALL RomsPage_OnSuggestSelect(HELE list, int item, BOOL*) { return On_Select(list, item); }
int XC_CALL RomsPage_OnSearchListSelect(HELE list, int item, BOOL*) { return On_Select(list, item); }
int XC_CALL RomsPage_OnSuggestDrawItem(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*) { return On_DrawItem(draw, item); }
int XC_CALL RomsPage_OnSearchListDrawItem(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    return On_DrawItem(draw, item);
}
int XC_CALL RomsPage_OnSuggestItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    return On_ItemCreated(kMainBox, list, item);
}
int XC_CALL RomsPage_OnSearchListItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    return On_ItemCreated(kSearchBar, list, item);
}

// ---- result rows ----

int XC_CALL RomsPage_OnResultItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    // Template object 1 is the clickable row and gets the item data, the cache id that
    // RomsPage_OnResultClick reads back; objects 2 and 3 take the YaHei11 font, and object 4 is
    // the rich text that carries the highlight.
    HXCGUI row = XListBox_GetTemplateObject(list, item->index, 1);
    XEle_SetUserData(row, item->nUserData);
    XEle_RegEventC1(row, XE_BNCLICK, &RomsPage_OnResultClick);
    XShapeText_SetFont(XListBox_GetTemplateObject(list, item->index, 2), g_hFontYaHei11);
    XShapeText_SetFont(XListBox_GetTemplateObject(list, item->index, 3), g_hFontYaHei11);
    HXCGUI text = XListBox_GetTemplateObject(list, item->index, 4);
    RichEdit_SetFontAll(text, g_hFontYaHei10);
    std::string highlight = RomsPage_Highlight();
    if (!highlight.empty()) RichEdit_HighlightKeyword(text, highlight, g_hFontYaHei10B);
    return 0;
}

int XC_CALL RomsPage_OnResultClick(HELE element, BOOL*)
{
    // The element's user data is the cache id copied onto it in RomsPage_OnResultItemCreated.
    Open_List(static_cast<int>(XEle_GetUserData(element)));
    return 0;
}
