// The ROM market page: categories and their tab buttons built from the market's
// init answer, one list page per sub-category (refresh, search box, server-chosen
// columns, paging bar, price and pay/download button per row), and the purchase
// road behind the row buttons (quote, trade view, order with its QR code, the
// payment poll and the download-links window).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/json_doc.h"
#include "xcgui.h"

extern int bMarketInit;

// Keys of the element value store: the list page that owns a control, and the
// first-load thread of a tab / the running poll of the payment panel.
extern const intptr_t lpOwnerPageKey;
extern const intptr_t lpPayTimerKey;

// Header fill of a category without "colour": RGB(35, 110, 230).
constexpr int kMarketDefaultColour = 15101475;

// ---- set-up and init ----
int XC_CALL MarketPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
int XC_CALL MarketPage_StartInit(HELE button, BOOL* handled);
DWORD WINAPI MarketPage_InitThread(LPVOID);
// 1 show, 2 loader, 3 error.
void MarketPage_SetInitState(int state);
// Whether the main window (and so the page) still exists.
bool MarketPage_Alive();
// The header fill of a category: the number at "colour" when present (kept to
// the 24 colour bits), else the default; -1 keeps the default look.
COLORREF MarketPage_CategoryColour(bool present, int64_t value);
HELE MarketPage_AddCategoryHeader(HELE left, const std::string& name, HIMG icon, COLORREF colour);
HELE MarketPage_AddCategoryTab(HELE left, const std::string& name);
HELE MarketPage_CreateCategoryPage(HELE tab, const JsonDoc& node);
// The page's column header: the server's columns, then price and download.
HELE MarketPage_CreateListHeader(HELE page, const JsonDoc& node);
// The page's row list box in its show panel; rows get the template of keys.
HELE MarketPage_CreateListBox(HELE show, const std::vector<std::string>& keys);
int XC_CALL MarketPage_OnTabButtonCheck(HELE tab, BOOL checked, BOOL* handled);
// Resets the page's globals to a page never shown (tests).
void MarketPage_ResetState();

// ---- list pages ----
// 1 show, 2 loader, 3 error.
void MarketPage_SetPageState(HELE page, int state);
// The page's own copy of the search keyword, its property "lpString" (read and
// replaced under the pages' lock).
std::string MarketPage_Keyword(HELE page);
void MarketPage_SetKeyword(HELE page, std::string_view keyword);
// The sub-category node of the page ("guid", "columns"), its property "Pointer".
JsonDoc MarketPage_Node(HELE page);
// Starts a load of the page; record keeps its handle in the page's hThread
// (refresh, search, paging), otherwise the handle is closed at once.
bool MarketPage_StartLoad(HELE page, bool record);
DWORD WINAPI MarketPage_LoadPageThread(LPVOID page);
int XC_CALL MarketPage_OnRefreshClick(HELE button, BOOL* handled);
void MarketPage_OnSearch(HELE box, const char* keyword);
bool MarketPage_OnPageChange(HELE bar, int page);
int XC_CALL MarketPage_OnListMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL MarketPage_OnDrawRow(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL MarketPage_OnRowCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
// The row template for the data columns named by keys (in order).
std::string MarketPage_BuildItemTemplate(const std::vector<std::string>& keys);
// The list form: "token=", "&guid=" and "&kw=" with their values URL-encoded.
std::string MarketPage_ListForm(std::string_view token, std::string_view guid, std::string_view keyword);

// The twelve adapter columns of a market row.
extern const char* const kMarketItemFields[12];

// ---- purchase ----
void MarketPage_SetupPayPanel();
// 0 hidden (stops the poll), 1 loader, 2 trade view, 3 scan view.
void MarketPage_SetPayState(int state);
int XC_CALL MarketPage_OnRowButtonClick(HELE button, BOOL* handled);
DWORD WINAPI MarketPage_QuoteThread(LPVOID);
int XC_CALL MarketPage_OnPayClick(HELE button, BOOL* handled);
DWORD WINAPI MarketPage_BuyOrderThread(LPVOID);
int XC_CALL MarketPage_OnPayTimer(HELE panel, UINT_PTR timerId, BOOL* handled);
int XC_CALL MarketPage_OnPayClose(HELE button, BOOL* handled);
// The payment query address for an order number (URL-encoded into the query).
std::string MarketPage_QueryOrderUrl(std::string_view outTradeNo);
// The current order: the chosen row's id, the last order number and the owning
// list page; beside it the row's notice.
struct MarketOrderState {
    std::string romid;
    std::string outTradeNo;
    HELE page = 0;
};
MarketOrderState MarketPage_Order();
std::string MarketPage_Tips();
// Whether a payment answer confirms the order: an object with status 200,
// whatever else it carries.
bool MarketPage_IsPaid(const JsonDoc& answer);
