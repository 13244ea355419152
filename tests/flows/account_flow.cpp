// Helpers of the program flows: the fake service as the program's client API, the
// marker file and stored token, waits on kit objects, a sign-in through the service.
#include "account_flow.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "account/login.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shell/app.h"

const wchar_t kFlowInitLayout[] = L"layout\\wd.init.xml";
const wchar_t kFlowMainLayout[] = L"layout\\wd.main.xml";
const wchar_t kFlowLicenseLayout[] = L"layout\\wd.license1.xml";
const wchar_t kFlowViewerLayout[] = L"layout\\wd.license2.xml";
const wchar_t kFlowPanelLayout[] = L"layout\\wd.my.xml";
const wchar_t kFlowMsgBoxLayout[] = L"layout\\wd.msgbox.xml";

// Set only by Flow_UseFakeApi. A capture-less wait condition can still reach the service through
// it, because XTest_WaitFor hands a condition nothing but one intptr_t.
FakeApi* g_flowApi = nullptr;

bool Flow_UseFakeApi(FakeApi& api)
{
    // The pointer, the emptied globals and the removed token are all in place before the Ok check.
    // So even without a service the program starts with empty init and user documents and no
    // stored token. Only a live service gets the API base and the reset, and the reset's result is
    // what this returns.
    g_flowApi = &api;
    App_CreateGlobals();
    g_jsonInit->Clear();
    g_jsonUser->Clear();
    Flow_RemoveStoredToken();
    if (!api.Ok()) return false;
    Settings_SetApiBase(api.Base().c_str());
    return api.Reset();
}

std::wstring Flow_MarkerPath() { return App_ProgramDirectory() + L"\\Tarvomi.lic"; }

void Flow_SetMarker(const std::string& bytes)
{
    // Binary and trunc make the file hold exactly these bytes, zero bytes included, and replace
    // whatever it held before.
    std::ofstream f(std::filesystem::path(Flow_MarkerPath()), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Flow_RemoveMarker() { DeleteFileW(Flow_MarkerPath().c_str()); }

std::string Flow_ReadMarker()
{
    std::ifstream f(std::filesystem::path(Flow_MarkerPath()), std::ios::binary);
    // A missing file reads as the literal "<missing>", so a test can tell it apart from an empty
    // file, which reads as "".
    if (!f) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Flow_SetStoredToken(const char* value)
{
    HKEY key = nullptr;
    // Creates the key if it is absent. If creating it fails, nothing is written and the caller is
    // not told.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvomi", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // Stored as REG_BINARY of strlen(value) bytes, so the terminating zero is not part of the
    // value.
    RegSetValueExA(key, "ClientKeys", 0, REG_BINARY, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value)));
    RegCloseKey(key);
}

bool Flow_HasStoredToken()
{
    // Checks existence only: with RRF_RT_ANY and no type or buffer, any readable value of any type
    // counts.
    return RegGetValueA(HKEY_CURRENT_USER, "Software\\Tarvomi", "ClientKeys", RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

void Flow_RemoveStoredToken() { RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Tarvomi", "ClientKeys"); }

XTEST_OBJECT_INFO Flow_InfoOf(HXCGUI object)
{
    XTEST_OBJECT_INFO info{};
    // A failed read resets info, so a missing object gives a zeroed struct whatever was written
    // into it before the failure.
    if (!XTest_GetInfo(object, &info)) info = XTEST_OBJECT_INFO{};
    return info;
}

XTEST_OBJECT_INFO Flow_Info(const wchar_t* name) { return Flow_InfoOf(XTest_Find(name)); }

bool Flow_WaitShown(const wchar_t* name, bool shown, int timeoutMs)
{
    return XTest_WaitVisible(name, shown ? TRUE : FALSE, timeoutMs) != FALSE;
}

int Flow_CountWindows(const wchar_t* layout)
{
    XTEST_WINDOW_INFO info[32];
    // Looks at no more than 32 windows. The i < 32 bound keeps the loop inside the buffer even if
    // n is larger.
    int n = XTest_ListWindows(info, 32), count = 0;
    for (int i = 0; i < n && i < 32; ++i)
        if (wcscmp(info[i].layout, layout) == 0) ++count;
    return count;
}

bool Flow_WaitGone(const wchar_t* layout, int timeoutMs)
{
    // The lambda captures nothing, so it converts to the plain callback. The layout pointer
    // travels as the intptr_t argument and has to stay valid for the whole wait.
    return XTest_WaitFor([](intptr_t l) -> BOOL { return Flow_CountWindows(reinterpret_cast<const wchar_t*>(l)) == 0; },
                         reinterpret_cast<intptr_t>(layout), timeoutMs) != FALSE;
}

int Flow_RequestCount(FakeApi& api, const char* path)
{
    // Counts entries of the whole log whose path matches exactly. A log that does not parse gives
    // -1, which is distinct from 0 requests.
    std::string log = api.LogJson();
    JsonDoc doc;
    if (!doc.Parse(log.c_str())) return -1;
    int n = doc.GetCount(), count = 0;
    for (int i = 0; i < n; ++i)
        if (doc.GetItem("", i).GetText("path") == path) ++count;
    return count;
}

bool Flow_WaitForeground(HWND hwnd, int timeoutMs)
{
    return XTest_WaitFor([](intptr_t h) -> BOOL { return GetForegroundWindow() == reinterpret_cast<HWND>(h); },
                         reinterpret_cast<intptr_t>(hwnd), timeoutMs) != FALSE;
}

HWND Flow_TakeFront()
{
    // A visible popup STATIC window at a fixed spot, made foreground at once, so that a later
    // window of the program has to take the foreground from it.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 600, 500, 120, 60, nullptr, nullptr,
                                 nullptr, nullptr);
    SetForegroundWindow(other);
    return other;
}

namespace {
BOOL CALLBACK Close_IfForeign(HWND h, LPARAM keep)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // Only visible top-level windows of this process, other than keep, are asked to close. Posting
    // lets the enumeration go on without waiting for each window to handle WM_CLOSE.
    if (pid == GetCurrentProcessId() && IsWindowVisible(h) && h != reinterpret_cast<HWND>(keep))
        PostMessageW(h, WM_CLOSE, 0, 0);
    return TRUE;
}
}  // namespace

void Flow_CloseForeignWindows(HWINDOW main)
{
    EnumWindows(&Close_IfForeign, reinterpret_cast<LPARAM>(XWnd_GetHWND(main)));
}

bool Flow_SignInThroughService(FakeApi& api, const char* uin)
{
    std::string body;
    // The service's control endpoint issues a sign-in answer for this uin. Any status other than
    // 200 fails the sign-in.
    if (api.Request("GET", (std::string("_control/login?uin=") + uin).c_str(), "", &body) != 200) return false;
    JsonDoc d;
    // The UTF-8 body is turned into the ANSI code page before parsing, because the program reads
    // GBK.
    if (!d.Parse(Text_Utf8ToAnsi(body).c_str())) return false;
    // True only when the program's own Login_ApplyAnswer reports LOGIN_SIGNED_IN for the
    // answer_text field.
    return Login_ApplyAnswer(d.GetText("answer_text"), false) == LOGIN_SIGNED_IN;
}
