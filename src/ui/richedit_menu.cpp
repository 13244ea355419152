// The rich-edit context menu: building and popping it up, the letter hot keys
// of its window, owner drawing and the five actions.
#include "ui/richedit_menu.h"

#include <imm.h>

#include <cwchar>

#include "ui/richedit_history.h"
#include "ui/ui_helpers.h"

namespace {

// The one open menu, its edit and the edit window's detached input context. They are set in
// EditMenu_OnPopupWnd and cleared or restored in EditMenu_OnExit; the window procedure reads the
// owner to run hot-key items.
HMENUK g_hEditMenu = 0;
HELE g_hEditMenuOwner = 0;
HIMC g_hEditMenuImc = nullptr;

// The letters shown in the item texts. Letter i is registered as hot key kEditMenuHotKeyId + i,
// both when registering and when unregistering.
constexpr UINT kLetters[] = {'T', 'C', 'P', 'D', 'A'};
constexpr int kLetterCount = static_cast<int>(sizeof kLetters / sizeof kLetters[0]);

struct MenuItem {
    int id;
    const wchar_t* text;
};
// "剪切(T)", "复制(C)", "粘贴(P)", "删除(D)", "全部选择(A)"; id 0 the separator.
constexpr MenuItem kItems[] = {
    {EDITMENU_CUT, L"剪切(T)"},
    {EDITMENU_COPY, L"复制(C)"},
    {EDITMENU_PASTE, L"粘贴(P)"},
    {EDITMENU_DELETE, L"删除(D)"},
    {0, L""},
    {EDITMENU_SELECTALL, L"全部选择(A)"},
};

// Asks for the selected text's length with no buffer; anything above 0 counts as a selection.
bool Has_Selection(HELE edit)
{
    return XRichEdit_GetSelectText(edit, nullptr, 0) > 0;
}

// Either clipboard text format is enough to enable Paste; the owner window is not used.
bool Clipboard_HasText(HWND owner)
{
    (void)owner;
    return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
}

// Unlike the history's own version, this does not check for a non-empty selection. Cut and Delete
// are enabled only with one, and Paste checks before calling.
void Save_Selection(HELE edit)
{
    XC_POS begin{}, end{};
    if (XRichEdit_GetSelectPosition(edit, &begin, &end))
        EditHistory_SaveSelection(edit, begin.iRow, begin.iColumn, end.iRow, end.iColumn);
}

// Any other letter gives 0, which the window procedure treats as no item.
int Item_OfLetter(UINT letter)
{
    switch (letter) {
    case 'T': return EDITMENU_CUT;
    case 'C': return EDITMENU_COPY;
    case 'P': return EDITMENU_PASTE;
    case 'D': return EDITMENU_DELETE;
    case 'A': return EDITMENU_SELECTALL;
    default: return 0;
    }
}

}  // namespace

// Returns the low 16 bits as an unsigned value; callers cast it to short to get signed
// coordinates. Example: lParam 0x0050FFF6 gives 0xFFF6, read as x = -10, and shifting by 16 gives
// y = 80.
int Int_LoWord(intptr_t value)
{
    return static_cast<int>(static_cast<uint32_t>(value) & 0xFFFF);
}

HMENUK EditMenu_Open() { return g_hEditMenu; }
HELE EditMenu_Owner() { return g_hEditMenuOwner; }

// Both the menu's item flags and EditMenu_RunItem use this test, so a hot key cannot run a greyed
// item. Cut, Delete and Paste also need the edit to be writable.
bool EditMenu_IsItemEnabled(HELE edit, int itemId)
{
    switch (itemId) {
    case EDITMENU_CUT:
    case EDITMENU_DELETE:
        return Has_Selection(edit) && !XRichEdit_IsReadOnly(edit);
    case EDITMENU_COPY:
        return Has_Selection(edit);
    case EDITMENU_PASTE:
        return !XRichEdit_IsReadOnly(edit) && Clipboard_HasText(XEle_GetHWND(edit));
    case EDITMENU_SELECTALL:
        return !XRichEdit_IsEmpty(edit);
    default:
        return false;
    }
}

// Cut and Delete save the selection first, then post a change with reason 0 so the history takes a
// snapshot. Paste saves only when it replaces a selection. Select all changes no text and only
// redraws.
bool EditMenu_RunItem(HELE edit, int itemId)
{
    if (!EditMenu_IsItemEnabled(edit, itemId)) return false;
    switch (itemId) {
    case EDITMENU_CUT:
        Save_Selection(edit);
        XRichEdit_ClipboardCut(edit);
        XEle_PostEvent(edit, XE_RICHEDIT_CHANGE, 0, 0);
        break;
    case EDITMENU_COPY:
        XRichEdit_ClipboardCopy(edit);
        break;
    case EDITMENU_PASTE:
        if (Has_Selection(edit)) Save_Selection(edit);
        XRichEdit_ClipboardPaste(edit);
        break;
    case EDITMENU_DELETE:
        Save_Selection(edit);
        XRichEdit_DeleteSelect(edit);
        XEle_PostEvent(edit, XE_RICHEDIT_CHANGE, 0, 0);
        break;
    case EDITMENU_SELECTALL:
        XRichEdit_SelectAll(edit);
        XEle_RedrawEle(edit, FALSE);
        break;
    default:
        return false;
    }
    return true;
}

// The edit gets the focus before the menu opens. Each item's enabled state is fixed at that
// moment, and the menu opens at the cursor position rather than at the point passed in.
int XC_CALL EditMenu_Popup(HELE edit, UINT, POINT*, BOOL*)
{
    XWnd_SetFocusEle(XEle_GetHWINDOW(edit), edit);
    HMENUK menu = XMenu_Create();
    if (!menu) return 0;
    XMenu_EnableDrawItem(menu, TRUE);
    XMenu_EnableDrawBackground(menu, TRUE);
    XMenu_SetBorderColor(menu, Color_Rgb(192, 192, 192), 255);
    for (const MenuItem& item : kItems) {
        if (item.id == 0) {
            XMenu_AddItem(menu, 0, L"", 0, menu_item_flag_separator);
        } else {
            XMenu_AddItem(menu, item.id, item.text, 0, EditMenu_IsItemEnabled(edit, item.id) ? 0 : menu_item_flag_disable);
        }
    }
    XMenu_SetItemHeight(menu, 28);
    XMenu_SetBorderSize(menu, 5, 10, 5, 10);
    POINT cursor{};
    GetCursorPos(&cursor);
    XMenu_Popup(menu, XEle_GetHWND(edit), cursor.x, cursor.y, edit, 0);
    return 0;
}

// Detaches the edit window's input context and keeps it for EditMenu_OnExit. It then registers the
// five letters, with no modifier, as hot keys of the menu's window, so pressing T, C, P, D or A
// while the menu is open reaches EditMenu_WndProc.
int XC_CALL EditMenu_OnPopupWnd(HELE edit, HMENUK menu, HWINDOW menuWindow, int, BOOL*)
{
    XWnd_SetTransparentType(menuWindow, window_transparent_shadow);
    XWnd_SetShadowInfo(menuWindow, 5, 150, 3, FALSE, 0);
    XWnd_SetTransparentAlpha(menuWindow, 250);
    g_hEditMenu = menu;
    g_hEditMenuOwner = edit;
    g_hEditMenuImc = ImmAssociateContext(XEle_GetHWND(edit), nullptr);
    HWND native = XWnd_GetHWND(menuWindow);
    for (int i = 0; i < kLetterCount; ++i) RegisterHotKey(native, kEditMenuHotKeyId + i, 0, kLetters[i]);
    XWnd_RegEventC1(menuWindow, XWM_WINDPROC, &EditMenu_WndProc);
    return 0;
}

// WM_DESTROY unregisters the same five ids. A left click outside the client area is marked
// handled. For WM_HOTKEY, the high word of lParam is the virtual key; the item runs on the owner,
// and the menu closes only when the item ran.
LRESULT XC_CALL EditMenu_WndProc(HWINDOW window, UINT message, WPARAM, LPARAM lParam, BOOL* handled)
{
    switch (message) {
    case WM_DESTROY: {
        HWND native = XWnd_GetHWND(window);
        for (int i = 0; i < kLetterCount; ++i) UnregisterHotKey(native, kEditMenuHotKeyId + i);
        break;
    }
    case WM_LBUTTONDOWN: {
        const int x = static_cast<short>(Int_LoWord(lParam));
        const int y = static_cast<short>(Int_LoWord(lParam >> 16));
        RECT client{};
        XWnd_GetClientRect(window, &client);
        if (x < client.left || x > client.right || y < client.top || y > client.bottom) *handled = TRUE;
        break;
    }
    case WM_HOTKEY: {
        const int item = Item_OfLetter(static_cast<UINT>(Int_LoWord(lParam >> 16)));
        if (item && g_hEditMenuOwner && EditMenu_RunItem(g_hEditMenuOwner, item)) XMenu_CloseMenu(g_hEditMenu);
        *handled = TRUE;
        break;
    }
    default:
        break;
    }
    return 0;
}

// EditMenu_RunItem checks the enabled state again before acting.
int XC_CALL EditMenu_OnSelect(HELE edit, int itemId, BOOL*)
{
    EditMenu_RunItem(edit, itemId);
    return 0;
}

// Clears the open-menu state and gives the edit window back the input context saved at popup.
int XC_CALL EditMenu_OnExit(HELE edit, BOOL*)
{
    g_hEditMenu = 0;
    g_hEditMenuOwner = 0;
    ImmAssociateContext(XEle_GetHWND(edit), g_hEditMenuImc);
    g_hEditMenuImc = nullptr;
    return 0;
}

// With no info, the rectangle stays all zero and the fill covers nothing.
int XC_CALL EditMenu_DrawBackground(HELE, HDRAW draw, XC_MENU_DRAWBG* info, BOOL*)
{
    RECT rect{};
    if (info) XWnd_GetDrawRect(info->hWindow, &rect);
    XDraw_FillRectColor(draw, &rect, Color_Rgb(255, 255, 255), 255);
    return 0;
}

// Text starts 35 pixels in, where the separator line also starts. A checked item's 10-pixel dot
// sits at x 15..25 in that margin. Example: an item from top 0 to bottom 28 has mid 14, so the dot
// spans y 9..19. Hover shading is skipped for disabled items.
int XC_CALL EditMenu_DrawItem(HELE, HDRAW draw, XC_MENU_DRAWITEM* item, BOOL*)
{
    if (!item) return 0;
    const RECT& rc = item->rcItem;
    const int mid = rc.top + (rc.bottom - rc.top) / 2;
    const int state = item->nState;
    if (state & menu_item_flag_separator) {
        XDraw_SetBrushColor(draw, Color_Rgb(235, 235, 235), 255);
        XDraw_DrawLine(draw, 35, mid, rc.right - 5, mid);
        return 0;
    }
    const bool disabled = (state & menu_item_flag_disable) != 0;
    if ((state & menu_item_flag_hover) && !disabled) XDraw_FillRectColor(draw, &rc, Color_Rgb(240, 240, 240), 255);
    if (state & menu_item_flag_popup) {
        XDraw_SetBrushColor(draw, Color_Rgb(150, 150, 150), 255);
        XDraw_TriangularArrow(draw, rc.right - 10, mid, 3, 5, 10);
    }
    if (state & menu_item_flag_check) {
        const RECT dot{15, mid - 5, 25, mid + 5};
        XDraw_EnableSmoothingMode(draw, TRUE);
        XDraw_SetBrushColor(draw, Color_Rgb(50, 50, 50), 255);
        XDraw_FillEllipse(draw, &dot);
    }
    XDraw_SetBrushColor(draw, disabled ? Color_Rgb(192, 192, 192) : Color_Rgb(96, 96, 96), 255);
    XDraw_SetTextAlign(draw, 4);
    XDraw_SetFont(draw, XC_GetDefaultFont());
    RECT text = rc;
    Rect_Adjust(&text, 35, 0, -5, 0);
    if (item->pText) XDraw_DrawText(draw, item->pText, static_cast<int>(wcslen(item->pText)), &text);
    return 0;
}
