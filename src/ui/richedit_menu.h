// The owner-drawn right-click menu of rich edits that have a history: cut,
// copy, paste, delete and select all, with their letters as keys while open.
#pragma once

#include <windows.h>

#include "xcgui.h"

enum {
    EDITMENU_CUT = 1000000000,
    EDITMENU_COPY = 1000000001,
    EDITMENU_PASTE = 1000000002,
    EDITMENU_DELETE = 1000000003,
    EDITMENU_SELECTALL = 1000000004
};
// Ids of the five letter hot keys of the open menu's window, one per letter
// from this one on (a second registration under one id replaces the first on
// some systems); application hot-key ids lie in 0x0000-0xBFFF.
constexpr int kEditMenuHotKeyId = 0x5E20;

int XC_CALL EditMenu_Popup(HELE edit, UINT flags, POINT* point, BOOL* handled);
int XC_CALL EditMenu_OnPopupWnd(HELE edit, HMENUK menu, HWINDOW menuWindow, int parentItemId, BOOL* handled);
int XC_CALL EditMenu_OnSelect(HELE edit, int itemId, BOOL* handled);
int XC_CALL EditMenu_DrawBackground(HELE edit, HDRAW draw, XC_MENU_DRAWBG* info, BOOL* handled);
int XC_CALL EditMenu_DrawItem(HELE edit, HDRAW draw, XC_MENU_DRAWITEM* item, BOOL* handled);
int XC_CALL EditMenu_OnExit(HELE edit, BOOL* handled);
LRESULT XC_CALL EditMenu_WndProc(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

// Whether the item may run on the edit now (the same test enables it in the menu).
bool EditMenu_IsItemEnabled(HELE edit, int itemId);
// Runs the item's action when it is enabled; false when it is not.
bool EditMenu_RunItem(HELE edit, int itemId);

int Int_LoWord(intptr_t value);

// The open menu and its edit, 0 when none is open.
HMENUK EditMenu_Open();
HELE EditMenu_Owner();
