// The Xiaomi model and IMEI lookup windows against the fake service, opened
// through their button routines: the help rows, a model code or IMEI sent with
// Enter, the name/value rows with their tooltips, the IMEI length check, the
// typed text on the wire, and the failure paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "account/session.h"
#include "devtools/model_xiaomi.h"
#include "models_window.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"

namespace {
// The field member is the form key that the typed text travels in, "kw" or "imei".
struct Window {
    const char* name;
    void (*open)();
    const wchar_t* layout;
    std::atomic<HELE>* listBox;
    const char* path;
    const char* field;
    int helpRows;
};
// kXiaomi shows two help rows and kImei shows four.
const Window kXiaomi{"xiaomi", &XiaomiPlugin_OnButton, L"layout\\plugin\\xiaomi.window.xml", &g_hXiaomiListBox,
                     "client/plugin/chat.xiaomi.php", "kw", 2};
const Window kImei{"imei", &ImeiPlugin_OnButton, L"layout\\plugin\\imei.window.xml", &g_hImeiListBox,
                   "client/plugin/chat.mi.imei.php", "imei", 4};

// The column names are "name1" for the label and "name2" for the value.
std::wstring Row(const Window& w, int row, const char* column)
{
    return Text_ToWide(ListBox_GetItemText(w.listBox->load(), row, column));
}
// Both windows are driven through the "@imei" ids, the kXiaomi window as well, and every test also
// closes them with "@imei:close".
HELE Input() { return static_cast<HELE>(XTest_Find(L"@imei:input")); }
HELE Send() { return static_cast<HELE>(XTest_Find(L"@imei:send")); }

UiHost* g_ui = nullptr;

class XiaomiWnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_ui = new UiHost;
        ASSERT_TRUE(g_ui->Start());
    }
    static void TearDownTestSuite()
    {
        delete g_ui;
        g_ui = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Models_UseFakeApi(api));
        Models_LoadMainLayout(g_ui);
    }
    void Query(const std::wstring& text)
    {
        Models_Type(Input(), text);
        XTest_Key(Input(), VK_RETURN, 0);
    }
    void QueryAndWait(const char* path, const std::wstring& text)
    {
        // Counting first lets the wait look for one more body than was logged before.
        const size_t before = Models_Bodies(api, path).size();
        Query(text);
        ASSERT_TRUE(Models_WaitRequests(api, path, before + 1));
        ASSERT_TRUE(Models_WaitEnabled(Send(), true));
        XTest_WaitIdle(2000);
    }
    FakeApi api;
};

TEST_F(XiaomiWnd, AModelCodeListsItsTraitsWithoutSignIn)
{
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kXiaomi.open, kXiaomi.layout));
    HELE list = kXiaomi.listBox->load();
    ASSERT_EQ(kXiaomi.helpRows, XListBox_GetCount_AD(list));
    EXPECT_EQ(L"请输入小米机型代码进行查询：", Row(kXiaomi, 0, "name1"));
    XTest_WaitIdle(2000);
    for (int i = 0; i < kXiaomi.helpRows; ++i)
        EXPECT_GE(Models_TextRoom(XListBox_GetTemplateObject(list, i, 1)), 0) << "help row " << i << " whole";
    // In this window the first help row carries item data 0.
    EXPECT_EQ(0, XListBox_GetItemData(list, 0));
    api.ClearLog();
    // The keyword is padded on both sides, and it must go out trimmed.
    QueryAndWait(kXiaomi.path, L" mae136 ");
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"机型：", L"小米 MIX 2S"},       {L"代号：", L"polaris"},
        {L"处理器：", L"骁龙845"},         {L"上市时间：", L"2018年3月"},
        {L"官方ROM：", L"MIUI 12 稳定版"}, {L"解锁方式：", L"官方解锁（需等待168小时）"}};
    // Six name/value rows replace the two help rows.
    ASSERT_EQ(static_cast<int>(expected.size()), XListBox_GetCount_AD(list));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(Models_TextRoom(XListBox_GetTemplateObject(list, static_cast<int>(i), 1)), 0) << "name " << i;
        EXPECT_EQ(expected[i].first, Row(kXiaomi, static_cast<int>(i), "name1"));
        EXPECT_EQ(expected[i].second, Row(kXiaomi, static_cast<int>(i), "name2"));
    }
    const std::vector<std::string> bodies = Models_Bodies(api, kXiaomi.path);
    ASSERT_EQ(1u, bodies.size());
    // Without sign-in the token is empty, and the whole body must match exactly.
    EXPECT_EQ("token=&kw=mae136", bodies[0]);
    // The value cell carries the whole value as its tooltip.
    HXCGUI value = XListBox_GetTemplateObject(list, 5, 2);
    ASSERT_TRUE(XC_IsHELE(value));
    EXPECT_STREQ(L"官方解锁（需等待168小时）", Models_Info(value).toolTip);
    Models_Shot(wnd.Window(), L"models_xiaomi_rows");
    EXPECT_TRUE(wnd.Close(L"@imei:close"));
}

TEST_F(XiaomiWnd, TheImeiMustBeFifteenBytes)
{
    struct Case {
        std::wstring typed;
        bool sent;
        std::string onWire;     // the server's decoded "imei" (UTF-8)
        const wchar_t* box;     // nullptr: rows come
        int rows;
    };
    // 14 and 16 digits are refused locally with a box and no request; spaces around 15 digits are
    // trimmed, the digits are sent, and six rows come back; the last two pass the local check but
    // the service refuses them.
    const std::vector<Case> cases = {
        {L"86754203123456", false, "", L"请输入正确的15位数IMEI码！", 4},
        {L"8675420312345634", false, "", L"请输入正确的15位数IMEI码！", 4},
        {L"　 867542031234563  ", true, "867542031234563", nullptr, 6},
        // Seven full-width letters (two bytes each) and a digit pass the check.
        {L"ＡＢＣＤＥＦＧ1", true, Models_Utf8(L"ＡＢＣＤＥＦＧ1"), L"IMEI格式错误，请核对后重试！", 4},
        // Separators stay inside the field.
        {L"12345&token=xyz", true, "12345&token=xyz", L"IMEI格式错误，请核对后重试！", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Models_Utf8(c.typed));
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, kImei.open, kImei.layout));
        // The help rows are measured and captured on the first case only.
        if (&c == &cases.front()) {
            XTest_WaitIdle(2000);
            for (int i = 0; i < kImei.helpRows; ++i)
                EXPECT_GE(Models_TextRoom(XListBox_GetTemplateObject(kImei.listBox->load(), i, 1)), 0)
                    << "help row " << i << " whole";
            Models_Shot(wnd.Window(), L"models_imei_help");
        }
        api.ClearLog();
        Query(c.typed);
        if (c.box) {
            const BoxSeen box = Models_AnswerBox();
            ASSERT_TRUE(box.shown);
            EXPECT_EQ(c.box, box.content);
            EXPECT_EQ(L"提示", box.title);
        } else {
            ASSERT_TRUE(Models_WaitRequests(api, kImei.path, 1));
            ASSERT_TRUE(Models_WaitEnabled(Send(), true));
            EXPECT_TRUE(Models_NoBox(200));
        }
        ASSERT_TRUE(Models_WaitEnabled(Send(), true));
        XTest_WaitIdle(2000);
        const std::vector<std::string> bodies = Models_Bodies(api, kImei.path);
        // A query refused locally logs no body at all.
        ASSERT_EQ(c.sent ? 1u : 0u, bodies.size());
        if (c.sent) {
            // No sign-in has taken place, so the token field is sent empty.
            EXPECT_EQ("", Models_FormValue(bodies[0], "token"));
            EXPECT_EQ(c.onWire, Models_PercentDecode(Models_FormValue(bodies[0], "imei")));
        }
        // After a box the four help rows remain; a real answer shows six rows.
        EXPECT_EQ(c.rows, XListBox_GetCount_AD(kImei.listBox->load()));
        if (c.rows == 6) {
            EXPECT_EQ(L"颜色：", Row(kImei, 1, "name1"));
            EXPECT_EQ(L"岩石青", Row(kImei, 1, "name2"));
            Models_Shot(wnd.Window(), L"models_imei_rows");
        }
        EXPECT_TRUE(wnd.Close(L"@imei:close"));
    }
}

TEST_F(XiaomiWnd, FailuresAndOddAnswers)
{
    struct Case {
        const Window* w;
        const char* variant;
        bool signIn;
        const wchar_t* content;  // nullptr: no box
        const wchar_t* title;
        int rows;                // rows after the answer
    };
    // Cases with a box keep each window's help rows; the odd answers empty the list, except
    // hostile, which fills four or five rows.
    const std::vector<Case> cases = {
        {&kXiaomi, "malformed", false, L"网络连接失败，请重试！", L"提示", 2},
        {&kImei, "drop", false, L"网络连接失败，请重试！", L"提示", 4},
        {&kXiaomi, "failing", false, L"查询服务维护中，请稍后再试！", L"提示", 2},
        {&kXiaomi, "unauthorized", true, L"登录已过期，请重新登录！", L"验证身份", 2},
        {&kImei, "kicked", true, L"您的账号已在其他设备登录，请重新登录！", L"验证身份", 4},
        {&kXiaomi, "wrong-key", false, nullptr, nullptr, 0},
        {&kXiaomi, "empty", false, nullptr, nullptr, 0},
        {&kImei, "empty", false, nullptr, nullptr, 0},
        {&kImei, "array", false, nullptr, nullptr, 0},
        {&kImei, "hostile", false, nullptr, nullptr, 4},
        {&kXiaomi, "hostile", false, nullptr, nullptr, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.w->name) + " " + c.variant);
        std::string token;
        // Only the signed-out variants sign in, so the token sent can be compared and the sign-out
        // checked.
        if (c.signIn) token = Models_SignIn(api);
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, c.w->open, c.w->layout));
        ASSERT_TRUE(api.Override(c.w->path, {c.variant}));
        api.ClearLog();
        const int clicks = Models_LoginClicks();
        // kImei gets a 15-digit IMEI so the query passes the local length check.
        Query(c.w == &kImei ? L"867542031234563" : L"2013023");
        if (c.content) {
            const BoxSeen box = Models_AnswerBox();
            ASSERT_TRUE(box.shown);
            EXPECT_EQ(c.content, box.content);
            EXPECT_EQ(c.title, box.title);
        } else {
            ASSERT_TRUE(Models_WaitRequests(api, c.w->path, 1));
            ASSERT_TRUE(Models_WaitEnabled(Send(), true));
            EXPECT_TRUE(Models_NoBox(200));
        }
        ASSERT_TRUE(Models_WaitEnabled(Send(), true));
        XTest_WaitIdle(2000);
        EXPECT_EQ(c.rows, XListBox_GetCount_AD(c.w->listBox->load()));
        if (c.signIn) {
            const std::vector<std::string> bodies = Models_Bodies(api, c.w->path);
            ASSERT_EQ(1u, bodies.size());
            // The token is decoded from the form and must equal the signed-in token.
            EXPECT_EQ(token, Models_PercentDecode(Models_FormValue(bodies[0], "token"))) << "sent URL-encoded";
            EXPECT_FALSE(Session_IsSignedIn());
            EXPECT_EQ(clicks + 1, Models_LoginClicks());
        }
        if (std::string(c.variant) == "hostile" && c.w == &kImei) {
            // The hostile IMEI values must show as literal text.
            EXPECT_EQ(L"<script>型号</script>：", Row(kImei, 0, "name1"));
            EXPECT_EQ(L"Xiaomi & \"Redmi\" <b>", Row(kImei, 0, "name2"));
            // A numeric value comes back as the text "15".
            EXPECT_EQ(L"15", Row(kImei, 3, "name2"));
            Models_Shot(wnd.Window(), L"models_imei_hostile");
        }
        EXPECT_TRUE(wnd.Close(L"@imei:close"));
    }
}
}  // namespace
