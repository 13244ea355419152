// Element lookup, focus from any thread, the shell-open helpers (with the guard
// for server-given links) and GBK setters.
#include "ui/ui_helpers.h"

#include <shellapi.h>

#include <atomic>
#include <string>

#include "ui/text_spaces.h"
#include "ui/text_wide.h"

HXCGUI Ui_GetElement(std::string_view name)
{
    // An empty name answers 0 without asking the UI kit.
    if (name.empty()) return 0;
    // The wide temporary lives until the end of the full expression, so c_str() stays valid for
    // the call.
    return XC_GetObjectByName(Text_ToWide(name).c_str());
}

// Shaped as the callback XC_CallUiThread takes, with the element carried as an intptr_t; the
// returned 0 carries nothing.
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

namespace {
// Atomic, so a test can install or clear the handler while other threads call Shell_Open.
std::atomic<ShellOpenHandler> g_shellOpenHandler{nullptr};

bool Starts_WithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

void Shell_SetOpenHandler(ShellOpenHandler handler) { g_shellOpenHandler.store(handler); }

void Shell_Open(const char* file, const char* parameters, const char* directory, const char* verb, int showCommand)
{
    // The handler gets "" for each null text; directory and showCommand are not passed to it.
    if (ShellOpenHandler h = g_shellOpenHandler.load()) {
        h(file ? file : "", parameters ? parameters : "", verb ? verb : "");
        return;
    }
    ShellExecuteA(nullptr, verb, file, parameters, directory, showCommand);
}

bool Shell_IsWebUrl(std::string_view text)
{
    // Trimming removes only ASCII and full-width spaces; a leading tab stays and fails the prefix
    // test.
    std::string url = Text_TrimSpaces(text);
    if (!Starts_WithNoCase(url, "http://") && !Starts_WithNoCase(url, "https://")) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool Shell_OpenWebUrl(std::string_view text)
{
    if (!Shell_IsWebUrl(text)) return false;
    // Trimmed again so the shell receives exactly the text that was checked.
    std::string url = Text_TrimSpaces(text);
    Shell_Open(url.c_str());
    return true;
}

void Btn_SetTextA(HELE button, std::string_view text) { XBtn_SetText(button, Text_ToWide(text).c_str()); }

void ShapeText_SetTextA(HXCGUI shapeText, std::string_view text)
{
    XShapeText_SetText(shapeText, Text_ToWide(text).c_str());
}

void Ele_SetToolTipA(HXCGUI element, std::string_view text) { XEle_SetToolTip(element, Text_ToWide(text).c_str()); }

HIMG Res_GetImage(std::string_view name) { return XRes_GetImage(Text_ToWide(name).c_str()); }

// Each value is added to its edge: left 5 and right -5 narrow the rectangle by 10. A null rect is
// ignored.
void Rect_Adjust(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect) return;
    rect->left += left;
    rect->top += top;
    rect->right += right;
    rect->bottom += bottom;
}
