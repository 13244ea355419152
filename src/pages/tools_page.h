// The tools page: the device-tool buttons, and the file browser's three tab
// pages (path bar, search box, header, list, paging bar) with their list
// worker; the rows, folder navigation and tool links.
#pragma once

#include <windows.h>

#include <string>

#include "xcgui.h"

extern int bToolsPageReady;

int XC_CALL ToolsPage_Setup(HELE button, BOOL checked, BOOL* handled);
int XC_CALL ToolsPage_OpenAdbShell(HELE button, BOOL* handled);
int XC_CALL ToolsPage_OnTabClick(HELE button, BOOL* handled);
HELE ToolsPage_CreateTabPage(HELE tabButton, int tabId);
HELE ToolsPage_CreateListHeader(HELE page);
HELE ToolsPage_CreateListBox(HELE showLayout);
// 1 show, 2 loader, 3 error.
void ToolsPage_SetListState(HELE page, int state);
void ToolsPage_OnNavigate(HELE bar, int folderId);
void ToolsPage_OnSearch(HELE box, const char* keyword);
bool ToolsPage_OnPageChange(HELE bar, int page);
DWORD WINAPI ToolsPage_ListThread(LPVOID page);
// The page's keyword in search mode ("" in folder mode).
std::string ToolsPage_Keyword(HELE page);

// Rows and tool links.
int XC_CALL ToolsPage_OnListMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL ToolsPage_OnItemDblClick(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL ToolsPage_OnDrawRow(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL ToolsPage_OnRowCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL ToolsPage_OnRowButtonClick(HELE link, BOOL* handled);
DWORD WINAPI ToolsPage_PathThread(LPVOID block);
DWORD WINAPI ToolsPage_OpenToolThread(LPVOID id);
