// The session in the running program: the account area's two looks, the
// account panel and its sign-out, a rejected token (401, 402) from the fake
// service, and sign-outs on a worker while other workers read the token.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/session.h"
#include "account/token_store.h"
#include "flow_fixture.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shot.h"
#include "ui/fonts.h"
#include "ui/main_wnd.h"
#include "xcgui.h"

namespace {
// 维修师傅小王 in GBK.
const char kNicknameGbk[] = "维修师傅小王";
const wchar_t kNickname[] = L"维修师傅小王";

class SessionFlow : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        ASSERT_TRUE(Start());
    }
    void TearDown() override
    {
        FlowTest::TearDown();
        SetCursorPos(2, 2);
    }
    // What a sign-in leaves behind: the answer, the stored token, the nickname.
    void Apply_SignIn(const std::string& token)
    {
        std::string answer = R"({"status":200,"msg":"","data":{"token":")" + token + R"(","nickname":")" +
                             kNicknameGbk + R"(","access_token":"A-)" + token + R"("}})";
        JsonDoc user;
        ASSERT_TRUE(user.Parse(answer.c_str()));
        g_jsonUser->SwapRoot(user);
        ASSERT_TRUE(TokenStore_Write(token));
        std::wstring nick = kNickname;
        XBtn_SetText(XTest_Find(L"@main:nickname"), nick.c_str());
        std::thread([] { Session_SetSignedIn(1); }).join();  // any thread may switch the look
        XTest_WaitIdle(2000);
    }
    void Expect_SignedIn(bool in, const char* what)
    {
        EXPECT_EQ(!in, Flow_Info(L"@main:login").bVisible != FALSE) << what;
        EXPECT_EQ(in, Flow_Info(L"@main:loginpage").bVisible != FALSE) << what;
        EXPECT_EQ(in, Session_IsSignedIn()) << what;
        EXPECT_EQ(in, Flow_HasStoredToken()) << what;
    }
};

HWINDOW Panel_Window()
{
    XTEST_WINDOW_INFO info[32];
    int n = XTest_ListWindows(info, 32);
    for (int i = 0; i < n && i < 32; ++i)
        if (wcscmp(info[i].layout, kFlowPanelLayout) == 0) return info[i].hWindow;
    return 0;
}

RECT Screen_Rect(HWINDOW window)
{
    RECT r{};
    GetWindowRect(XWnd_GetHWND(window), &r);
    return r;
}


}  // namespace

TEST_F(SessionFlow, AccountAreaAndPanelFollowTheMouseAndSignOutAsksFirst)
{
    Expect_SignedIn(false, "at start");
    Apply_SignIn("T-panel");
    Expect_SignedIn(true, "after the sign-in");
    Flow_Shot(main, L"main_window_signed_in");
    HXCGUI nickname = XTest_Find(L"@main:nickname");
    ASSERT_EQ(nickname, g_hMyPanelAnchor);

    // Moving over the nickname opens one panel under it.
    XTest_MouseMove(nickname, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Panel_Window() != 0; }, 0, 5000));
    XTest_MouseMove(nickname, 5, 5);
    XTest_MouseMove(nickname, -1, -1);
    EXPECT_EQ(1, Flow_CountWindows(kFlowPanelLayout)) << "no second panel";
    HWINDOW panel = Panel_Window();
    EXPECT_EQ(panel, g_hMyPanel);
    XTEST_OBJECT_INFO nick = Flow_Info(L"@my:nickname");
    EXPECT_STREQ(kNickname, nick.text);
    EXPECT_TRUE(nick.fontBold);
    EXPECT_EQ(10, nick.fontSize);
    XTEST_OBJECT_INFO anchor = Flow_InfoOf(nickname);
    RECT pr = Screen_Rect(panel), mr = Screen_Rect(main);
    EXPECT_EQ(mr.left + 15, pr.left) << "over the main window's bottom-left corner";
    EXPECT_EQ(mr.bottom - 239, pr.top);
    // The nickname lies right below the panel, so the mouse goes straight from one to the other.
    EXPECT_LE(std::abs(anchor.rcScreen.top - pr.bottom), 2) << anchor.rcScreen.top << " " << pr.bottom;
    EXPECT_GE(anchor.rcScreen.left, pr.left - 2);
    EXPECT_LT(anchor.rcScreen.left, pr.right);
    EXPECT_NE(GetForegroundWindow(), XWnd_GetHWND(panel)) << "shown without taking the activation";
    // The sign-out link lights up under the mouse.
    XTest_MouseMove(XTest_Find(L"@my:exit"), -1, -1);
    EXPECT_EQ(RGB(51, 153, 234), Flow_Info(L"@my:exit").textColor);
    RECT area = pr;
    area.bottom = anchor.rcScreen.bottom;
    area.right = anchor.rcScreen.right > pr.right ? anchor.rcScreen.right : pr.right;
    Shot_SaveScreen(L"account_area_and_panel", &area);

    // Leaving the nickname starts the 500 ms close timer; a tick that finds the
    // cursor over the panel stops it and the panel stays.
    SetCursorPos((pr.left + pr.right) / 2, (pr.top + pr.bottom) / 2);
    XTest_MouseMove(XTest_Find(L"@main:roms"), -1, -1);
    XTEST_TIMER timers[16];
    int n = XTest_ListTimers(timers, 16);
    bool found = false;
    for (int i = 0; i < n && i < 16; ++i)
        if (timers[i].hOwner == panel && timers[i].id == static_cast<UINT_PTR>(nickname) && timers[i].ms == 500)
            found = true;
    EXPECT_TRUE(found) << "a 500 ms timer on the panel, named by the anchor";
    EXPECT_TRUE(Flow_WaitUntil([panel] {
        XTEST_TIMER live[16];
        int count = XTest_ListTimers(live, 16);
        for (int i = 0; i < count && i < 16; ++i)
            if (live[i].hOwner == panel) return false;
        return true;
    }, 3000)) << "the tick stopped its timer";
    XTest_WaitIdle(1000);
    EXPECT_TRUE(XC_IsHWINDOW(panel)) << "the cursor was over the panel";
    // Leaving the panel for elsewhere closes it at the next tick.
    SetCursorPos(3, 790);
    XTest_MouseLeave(panel);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return !XC_IsHWINDOW(p); }, panel, 3000));

    // Sign-out: the panel closes first; "否" keeps the user signed in.
    XTest_MouseMove(nickname, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Panel_Window() != 0; }, 0, 5000));
    std::thread([] { XTest_Click(XTest_Find(L"@my:exit"), 0, FALSE, -1, -1); }).detach();
    Answer_Box(L"是否退出当前账号？", L"退出账号", L"@msgbox:button2");
    EXPECT_EQ(0, Panel_Window());
    Expect_SignedIn(true, "after No");
    // "是" signs out: the token goes and the signed-out look comes back.
    XTest_MouseMove(XTest_Find(L"@main:roms"), -1, -1);
    XTest_MouseMove(nickname, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Panel_Window() != 0; }, 0, 5000));
    std::thread([] { XTest_Click(XTest_Find(L"@my:exit"), 0, FALSE, -1, -1); }).detach();
    Answer_Box(L"是否退出当前账号？", L"退出账号", L"@msgbox:button1");
    XTest_WaitIdle(2000);
    Expect_SignedIn(false, "after Yes");
    EXPECT_EQ(0, LoginClicks()) << "a sign-out of one's own does not offer the sign-in";
    Flow_Shot(main, L"main_window_signed_out");
}

TEST_F(SessionFlow, RejectedTokensSignOutWithTheServersMessageAndOfferTheSignIn)
{
    struct Case {
        int status;
        const wchar_t* message;
    } cases[] = {{401, L"登录已过期，请重新登录！"}, {402, L"您的账号已在其他设备登录，请重新登录！"}};
    for (const Case& c : cases) {
        // A real session of the service, then made invalid the way the case says.
        std::string body;
        ASSERT_EQ(200, api.Request("GET", "_control/login?uin=10001", "", &body));
        JsonDoc login;
        ASSERT_TRUE(login.Parse(body.c_str()));
        std::string token = login.GetText("token");
        ASSERT_FALSE(token.empty());
        if (c.status == 401) {
            ASSERT_EQ(200, api.Request("GET", ("_control/tokens/expire?token=" + Text_UrlEncode(token)).c_str(), "", &body));
        } else {
            ASSERT_EQ(200, api.Request("GET", "_control/login?uin=10001", "", &body));  // a newer sign-in
        }
        Apply_SignIn(token);
        const int clicks = LoginClicks();
        std::atomic<int> handled{-1};
        std::thread worker([&] {
            // What a page's worker does with a token-carrying request.
            std::string token = g_jsonUser->Snapshot().GetText("data.token");
            std::string reply = Http_Post(api.Base() + "client/roms/url.php?romid=100000", "token=" + Text_UrlEncode(token));
            JsonDoc answer;
            if (!Envelope_Parse(answer, reply.c_str())) return;
            handled = Session_HandleRejectedToken(Envelope_Status(answer), Envelope_Message(answer)) ? 1 : 0;
        });
        HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
        ASSERT_NE(0, box) << c.status;
        EXPECT_EQ(XWnd_GetHWND(main), GetWindow(XWnd_GetHWND(box), GW_OWNER)) << c.status;
        if (c.status == 401) Flow_Shot(box, L"token_rejected_box");
        Answer_Box(c.message, L"验证身份", L"@msgbox:button1");
        Expect_SignInOffered(clicks);
        worker.join();
        EXPECT_EQ(1, handled) << c.status;
        XTest_WaitIdle(2000);
        Expect_SignedIn(false, c.status == 401 ? "401" : "402");
    }
    // Another refusal is the page's own business: nothing changes.
    Apply_SignIn("T-kept");
    EXPECT_FALSE(Session_HandleRejectedToken(403, "x"));
    EXPECT_FALSE(Session_HandleRejectedToken(200, ""));
    XTest_WaitIdle(500);
    EXPECT_EQ(0, Flow_CountWindows(kFlowMsgBoxLayout));
    Expect_SignedIn(true, "403");
}

TEST_F(SessionFlow, SignOutsOnAWorkerNeverTearWhatReadersSee)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0}, seenSignedIn{0};
    auto reader = [&] {
        while (!stop) {
            JsonDoc user = g_jsonUser->Snapshot();
            std::string token = user.GetText("data.token"), nick = user.GetText("data.nickname");
            // Either nobody, or one whole sign-in answer: token Tn with nickname Nn.
            if (token.empty() != nick.empty() || (!token.empty() && token.substr(1) != nick.substr(1))) ++torn;
            if (!token.empty()) ++seenSignedIn;
            ++reads;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back(reader);
    std::thread writer([&] {
        for (int k = 0; k < 300; ++k) {
            std::string n = std::to_string(k);
            JsonDoc user;
            user.Parse((R"({"status":200,"data":{"token":"T)" + n + R"(","nickname":"N)" + n + R"("}})").c_str());
            g_jsonUser->SwapRoot(user);
            Session_SetSignedIn(1);
            Session_SetSignedIn(0);
        }
    });
    writer.join();
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, torn);
    EXPECT_GT(reads, 1000);
    EXPECT_GT(seenSignedIn, 0);
    XTest_WaitIdle(2000);
    Expect_SignedIn(false, "after the last sign-out");
    EXPECT_EQ(-1, g_jsonUser->Snapshot().GetType());
    // Signing out when nobody is signed in changes nothing and keeps the look.
    Session_SetSignedIn(0);
    Expect_SignedIn(false, "again");
    EXPECT_TRUE(XC_IsHWINDOW(main));
}
