// The init check of the start window.
#include "account/init_wnd.h"

#include <shlwapi.h>

#include <string>

#include "account/agreement_wnd.h"
#include "account/update_wnd.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/unix_time.h"
#include "settings.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
struct LeadOn {
    HWINDOW start;
    bool newer;
};

// Runs on the UI thread, so the user closing the start window cannot come
// between the test and the next window: once the start window is gone the
// program is ending and nothing more opens.
intptr_t XC_CALL InitWnd_LeadOn(intptr_t data)
{
    const LeadOn* lead = reinterpret_cast<const LeadOn*>(data);
    if (!XC_IsHWINDOW(lead->start)) return 0;
    intptr_t opened = lead->newer ? UpdateWnd_OpenStub(0) : InitWnd_OnNoUpdate(0);
    // The next window exists now, so closing the start window keeps the loop
    // going. Should it have failed to load, the start window stays rather than
    // the program ending without a word.
    if (opened) XWnd_CloseWindow(lead->start);
    return opened;
}

void InitWnd_ShowFailed(HWINDOW start)
{
    if (!XC_IsHWINDOW(start)) return;
    XEle_ShowEle(Ui_GetElement("@init:wait"), FALSE);
    XEle_ShowEle(Ui_GetElement("@init:failed"), TRUE);
    XWnd_AdjustLayout(start);
    XWnd_RedrawWnd(start, FALSE);
}
}  // namespace

bool InitWnd_IsNewer(const wchar_t* serverVersion)
{
    std::wstring mine = Text_ToWide(Settings_Version());
    return StrCmpLogicalW(serverVersion ? serverVersion : L"", mine.c_str()) == 1;
}

intptr_t XC_CALL UpdateWnd_OpenStub(intptr_t) { return UpdateWnd_Open() ? 1 : 0; }

intptr_t XC_CALL InitWnd_OnNoUpdate(intptr_t) { return AgreementWnd_FirstRun() ? 1 : 0; }

void InitWnd_CheckServer(HWINDOW startWindow)
{
    std::string url = std::string(Settings_ApiBase()) + "client/init.php?t=" + Time_UnixText(0);
    std::string body = Http_Get(url);
    // The whole answer replaces the document at once: readers on other threads
    // see either nothing or all of it.
    g_jsonInit->Parse(body.c_str());
    if (g_jsonInit->GetInt("status") == 200) {
        JsonDoc newest = g_jsonInit->GetItem("data.update.version", 0);
        std::wstring version = newest.GetKeyNameW(L"");
        LeadOn lead{startWindow, InitWnd_IsNewer(version.c_str())};
        XC_CallUiThread(&InitWnd_LeadOn, reinterpret_cast<intptr_t>(&lead));
        return;
    }
    g_jsonInit->Clear();
    InitWnd_ShowFailed(startWindow);
}

DWORD WINAPI InitWnd_CheckThread(LPVOID startWindow)
{
    if (g_jsonInit) InitWnd_CheckServer(reinterpret_cast<HWINDOW>(startWindow));
    return 0;
}
