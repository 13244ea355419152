// Element lookup, focus from any thread, the shell-open helper and GBK setters.
#include "ui/ui_helpers.h"

#include <shellapi.h>

#include "ui/text_wide.h"

HXCGUI Ui_GetElement(std::string_view name)
{
    if (name.empty()) return 0;
    return XC_GetObjectByName(Text_ToWide(name).c_str());
}

intptr_t XC_CALL Ele_SetFocusOnUi(intptr_t element)
{
    XWnd_SetFocusEle(XEle_GetHWINDOW(element), element);
    return 0;
}

void Ele_SetFocus(HXCGUI element, bool viaUiThread)
{
    if (viaUiThread)
        XC_CallUiThread(&Ele_SetFocusOnUi, element);
    else
        Ele_SetFocusOnUi(element);
}

void Shell_Open(const char* file, const char* parameters, const char* directory, const char* verb, int showCommand)
{
    ShellExecuteA(nullptr, verb, file, parameters, directory, showCommand);
}

void Btn_SetTextA(HELE button, std::string_view text) { XBtn_SetText(button, Text_ToWide(text).c_str()); }

void ShapeText_SetTextA(HXCGUI shapeText, std::string_view text)
{
    XShapeText_SetText(shapeText, Text_ToWide(text).c_str());
}

void Ele_SetToolTipA(HXCGUI element, std::string_view text) { XEle_SetToolTip(element, Text_ToWide(text).c_str()); }

HIMG Res_GetImage(std::string_view name) { return XRes_GetImage(Text_ToWide(name).c_str()); }

void Rect_Adjust(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect) return;
    rect->left += left;
    rect->top += top;
    rect->right += right;
    rect->bottom += bottom;
}
