// kit_button.cpp: buttons (push, check, radio, tab binding), text links and text and picture
// shapes: their exports.
#include "kit_core.h"

using namespace kit;

extern "C" {

// ---- buttons and text links ----
XC_API void XC_CALL XBtn_SetText(HELE hEle, WSTR pName)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (n) Node_SetText(n, pName);
}

XC_API WSTR XC_CALL XBtn_GetText(HELE hEle)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    // A handle that is not a button gives empty text rather than failing.
    return Ret_Text(n ? n->text : std::wstring());
}

XC_API BOOL XC_CALL XBtn_IsCheck(HELE hEle)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    // Gives FALSE for a handle that is not a button.
    return n && n->checked;
}

XC_API BOOL XC_CALL XBtn_SetCheck(HELE hEle, BOOL bCheck)
{
    Guard g;
    // The handle is checked first so that an unknown handle reports FALSE. Any nonzero bCheck
    // counts as checked.
    if (!Btn_Get(hEle)) return FALSE;
    return Btn_SetCheck(hEle, bCheck != FALSE, true);
}

XC_API void XC_CALL XBtn_SetBindEle(HELE hEle, HXCGUI hBindEle)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (!n) return;
    // The binding is kept only if the target resolves now, otherwise it is set to 0. Clearing
    // bindName stops XBtn_GetBindEle from replacing this explicit choice with a lookup by name.
    n->bindEle = Ele_Get(hBindEle) ? hBindEle : 0;
    n->bindName.clear();
    Bind_Update(n);
}

XC_API HXCGUI XC_CALL XBtn_GetBindEle(HELE hEle)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (!n) return 0;
    // When the stored handle no longer resolves, the binding is looked up again by name. The
    // result is cached in bindEle for later calls.
    if (!Ele_Get(n->bindEle) && !n->bindName.empty()) n->bindEle = Name_Find(n->bindName);
    // Returns 0 if neither the handle nor the name lookup gives a live element.
    return Ele_Get(n->bindEle) ? n->bindEle : 0;
}

XC_API void XC_CALL XBtn_SetType(HELE hEle, int nType)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    // Types outside 0 to 2 are ignored without any error.
    if (!n || nType < 0 || nType > 2) return;
    n->btnType = nType;
    Node_Invalidate(n);
}

XC_API void XC_CALL XBtn_SetTextAlign(HELE hEle, int nFlags)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (!n) return;
    n->textAlign = nFlags;
    Node_Invalidate(n);
}

XC_API void XC_CALL XBtn_SetOffset(HELE hEle, int x, int y)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (!n) return;
    n->textOffset = POINT{x, y};
    Node_Invalidate(n);
}

XC_API void XC_CALL XBtn_SetGroupID(HELE hEle, int nID)
{
    Guard g;
    Button* n = Btn_Get(hEle);
    if (n) n->groupId = nID;
}

XC_API void XC_CALL XTextLink_SetTextColorStay(HELE hEle, COLORREF color, BYTE alpha)
{
    Guard g;
    // Ele_GetKind limits these calls to text links. Any other element, even a button, is ignored.
    Button* n = Btn_Of(Ele_GetKind(hEle, XC_TEXTLINK));
    if (!n) return;
    n->stayColor = color;
    n->stayAlpha = alpha;
    // The flag records that a stay colour was given explicitly.
    n->hasStayColor = true;
    Node_Invalidate(n);
}

XC_API void XC_CALL XTextLink_EnableUnderlineStay(HELE hEle, BOOL bEnable)
{
    Guard g;
    Button* n = Btn_Of(Ele_GetKind(hEle, XC_TEXTLINK));
    if (n) n->underlineStay = bEnable != FALSE;
}

XC_API void XC_CALL XTextLink_EnableUnderlineLeave(HELE hEle, BOOL bEnable)
{
    Guard g;
    Button* n = Btn_Of(Ele_GetKind(hEle, XC_TEXTLINK));
    if (!n) return;
    n->underlineLeave = bEnable != FALSE;
    Node_Invalidate(n);
}

// ---- shapes ----
XC_API void XC_CALL XShapeText_SetText(HXCGUI hTextBlock, WSTR pName)
{
    Guard g;
    Node* n = Ele_GetKind(hTextBlock, XC_SHAPE_TEXT);
    if (n) Node_SetText(n, pName);
}

XC_API WSTR XC_CALL XShapeText_GetText(HXCGUI hTextBlock)
{
    Guard g;
    Node* n = Ele_GetKind(hTextBlock, XC_SHAPE_TEXT);
    return Ret_Text(n ? n->text : std::wstring());
}

XC_API void XC_CALL XShapeText_SetFont(HXCGUI hTextBlock, HFNT hFont)
{
    Guard g;
    Node* n = Ele_GetKind(hTextBlock, XC_SHAPE_TEXT);
    if (!n) return;
    // A font handle that does not resolve is stored as 0 rather than kept. This is marked dirty
    // instead of just being repainted.
    n->font = Font_Get(hFont) ? hFont : 0;
    Node_Dirty(n);
}

XC_API void XC_CALL XShapeText_SetTextColor(HXCGUI hTextBlock, COLORREF color, BYTE alpha)
{
    Guard g;
    Node* n = Ele_GetKind(hTextBlock, XC_SHAPE_TEXT);
    if (!n) return;
    n->textColor = color;
    n->textAlpha = alpha;
    n->hasTextColor = true;
    Node_Invalidate(n);
}

XC_API void XC_CALL XShapePic_SetImage(HXCGUI hShape, HIMG hImage)
{
    Guard g;
    Picture* n = Pic_Of(Ele_GetKind(hShape, XC_SHAPE_PICTURE));
    if (!n) return;
    // An image handle that does not resolve is stored as 0, the same as with the font.
    n->image = Image_Get(hImage) ? hImage : 0;
    Node_Dirty(n);
}

}  // extern "C"
