// The interactive sign-in of the real program: "@main:login" opens the sign-in
// window over the api relay, the wke stand-in walks the relay to its callback,
// and the answer is applied to the main window, g_jsonUser and the registry.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbghelp.h>

#include <cstring>
#include <thread>

#include "account/login.h"
#include "account/qq_login.h"
#include "account/session.h"
#include "account/web_view.h"
#include "ui/app_globals.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/main_wnd.h"
#include "shot.h"
#include "flow_fixture.h"
#include "ui/text_wide.h"

namespace {
enum Expect { SIGNED_IN, REFUSED, SILENT };

struct SigninCase {
    const char* name;
    const char* scenario;         // nullptr: default
    const char* callbackVariant;  // one-shot variant of the callback page, or nullptr
    Expect expect;
    const char* nickname;  // UTF-8; nullptr: the one the relay log names
    int fixedWidth;        // SIGNED_IN: 1 the nickname gets the fixed width 175, 0 it keeps its own
    const char* message;   // REFUSED: UTF-8 text the box shows
};

const SigninCase kCases[] = {
    {"good", nullptr, nullptr, SIGNED_IN, u8"刷机小王", 0, nullptr},
    {"status403", "signin-refused", nullptr, REFUSED, nullptr, 0, u8"您的QQ账号未开通本软件的使用权限！"},
    {"four_members", nullptr, "four-members", SILENT, nullptr, 0, nullptr},
    {"array_of_three", nullptr, "array3", SILENT, nullptr, 0, nullptr},
    {"empty_body", nullptr, "empty", SILENT, nullptr, 0, nullptr},
    {"pre_wrapped", nullptr, "pre", SILENT, nullptr, 0, nullptr},
    {"not_json", "signin-malformed", nullptr, SILENT, nullptr, 0, nullptr},
    {"nickname_20_bytes", nullptr, "nick-20", SIGNED_IN, nullptr, 0, nullptr},
    {"nickname_21_bytes", nullptr, "nick-21", SIGNED_IN, nullptr, 1, nullptr},
    {"nickname_with_ampersand", nullptr, "nick-amp", SIGNED_IN, u8"Tom&Jerry<维修>&amp;", 0, nullptr},
    {"hostile_uin", "signin-hostile-uin", nullptr, REFUSED, nullptr, 0, u8"登录信息不完整，请关闭窗口后重新登录！"},
};

void PrintTo(const SigninCase& c, std::ostream* os) { *os << c.name; }

class SigninFlow : public FlowTest {};
class SigninRun : public FlowTest, public ::testing::WithParamInterface<SigninCase> {};

// The cookies of the relay's last callback visit.
JsonDoc Callback_Cookies(FakeApi& api)
{
    JsonDoc log = Flow_RelayLog(api);
    JsonDoc found;
    for (int i = log.GetCount("visits") - 1; i >= 0; --i) {
        std::string at = "visits[" + std::to_string(i) + "]";
        if (log.GetText((at + ".step").c_str()) == "callback") return log.GetMember(at.c_str(), "cookies");
    }
    return found;
}

std::string Storage_Dir() { return QqLogin_StorageDir(Settings_AppId()); }
bool Dir_Exists(const std::string& dir) { return GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs one sign-in that ends by itself; false when the window never came or never went.
bool Run_SignIn()
{
    Flow_ClickLogin();
    if (!Flow_WaitSignInWindow(10000)) return false;
    return Flow_WaitSignInGone(20000);
}

void Expect_SignedOut()
{
    EXPECT_TRUE(Flow_Info(L"@main:login").bVisible);
    EXPECT_FALSE(Flow_Info(L"@main:loginpage").bVisible);
    EXPECT_EQ(0, g_jsonUser->Snapshot().GetCount()) << "g_jsonUser stays empty";
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(Flow_ReadStoredValue(&type, &bytes)) << "no token stored";
}
}  // namespace

TEST_P(SigninRun, AnswerIsAppliedAsTheRelaySentIt)
{
    const SigninCase& c = GetParam();
    if (c.scenario) {
        ASSERT_TRUE(api.SetScenario(c.scenario));
    }
    if (c.callbackVariant) {
        ASSERT_TRUE(api.Override("relay/callback.php", {c.callbackVariant}));
    }
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Run_SignIn()) << "the relay's pages hop by themselves to the callback, which closes the window";
    EXPECT_FALSE(Dir_Exists(Storage_Dir())) << "the storage directory is deleted when the window closes";

    if (c.expect == SIGNED_IN) {
        JsonDoc log = Flow_RelayLog(api);
        int n = log.GetCount("sign_ins");
        ASSERT_GE(n, 1);
        std::string at = "sign_ins[" + std::to_string(n - 1) + "]";
        std::string nickname = c.nickname ? Gbk(c.nickname) : log.GetText((at + ".nickname").c_str());
        ASSERT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 5000)) << "signed-in look";
        EXPECT_FALSE(Flow_Info(L"@main:login").bVisible);
        EXPECT_EQ(Text_ToWide(nickname), Flow_Text(L"@main:nickname"));
        EXPECT_EQ(nickname, g_jsonUser->Snapshot().GetText("data.nickname"));
        EXPECT_EQ(log.GetText((at + ".token").c_str()), g_jsonUser->Snapshot().GetText("data.token"));
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(Flow_ReadStoredValue(&type, &bytes));
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
        std::string access = log.GetText((at + ".access_token").c_str());
        ASSERT_FALSE(access.empty());
        EXPECT_EQ(access, Flow_Unprotect(bytes)) << "the registry holds the access token, protected";
        EXPECT_EQ(std::string::npos, bytes.find(access)) << "never in clear";
        XTEST_OBJECT_INFO info{};
        ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:nickname"), &info));
        int width = info.rcClient.right - info.rcClient.left;
        if (c.fixedWidth) {
            EXPECT_EQ(175, width);
        } else {
            EXPECT_LT(width, 175);
        }
        // The relay saw the four cookies, with this PC's client id.
        JsonDoc cookies = Callback_Cookies(api);
        EXPECT_EQ(log.GetText((at + ".uin").c_str()), cookies.GetText("uin"));
        EXPECT_EQ(Settings_AppId(), cookies.GetText("appid"));
        EXPECT_EQ(Settings_Version(), cookies.GetText("appver"));
        EXPECT_EQ(19u, cookies.GetText("clientid").size()) << cookies.ToJson();
        EXPECT_EQ(log.GetText((at + ".clientid").c_str()), cookies.GetText("clientid"));
        if (c.fixedWidth == 0 && !c.callbackVariant) {
            EXPECT_TRUE(Flow_Shot(main, L"flow_signin_signed_in"));
        }
        return;
    }
    if (c.expect == REFUSED) {
        // A refusal shows the server's msg.
        Answer_Box(Text_ToWide(Gbk(c.message)).c_str(), L"提示");
        JsonDoc cookies = Callback_Cookies(api);
        EXPECT_FALSE(cookies.Exists("evil")) << cookies.ToJson();
        if (!strcmp(c.name, "hostile_uin")) {
            // A uin with separators in it sets no cookie at all, so the relay refuses.
            ASSERT_NE(-1, cookies.GetType()) << "the callback page was visited";
            EXPECT_FALSE(cookies.Exists("uin")) << cookies.ToJson();
            EXPECT_FALSE(cookies.Exists("clientid")) << cookies.ToJson();
        }
    } else {
        XTest_WaitIdle(1000);
        EXPECT_EQ(0, Flow_HasWindow(L"layout\\wd.msgbox.xml")) << "an unreadable answer shows no box";
    }
    Expect_SignedOut();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SigninRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SigninCase>& p) { return std::string(p.param.name); });

TEST_F(SigninFlow, ClosingTheWindowBeforeTheCallbackLeavesTheUserSignedOut)
{
    ASSERT_TRUE(api.SetScenario("signin-manual"));
    // What a run that never ended left behind.
    std::string storage = Storage_Dir();
    ASSERT_TRUE(MakeSureDirectoryPathExists(storage.c_str()));
    HANDLE f = CreateFileA((storage + "leftover.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    CloseHandle(f);
    ASSERT_TRUE(Start());
    Flow_ClickLogin();
    HWND window = Flow_WaitSignInWindow(10000);
    ASSERT_NE(nullptr, window);
    // The relay's root page is on screen (it waits for a click on its link).
    ASSERT_TRUE(XTest_WaitFor([](intptr_t f) -> BOOL {
        JsonDoc log = Flow_RelayLog(*reinterpret_cast<FakeApi*>(f));
        return log.GetCount("visits") >= 1;
    }, reinterpret_cast<intptr_t>(&api), 10000));
    XTest_WaitIdle(2000);
    Sleep(500);
    EXPECT_FALSE(Dir_Exists(storage + "leftover.dat")) << "a leftover of an earlier run is removed first";
    EXPECT_TRUE(Dir_Exists(Storage_Dir())) << "the view keeps its storage while the window is open";
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(L"QQ帐号安全登录", title);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(730, r.right - r.left);
    EXPECT_EQ(500, r.bottom - r.top);
    RECT owner{};
    GetWindowRect(XWnd_GetHWND(main), &owner);
    EXPECT_NEAR((owner.left + owner.right) / 2, (r.left + r.right) / 2, 1) << "centred over the main window";
    EXPECT_EQ(XWnd_GetHWND(main), GetWindow(window, GW_OWNER));
    EXPECT_NE(nullptr, reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON))) << "the window has its icon";
    EXPECT_TRUE(Shot_SaveWindow(L"flow_signin_window", window));

    // The user's close button.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Flow_WaitSignInGone(5000));
    XTest_WaitIdle(1000);
    EXPECT_FALSE(Flow_HasWindow(L"layout\\wd.msgbox.xml")) << "closing first is silent";
    EXPECT_FALSE(Dir_Exists(Storage_Dir()));
    Expect_SignedOut();
}

TEST_F(SigninFlow, AForeignPageThatHoldsTheCallbackAddressIsNotTheCallback)
{
    ASSERT_TRUE(api.SetScenario("signin-foreign"));
    ASSERT_TRUE(Start());
    Flow_ClickLogin();
    HWND window = Flow_WaitSignInWindow(10000);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t f) -> BOOL {
        JsonDoc log = Flow_RelayLog(*reinterpret_cast<FakeApi*>(f));
        for (int i = 0; i < log.GetCount("visits"); ++i)
            if (log.GetText(("visits[" + std::to_string(i) + "].step").c_str()) == "foreign") return TRUE;
        return FALSE;
    }, reinterpret_cast<intptr_t>(&api), 10000)) << "the foreign page was reached";
    XTest_WaitIdle(2000);
    Sleep(700);
    EXPECT_EQ(window, QqLogin_Window()) << "its body is not taken: the window stays open";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Flow_WaitSignInGone(5000));
    XTest_WaitIdle(1000);
    EXPECT_NE(Text_ToWide(Gbk(u8"冒充页面")), Flow_Text(L"@main:nickname"));
    Expect_SignedOut();
}

TEST_F(SigninFlow, ASecondSignInInARowWorksAsTheFirst)
{
    ASSERT_TRUE(Start());
    std::string tokens[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Run_SignIn());
        ASSERT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 5000));
        JsonDoc log = Flow_RelayLog(api);
        ASSERT_EQ(round + 1, log.GetCount("sign_ins"));
        tokens[round] = log.GetText(("sign_ins[" + std::to_string(round) + "].access_token").c_str());
        // The answer is applied once the window is gone; the first round's look is still up.
        std::string stored;
        for (DWORD t0 = GetTickCount(); stored != tokens[round] && GetTickCount() - t0 < 5000; Sleep(20)) {
            DWORD type = 0;
            std::string bytes;
            if (Flow_ReadStoredValue(&type, &bytes)) stored = Flow_Unprotect(bytes);
        }
        EXPECT_EQ(tokens[round], stored);
        EXPECT_FALSE(Dir_Exists(Storage_Dir()));
    }
    EXPECT_NE(tokens[0], tokens[1]) << "the second sign-in's token replaces the first";
}

TEST_F(SigninFlow, RequestsFromWorkersWhileTheWindowIsOpenShowTheOneWindow)
{
    ASSERT_TRUE(api.SetScenario("signin-manual"));
    ASSERT_TRUE(Start());
    Flow_ClickLogin();
    HWND window = Flow_WaitSignInWindow(10000);
    ASSERT_NE(nullptr, window);
    // Pages that see 401 send the click from their workers; a worker may also run
    // the handler itself. Neither starts a second sign-in on the one view.
    HELE login = reinterpret_cast<HELE>(MainWnd_GetLogin());
    std::thread pageWorker([] { Session_HandleRejectedToken(401, Gbk(u8"登录已过期，请重新登录！")); });
    // The page's worker tells the user first.
    Answer_Box(nullptr, L"验证身份");
    pageWorker.join();
    std::thread directWorker([login] { Login_OnLoginClick(login, nullptr); });
    directWorker.join();
    Flow_ClickLogin();
    XTest_WaitIdle(2000);
    EXPECT_EQ(1, Flow_SignInWindowCount());
    EXPECT_EQ(window, QqLogin_Window());
    EXPECT_EQ(window, GetForegroundWindow()) << "the open window comes to the front";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Flow_WaitSignInGone(5000));
    // A new request after it works again.
    ASSERT_TRUE(api.SetScenario("default"));
    ASSERT_TRUE(Run_SignIn());
    EXPECT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 5000));
}

namespace {
HWND g_blocker = nullptr;

// Gives g_webLogin a view elsewhere first, on the UI thread, so that the
// sign-in's own WebView::Create fails.
intptr_t XC_CALL Occupy_View(intptr_t)
{
    g_blocker = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    return g_webLogin->Create(g_blocker, false) ? 1 : 0;
}

intptr_t XC_CALL Release_View(intptr_t)
{
    DestroyWindow(g_blocker);  // the view goes with its window
    g_blocker = nullptr;
    return 0;
}
}  // namespace

TEST_F(SigninFlow, AViewThatCannotBeCreatedEndsTheRunWithAMessage)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(1, XC_CallUiThread(&Occupy_View, 0));
    Flow_ClickLogin();
    ASSERT_NE(0, Flow_WaitWindow(kFlowMsgBoxLayout, 5000)) << "the failure is told";
    EXPECT_EQ(0, Flow_SignInWindowCount()) << "no blank sign-in window is left";
    EXPECT_EQ(nullptr, QqLogin_Window());
    Answer_Box(Text_ToWide(Gbk(u8"登录窗口创建失败，请重试！")).c_str(), L"提示");
    XC_CallUiThread(&Release_View, 0);
    // With the view free again the sign-in works.
    ASSERT_TRUE(Run_SignIn());
    EXPECT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 5000));
}

TEST_F(SigninFlow, AQuitThatArrivesDuringTheSignInStillEndsTheProgram)
{
    ASSERT_TRUE(api.SetScenario("signin-manual"));
    ASSERT_TRUE(Start());
    Flow_ClickLogin();
    HWND window = Flow_WaitSignInWindow(10000);
    ASSERT_NE(nullptr, window);
    DWORD uiThread = GetWindowThreadProcessId(XWnd_GetHWND(main), nullptr);
    ASSERT_TRUE(PostThreadMessageW(uiThread, WM_QUIT, 0, 0));
    ASSERT_TRUE(Flow_WaitSignInGone(5000)) << "the sign-in ends at the quit";
    EXPECT_EQ(0, app.Join(10000)) << "and the quit is handed on, so the program's own loop ends too";
    EXPECT_FALSE(Dir_Exists(Storage_Dir()));
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(Flow_ReadStoredValue(&type, &bytes));
}

TEST_F(SigninFlow, ClosingTheMainWindowDuringTheSignInEndsTheProgram)
{
    ASSERT_TRUE(api.SetScenario("signin-manual"));
    ASSERT_TRUE(Start());
    Flow_ClickLogin();
    ASSERT_NE(nullptr, Flow_WaitSignInWindow(10000));
    // The system's close of the main window (its taskbar entry): the sign-in window is
    // owned by it and goes in the same stroke.
    ASSERT_TRUE(PostMessageW(XWnd_GetHWND(main), WM_CLOSE, 0, 0));
    ASSERT_TRUE(Flow_WaitSignInGone(5000));
    EXPECT_EQ(0, app.Join(10000)) << "the program's loop ends with its last window";
    EXPECT_FALSE(Dir_Exists(Storage_Dir()));
}
