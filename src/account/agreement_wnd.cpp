// The first-run agreement window, its marker file and the agreement viewer.
#include "account/agreement_wnd.h"

#include <windows.h>
#include <shellapi.h>

#include <string_view>

#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/main_wnd.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

int32_t Agreement_ReadMarker(const char* path)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    // Shared read and write, so the marker opens even while another handle writes it.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    // A failed read counts as reading nothing, so the value becomes 0.
    if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr)) got = 0;
    CloseHandle(file);
    // Bytes not read count as zero: a 2-byte file holding 01 02 reads as 0x0201 = 513.
    for (DWORD i = got; i < sizeof bytes; ++i) bytes[i] = 0;
    // The top byte is widened to unsigned before shifting, so the shift never reaches the sign bit
    // of an int.
    uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(value);
}

// Any other value, including the 0 of a missing file, means the agreement has not been accepted.
bool Agreement_IsAccepted(const char* path) { return Agreement_ReadMarker(path) == kAgreement_Accepted; }

bool Agreement_WriteMarker(const char* path)
{
    const uint32_t value = static_cast<uint32_t>(kAgreement_Accepted);
    // Lowest byte first, the order Agreement_ReadMarker puts them back together in.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    // CREATE_ALWAYS truncates an existing marker; no sharing while it is written.
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure too.
    bool ok = WriteFile(file, bytes, sizeof bytes, &written, nullptr) && written == sizeof bytes;
    CloseHandle(file);
    return ok;
}

void AgreementWnd_FillContent(HELE content)
{
    XRichEdit_EnableReadOnly(content, TRUE);
    XRichEdit_EnableAutoWrap(content, TRUE);
    XRichEdit_EnableMultiLine(content, TRUE);
    XSView_SetScrollBarSize(content, 5);
    HELE bar = XSView_GetScrollBarV(content);
    XSBar_ShowButton(bar, FALSE);
    HFNT own = XEle_GetFont(content);
    std::string_view text(kAgreement_Text, kAgreement_TextBytes);
    // Runs while begin <= size so the last line, which has no CR LF, is still inserted. For
    // "a\r\n#B" it inserts "a", then "B" in bold; begin then becomes 7, past 5, and the loop ends.
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        bool heading = !line.empty() && line[0] == '#';
        // Every inserted line, the last one included, gets its own CR LF back.
        std::wstring shown = Text_ToWide(heading ? line.substr(1) : line) + L"\r\n";
        XRichEdit_InsertString(content, shown.c_str(), heading ? g_hFontYaHei10B : own);
        begin = end + 2;
    }
    // The caret follows the inserts to the end; put it back at the top too, so
    // that nothing scrolls the view down to it again.
    XRichEdit_SetCurrentPos(content, 0, 0);
    XSBar_ScrollTop(bar);
}

namespace {
void Wnd_SetProgramIcon(HWINDOW window)
{
    std::wstring self = App_ModuleFileName(nullptr, MAX_PATH);
    // Takes the first icon of the running program's own file; with no path, no icon is set.
    HICON icon = self.empty() ? nullptr : ExtractIconW(GetModuleHandleW(nullptr), self.c_str(), 0);
    if (icon) XC_SendMessage(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}
}  // namespace

bool AgreementWnd_FirstRun()
{
    // When the agreement is already accepted, the result is whether the main window came up.
    if (Agreement_IsAccepted()) {
        MainWnd_Create();
        return XC_IsHWINDOW(g_hMainWnd) != FALSE;
    }
    HWINDOW window = Layout_LoadWindow("layout\\wd.license1.xml");
    if (!XC_IsHWINDOW(window)) return false;
    App_SingleInstance(window, 1);
    Wnd_SetProgramIcon(window);
    XShapeText_SetFont(Ui_GetElement("@license:title"), g_hFontYaHei10);
    AgreementWnd_FillContent(Ui_GetElement("@license:content"));
    XEle_RegEventC1(Ui_GetElement("@license:read"), XE_BUTTON_CHECK, &AgreementWnd_OnReadCheck);
    XEle_RegEventC1(Ui_GetElement("@license:sure"), XE_BNCLICK, &AgreementWnd_OnAccept);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XWnd_ShowWindow(window, SW_SHOWNORMAL);
    return true;
}

int XC_CALL AgreementWnd_OnReadCheck(HELE, BOOL checked, BOOL*)
{
    HELE sure = Ui_GetElement("@license:sure");
    // The accept button follows the check box; the redraw makes the change show at once.
    XEle_Enable(sure, checked ? TRUE : FALSE);
    XEle_RedrawEle(sure, FALSE);
    return 0;
}

int XC_CALL AgreementWnd_OnAccept(HELE button, BOOL*)
{
    // A marker that cannot be written only means the agreement shows again next time.
    Agreement_WriteMarker();
    // The window is taken before the main window is created and closed after it, so one window
    // exists at every moment.
    HWINDOW window = XEle_GetHWINDOW(button);
    MainWnd_Create();
    XWnd_CloseWindow(window);
    return 0;
}

// Adapts the viewer to the click-event signature.
int XC_CALL AgreementWnd_ShowStub(HELE, BOOL*)
{
    AgreementWnd_Show();
    return 0;
}

void AgreementWnd_Show()
{
    // Owned by the main window. Unlike the first-run window, it registers no check box or accept
    // handlers.
    HWINDOW window = Layout_LoadWindow("layout\\wd.license2.xml", g_hMainWnd);
    if (!XC_IsHWINDOW(window)) return;
    XShapeText_SetFont(Ui_GetElement("@license:title"), g_hFontYaHei10);
    AgreementWnd_FillContent(Ui_GetElement("@license:content"));
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    // Returns once the viewer is closed.
    XModalWnd_DoModal(window);
}
