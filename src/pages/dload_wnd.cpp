// The download-links window: loading and wiring it, the copy and open
// buttons, their short "copied" feedback, and the clipboard hand-over.
#include "pages/dload_wnd.h"

#include <cstring>
#include <string>

#include "settings.h"
#include "ui/app_base.h"
#include "ui/ele_props.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/main_wnd.h"
#include "ui/richedit_history.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
// What a clicked button does; kept on the button itself.
enum DloadRole : intptr_t {
    kRoleNone = 0,
    kRoleCopyUrl,
    kRoleCopyCode,
    kRoleCopyPassword,
    kRoleOpen,
    kRoleCopyCodeAndOpen,
    kRoleCopyAll,
};

// Keys of the values every button keeps: its role and the elements of its own
// window it works on. A second download window (one opened by a worker while
// another is up) then never reads the other one's fields.
const int g_dloadKeys[5] = {};
intptr_t Key_Role() { return EleVal_Key(g_dloadKeys[0]); }
intptr_t Key_Url() { return EleVal_Key(g_dloadKeys[1]); }
intptr_t Key_Code() { return EleVal_Key(g_dloadKeys[2]); }
intptr_t Key_Password() { return EleVal_Key(g_dloadKeys[3]); }
intptr_t Key_CodeButton() { return EleVal_Key(g_dloadKeys[4]); }

constexpr DWORD kFeedbackMs = 500;

// The program's texts are GBK; the source spells them in UTF-16.
std::string Gbk(const wchar_t* text) { return Text_FromWide(text); }

// The element of that name in this window; 0 when the name is absent or
// answers another window's element.
HXCGUI Dload_Element(HWINDOW window, const char* name)
{
    HXCGUI element = Ui_GetElement(name);
    return element && XEle_GetHWINDOW(element) == window ? element : 0;
}

// Waits the time while this thread's messages keep flowing, so the window
// paints and reacts (and may even be closed) meanwhile; a closed window ends
// the wait. The tick difference is unsigned, so a wrap of the tick counter
// does not end or stretch the wait.
void Dload_PumpFor(HWINDOW window, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms || !XC_IsHWINDOW(window)) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Leave the quit for the loop that owns it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD now = GetTickCount() - start;
        if (now >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - now, QS_ALLINPUT);
    }
}

// "已复制" on the disabled button for a moment, then its caption again. The
// window may be closed during the wait; then nothing of it is touched again.
void Dload_CopyFeedback(HELE button, std::string_view caption)
{
    const HWINDOW window = XEle_GetHWINDOW(button);
    Btn_SetTextA(button, Gbk(L"已复制"));
    XEle_Enable(button, FALSE);
    XEle_RedrawEle(button, FALSE);
    Dload_PumpFor(window, kFeedbackMs);
    if (!XC_IsHWINDOW(window) || !XC_IsHELE(button) || XEle_GetHWINDOW(button) != window) return;
    Btn_SetTextA(button, caption);
    XEle_Enable(button, TRUE);
    XEle_RedrawEle(button, FALSE);
}

std::string Dload_FieldText(HELE button, intptr_t key)
{
    const HELE field = EleVal_Get(button, key);
    return field ? RichEdit_GetTextA(field) : std::string();
}

// Link, code (when there is one), password (or the archive's, named as the
// default) and the closing line, in the form users paste into chats.
std::string Dload_InfoText(const std::string& url, const std::string& code, const std::string& password)
{
    std::string text = Gbk(L"链接：") + url;
    if (!code.empty()) text += Gbk(L"\r\n\r\n提取码：") + code;
    text += Gbk(L"\r\n\r\n解压密码：");
    text += password.empty() ? Gbk(L"统一默认解压密码：") + Settings_ArchivePassword() : password;
    text += Gbk(L"\r\n\r\n智享纯净原厂ROM，尽在Tarvomi！");
    return text;
}
}  // namespace

void RichEdit_SetTextA(HELE edit, std::string_view text) { XRichEdit_SetText(edit, Text_ToWide(text).c_str()); }

bool Clipboard_SetTextA(std::string_view text)
{
    // Zero-initialised, so the byte after the text is already its terminator.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    if (!memory) return false;
    void* bytes = GlobalLock(memory);
    if (!bytes) {
        GlobalFree(memory);
        return false;
    }
    if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    bool taken = false;
    if (EmptyClipboard()) taken = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    // Once taken the clipboard owns the block; otherwise it is still ours.
    if (!taken) GlobalFree(memory);
    return taken;
}

int XC_CALL DloadWnd_OnEditDblClick(HELE edit, UINT, POINT*, BOOL* handled)
{
    XRichEdit_SelectAll(edit);
    XEle_RedrawEle(edit, FALSE);
    if (handled) *handled = TRUE;
    return 0;
}

int XC_CALL DloadWnd_OnClick(HELE button, BOOL*)
{
    const intptr_t role = EleVal_Get(button, Key_Role());
    switch (role) {
    case kRoleCopyUrl:
    case kRoleCopyCode: {
        const std::string text = Dload_FieldText(button, role == kRoleCopyUrl ? Key_Url() : Key_Code());
        if (text.empty()) return 0;
        Clipboard_SetTextA(text);
        Dload_CopyFeedback(button, Gbk(L"复制"));
        return 0;
    }
    case kRoleCopyPassword: {
        std::string text = Dload_FieldText(button, Key_Password());
        if (text.empty()) text = Settings_ArchivePassword();
        Clipboard_SetTextA(text);
        Dload_CopyFeedback(button, Gbk(L"复制"));
        return 0;
    }
    case kRoleOpen:
        // Only a web address ever reaches the shell; a server-given file or
        // program path opens nothing.
        Shell_OpenWebUrl(Dload_FieldText(button, Key_Url()));
        return 0;
    case kRoleCopyCodeAndOpen: {
        // The link as shown at the click: the window may be closed during the
        // code button's feedback, and the user still asked for the page.
        const std::string url = Dload_FieldText(button, Key_Url());
        XEle_SendEvent(EleVal_Get(button, Key_CodeButton()), XE_BNCLICK, 0, 0);
        Shell_OpenWebUrl(url);
        return 0;
    }
    case kRoleCopyAll:
        Clipboard_SetTextA(Dload_InfoText(Dload_FieldText(button, Key_Url()), Dload_FieldText(button, Key_Code()),
                                          Dload_FieldText(button, Key_Password())));
        Dload_CopyFeedback(button, Gbk(L"仅复制下载信息"));
        return 0;
    default:
        return 0;
    }
}

void DloadWnd_Show(std::string_view url, std::string_view urlkeys, std::string_view unzip)
{
    const HWINDOW window = Layout_LoadWindow("layout\\wd.dload.xml", g_hMainWnd);
    if (!XC_IsHWINDOW(window)) return;

    for (const char* name : {"@dload:title", "@dload:url1", "@dload:urlkeys1", "@dload:unzip1"})
        XShapeText_SetFont(Dload_Element(window, name), g_hFontYaHei10);
    for (const char* name : {"@dload:url2", "@dload:url3", "@dload:urlkeys2", "@dload:urlkeys3", "@dload:unzip2",
                             "@dload:unzip3", "@dload:action1", "@dload:action2", "@dload:action3", "@dload:action4"})
        XEle_SetFont(Dload_Element(window, name), g_hFontYaHei10);

    const HELE urlField = Dload_Element(window, "@dload:url2");
    const HELE codeField = Dload_Element(window, "@dload:urlkeys2");
    const HELE passwordField = Dload_Element(window, "@dload:unzip2");
    const struct {
        HELE field;
        std::string_view text;
    } fields[] = {{urlField, url}, {codeField, urlkeys}, {passwordField, unzip}};
    for (const auto& f : fields) {
        XEle_RegEventC1(f.field, XE_LBUTTONDBCLICK, &DloadWnd_OnEditDblClick);
        XRichEdit_EnableReadOnly(f.field, TRUE);
        RichEdit_SetTextA(f.field, f.text);
    }

    const HELE codeButton = Dload_Element(window, "@dload:urlkeys3");
    const struct {
        const char* name;
        DloadRole role;
    } buttons[] = {{"@dload:url3", kRoleCopyUrl},     {"@dload:urlkeys3", kRoleCopyCode},
                   {"@dload:unzip3", kRoleCopyPassword}, {"@dload:action1", kRoleOpen},
                   {"@dload:action2", kRoleCopyCodeAndOpen}, {"@dload:action3", kRoleCopyAll}};
    for (const auto& b : buttons) {
        const HELE button = Dload_Element(window, b.name);
        if (!button) continue;
        EleVal_Set(button, Key_Role(), b.role);
        EleVal_Set(button, Key_Url(), urlField);
        EleVal_Set(button, Key_Code(), codeField);
        EleVal_Set(button, Key_Password(), passwordField);
        EleVal_Set(button, Key_CodeButton(), codeButton);
        XEle_RegEventC1(button, XE_BNCLICK, &DloadWnd_OnClick);
    }

    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XModalWnd_DoModal(window);
}
