// The automatic sign-in of the real program at start: the stored value as an
// earlier run (or an earlier version) left it, against each kind of answer of
// the api's "client/login.php".
#include <gtest/gtest.h>

#include "account/machine_id.h"
#include "account/qq_login.h"
#include "account/token_store.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "flow_fixture.h"
#include "ui/text_wide.h"

namespace {
// BINARY is written through TokenStore_Write, LEGACY_SZ as clear text in REG_SZ, UNDECODABLE as
// bytes that are no protected blob, and NOTHING as no value. REFUSED, GARBAGE and NO_ANSWER select
// the fake's "refused", "malformed" and "drop" answers.
enum Stored { BINARY, LEGACY_SZ, UNDECODABLE, NOTHING };
enum Answer { OK, REFUSED, GARBAGE, NO_ANSWER };

struct AutoCase {
    const char* name;
    Stored stored;
    Answer answer;
};

// Undecodable and empty stores appear only with OK, because without a token the program makes no
// request to vary.
const AutoCase kCases[] = {
    {"binary_ok", BINARY, OK},           {"binary_refused", BINARY, REFUSED},
    {"binary_garbage", BINARY, GARBAGE}, {"binary_no_answer", BINARY, NO_ANSWER},
    {"legacy_ok", LEGACY_SZ, OK},        {"legacy_refused", LEGACY_SZ, REFUSED},
    {"legacy_garbage", LEGACY_SZ, GARBAGE}, {"legacy_no_answer", LEGACY_SZ, NO_ANSWER},
    {"undecodable", UNDECODABLE, OK},    {"nothing_stored", NOTHING, OK},
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

// A plain FlowTest under this suite's name.
class SigninFlow : public FlowTest {};
class AutoSignin : public FlowTest, public ::testing::WithParamInterface<AutoCase> {
protected:
    // A finished sign-in of this PC's client id: the access token the service knows.
    std::string IssueAccessToken()
    {
        std::string clientId = MachineId_Build(Settings_AppId(), {}, {}, true, true);
        std::string body;
        // The fake's control endpoint finishes a sign-in for the client id and returns its access
        // token; the test asserts it is not empty.
        api.Request("GET", ("_control/login?clientid=" + clientId).c_str(), "", &body);
        JsonDoc doc;
        doc.Parse(body.c_str());
        return doc.GetText("access_token");
    }
};

}  // namespace

TEST_P(AutoSignin, StoredTokenMeetsTheAnswer)
{
    const AutoCase& c = GetParam();
    std::string access = IssueAccessToken();
    ASSERT_FALSE(access.empty());
    switch (c.stored) {
    case BINARY: ASSERT_TRUE(TokenStore_Write(access)); break;
    // The terminator is written too, as a REG_SZ value holds it.
    case LEGACY_SZ: Flow_WriteStoredValue(REG_SZ, access + '\0'); break;
    // 3 control bytes plus 21 characters give the length 24, so the value holds no terminator.
    case UNDECODABLE: Flow_WriteStoredValue(REG_BINARY, std::string("\x01\x02\x03 not a protected blob", 24)); break;
    case NOTHING: break;
    }
    const char* variant = c.answer == REFUSED ? "refused" : c.answer == GARBAGE ? "malformed"
                          : c.answer == NO_ANSWER ? "drop" : nullptr;
    if (variant) {
        ASSERT_TRUE(api.Override("client/login.php", {variant}));
    }
    // Clearing the log just before start means the counts below see only this run's requests.
    ASSERT_TRUE(api.ClearLog());
    ASSERT_TRUE(Start());

    DWORD type = 0;
    std::string bytes;
    if (c.stored == UNDECODABLE || c.stored == NOTHING) {
        // After idle, one more second lets a late request show up in the count.
        XTest_WaitIdle(1000);
        Sleep(1000);
        EXPECT_EQ(0, RequestCount("client/login.php")) << "no token, no request";
        EXPECT_EQ(L"QQ 登录", Flow_Text(L"@main:login")) << "the button keeps its layout text";
        EXPECT_FALSE(Flow_ReadStoredValue(&type, &bytes)) << "an undecodable value is deleted";
        EXPECT_FALSE(Flow_HasWindow(L"layout\\wd.msgbox.xml"));
        EXPECT_EQ(0, g_jsonUser->Snapshot().GetCount());
        return;
    }

    // The button turns to "点我登录" once an answer of any kind has been handled; up to 15 s are
    // allowed.
    ASSERT_TRUE(XTest_WaitText(L"@main:login", L"点我登录", 15000)) << "the request's answer came";
    std::vector<Request> log = Requests("client/login.php");
    ASSERT_EQ(1u, log.size());
    std::string clientId = MachineId_Build(Settings_AppId(), {}, {}, true, true);
    // The token is Base64 ("+", "/", "="): it travels URL-encoded, as every form value.
    EXPECT_EQ("acs=" + Text_UrlEncode(access) + "&clientid=" + clientId, log[0].body);
    EXPECT_EQ("/client/login.php?appver=4.2.11008.3", log[0].target);
    EXPECT_EQ("POST", log[0].method);

    if (c.answer == REFUSED) {
        // A refused token brings a message box, which Answer_Box then answers after its text and
        // title are checked.
        ASSERT_NE(0, Flow_WaitWindow(kFlowMsgBoxLayout, 5000));
        EXPECT_FALSE(Flow_ReadStoredValue(&type, &bytes)) << "a refused token is deleted";
        Answer_Box(Text_ToWide(Gbk(u8"您的账号存在异常，已被限制登录，请联系客服！")).c_str(), L"提示");
        EXPECT_TRUE(Flow_Info(L"@main:login").bVisible);
        EXPECT_EQ(0, g_jsonUser->Snapshot().GetCount());
        return;
    }
    if (c.answer == OK) {
        ASSERT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 5000));
        EXPECT_FALSE(Flow_Info(L"@main:login").bVisible);
        EXPECT_FALSE(g_jsonUser->Snapshot().GetText("data.token").empty());
        EXPECT_EQ(Text_ToWide(g_jsonUser->Snapshot().GetText("data.nickname")), Flow_Text(L"@main:nickname"));
    } else {
        // Garbage and a dropped answer both leave the user signed out and show no box.
        XTest_WaitIdle(1000);
        EXPECT_FALSE(Flow_HasWindow(L"layout\\wd.msgbox.xml")) << "an unreadable answer shows no box";
        EXPECT_TRUE(Flow_Info(L"@main:login").bVisible);
        EXPECT_EQ(0, g_jsonUser->Snapshot().GetCount());
    }
    // The token stays for the next start, stored protected (a clear-text value rewritten).
    ASSERT_TRUE(Flow_ReadStoredValue(&type, &bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    // For LEGACY_SZ this shows the clear text was replaced by a protected REG_BINARY value.
    EXPECT_EQ(access, Flow_Unprotect(bytes));
}

// Each case's name becomes its test name, e.g.
// Table/AutoSignin.StoredTokenMeetsTheAnswer/binary_ok.
INSTANTIATE_TEST_SUITE_P(Table, AutoSignin, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AutoCase>& p) { return std::string(p.param.name); });

TEST_F(SigninFlow, WhileTheAutomaticSignInWaitsAClickDoesNothing)
{
    std::string clientId = MachineId_Build(Settings_AppId(), {}, {}, true, true);
    std::string body;
    api.Request("GET", ("_control/login?clientid=" + clientId).c_str(), "", &body);
    JsonDoc doc;
    doc.Parse(body.c_str());
    ASSERT_TRUE(TokenStore_Write(doc.GetText("access_token")));
    // The answer is held back 2500 ms, which leaves time to click while the automatic sign-in
    // waits.
    ASSERT_TRUE(api.OverrideJson("client/login.php", R"([{"dynamic": "login.auto", "delay_ms": 2500}])"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(XTest_WaitText(L"@main:login", L"正在登录", 5000));
    XTEST_OBJECT_INFO info{};
    ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:login"), &info));
    // userData 1 on the button marks the pending automatic sign-in; it returns to 0 once the
    // answer is handled.
    EXPECT_EQ(1, info.userData);
    Flow_ClickLogin();
    // Idle before checking, so the click's handler has run.
    XTest_WaitIdle(1000);
    EXPECT_EQ(nullptr, QqLogin_Window()) << "no sign-in window while the automatic one waits";
    EXPECT_EQ(0, Flow_SignInWindowCount());
    ASSERT_TRUE(XTest_WaitVisible(L"@main:loginpage", TRUE, 15000));
    ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:login"), &info));
    EXPECT_EQ(0, info.userData);
    EXPECT_EQ(L"点我登录", std::wstring(info.text));
}
