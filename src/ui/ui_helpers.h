// Element access by layout name and one-line helpers around UI kit calls, each
// taking the program's GBK texts.
#pragma once

#include <windows.h>

#include <string_view>

#include "xcgui.h"

// The element (or shape) that a loaded layout names so, e.g. "@roms:main.input";
// 0 when no open window holds it.
HXCGUI Ui_GetElement(std::string_view name);

// Keyboard focus to the element; viaUiThread (workers) runs it on the UI thread
// and returns once it has run.
void Ele_SetFocus(HXCGUI element, bool viaUiThread);
intptr_t XC_CALL Ele_SetFocusOnUi(intptr_t element);

// ShellExecuteA without an owner window; the result is not used.
void Shell_Open(const char* file, const char* parameters = nullptr, const char* directory = nullptr,
                const char* verb = "open", int showCommand = SW_SHOWNORMAL);

// Whether a server-given text may go to the shell as a web page: trimmed of
// spaces, it starts with "http://" or "https://" (any case) and holds no
// control character. Anything else (file:, UNC paths, programs) is refused.
bool Shell_IsWebUrl(std::string_view text);
// Opens the trimmed text with Shell_Open when Shell_IsWebUrl passes it; answers
// whether it went to the shell.
bool Shell_OpenWebUrl(std::string_view text);
// Tests see what would reach the shell: the handler receives each file that
// Shell_Open would hand to ShellExecuteA instead of the shell; nullptr restores it.
using ShellOpenHandler = void (*)(const char* file, const char* parameters, const char* verb);
void Shell_SetOpenHandler(ShellOpenHandler handler);

void Btn_SetTextA(HELE button, std::string_view text);
void ShapeText_SetTextA(HXCGUI shapeText, std::string_view text);
void Ele_SetToolTipA(HXCGUI element, std::string_view text);
// An image of the loaded resource file: "weixin.png", "@icon_msgbox.png,5,1".
HIMG Res_GetImage(std::string_view name);

constexpr COLORREF Color_Rgb(int red, int green, int blue)
{
    return static_cast<COLORREF>((red & 0xFF) + (green & 0xFF) * 256 + (blue & 0xFF) * 65536);
}
void Rect_Adjust(RECT* rect, int left = 0, int top = 0, int right = 0, int bottom = 0);
