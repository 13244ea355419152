// Helpers of the sign-in flows (see signin_flow.h).
#include <gtest/gtest.h>

#include "signin_flow.h"

#include <wincrypt.h>

#include <cstring>

#include "account/qq_login.h"
#include "account/token_store.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shell/app.h"
#include "shell/main_wnd.h"

namespace {
// Layout files by which Flow_WaitWindow finds the program's main window and its message box.
const wchar_t kMainLayout[] = L"layout\\wd.main.xml";
const wchar_t kMsgBoxLayout[] = L"layout\\wd.msgbox.xml";

// The start window leads straight on to the main window: these flows are about
// the sign-in, not the server check before it.
intptr_t XC_CALL Open_Main(intptr_t startWindow)
{
    // Runs on the UI thread; the start window is closed only once the main window exists, so if
    // creating the main window fails the start window stays open.
    MainWnd_Create();
    if (XC_IsHWINDOW(g_hMainWnd)) XWnd_CloseWindow(startWindow);
    return 0;
}

// Set as the program's init-check thread in SetUp; it hands the start window to Open_Main on the
// UI thread instead of checking anything.
DWORD WINAPI Direct_InitCheck(LPVOID startWindow)
{
    XC_CallUiThread(&Open_Main, reinterpret_cast<intptr_t>(startWindow));
    return 0;
}

// Waits done with this need both conditions: QqLogin_Window returns nullptr and no "QQLogin"
// window of this process is left.
BOOL XC_CALL Cond_NoSigninWindow(intptr_t) { return QqLogin_Window() == nullptr && Signin_WindowCount() == 0; }
BOOL XC_CALL Cond_SigninWindow(intptr_t) { return QqLogin_Window() != nullptr; }

// EnumWindows callback that counts top-level windows of this process whose class is exactly
// "QQLogin", adding to the int whose address is in lp. It returns TRUE so the enumeration goes on
// over every window; a window whose class name cannot be read is not counted.
BOOL CALLBACK Count_Signin(HWND hwnd, LPARAM lp)
{
    char cls[32] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, "QQLogin"))
        ++*reinterpret_cast<int*>(lp);
    return TRUE;
}
}  // namespace

// A failed check here stops SetUp before any setting changes. The relay is the fake's base with
// "relay" appended. The stored token is deleted so each test starts without one unless it writes
// its own. All of this comes before StartProgram starts the program.
void SigninFlow::SetUp()
{
    ASSERT_TRUE(fake.Ok()) << "the harness gives the fake service's address";
    Settings_SetApiBase(fake.Base().c_str());
    Settings_SetLoginRelay((fake.Base() + "relay").c_str());
    TokenStore_Delete();
    App_CreateGlobals();
    App_SetInitCheckThread(&Direct_InitCheck);
    SetCurrentDirectoryW(L"C:\\");
}

// Order matters: the sign-in window is closed first, then any message box (looked for for 1 ms
// only), then up to 5 s are allowed for sign-in windows to go. Only then is the main window
// closed, which should end the program with 0. The settings are reset at the end.
void SigninFlow::TearDown()
{
    if (HWND w = QqLogin_Window()) PostMessageW(w, WM_CLOSE, 0, 0);
    if (HWINDOW box = Flow_WaitWindow(kMsgBoxLayout, 1)) Signin_CloseMsgBox(box);
    Signin_WaitGone(5000);
    if (app.Running() && XC_IsHWINDOW(g_hMainWnd)) XWnd_CloseWindow(g_hMainWnd);
    EXPECT_EQ(0, app.Join()) << "the program ends when its main window closes";
    App_SetInitCheckThread(nullptr);
    TokenStore_Delete();
    Settings_SetApiBase(nullptr);
    Settings_SetLoginRelay(nullptr);
}

// Returns false when no main window appeared within Flow_WaitWindow's default wait.
bool SigninFlow::StartProgram()
{
    app.Start();
    main = Flow_WaitWindow(kMainLayout);
    return main != 0;
}

// RRF_RT_ANY accepts a value of any type and RRF_NOEXPAND leaves REG_EXPAND_SZ text unexpanded, so
// the bytes come back as stored. A value larger than 8192 bytes fails the call and reads as
// "none".
bool Signin_ReadValue(DWORD* type, std::string* bytes)
{
    BYTE buffer[8192];
    DWORD size = sizeof buffer;
    if (RegGetValueA(HKEY_CURRENT_USER, kTokenStoreKey, kTokenStoreValue, RRF_RT_ANY | RRF_NOEXPAND, type, buffer,
                     &size) != ERROR_SUCCESS)
        return false;
    bytes->assign(reinterpret_cast<char*>(buffer), size);
    return true;
}

// The key is created if missing; if that fails, the ASSERT ends the helper and no value is
// written. The result of RegSetValueExA is not checked.
void Signin_WriteValue(DWORD type, const std::string& bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, kTokenStoreValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// The app id's bytes, without their terminator, serve as entropy, so only a blob protected with
// that same entropy decrypts. UI_FORBIDDEN keeps the call from prompting. Failure and an empty
// clear text both return "".
std::string Signin_Decrypt(const std::string& blob)
{
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB entropy{static_cast<DWORD>(strlen(Settings_AppId())),
                      reinterpret_cast<BYTE*>(const_cast<char*>(Settings_AppId()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return plain;
}

std::string Gbk(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

// The UTF-8 body is converted to the ANSI code page before parsing, so its texts compare with Gbk
// strings.
JsonDoc Signin_RelayLog(FakeApi& fake)
{
    std::string body;
    fake.Request("GET", "_control/relay", "", &body);
    JsonDoc doc;
    doc.Parse(Text_Utf8ToAnsi(body).c_str());
    return doc;
}

JsonDoc Signin_RequestLog(FakeApi& fake, const char* path)
{
    std::string body;
    // The path goes into the query unencoded.
    fake.Request("GET", (std::string("_control/log?path=") + path).c_str(), "", &body);
    JsonDoc doc;
    doc.Parse(Text_Utf8ToAnsi(body).c_str());
    return doc;
}

// "(missing)" stands for an element that cannot be found or read, so a comparison fails instead of
// matching an empty text.
std::wstring Ui_Text(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    return XTest_GetInfo(XTest_Find(name), &info) ? info.text : L"(missing)";
}

bool Ui_Visible(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    return XTest_GetInfo(XTest_Find(name), &info) && info.bVisible;
}

HWINDOW Signin_WaitMsgBox(int timeoutMs) { return Flow_WaitWindow(kMsgBoxLayout, timeoutMs); }

void Signin_CloseMsgBox(HWINDOW box)
{
    // The wait result is not checked; the helper returns after 5 s even if the box is still there.
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    XTest_WaitFor([](intptr_t b) -> BOOL { return !XC_IsHWINDOW(static_cast<HWINDOW>(b)); }, box, 5000);
}

HWND Signin_WaitWindow(int timeoutMs)
{
    // The result is read again after the wait, so it is nullptr on time-out.
    XTest_WaitFor(&Cond_SigninWindow, 0, timeoutMs);
    return QqLogin_Window();
}

bool Signin_WaitGone(int timeoutMs) { return XTest_WaitFor(&Cond_NoSigninWindow, 0, timeoutMs) != FALSE; }

// The event is posted, so this returns before the handler runs.
void Signin_Click() { XEle_PostEvent(reinterpret_cast<HELE>(MainWnd_GetLogin()), XE_BNCLICK, 0, 0); }

int Signin_WindowCount()
{
    int n = 0;
    EnumWindows(&Count_Signin, reinterpret_cast<LPARAM>(&n));
    return n;
}
