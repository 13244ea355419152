// The device-info log: a list box of status lines written by the running job,
// their look per status, and the right-click menu that copies a result value.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "xcgui.h"

// Line statuses, kept as each row's item value.
enum {
    DEVINFO_RULE = 0,     // rule lines: the plain template
    DEVINFO_NOTE = 1,     // notes, instructions and result lines
    DEVINFO_WORKING = 2,  // a step under way
    DEVINFO_OK = 3,
    DEVINFO_FAILED = 4
};
constexpr int kDevInfoCopyItemId = 100;
constexpr size_t kDevInfoPadWidth = 56;

// Styles the list box, loads both item templates and registers the log's
// events; binds a three-slot block (menu row, copy row, status template) that
// the list box frees when it is destroyed.
void DevInfo_SetupLog(HELE listBox);
// The second item template (rows with a status); 0 when it cannot be loaded.
HTMPL DevInfo_LoadGroupTemplate();

// Adds a row, or rewrites `row` when it is 0 or more; answers the row's index.
int DevInfo_AddLine(HELE listBox, std::string_view text, int status = DEVINFO_RULE, int row = -1);
// The value the copy menu puts on the clipboard for that row.
void DevInfo_SetLineValue(HELE listBox, int row, std::string_view value);
// The text followed by dots up to 56 bytes; longer texts come back unchanged.
std::string DevInfo_PadLine(std::string_view text);
// "[ hh:mm:ss ]" of the local time.
std::string DevInfo_TimeStamp();
std::string DevInfo_FormatTime(const SYSTEMTIME& time);

// Look of a status: the icon cell of "icon_status.png" ("" for none) and the
// text colour (false when the template's own colour stays).
const char* DevInfo_StatusIcon(int status);
bool DevInfo_StatusColor(int status, COLORREF* color);

// Rows of the bound block, -1 when the menu is not open.
int DevInfo_MenuRow(HELE listBox);
int DevInfo_CopyRow(HELE listBox);

int XC_CALL DevInfo_OnMenuPopupWnd(HELE listBox, HMENUK menu, HWINDOW menuWindow, int parentItemId, BOOL* handled);
int XC_CALL DevInfo_OnMenuDrawItem(HELE listBox, HDRAW draw, XC_MENU_DRAWITEM* item, BOOL* handled);
int XC_CALL DevInfo_OnMenuDrawBackground(HELE listBox, HDRAW draw, XC_MENU_DRAWBG* info, BOOL* handled);
int XC_CALL DevInfo_OnMenuSelect(HELE listBox, int itemId, BOOL* handled);
int XC_CALL DevInfo_OnMenuExit(HELE listBox, BOOL* handled);
int XC_CALL DevInfo_OnLogLButtonDown(HELE listBox, UINT flags, POINT* point, BOOL* handled);
int XC_CALL DevInfo_OnLogRButtonDown(HELE listBox, UINT flags, POINT* point, BOOL* handled);
int XC_CALL DevInfo_OnLogDrawItem(HELE listBox, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL DevInfo_OnLogTemplateChoose(HELE listBox, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL DevInfo_OnLogTemplateCreated(HELE listBox, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL DevInfo_OnLogDestroy(HELE listBox, BOOL* handled);
