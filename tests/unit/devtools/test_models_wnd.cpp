// The vivo, OPPO/Realme and Huawei lookup windows against the fake service, opened
// through their button routines as the tools page opens them: the help rows, the
// header with its picture tips, a query typed and sent with Enter, the rows with
// their cell widths and highlighted matches, the empty result, every failure path,
// one query at a time, a window closed while its query runs, and hostile answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "account/session.h"
#include "devtools/model_wnd.h"
#include "service/text_codec.h"
#include "models_window.h"
#include "ui/app_globals.h"
#include "ui/fonts.h"
#include "ui/img_tip.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"

namespace {
struct Vendor {
    const char* name;
    void (*open)();
    const wchar_t* layout;
    const wchar_t* close;
    std::atomic<HELE>* listBox;
    std::atomic<HELE>* header;
    std::atomic<HELE>* input;
    std::atomic<HELE>* send;
    const char* path;
    // Entries are compared by address later in the tests (c.v == &kOppo), so each vendor must stay
    // a single named constant rather than a copy.
    std::vector<const char*> fields;
    // Row count the list holds right after Open; failure cases that expect the rows kept compare
    // against this number.
    int helpRows;
};
const Vendor kVivo{"vivo", &VivoPlugin_OnButton, L"layout\\plugin\\vivo.window.xml", L"@vivo:close", &g_hVivoListBox,
                   &g_hVivoHeader, &g_hVivoInput, &g_hVivoSend, "client/plugin/chat.vivo.php",
                   {"device", "cpu", "hardware"}, 4};
// kOppo has four fields but only three help rows, so helpRows and fields.size() must not be
// swapped for one another.
const Vendor kOppo{"oppo", &OppoPlugin_OnButton, L"layout\\plugin\\oppo.window.xml", L"@oppo:close", &g_hOppoListBox,
                   &g_hOppoHeader, &g_hOppoInput, &g_hOppoSend, "client/plugin/chat.oppo.php",
                   {"device", "cpu", "hardware", "bios"}, 3};
const Vendor kHuawei{"huawei", &HuaweiPlugin_OnButton, L"layout\\plugin\\huawei.window.xml", L"@huawei:close",
                     &g_hHuaweiListBox, &g_hHuaweiHeader, &g_hHuaweiInput, &g_hHuaweiSend,
                     "client/plugin/chat.huawei.php", {"device", "hardware", "pbi", "cpu"}, 4};

// Converts narrow text, such as a list cell or a vendor name, to a wide string so it can be
// compared with the wide literals in the cases.
std::wstring W(const std::string& gbk) { return Text_ToWide(gbk); }
// Loads the list handle at call time, so it reads the list of the window open now, not one
// captured before an earlier window was closed.
std::wstring Cell(const Vendor& v, int row, const char* field) { return W(ListBox_GetItemText(v.listBox->load(), row, field)); }

// Shared by every test in the suite; SetUpTestSuite creates it and TearDownTestSuite deletes it,
// so a single test must never delete or restart it.
UiHost* g_ui = nullptr;

class ModelsWnd : public ::testing::Test {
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
        // This fixture's api is bound before the main layout is loaded, and the requests each test
        // counts land in this fresh fake's log.
        ASSERT_TRUE(Models_UseFakeApi(api));
        Models_LoadMainLayout(g_ui);
    }
    // Returns right after the key, without waiting; each caller then waits for the thing it
    // expects, whether a box, a request or the send button.
    void Query(const Vendor& v, const std::wstring& keyword)
    {
        Models_Type(v.input->load(), keyword);
        XTest_Key(v.input->load(), VK_RETURN, 0);
    }
    // Sends the keyword and waits until the request went out and the worker
    // gave the button back.
    void QueryAndWait(const Vendor& v, const std::wstring& keyword)
    {
        // Counting the logged bodies first lets the wait look for one more than before, so the
        // helper also works after earlier queries in the same test, e.g. two bodies logged means
        // it waits for three.
        const size_t before = Models_Bodies(api, v.path).size();
        Query(v, keyword);
        ASSERT_TRUE(Models_WaitRequests(api, v.path, before + 1));
        ASSERT_TRUE(Models_WaitEnabled(v.send->load(), true));
        // The send button coming back is not enough on its own; waiting for idle also lets the
        // list settle before the caller counts or measures rows.
        XTest_WaitIdle(2000);
    }
    // The fake service for one test; tests clear its log before the step whose requests they
    // count.
    FakeApi api;
};

TEST_F(ModelsWnd, EachVendorListsTheMatchingModelsUnderItsHeader)
{
    struct Case {
        const Vendor* v;
        std::wstring keyword;
        std::vector<std::vector<std::wstring>> rows;  // fields in column order
        // Each pair holds a header column title and its pixel width.
        std::vector<std::pair<std::wstring, int>> columns;
    };
    const std::vector<Case> cases = {
        {&kVivo, L"  v2324A ", {{L"vivo X100 Pro", L"天玑9300", L"V2324A"}},
         {{L"手机型号", 290}, {L"CPU型号", 200}, {L"机型代码", 100}}},
        {&kOppo, L"真我", {{L"Realme 真我12 Pro+", L"骁龙7s Gen2", L"RMX3840", L"23625"}},
         {{L"手机型号", 200}, {L"CPU型号", 200}, {L"机型代码", 100}, {L"主板代码", 100}}},
        {&kHuawei, L"mate 60", {{L"HUAWEI Mate 60 Pro", L"ALN-AL00", L"ALN-AL00 (PBI:H0KL)", L"麒麟9000S"},
                                {L"HUAWEI Mate 60", L"BRA-AL00", L"BRA-AL00 (PBI:H1KM)", L"麒麟9000S"}},
         {{L"手机型号", 370}, {L"对外型号", 130}, {L"对内型号（PBI）", 160}, {L"CPU类型", 140}}},
        // The keyword highlighted in bold inside the PBI cell still fits it.
        {&kHuawei, L"ALN-AL00", {{L"HUAWEI Mate 60 Pro", L"ALN-AL00", L"ALN-AL00 (PBI:H0KL)", L"麒麟9000S"}},
         {{L"手机型号", 370}, {L"对外型号", 130}, {L"对内型号（PBI）", 160}, {L"CPU类型", 140}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v->name);
        // Sign in again for every case and keep the token, because the body must begin with
        // exactly this token, URL-encoded.
        const std::string token = Models_SignIn(api);
        ASSERT_FALSE(token.empty());
        // Clearing after the sign-in leaves only the lookup's own request in the log, which is why
        // exactly one body is expected.
        api.ClearLog();
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, c.v->open, c.v->layout));
        HELE list = c.v->listBox->load();
        ASSERT_EQ(c.v->helpRows, XListBox_GetCount_AD(list));
        // Wait until layout settles before measuring whether the help text has room.
        XTest_WaitIdle(2000);
        for (int i = 0; i < c.v->helpRows; ++i) {
            // Help rows carry kModelHelpRow as item data, while result rows carry 0, so the check
            // on the data tells the two kinds apart.
            EXPECT_EQ(kModelHelpRow, XListBox_GetItemData(list, i));
            // A text room of 0 or more is taken as the text fitting its cell, as the failure
            // message says.
            EXPECT_GE(Models_TextRoom(XListBox_GetTemplateObject(list, i, 1)), 0) << "help row " << i << " whole";
        }
        for (size_t i = 0; i < c.columns.size(); ++i) {
            wchar_t title[64] = {};
            int width = 0;
            // Titles and widths come from the header element, not the list; the title buffer holds
            // up to 64 wide characters.
            XTest_GetListColumn(c.v->header->load(), static_cast<int>(i), title, 64, &width);
            EXPECT_EQ(c.columns[i].first, title);
            EXPECT_EQ(c.columns[i].second, width);
        }
        QueryAndWait(*c.v, c.keyword);
        ASSERT_EQ(static_cast<int>(c.rows.size()), XListBox_GetCount_AD(list));
        for (size_t r = 0; r < c.rows.size(); ++r) {
            // Item data 0 on every row shows that the help rows were replaced and not kept above
            // the results.
            EXPECT_EQ(0, XListBox_GetItemData(list, static_cast<int>(r)));
            for (size_t f = 0; f < c.v->fields.size(); ++f) {
                EXPECT_EQ(c.rows[r][f], Cell(*c.v, static_cast<int>(r), c.v->fields[f])) << r << " " << f;
                EXPECT_GE(Models_TextRoom(XListBox_GetTemplateObject(list, static_cast<int>(r), static_cast<int>(f) + 1)), 0)
                    << "cell " << r << " " << f << " shows whole";
            }
        }
        const std::vector<std::string> bodies = Models_Bodies(api, c.v->path);
        ASSERT_EQ(1u, bodies.size());
        // find returning 0 means the body starts with "token=", the encoded token and then "&kw=";
        // the same text anywhere else in the body still fails.
        EXPECT_EQ(0u, bodies[0].find("token=" + Text_UrlEncode(token) + "&kw=")) << bodies[0];
        // Only ASCII spaces are trimmed, matching the kVivo keyword "  v2324A ", which must go out
        // as "v2324A".
        std::wstring trimmed = c.keyword;
        while (!trimmed.empty() && trimmed.back() == L' ') trimmed.pop_back();
        while (!trimmed.empty() && trimmed.front() == L' ') trimmed.erase(0, 1);
        // The kw value is percent-decoded and then compared as UTF-8 with the trimmed keyword.
        EXPECT_EQ(Models_Utf8(trimmed), Models_PercentDecode(Models_FormValue(bodies[0], "kw")));
        // The image name is built from the vendor name, e.g. models_vivo_rows.
        Models_Shot(wnd.Window(), (std::wstring(L"models_") + W(c.v->name) + L"_rows").c_str());
        EXPECT_TRUE(wnd.Close(c.v->close));
    }
}

TEST_F(ModelsWnd, TypedSeparatorsAndChineseTravelEncoded)
{
    Models_SignIn(api);
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kVivo.open, kVivo.layout));
    // Each keyword holds a character (&, =, +, space, % or non-ASCII) that would split or change
    // the form body if it were sent raw.
    for (const std::wstring kw : {L"天玑9300&kw=x", L"a+b c", L"骁龙%20&token=evil"}) {
        // Cleared on every round so bodies holds only this keyword's request.
        api.ClearLog();
        QueryAndWait(kVivo, kw);
        const std::vector<std::string> bodies = Models_Bodies(api, kVivo.path);
        ASSERT_EQ(1u, bodies.size());
        const std::string body = bodies[0];
        // One separator only, and nothing but ASCII on the wire.
        EXPECT_EQ(std::string::npos, body.find('&', body.find("&kw=") + 1)) << body;
        // Only bytes from 0x21 to 0x7E are allowed; a space, a control byte or a raw byte of the
        // Chinese text fails.
        EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char ch) { return ch > 0x20 && ch < 0x7F; })) << body;
        // None of these keywords has outer spaces, so the decoded value must equal the whole typed
        // text.
        EXPECT_EQ(Models_Utf8(kw), Models_PercentDecode(Models_FormValue(body, "kw")));
    }
    EXPECT_TRUE(wnd.Close(kVivo.close));
}

TEST_F(ModelsWnd, CellsFollowTheHeaderAndMatchesAreHighlighted)
{
    Models_SignIn(api);
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kOppo.open, kOppo.layout));
    HELE list = kOppo.listBox->load();
    HELE header = kOppo.header->load();
    // A help line spans the row; its other cells take no room.
    EXPECT_EQ(XEle_GetWidth(list), XEle_GetWidth(XListBox_GetTemplateObject(list, 0, 1)));
    // Ids 2 to 4 of a help row have width 0, so only id 1 takes up room.
    for (int id = 2; id <= 4; ++id) EXPECT_EQ(0, XEle_GetWidth(XListBox_GetTemplateObject(list, 0, id))) << id;
    // No keyword yet: nothing highlighted.
    XTEST_EDIT_INFO help{};
    XTest_GetEdit(static_cast<HELE>(XListBox_GetTemplateObject(list, 0, 1)), &help);
    // At most 32 runs are read, even if nRuns reports more.
    for (int i = 0; i < help.nRuns && i < 32; ++i) EXPECT_FALSE(help.runs[i].bHasColor && help.runs[i].color == RGB(255, 0, 0));

    QueryAndWait(kOppo, L"PHZ");
    ASSERT_EQ(1, XListBox_GetCount_AD(list));
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(XList_GetColumnWidth(header, id - 1) - 20, XEle_GetWidth(XListBox_GetTemplateObject(list, 0, id))) << id;
    // "PHZ110": the three matched characters red and bold, the rest plain.
    XTEST_EDIT_INFO cell{};
    // Template id 3 is kOppo's third field, "hardware".
    ASSERT_TRUE(XTest_GetEdit(static_cast<HELE>(XListBox_GetTemplateObject(list, 0, 3)), &cell));
    EXPECT_STREQ(L"PHZ110", cell.text);
    int redColumns = 0;
    for (int i = 0; i < cell.nRuns && i < 32; ++i) {
        const XTEST_EDIT_RUN& run = cell.runs[i];
        if (run.bHasColor && run.color == RGB(255, 0, 0)) {
            EXPECT_EQ(g_hFontYaHei9B, run.hFont);
            // Every red run must end by column 3, so only "PHZ" in "PHZ110" may be red, and a
            // total of three columns means all three of those characters are.
            EXPECT_LE(run.end.iColumn, 3);
            redColumns += run.end.iColumn - run.begin.iColumn;
        }
    }
    EXPECT_EQ(3, redColumns);
    Models_Shot(wnd.Window(), L"models_oppo_highlight");
    EXPECT_TRUE(wnd.Close(kOppo.close));
}

TEST_F(ModelsWnd, AnEmptyResultShowsThePictureUntilRowsReturn)
{
    Models_SignIn(api);
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kHuawei.open, kHuawei.layout));
    HELE list = kHuawei.listBox->load();
    const RECT lr = Models_Info(list).rcClient;
    // The middle of the list, well below two rows.
    const RECT middle{lr.left + (lr.right - lr.left) / 2 - 40, lr.top + 120, lr.left + (lr.right - lr.left) / 2 + 40,
                      lr.bottom - 40};
    // The reading taken with only the help rows showing is the baseline.
    const int before = Models_InkIn(wnd.Window(), middle);
    QueryAndWait(kHuawei, L"no such phone");
    EXPECT_EQ(0, XListBox_GetCount_AD(list));
    // An empty result must raise no message box within 300 ms.
    EXPECT_TRUE(Models_NoBox(300));
    const int empty = Models_InkIn(wnd.Window(), middle);
    // The picture must add more than 200 to the ink reading over the baseline.
    EXPECT_GT(empty, before + 200);
    Models_Shot(wnd.Window(), L"models_huawei_empty");
    QueryAndWait(kHuawei, L"nova");
    EXPECT_EQ(1, XListBox_GetCount_AD(list));
    // Once a row comes back, the reading must fall below a quarter of the empty one, so the
    // picture is gone.
    EXPECT_LT(Models_InkIn(wnd.Window(), middle), empty / 4);
    EXPECT_TRUE(wnd.Close(kHuawei.close));
}

TEST_F(ModelsWnd, FailuresTellTheUserAndKeepTheRows)
{
    struct Case {
        const char* variant;
        const wchar_t* content;  // nullptr: no box
        const wchar_t* title;
        bool signedOut;
        // Variants that show a box keep the help rows; the three with no box end with an empty
        // list.
        int rowsAfter;  // -1: the rows stay as they were
    };
    const std::vector<Case> cases = {
        {"malformed", L"网络连接失败，请重试！", L"提示", false, -1},
        {"drop", L"网络连接失败，请重试！", L"提示", false, -1},
        {"four-members", L"网络连接失败，请重试！", L"提示", false, -1},
        {"failing", L"查询服务维护中，请稍后再试！", L"提示", false, -1},
        {"limit", L"今日查询次数已达上限（50次），请明日再试！", L"提示", false, -1},
        {"unauthorized", L"登录已过期，请重新登录！", L"验证身份", true, -1},
        {"kicked", L"您的账号已在其他设备登录，请重新登录！", L"验证身份", true, -1},
        {"wrong-key", nullptr, nullptr, false, 0},
        {"bad-plaintext", nullptr, nullptr, false, 0},
        {"object", nullptr, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Signing in on every case is needed because the unauthorized and kicked variants sign the
        // session out.
        Models_SignIn(api);
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, kVivo.open, kVivo.layout));
        ASSERT_TRUE(api.Override(kVivo.path, {c.variant}));
        api.ClearLog();
        // Signed-out cases must add exactly one login click to this count; the others must add
        // none.
        const int clicks = Models_LoginClicks();
        Query(kVivo, L"X100");
        if (c.content) {
            const BoxSeen box = Models_AnswerBox();
            ASSERT_TRUE(box.shown);
            EXPECT_EQ(c.content, box.content);
            EXPECT_EQ(c.title, box.title);
        } else {
            // With no box, the test waits for the request and the button, then checks that no box
            // appears within 200 ms.
            ASSERT_TRUE(Models_WaitRequests(api, kVivo.path, 1));
            ASSERT_TRUE(Models_WaitEnabled(kVivo.send->load(), true));
            EXPECT_TRUE(Models_NoBox(200));
        }
        // Both branches wait for the button again, so the row count is read after the worker has
        // finished, even when the box was answered first.
        ASSERT_TRUE(Models_WaitEnabled(kVivo.send->load(), true));
        XTest_WaitIdle(2000);
        // -1 maps to kVivo's four help rows.
        EXPECT_EQ(c.rowsAfter < 0 ? kVivo.helpRows : c.rowsAfter, XListBox_GetCount_AD(kVivo.listBox->load()));
        EXPECT_EQ(!c.signedOut, Session_IsSignedIn());
        EXPECT_EQ(clicks + (c.signedOut ? 1 : 0), Models_LoginClicks());
        // The loader must be hidden after every outcome.
        EXPECT_FALSE(Models_Info(XTest_Find(L"@vivo:loader")).bVisible);
        EXPECT_TRUE(wnd.Close(kVivo.close));
    }
}

TEST_F(ModelsWnd, WithoutSignInOrKeywordNothingIsSent)
{
    // There is no sign-in before the first Enter; the fixture's SetUp does not sign in.
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kHuawei.open, kHuawei.layout));
    api.ClearLog();
    const int clicks = Models_LoginClicks();
    // The box runs inside the key's handler; a second thread answers it.
    Models_Type(kHuawei.input->load(), L"Mate");
    std::thread enter([] { XTest_Key(kHuawei.input->load(), VK_RETURN, 0); });
    const BoxSeen box = Models_AnswerBox();
    // The join comes after the box is answered, because the key call can only return once the box
    // is gone.
    enter.join();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(L"请先登录您的账号！", box.content);
    EXPECT_EQ(L"提示", box.title);
    // The refused query counts as one login click.
    EXPECT_EQ(clicks + 1, Models_LoginClicks());

    Models_SignIn(api);
    // An empty text, ASCII spaces, and ASCII mixed with full-width spaces must all count as blank:
    // no box and no request.
    for (const wchar_t* blank : {L"", L"   ", L" 　 　"}) {
        Query(kHuawei, blank);
        EXPECT_TRUE(Models_NoBox(400)) << blank;
        EXPECT_TRUE(Models_WaitEnabled(kHuawei.send->load(), true));
    }
    XTest_WaitIdle(1000);
    EXPECT_TRUE(Models_Bodies(api, kHuawei.path).empty());
    // Blank queries leave the help rows untouched.
    EXPECT_EQ(kHuawei.helpRows, XListBox_GetCount_AD(kHuawei.listBox->load()));
    EXPECT_TRUE(wnd.Close(kHuawei.close));
}

TEST_F(ModelsWnd, OneQueryRunsAtATime)
{
    Models_SignIn(api);
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kVivo.open, kVivo.layout));
    // The answer is held back 1200 ms, long enough for both clicks and the Enter to land while the
    // first request is still out.
    ASSERT_TRUE(api.OverrideJson(kVivo.path,
                                 R"([{"dynamic":"plugin.models","args":{"vendor":"vivo"},"delay_ms":1200}])"));
    api.ClearLog();
    Models_Type(kVivo.input->load(), L"iQOO");
    // Two clicks before the worker has turned the button off, then Enter while it waits.
    g_ui->Run([] {
        VivoWnd_OnSend(0, nullptr);
        VivoWnd_OnSend(0, nullptr);
        return intptr_t(0);
    });
    // The button must turn off within 3000 ms, with the loader shown while the request waits.
    ASSERT_TRUE(Models_WaitEnabled(kVivo.send->load(), false, 3000));
    EXPECT_TRUE(Models_Info(XTest_Find(L"@vivo:loader")).bVisible);
    XTest_Key(kVivo.input->load(), VK_RETURN, 0);
    ASSERT_TRUE(Models_WaitEnabled(kVivo.send->load(), true));
    XTest_WaitIdle(1000);
    // Two clicks and an Enter produce a single request.
    EXPECT_EQ(1u, Models_Bodies(api, kVivo.path).size());
    // The delayed dynamic answer fills two rows.
    EXPECT_EQ(2, XListBox_GetCount_AD(kVivo.listBox->load()));
    EXPECT_TRUE(wnd.Close(kVivo.close));
}

TEST_F(ModelsWnd, AWindowClosedDuringItsQueryLeavesTheNextOneAlone)
{
    Models_SignIn(api);
    {
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, kOppo.open, kOppo.layout));
        // Each answer is held back 1500 ms; a second answer, with status 401, is queued behind the
        // first.
        ASSERT_TRUE(api.OverrideJson(kOppo.path, R"([{"dynamic":"plugin.models","args":{"vendor":"oppo"},"delay_ms":1500},
            {"status":401,"msg":"x","data":{},"delay_ms":1500}])"));
        Query(kOppo, L"Find");
        ASSERT_TRUE(Models_WaitEnabled(kOppo.send->load(), false, 3000));
        // The window is closed while the send button is still off, that is, with its query in
        // flight.
        EXPECT_TRUE(wnd.Close(kOppo.close));
    }
    LookupWindow next;
    ASSERT_TRUE(next.Open(g_ui, kOppo.open, kOppo.layout));
    // Two seconds is more than the 1500 ms delay, so the late answer has come back before the new
    // window is checked.
    Sleep(2000);
    XTest_WaitIdle(2000);
    // The new window keeps its help rows, an enabled button and no box.
    EXPECT_EQ(kOppo.helpRows, XListBox_GetCount_AD(kOppo.listBox->load()));
    EXPECT_TRUE(XEle_IsEnable(kOppo.send->load()));
    EXPECT_TRUE(Models_NoBox(200));
    EXPECT_TRUE(next.Close(kOppo.close));
}

TEST_F(ModelsWnd, HeaderTipsShowTheirPictures)
{
    struct Case {
        const Vendor* v;
        int column, id;
        bool tip;
        // Not used when tip is false.
        COLORREF probe;  // colour at the probe point of the tip's picture
    };
    // Probe points inside the picture strip's cells tell the three apart.
    const std::vector<Case> cases = {
        {&kVivo, 2, 10, true, RGB(236, 243, 248)},
        {&kOppo, 2, 10, true, RGB(30, 136, 229)},
        {&kOppo, 3, 20, true, RGB(229, 57, 53)},
        {&kHuawei, 2, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.v->name) + " " + std::to_string(c.column));
        LookupWindow wnd;
        ASSERT_TRUE(wnd.Open(g_ui, c.v->open, c.v->layout));
        HXCGUI anchor = XList_GetHeaderTemplateObject(c.v->header->load(), c.column, c.id);
        if (!c.tip) {
            // kHuawei's column 2 has no anchor element, and moving over its header at 380, 10 must
            // open no tip.
            EXPECT_FALSE(XC_IsHELE(anchor));
            XTest_MouseMove(XList_GetHeaderHELE(c.v->header->load()), 380, 10);
            XTest_WaitIdle(1000);
            EXPECT_FALSE(XC_IsHWINDOW(ImgTip_Window()));
            EXPECT_TRUE(wnd.Close(c.v->close));
            continue;
        }
        ASSERT_TRUE(XC_IsHELE(anchor));
        if (c.v == &kOppo) {
            // kOppo's anchors are also kept in g_ahOppoTipAnchors starting from column 2, so
            // column 3 is index 1.
            EXPECT_EQ(anchor, g_ahOppoTipAnchors[c.column - 2]);
        }
        XTest_MouseMove(anchor, -1, -1);
        XTest_WaitIdle(2000);
        HWINDOW tip = ImgTip_Window();
        ASSERT_TRUE(XC_IsHWINDOW(tip));
        RECT rc{};
        GetClientRect(XWnd_GetHWND(tip), &rc);
        // The tip's client area is 260 by 190 pixels.
        EXPECT_EQ(260, rc.right - rc.left);
        EXPECT_EQ(190, rc.bottom - rc.top);
        // The picture sits at 10, 10; probe 170, 114 and 60, 47 of the cell.
        const COLORREF a = Models_Pixel(tip, 10 + 60, 10 + 47), b = Models_Pixel(tip, 10 + 170, 10 + 114);
        // A match at either probe point passes the check.
        EXPECT_TRUE(a == c.probe || b == c.probe) << std::hex << a << " " << b;
        Models_Shot(tip, (std::wstring(L"models_tip_") + W(c.v->name) + std::to_wstring(c.column)).c_str());
        // Only kVivo and kOppo cases reach this point, so the send id chosen is one of theirs.
        XTest_MouseMove(static_cast<HELE>(XTest_Find(c.v == &kVivo ? L"@vivo:send" : L"@oppo:send")), -1, -1);
        XTest_MouseLeave(wnd.Window());
        // Once the pointer leaves, the tip must close within 3000 ms.
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !XC_IsHWINDOW(ImgTip_Window()); }, 0, 3000));
        EXPECT_TRUE(wnd.Close(c.v->close));
    }
}

TEST_F(ModelsWnd, HostileValuesStayText)
{
    Models_SignIn(api);
    LookupWindow wnd;
    ASSERT_TRUE(wnd.Open(g_ui, kOppo.open, kOppo.layout));
    ASSERT_TRUE(api.Override(kOppo.path, {"hostile"}));
    // The keyword is itself markup, and the hostile variant sends back rows full of markup.
    QueryAndWait(kOppo, L"<b>");
    ASSERT_EQ(4, XListBox_GetCount_AD(kOppo.listBox->load()));
    // Tags, quotes, an ampersand and a binding-like brace must all come back as literal text.
    EXPECT_EQ(L"<b>vivo</b> & \"X\" {binding field=cpu}", Cell(kOppo, 0, "device"));
    EXPECT_EQ(L"]]><richEdit itemID=\"9\"/>", Cell(kOppo, 0, "cpu"));
    EXPECT_EQ(L"12345", Cell(kOppo, 2, "device"));
    // An empty device keeps its row, with its other fields still filled.
    EXPECT_EQ(L"", Cell(kOppo, 3, "device"));
    EXPECT_EQ(L"NODEV", Cell(kOppo, 3, "hardware"));
    // The markup shows as its characters in the row's own cell.
    XTEST_EDIT_INFO cell{};
    ASSERT_TRUE(XTest_GetEdit(static_cast<HELE>(XListBox_GetTemplateObject(kOppo.listBox->load(), 0, 1)), &cell));
    EXPECT_STREQ(L"<b>vivo</b> & \"X\" {binding field=cpu}", cell.text);
    // Row 0 has no template object with id 9, so the itemID in the cpu text created no element.
    EXPECT_FALSE(XC_IsHELE(XListBox_GetTemplateObject(kOppo.listBox->load(), 0, 9)));
    Models_Shot(wnd.Window(), L"models_oppo_hostile");
    EXPECT_TRUE(wnd.Close(kOppo.close));
}
}  // namespace
