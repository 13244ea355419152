// XSBox: builds the search box and hands trimmed keywords and text changes to
// its owner.
#include "ui/xsbox.h"

#include <windows.h>

#include <string>

#include "ui/ele_props.h"
#include "ui/richedit_history.h"
#include "ui/slot_block.h"
#include "ui/text_spaces.h"
#include "ui/ui_helpers.h"
#include "ui/xdirpath.h"

namespace {
// Returns the box handle that XSBox_Create stored on this element under g_keySBox; only the send
// button, the input and the clear button carry it.
HELE SBox_Of(HELE element) { return static_cast<HELE>(EleVal_Get(element, EleVal_Key(g_keySBox))); }
// Reads a child handle by the name it was stored under in XSBox_Create, such as "hInput" or
// "hClear".
HELE SBox_Get(HELE box, const char* name) { return static_cast<HELE>(EleProp_Get(box, name)); }

// Makes a layout child whose height uses type 1, the same type the row's two fill children use for
// their width.
HELE SBox_Layout(HXCGUI parent, int widthType, int widthValue)
{
    HELE l = XLayout_CreateEx(parent);
    XEle_SetLayoutWidth(l, widthType, widthValue);
    XEle_SetLayoutHeight(l, 1, 0);
    return l;
}
}  // namespace

HELE XSBox_Create(HXCGUI parent, SBoxQueryFn onQuery, RichEditChangeFn onChange)
{
    // The 200 x 30 size is fixed here, and the row spacing below is worked out from these numbers.
    HELE box = XLayout_Create(0, 0, 200, 30, parent);
    if (!box) return 0;
    XEle_RegEventC1(box, XE_DESTROY, XSBox_OnDestroy);
    XLayout_SetHorizon(box, TRUE);
    HELE row = SBox_Layout(box, 3, 1);
    // The overlay lies over the input: two fill children of the row, the
    // second pulled back by the row's whole width.
    XLayout_SetHorizon(row, TRUE);
    // The send button takes 30 of the box's 200, so the row is 170 wide. A spacing of -170 puts
    // the overlay's left edge back at x = 0, on top of the input.
    XLayout_SetSpace(row, -(200 - 30));
    // The send button is added to the box after the row, so in the horizontal box it sits to the
    // right of the row.
    HELE send = XBtn_Create(0, 0, 30, 30, L"", box);
    XEle_EnableBkTransparent(send, TRUE);
    XEle_SetBkMagager(send, XRes_GetBkM(L"XSBox_Send"));
    Ele_SetCursor(send, 32649);
    XEle_RegEventC1(send, XE_BNCLICK, XSBox_OnSend);

    HELE frame = SBox_Layout(row, 1, 0);
    HELE input = XRichEdit_Create(0, 0, 0, 0, frame);
    XEle_SetLayoutWidth(input, 1, 0);
    XEle_SetLayoutHeight(input, 1, 0);
    XEle_EnableBkTransparent(input, TRUE);
    XEle_SetBorderSize(input, 5, 2, 18, 0);
    XEle_SetTextColor(input, Color_Rgb(128, 128, 128), 255);
    XEle_SetBkMagager(input, XRes_GetBkM(L"XSBox_Input"));
    // The input's change event must be switched on, or the XE_RICHEDIT_CHANGE handler registered
    // below never runs.
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(input, TRUE);
    EditHistory_Attach(input);
    XEle_RegEventC1(input, XE_KEYDOWN, XSBox_OnInputKey);
    XEle_RegEventC1(input, XE_RICHEDIT_CHANGE, XSBox_OnInputChange);

    HELE overlay = SBox_Layout(row, 1, 0);
    XLayout_SetHorizon(overlay, TRUE);
    HELE iconHolder = SBox_Layout(overlay, 3, 1);
    XLayout_SetAlignV(iconHolder, 4);
    XLayout_SetPadding(iconHolder, 7, 0, 0, 0);
    HELE icon = XLayout_Create(0, 0, 16, 16, iconHolder);
    // Clicks on the overlay reach the input, except on the clear button.
    for (HELE e : {overlay, iconHolder, icon}) XEle_EnableMouseThrough(e, TRUE);
    XEle_SetBkMagager(icon, XRes_GetBkM(L"XSBox_Icon"));
    HELE clearHolder = SBox_Layout(overlay, 3, 1);
    XLayout_SetAlignV(clearHolder, 4);
    XLayout_SetAlignH(clearHolder, 2);
    XLayout_SetPadding(clearHolder, 0, 0, 3, 0);
    // The holder lets clicks through to the input, but the clear button inside it does not, so
    // only the button takes them.
    XEle_EnableMouseThrough(clearHolder, TRUE);
    HELE clear = XBtn_Create(0, 0, 16, 16, L"", clearHolder);
    // The clear button starts hidden. XSBox_OnInputChange shows it once the input holds text and
    // hides the icon at the same time.
    XEle_ShowEle(clear, FALSE);
    XEle_EnableBkTransparent(clear, TRUE);
    XEle_SetBkMagager(clear, XRes_GetBkM(L"XSBox_Clear"));
    Ele_SetCursor(clear, 32649);
    XEle_RegEventC1(clear, XE_BNCLICK, XSBox_OnClear);

    // The box is stored as a property of itself so that XSBox_OnSend can hand the owner the box
    // handle.
    EleProp_Set(box, "hSBox", box);
    EleProp_Set(box, "hSend", send);
    EleProp_Set(box, "hInput", input);
    EleProp_Set(box, "hIcon", icon);
    EleProp_Set(box, "hClear", clear);
    EleProp_SetFn(box, "OnRichEditQuery", onQuery);
    EleProp_SetFn(box, "OnRichEditChange", onChange);
    for (HELE e : {send, input, clear}) EleVal_Set(e, EleVal_Key(g_keySBox), box);
    return box;
}

int XC_CALL XSBox_OnSend(HELE button, BOOL*)
{
    HELE box = SBox_Of(button);
    HELE input = SBox_Get(box, "hInput");
    if (!input) return 0;
    const std::string keyword = Text_TrimSpaces(RichEdit_GetTextA(input));
    if (keyword.empty()) {
        XWnd_SetFocusEle(XEle_GetHWINDOW(input), input);
        return 0;
    }
    // Frees the previous keyword's block before a new one is made. Zeroing the property means a
    // failed allocation leaves no freed pointer behind for XSBox_OnDestroy.
    void* old = reinterpret_cast<void*>(EleProp_Get(box, "lpString"));
    Mem_LocalFree(&old);
    EleProp_Set(box, "lpString", 0);
    // Zero-filled and twice the keyword's length: the fill terminates it.
    char* block = static_cast<char*>(Mem_LocalAlloc(keyword.size() * 2));
    if (!block) return 0;
    Mem_CopyBytes(block, keyword.data(), keyword.size());
    // The box keeps ownership of the block. The pointer given to onQuery stays valid until the
    // next send or until the box is destroyed.
    EleProp_Set(box, "lpString", reinterpret_cast<intptr_t>(block));
    if (auto fn = EleProp_GetFn<SBoxQueryFn>(box, "OnRichEditQuery")) fn(SBox_Get(box, "hSBox"), block);
    return 0;
}

int XC_CALL XSBox_OnInputKey(HELE input, WPARAM vk, LPARAM, BOOL*)
{
    // Enter runs the same path as a click on the send button, so keyword trimming and the empty
    // check apply to both.
    if (vk == VK_RETURN) XEle_SendEvent(SBox_Get(SBox_Of(input), "hSend"), XE_BNCLICK, 0, 0);
    return 0;
}

int XC_CALL XSBox_OnInputChange(HELE input, WPARAM, BOOL*)
{
    HELE box = SBox_Of(input);
    if (!box) return 0;
    // With an empty input the icon is shown and the clear button hidden; with text it is the other
    // way round. The box is then laid out again and redrawn before the owner is told.
    const bool hasText = XRichEdit_GetTextLength(input) > 0;
    XEle_ShowEle(SBox_Get(box, "hIcon"), !hasText);
    XEle_ShowEle(SBox_Get(box, "hClear"), hasText);
    XEle_AdjustLayout(box);
    XEle_RedrawEle(box, FALSE);
    if (auto fn = EleProp_GetFn<RichEditChangeFn>(box, "OnRichEditChange")) fn(input);
    return 0;
}

int XC_CALL XSBox_OnClear(HELE button, BOOL*)
{
    HELE input = SBox_Get(SBox_Of(button), "hInput");
    if (!input) return 0;
    XRichEdit_DeleteAll(input);
    // The change event is sent here, so the icon returns, the clear button hides and the owner
    // hears of the now empty input.
    XEle_SendEvent(input, XE_RICHEDIT_CHANGE, 0, 0);
    XWnd_SetFocusEle(XEle_GetHWINDOW(input), input);
    // The cursor is set directly, because the clear button that was under the pointer has just
    // been hidden.
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)));
    return 0;
}

int XC_CALL XSBox_OnDestroy(HELE box, BOOL*)
{
    // The last keyword's block belongs to the box and goes with it.
    void* keyword = reinterpret_cast<void*>(EleProp_Get(box, "lpString"));
    Mem_LocalFree(&keyword);
    // The property store is released only after the keyword block is freed, since the block's
    // pointer is read from that store.
    EleProp_Release(box);
    return 0;
}
