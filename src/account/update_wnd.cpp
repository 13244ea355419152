// The update prompt opened by the init check when the server has a newer version.
#include "account/update_wnd.h"

#include <windows.h>
#include <shlwapi.h>

#include "account/install_wnd.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/main_wnd.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

bool UpdateWnd_CanSkip(const wchar_t* lockVersion)
{
    std::wstring mine = Text_ToWide(Settings_Version());
    return StrCmpLogicalW(lockVersion ? lockVersion : L"", mine.c_str()) < 1;
}

void UpdateWnd_FillContent(HELE content, const JsonDoc& versions)
{
    XRichEdit_EnableReadOnly(content, TRUE);
    XRichEdit_EnableAutoWrap(content, TRUE);
    XRichEdit_EnableMultiLine(content, TRUE);
    XSView_SetScrollBarSize(content, 5);
    HELE bar = XSView_GetScrollBarV(content);
    XSBar_ShowButton(bar, FALSE);
    HFNT own = XEle_GetFont(content);
    int n = versions.GetCount("");
    for (int i = 0; i < n; ++i) {
        JsonDoc item = versions.GetItem("", i);
        std::wstring key = Text_ToWide(item.GetKeyName("")) + L"\r\n";
        XRichEdit_InsertString(content, key.c_str(), g_hFontYaHei10B);
        // Notes that are no text (an object, an array) read as empty.
        std::wstring notes = Text_ToWide(item.GetText(""));
        if (!notes.empty()) XRichEdit_InsertString(content, notes.c_str(), own);
    }
    // The caret followed the inserts to the end; back to the top with the view,
    // so that nothing scrolls down to it again.
    XRichEdit_SetCurrentPos(content, 0, 0);
    XSBar_ScrollTop(bar);
}

bool UpdateWnd_Open()
{
    HWINDOW window = Layout_LoadWindow("layout\\wd.update.xml");
    if (!XC_IsHWINDOW(window)) return false;
    App_SingleInstance(window, 1);
    JsonDoc init = g_jsonInit ? g_jsonInit->Snapshot() : JsonDoc();
    UpdateWnd_FillContent(Ui_GetElement("@update:content"), init.GetMember("data.update", "version"));
    if (UpdateWnd_CanSkip(init.GetTextW(L"data.update.lock").c_str())) {
        HELE skip = Ui_GetElement("@update:skip");
        XEle_ShowEle(skip, TRUE);
        XEle_RegEventC1(skip, XE_BNCLICK, &UpdateWnd_OnSkipStub);
    }
    XEle_RegEventC1(Ui_GetElement("@update:download"), XE_BNCLICK, &InstallWnd_OnUpdateClickStub);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XWnd_ShowWindow(window, SW_SHOWNORMAL);
    return true;
}

void UpdateWnd_Skip(HELE clicked)
{
    HWINDOW prompt = XEle_GetHWINDOW(clicked);
    MainWnd_Create();
    // Without the main window the prompt stays, rather than the program ending.
    if (XC_IsHWINDOW(g_hMainWnd)) XWnd_CloseWindow(prompt);
}

int XC_CALL UpdateWnd_OnSkipStub(HELE button, BOOL*)
{
    UpdateWnd_Skip(button);
    return 0;
}
