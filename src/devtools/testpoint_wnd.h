// The test-point browser window: a category tree of devices with a search box
// and live suggestions on the left, the chosen device's board picture on the
// right; its list and picture workers and the tree routines it uses.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "xcgui.h"

extern std::atomic<HWINDOW> g_hTestPointWnd;
extern std::atomic<HELE> g_hTestPointInput;
extern std::atomic<HXCGUI> g_hTestPointIcon;
extern std::atomic<HELE> g_hTestPointClear;
extern std::atomic<HELE> g_hTestPointTree;
extern std::atomic<HELE> g_hTestPointSuggest;
// The one running worker, list or picture; 0 when none runs.
extern std::atomic<HANDLE> g_hTestPointThread;

// The current search keyword (trimmed input text), copied under a lock.
std::string TestPoint_Keyword();
void TestPoint_SetKeyword(std::string_view keyword);

// Signed out: the box and the sign-in; signed in: the window. The arguments
// let the main window register it for a button click as it stands.
int XC_CALL TestPoint_OnButton(HELE button = 0, BOOL* handled = nullptr);
int XC_CALL TestPoint_OnButtonStub(HELE button, BOOL* handled);
void TestPointWnd_Open();
void TestPointWnd_Setup(HWINDOW window);

// Panels of each side: 1 content, 2 loader, 3 error.
void TestPoint_SetListState(int state);
void TestPoint_SetPictureState(int state);

// Workers: started only when none runs; false when one runs or none could start.
int XC_CALL TestPoint_StartListThread(HELE button = 0, BOOL* handled = nullptr);
bool TestPoint_StartPicture(std::string_view id, std::string_view time);
bool TestPoint_StartPictureOfItem(int item);
DWORD WINAPI TestPoint_ListThread(LPVOID);
DWORD WINAPI TestPoint_PictureThread(LPVOID block);
bool TestPoint_IsBusy();

void TestPoint_FillSuggestions(HELE list, std::string_view keyword, int limit);
// Selects the device's tree item, opens its category and asks for its picture.
void TestPoint_ChooseDevice(int item);

int XC_CALL TestPoint_OnInputChange(HELE edit, WPARAM reason, BOOL* handled);
int XC_CALL TestPoint_OnInputFocus(HELE edit, BOOL* handled);
int XC_CALL TestPoint_OnInputBlur(HELE edit, BOOL* handled);
int XC_CALL TestPoint_OnInputKey(HELE edit, WPARAM key, LPARAM lParam, BOOL* handled);
int XC_CALL TestPoint_OnClear(HELE button, BOOL* handled);
int XC_CALL TestPoint_OnSuggestMouseDown(HELE list, UINT flags, POINT* point, BOOL* handled);
int XC_CALL TestPoint_OnSuggestSelect(HELE list, int item, BOOL* handled);
int XC_CALL TestPoint_OnSuggestDrawItem(HELE list, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL TestPoint_OnSuggestItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL TestPoint_OnTreeItemCreated(HELE tree, XC_TREE_ITEM* item, BOOL* handled);
int XC_CALL TestPoint_OnTreeDrawItem(HELE tree, HDRAW draw, XC_TREE_ITEM* item, BOOL* handled);
int XC_CALL TestPoint_OnTreeMouseDown(HELE tree, UINT flags, POINT* point, BOOL* handled);
int XC_CALL TestPoint_OnTreeIgnore(HELE tree, UINT flags, POINT* point, BOOL* handled);
int XC_CALL TestPoint_OnTreeSelect(HELE tree, int item, BOOL* handled);
int XC_CALL TestPoint_OnPictureRefresh(HELE button, BOOL* handled);
LRESULT XC_CALL TestPointWnd_OnWndProc(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

// ---- tree routines (GBK texts; the root is 0, new items go last) ----
bool Tree_LoadTemplate(HELE tree, std::string_view fileName);
int TreeAdapter_AddColumn(HADAPT adapter, std::string_view name);
int Tree_InsertItemEx(HELE tree, std::string_view column, std::string_view text, int parent, int position = -3);
int Tree_InsertItem(HELE tree, std::string_view text, int parent, int position = -3);
bool Tree_SetItemText(HELE tree, int item, std::string_view column, std::string_view text);
std::string Tree_GetItemText(HELE tree, int item, std::string_view column);
// A fresh adapter with the columns "id", "title", "time": the tree is empty again.
HADAPT TestPoint_ResetTree(HELE tree);
