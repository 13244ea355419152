// The ROM search page: its panels, history, back and refresh buttons, the
// search boxes with their suggestion popups, the result list and the ROM list
// of one device with its download and tutorial buttons.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "xcgui.h"

// Panels of the page; exactly one is shown.
enum {
    ROMS_PANEL_MAIN = 1,
    ROMS_PANEL_RESULT = 2,
    ROMS_PANEL_SHOW = 3,
    ROMS_PANEL_LOADER = 4,
    ROMS_PANEL_ERROR = 5
};

extern int bRomsPageReady;

// ---- page state, shared by the UI thread and the page's workers ----
// Each read is a copy taken under the page's lock; each write replaces the
// whole value under it.
std::string RomsPage_History();  // one byte per panel number, oldest first
// Moves the panel number to the end of the history (the start panel is never
// moved): every earlier entry of it is dropped first.
void RomsPage_HistoryPush(int panel);
// Drops the last entry unless only the start panel is left; answers the new last.
int RomsPage_HistoryBack();
int RomsPage_HistoryLast();
std::string RomsPage_Keyword();
void RomsPage_SetKeyword(std::string_view keyword);
std::string RomsPage_Highlight();
void RomsPage_SetHighlight(std::string_view keyword);
int RomsPage_SelectedId();
void RomsPage_SetSelectedId(int id);
// Resets the state to a page that was never shown (tests).
void RomsPage_ResetState();

// ---- workers ----
// Starts the worker on a new thread and records it as the page's last one
// (the busy mark). The mark is stored before the thread runs, so a worker
// that ends at once clears its own mark and not an older one.
bool RomsPage_StartWorker(LPTHREAD_START_ROUTINE worker);
// Called by a worker when it completes: clears the mark when it is its own
// and closes its handle.
void RomsPage_WorkerDone();
bool RomsPage_IsBusy();
// Whether the main window (and so the page) still exists; workers test it
// after each wait before they touch the page again.
bool RomsPage_Alive();

DWORD WINAPI RomsPage_InitThread(LPVOID);
DWORD WINAPI RomsPage_SearchThread(LPVOID);
DWORD WINAPI RomsPage_ListThread(LPVOID);

// ---- frame ----
int XC_CALL RomsPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
void RomsPage_Init();
void RomsPage_SetPanel(int panel);
int XC_CALL RomsPage_OnGoBack(HELE button, BOOL* handled);
int XC_CALL RomsPage_OnRefresh(HELE button, BOOL* handled);
int XC_CALL RomsPage_OnStudyClick(HELE button, BOOL* handled);

// ---- search boxes and suggestions ----
void RomsPage_FillSuggestions(HXCGUI popup, HELE list, HXCGUI market, std::string_view keyword, int rowsShown);
int XC_CALL RomsPage_OnMainInputFocus(HELE edit, BOOL* handled);
int XC_CALL RomsPage_OnMainInputBlur(HELE edit, BOOL* handled);
int XC_CALL RomsPage_OnMainInputKey(HELE edit, WPARAM key, LPARAM lParam, BOOL* handled);
int XC_CALL RomsPage_OnMainInputChange(HELE edit, WPARAM reason, BOOL* handled);
int XC_CALL RomsPage_OnMainSend(HELE button, BOOL* handled);
int XC_CALL RomsPage_OnSuggestMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL RomsPage_OnSuggestSelect(HELE list, int item, BOOL* handled);
int XC_CALL RomsPage_OnSuggestDrawItem(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnSuggestItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnSearchInputFocus(HELE edit, BOOL* handled);
int XC_CALL RomsPage_OnSearchInputBlur(HELE edit, BOOL* handled);
int XC_CALL RomsPage_OnSearchInputKey(HELE edit, WPARAM key, LPARAM lParam, BOOL* handled);
int XC_CALL RomsPage_OnSearchInputChange(HELE edit, WPARAM reason, BOOL* handled);
int XC_CALL RomsPage_OnSearchSend(HELE button, BOOL* handled);
int XC_CALL RomsPage_OnSearchListMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL RomsPage_OnSearchListSelect(HELE list, int item, BOOL* handled);
int XC_CALL RomsPage_OnSearchListDrawItem(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnSearchListItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnResultItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnResultClick(HELE element, BOOL* handled);

// ---- ROM list ----
struct JsonNode;
int RomsPage_CompareItems(JsonNode* first, JsonNode* second, intptr_t userData);
std::string RomsPage_BuildRowTemplate(const std::vector<std::string>& keys);
int XC_CALL RomsPage_OnShowMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL RomsPage_OnShowDrawItem(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnShowItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL RomsPage_OnDownloadClick(HELE button, BOOL* handled);
int XC_CALL RomsPage_OnTutorialClick(HELE button, BOOL* handled);

// The twelve item fields of a ROM row, in the adapter's column order.
extern const char* const kRomsItemFields[12];
