// Device-info log: line routines, the per-status row look and the copy menu.
#include "devtools/devinfo_log.h"

#include <cstdio>

#include "settings.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/res_archive.h"
#include "ui/richedit_menu.h"
#include "ui/slot_block.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
// Slots of the block bound to the log.
enum { kSlotMenuRow = 1, kSlotCopyRow = 2, kSlotGroupTemplate = 3 };

// One look per line status, indexed directly by the status value, so the order must follow the
// DEVINFO_ enum from DEVINFO_RULE (0) to DEVINFO_FAILED (4). The first entry is never read,
// because both accessors reject statuses below DEVINFO_NOTE.
struct StatusLook {
    const char* icon;
    COLORREF color;
};
const StatusLook kLooks[] = {
    {"", 0},
    {"icon_status.png,4,0", Color_Rgb(237, 140, 1)},
    {"icon_status.png,4,1", Color_Rgb(35, 110, 231)},
    {"icon_status.png,4,2", Color_Rgb(34, 172, 56)},
    {"icon_status.png,4,3", Color_Rgb(255, 80, 80)},
};

// The block bound in DevInfo_SetupLog; 0 before setup and after DevInfo_OnLogDestroy, which is why
// every caller checks it.
void* Log_Block(HELE listBox)
{
    return reinterpret_cast<void*>(_XC_GetBindData(listBox));
}

// The clipboard may be held for a moment by another program; a few tries.
bool Clipboard_SetText(HWND owner, std::string_view gbk)
{
    const std::wstring text = Text_ToWide(gbk);
    bool open = false;
    // Ten tries with a 10 ms sleep after each failure, so about 100 ms before giving up.
    for (int i = 0; i < 10 && !(open = OpenClipboard(owner) != FALSE); ++i) Sleep(10);
    if (!open) return false;
    EmptyClipboard();
    // Counts the terminating null: a 3-character text needs (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    bool ok = false;
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(block)) {
            memcpy(p, text.c_str(), bytes);
            GlobalUnlock(block);
            ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        }
        // Once SetClipboardData succeeds, the clipboard owns the memory; it is freed here only on
        // failure.
        if (!ok) GlobalFree(block);
    }
    CloseClipboard();
    return ok;
}
}  // namespace

const char* DevInfo_StatusIcon(int status)
{
    // Any status outside DEVINFO_NOTE..DEVINFO_FAILED, including DEVINFO_RULE and out-of-range
    // values, gets "" so the table is never indexed out of bounds.
    return status >= DEVINFO_NOTE && status <= DEVINFO_FAILED ? kLooks[status].icon : "";
}

bool DevInfo_StatusColor(int status, COLORREF* color)
{
    if (status < DEVINFO_NOTE || status > DEVINFO_FAILED) return false;
    // A null color lets a caller only test whether the status has a look of its own.
    if (color) *color = kLooks[status].color;
    return true;
}

HTMPL DevInfo_LoadGroupTemplate()
{
    return XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, Res_ArchiveData(), Res_ArchiveSize(),
                            L"layout\\plugin\\devinfo.listbox2.xml", Settings_ArchivePasswordW());
}

void DevInfo_SetupLog(HELE listBox)
{
    // Initial slot values in kSlot order: menu row -1, copy row -1 and no group template (0) until
    // one is loaded.
    const intptr_t initial[3] = {-1, -1, 0};
    void* block = Mem_PackArray(initial, 3);

    XSView_SetScrollBarSize(listBox, 5);
    XListBox_EnableMultiSel(listBox, FALSE);
    XListBox_SetRowSpace(listBox, 0);
    XListBox_SetItemHeightDefault(listBox, 22, 22);
    XSBar_ShowButton(XSView_GetScrollBarV(listBox), FALSE);
    XListBox_SetDrawItemBkFlags(listBox, 0);

    ListBox_LoadTemplate(listBox, "layout\\plugin\\devinfo.listbox1.xml");
    // May be 0; DevInfo_OnLogTemplateChoose then leaves every row on the first template.
    const HTMPL group = DevInfo_LoadGroupTemplate();

    XEle_RegEventC1(listBox, XE_MENU_POPUP_WND, &DevInfo_OnMenuPopupWnd);
    XEle_RegEventC1(listBox, XE_MENU_DRAWITEM, &DevInfo_OnMenuDrawItem);
    XEle_RegEventC1(listBox, XE_MENU_DRAW_BACKGROUND, &DevInfo_OnMenuDrawBackground);
    XEle_RegEventC1(listBox, XE_MENU_SELECT, &DevInfo_OnMenuSelect);
    XEle_RegEventC1(listBox, XE_MENU_EXIT, &DevInfo_OnMenuExit);
    XEle_RegEventC1(listBox, XE_LBUTTONDOWN, &DevInfo_OnLogLButtonDown);
    XEle_RegEventC1(listBox, XE_RBUTTONDOWN, &DevInfo_OnLogRButtonDown);
    XEle_RegEventC1(listBox, XE_LISTBOX_DRAWITEM, &DevInfo_OnLogDrawItem);
    XEle_RegEventC1(listBox, XE_LISTBOX_TEMP_CHOOSE, &DevInfo_OnLogTemplateChoose);
    XEle_RegEventC1(listBox, XE_LISTBOX_TEMP_CREATE_END, &DevInfo_OnLogTemplateCreated);
    XEle_RegEventC1(listBox, XE_DESTROY, &DevInfo_OnLogDestroy);

    // name1 holds the shown line and name2 the value the copy menu takes; DevInfo_AddLine and
    // DevInfo_SetLineValue write them by these names.
    HADAPT adapter = XListBox_CreateAdapter(listBox);
    XAdTable_AddColumn(adapter, L"name1");
    XAdTable_AddColumn(adapter, L"name2");
    // The template is written before the block is bound, so handlers that find a bound block also
    // find its template.
    Mem_WriteSlot(block, kSlotGroupTemplate, group);
    _XC_BindData(listBox, reinterpret_cast<intptr_t>(block));
}

int DevInfo_AddLine(HELE listBox, std::string_view text, int status, int row)
{
    // Rewriting a row changes only name1; any name2 value already set stays.
    if (row >= 0) {
        ListBox_SetItemText(listBox, row, "name1", text);
    } else {
        row = ListBox_AddItem(listBox, text);
    }
    // The status goes in before the row is rebuilt, so its template and look
    // follow the new status whichever thread writes the line.
    XListBox_SetItemData(listBox, row, status);
    XListBox_RefreshItem(listBox, row);
    // Always scrolls to the last row, even when an earlier row such as the job's waiting line is
    // rewritten.
    XListBox_VisibleItem(listBox, XListBox_GetCount_AD(listBox) - 1);
    XEle_AdjustLayout(listBox);
    XEle_RedrawEle(listBox, FALSE);
    return row;
}

void DevInfo_SetLineValue(HELE listBox, int row, std::string_view value)
{
    ListBox_SetItemText(listBox, row, "name2", value);
}

std::string DevInfo_PadLine(std::string_view text)
{
    std::string out(text);
    // Pads by bytes, not characters: a 50-byte text gets 6 dots, and one of 56 or more bytes gets
    // none.
    if (out.size() < kDevInfoPadWidth) out.append(kDevInfoPadWidth - out.size(), '.');
    return out;
}

std::string DevInfo_FormatTime(const SYSTEMTIME& time)
{
    char buffer[32];
    // The % 100 keeps each field to two digits, so the text stays 12 characters, e.g. "[ 09:05:03
    // ]", well inside the buffer.
    snprintf(buffer, sizeof buffer, "[ %02u:%02u:%02u ]", static_cast<unsigned>(time.wHour) % 100u,
             static_cast<unsigned>(time.wMinute) % 100u, static_cast<unsigned>(time.wSecond) % 100u);
    return buffer;
}

std::string DevInfo_TimeStamp()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DevInfo_FormatTime(now);
}

int DevInfo_MenuRow(HELE listBox)
{
    void* block = Log_Block(listBox);
    // -1 both when no block is bound and when no menu row is set.
    return block ? static_cast<int>(Mem_ReadSlot(block, kSlotMenuRow)) : -1;
}

int DevInfo_CopyRow(HELE listBox)
{
    void* block = Log_Block(listBox);
    return block ? static_cast<int>(Mem_ReadSlot(block, kSlotCopyRow)) : -1;
}

int XC_CALL DevInfo_OnMenuPopupWnd(HELE, HMENUK, HWINDOW menuWindow, int, BOOL*)
{
    XWnd_SetTransparentType(menuWindow, window_transparent_shadow);
    XWnd_SetShadowInfo(menuWindow, 5, 150, 3, FALSE, 0);
    XWnd_SetTransparentAlpha(menuWindow, 250);
    return 0;
}

int XC_CALL DevInfo_OnMenuDrawItem(HELE listBox, HDRAW draw, XC_MENU_DRAWITEM* item, BOOL* handled)
{
    return EditMenu_DrawItem(listBox, draw, item, handled);
}

int XC_CALL DevInfo_OnMenuDrawBackground(HELE, HDRAW draw, XC_MENU_DRAWBG* info, BOOL*)
{
    RECT rect{};
    // With no info the rectangle stays empty and the fill covers nothing.
    if (info) XWnd_GetDrawRect(info->hWindow, &rect);
    XDraw_FillRectColor(draw, &rect, Color_Rgb(255, 255, 255), 255);
    return 0;
}

// The menu has only the copy item, so the id is not examined.
int XC_CALL DevInfo_OnMenuSelect(HELE listBox, int, BOOL*)
{
    void* block = Log_Block(listBox);
    if (!block) return 0;
    // The copy row is the one stored by the right-click; it is reset afterwards, so a later select
    // without a new right-click puts an empty text on the clipboard.
    const int row = static_cast<int>(Mem_ReadSlot(block, kSlotCopyRow));
    const std::string value = row >= 0 ? ListBox_GetItemText(listBox, row, "name2") : std::string();
    Clipboard_SetText(XEle_GetHWND(listBox), value);
    Mem_WriteSlot(block, kSlotCopyRow, -1);
    return 0;
}

int XC_CALL DevInfo_OnMenuExit(HELE listBox, BOOL*)
{
    // Clearing the menu row removes the highlight drawn by DevInfo_OnLogDrawItem; the redraw shows
    // that at once.
    if (void* block = Log_Block(listBox)) Mem_WriteSlot(block, kSlotMenuRow, -1);
    XEle_RedrawEle(listBox, FALSE);
    return 0;
}

// Rows cannot be selected.
int XC_CALL DevInfo_OnLogLButtonDown(HELE, UINT, POINT*, BOOL* handled)
{
    if (handled) *handled = TRUE;
    return 0;
}

int XC_CALL DevInfo_OnLogRButtonDown(HELE listBox, UINT, POINT* point, BOOL* handled)
{
    // Marked handled before any check, so a right-click never selects a row, even when no menu
    // opens.
    if (handled) *handled = TRUE;
    void* block = Log_Block(listBox);
    if (!block || !point) return 0;
    POINT at = *point;
    const int row = XListBox_HitTestOffset(listBox, &at);
    // Only rows with a value get the menu; in the jobs these are the result lines that
    // Job_ShowValues gives a value.
    if (row < 0 || ListBox_GetItemText(listBox, row, "name2").empty()) return 0;

    HMENUK menu = XMenu_Create();
    XMenu_EnableDrawItem(menu, TRUE);
    XMenu_EnableDrawBackground(menu, TRUE);
    XMenu_SetBorderColor(menu, Color_Rgb(192, 192, 192), 255);
    // Both slots take the row: the menu row keeps the highlight until the menu exits, and the copy
    // row feeds DevInfo_OnMenuSelect.
    Mem_WriteSlot(block, kSlotMenuRow, row);
    Mem_WriteSlot(block, kSlotCopyRow, row);
    XMenu_AddItem(menu, kDevInfoCopyItemId, L"复制内容", 0, 0);
    XMenu_SetItemHeight(menu, 28);
    XMenu_SetBorderSize(menu, 5, 10, 5, 10);
    XEle_RedrawEle(listBox, FALSE);
    POINT cursor{};
    // The menu opens at the cursor's screen position, not at the hit-test point.
    GetCursorPos(&cursor);
    XMenu_Popup(menu, XEle_GetHWND(listBox), cursor.x, cursor.y, listBox, 0);
    return 0;
}

// The fill lies under the row's objects: the event is left unhandled.
int XC_CALL DevInfo_OnLogDrawItem(HELE listBox, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    void* block = Log_Block(listBox);
    // The menu row's highlight wins over the hover fill while the menu is open.
    if (block && item->index == static_cast<int>(Mem_ReadSlot(block, kSlotMenuRow))) {
        XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(230, 241, 253), 255);
    } else if (item->index == XListBox_GetItemMouseStay(listBox)) {
        XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(240, 240, 240), 255);
    }
    return 0;
}

int XC_CALL DevInfo_OnLogTemplateChoose(HELE listBox, XC_LISTBOX_ITEM* item, BOOL*)
{
    void* block = Log_Block(listBox);
    // Rule rows keep the first template; every other row gets the group template when it was
    // loaded.
    if (!item || !block || item->nUserData == DEVINFO_RULE) return 0;
    if (HTMPL group = Mem_ReadSlot(block, kSlotGroupTemplate)) item->hTemp = group;
    return 0;
}

int XC_CALL DevInfo_OnLogTemplateCreated(HELE listBox, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    HXCGUI picture = XListBox_GetTemplateObject(listBox, item->index, 1);
    HXCGUI text = XListBox_GetTemplateObject(listBox, item->index, 2);
    // The status is the item value that DevInfo_AddLine stores before refreshing the row.
    const int status = static_cast<int>(item->nUserData);
    COLORREF color = 0;
    // Only statuses with a look get an icon and a colour; the font is set on every row.
    if (DevInfo_StatusColor(status, &color)) {
        XShapePic_SetImage(picture, Res_GetImage(DevInfo_StatusIcon(status)));
        XShapeText_SetTextColor(text, color, 255);
    }
    XShapeText_SetFont(text, g_hFontNSimSun9);
    return 0;
}

int XC_CALL DevInfo_OnLogDestroy(HELE listBox, BOOL*)
{
    void* block = Log_Block(listBox);
    // Unbound before it is freed, so a handler that runs during teardown finds no block rather
    // than freed memory.
    _XC_BindData(listBox, 0);
    Mem_LocalFree(&block);
    return 0;
}
