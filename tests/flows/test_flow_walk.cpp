// Every window of the program, walked as a new user would on the fake service:
// the start window, the update prompt, the main window on each tab, the ROM
// suggestions and list, the sign-in window, the account panel, the links
// window, the tools pages, the device-info window after a scripted job, each
// lookup window after a query, the test-point browser with a picture, the
// study page, the market's QR view, the agreement viewer and message boxes.
// Each is checked to be the expected window with its content filled and saved
// as a screenshot (scripts/shots copies a few of them into docs/).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../unit/devtools/devinfo_fakes.h"
#include "devtools/devinfo_wnd.h"
#include "devtools/testpoint_data.h"
#include "devtools/testpoint_wnd.h"
#include "flow_fixture.h"
#include "pages/study_page.h"
#include "shot.h"
#include "ui/app_base.h"
#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "xcgui.h"

namespace {
const wchar_t kUpdateLayout[] = L"layout\\wd.update.xml";
const wchar_t kDevInfoLayout[] = L"layout\\plugin\\devinfo.window.xml";
const wchar_t kTestPointLayout[] = L"layout\\plugin\\testpoint.window.xml";

HELE Find(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }
bool Shown(const wchar_t* name) { return Flow_Info(name).bVisible != FALSE; }
int Rows(HXCGUI list)
{
    XTEST_LISTBOX_INFO info{};
    XTest_GetListBox(static_cast<HELE>(list), &info);
    return info.nCount;
}
std::wstring Edit_Text(const wchar_t* name)
{
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(Find(name), &e);
    return e.text;
}
std::wstring Native_Title(HWND hwnd)
{
    wchar_t t[256] = {};
    GetWindowTextW(hwnd, t, 256);
    return t;
}
void Type_Into(const wchar_t* box, const wchar_t* text)
{
    XRichEdit_DeleteAll(Find(box));
    XTest_Type(Find(box), text);
    XTest_WaitIdle(3000);
}

// One lookup window: how it opens, what is asked, how many rows the answer gives.
struct Lookup {
    const wchar_t* button;
    const wchar_t* layout;
    const wchar_t* prefix;  // of its element names
    const wchar_t* keyword;
    const char* path;
    int rows;
    const wchar_t* shot;
};
const Lookup kLookups[] = {
    {L"@tools:vivo", L"layout\\plugin\\vivo.window.xml", L"@vivo:", L"v2324A", "client/plugin/chat.vivo.php", 1,
     L"walk_lookup_vivo"},
    {L"@tools:oppo", L"layout\\plugin\\oppo.window.xml", L"@oppo:", L"真我", "client/plugin/chat.oppo.php", 1,
     L"walk_lookup_oppo"},
    {L"@tools:huawei", L"layout\\plugin\\huawei.window.xml", L"@huawei:", L"mate 60",
     "client/plugin/chat.huawei.php", 2, L"walk_lookup_huawei"},
    {L"@tools:xiaomi", L"layout\\plugin\\xiaomi.window.xml", L"@imei:", L"mae136", "client/plugin/chat.xiaomi.php", 6,
     L"walk_lookup_xiaomi"},
    {L"@tools:imei", L"layout\\plugin\\imei.window.xml", L"@imei:", L"867542031234563",
     "client/plugin/chat.mi.imei.php", 6, L"walk_lookup_imei"},
};

class WalkFlow : public FlowTest {
protected:
    void TearDown() override
    {
        FlowTest::TearDown();
        DevInfo_SetBinDirectory(nullptr);
        if (!picture.empty()) DeleteFileW(picture.c_str());
    }
    // Saves the window and fails the walk's step when nothing was written.
    void Shot(HWINDOW window, const wchar_t* name) { EXPECT_TRUE(Flow_Shot(window, name)) << Text_FromWide(name); }

    void Walk_Lookup(const Lookup& l)
    {
        SCOPED_TRACE(Text_FromWide(l.button));
        const std::wstring p = l.prefix;
        Click_Async(Find(l.button));
        HWINDOW w = Flow_WaitWindow(l.layout);
        ASSERT_NE(0, w);
        HELE list = Find((p + L"listbox").c_str()), send = Find((p + L"send").c_str());
        const int asked = RequestCount(l.path);
        Type_Into((p + L"input").c_str(), l.keyword);
        XTest_Key(Find((p + L"input").c_str()), VK_RETURN, 0);
        ASSERT_TRUE(Wait_Requests(l.path, asked + 1));
        ASSERT_TRUE(Flow_WaitUntil([&] { return XEle_IsEnable(send) && Rows(list) == l.rows; }, 10000, 25));
        Shot(w, l.shot);
        XTest_Click(Find((p + L"close").c_str()), 0, FALSE, -1, -1);
        ASSERT_TRUE(Flow_WaitGone(l.layout));
    }

    std::wstring picture;  // the test-point picture the walk put into the program's cache
};
}  // namespace

TEST_F(WalkFlow, EveryWindowOpensWithItsContent)
{
    // A server that takes its time and has a newer version that may be skipped.
    ASSERT_TRUE(api.Override("client/init.php", {"newer-slow"}));
    Launch();
    HWINDOW start = Flow_WaitWindow(kFlowInitLayout);
    ASSERT_NE(0, start);
    EXPECT_EQ(L"Tarvomi", Native_Title(XWnd_GetHWND(start)));
    EXPECT_TRUE(Shown(L"@init:wait"));
    Shot(start, L"walk_start");

    HWINDOW update = Flow_WaitWindow(kUpdateLayout, 15000);
    ASSERT_NE(0, update);
    EXPECT_EQ(L"Tarvomi 有新版本可用，更新内容如下：", Flow_Text(L"@update:head"));
    EXPECT_NE(std::wstring::npos, Edit_Text(L"@update:content").find(L"ROM 搜索建议更快"));
    ASSERT_TRUE(Shown(L"@update:skip"));
    Shot(update, L"walk_update");
    XTest_Click(Find(L"@update:skip"), 0, FALSE, -1, -1);

    // The main window opens on its first tab, whose page asks for the ROM catalogue.
    main = Flow_WaitWindow(kFlowMainLayout, 15000);
    ASSERT_NE(0, main);
    EXPECT_EQ(L"Tarvomi", Native_Title(XWnd_GetHWND(main)));
    EXPECT_TRUE(Flow_Info(L"@main:roms").bChecked);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:main", true, 15000));
    EXPECT_EQ(L"ROM库已更新：共3000款机型", Flow_Text(L"@roms:main.ver"));
    Shot(main, L"walk_main_roms");

    Type_Into(L"@roms:main.input", L"M2011K2");
    ASSERT_GE(Rows(Find(L"@roms:main.listbox")), 1);
    EXPECT_TRUE(Shown(L"@roms:main.result"));
    Shot(main, L"walk_rom_suggestions");
    XTest_Key(Find(L"@roms:main.input"), VK_DOWN, 0);
    XTest_Key(Find(L"@roms:main.input"), VK_RETURN, 0);
    ASSERT_TRUE(Flow_WaitShown(L"@roms:show", true));
    ASSERT_TRUE(Flow_WaitUntil([] { return Rows(Find(L"@roms:show.listbox")) > 0; }));
    Shot(main, L"walk_rom_list");

    // Signed out, the sign-in window shows the relay's page: one that waits for a click on
    // its link, so that the window stays to be seen (the usual page hops on by itself, and
    // on a busy machine its sign-in could end the window before the shot).
    ASSERT_TRUE(api.Override("relay/", {"manual"}));
    const int visits = Flow_RelayLog(api).GetCount("visits");
    Flow_ClickLogin();
    HWND signin = Flow_WaitSignInWindow();
    ASSERT_NE(nullptr, signin);
    EXPECT_EQ(L"QQ帐号安全登录", Native_Title(signin));
    ASSERT_TRUE(Flow_WaitUntil([&] { return Flow_RelayLog(api).GetCount("visits") > visits; }, 10000, 50));
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Shot_SaveWindow(L"walk_signin", signin));
    PostMessageW(signin, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Flow_WaitSignInGone());

    ASSERT_TRUE(Sign_In());
    XTest_MouseMove(XTest_Find(L"@main:nickname"), -1, -1);
    HWINDOW panel = Flow_WaitWindow(kFlowPanelLayout, 5000);
    ASSERT_NE(0, panel);
    EXPECT_FALSE(Flow_Text(L"@my:nickname").empty());
    Shot(panel, L"walk_account_panel");
    XTest_MouseMove(XTest_Find(L"@main:roms"), -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kFlowPanelLayout));

    // The links window of a free ROM of the list.
    HELE romList = Find(L"@roms:show.listbox");
    int free = -1;
    for (int i = 0; i < Rows(romList) && free < 0; ++i) {
        const wchar_t* size = XListBox_GetItemTextEx(romList, i, L"field3");
        if (size && std::wstring(size) == L"3.90 GB") free = i;
    }
    ASSERT_GE(free, 0);
    Click_Async(XListBox_GetTemplateObject(romList, free, 101));
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout);
    ASSERT_NE(0, dload);
    ASSERT_TRUE(Flow_WaitUntil([] { return !Edit_Text(L"@dload:url2").empty(); }));
    Shot(dload, L"walk_dload");
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // The tools tab on its first file-browser page.
    XTest_Click(Find(L"@main:tools"), 0, FALSE, -1, -1);
    HELE toolsPage = static_cast<HELE>(XBtn_GetBindEle(Find(L"@tools:tabbar1")));
    ASSERT_NE(0, toolsPage);
    ASSERT_TRUE(Flow_WaitUntil(
        [&] { return Rows(static_cast<HXCGUI>(EleProp_Get(toolsPage, "hListBox"))) > 0; }, 10000, 25));
    Shot(main, L"walk_tools");

    // The device-info window after a scripted vivo job, with its closing question.
    FakeDevices tools;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring bin = std::wstring(temp) + L"tarvomi-walk-bin\\";
    ASSERT_TRUE(tools.Install(bin, "vivo"));
    DevInfo_SetBinDirectory(bin.c_str());
    Click_Async(Find(L"@tools:devinfo"));
    HWINDOW devinfo = Flow_WaitWindow(kDevInfoLayout);
    ASSERT_NE(0, devinfo);
    XTest_Click(Find(L"@devinfo:vivo"), 0, FALSE, -1, -1);
    HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout, 30000);
    ASSERT_NE(0, box);
    Shot(box, L"walk_msgbox_question");
    Answer_Box(L"操作完成，是否重启设备？", L"提示", L"@msgbox:button2");
    ASSERT_TRUE(Flow_WaitUntil([] { return hDevInfoThread.load() == nullptr; }));
    EXPECT_GT(Rows(Find(L"@devinfo:listbox")), 10) << "the banner, the values and the closing lines";
    Shot(devinfo, L"walk_devinfo");
    XTest_Click(Find(L"@devinfo:close"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kDevInfoLayout));

    // Each lookup after a query; the IMEI window first tells a short IMEI apart.
    for (const Lookup& l : kLookups) Walk_Lookup(l);
    Click_Async(Find(L"@tools:imei"));
    ASSERT_NE(0, Flow_WaitWindow(kLookups[4].layout));
    Type_Into(L"@imei:input", L"86754203123456");
    XTest_Key(Find(L"@imei:input"), VK_RETURN, 0);
    box = Flow_WaitWindow(kFlowMsgBoxLayout);
    ASSERT_NE(0, box);
    Shot(box, L"walk_msgbox_warning");
    Answer_Box(L"请输入正确的15位数IMEI码！", L"提示");
    XTest_Click(Find(L"@imei:close"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kLookups[4].layout));

    // The test-point browser with a board picture.
    Click_Async(Find(L"@main:testpoint"));
    HWINDOW browser = Flow_WaitWindow(kTestPointLayout);
    ASSERT_NE(0, browser);
    ASSERT_TRUE(Wait_Requests("client/plugin/chat.testpoint.php", 1));
    ASSERT_TRUE(Flow_WaitUntil([] { return !TestPoint_IsBusy(); }));
    picture = App_ProgramDirectory() + L"\\cache\\TestPoint\\" +
              Text_ToWide(TestPoint_CacheName("1401", "20230905150000"));
    ASSERT_TRUE(TestPoint_StartPicture("1401", "20230905150000"));
    ASSERT_TRUE(Flow_WaitUntil([] { return !TestPoint_IsBusy() && Shown(L"@testpoint:show"); }));
    Shot(browser, L"walk_testpoint");
    XTest_Click(Find(L"@testpoint:close"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitGone(kTestPointLayout));

    // The study page with the first class's courses.
    XTest_Click(Find(L"@main:study"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@study.init:show", true, 15000));
    ASSERT_TRUE(Flow_WaitUntil([] { return XListView_Group_GetCount(hStudyCourseView.load()) > 0; }));
    Shot(main, L"walk_study");

    // The market: a paid ROM's order with its QR picture.
    XTest_Click(Find(L"@main:market"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@market.init:show", true, 15000));
    HELE marketPage = 0;
    ASSERT_TRUE(Flow_WaitUntil(
        [&] {
            HELE left = Find(L"@market:left");
            for (int i = 0; i < XEle_GetChildCount(left) && !marketPage; ++i) {
                HXCGUI c = XEle_GetChildByIndex(left, i);
                if (XC_IsHXCGUI(c, XC_BUTTON) && XBtn_IsCheck(static_cast<HELE>(c)))
                    marketPage = static_cast<HELE>(XBtn_GetBindEle(static_cast<HELE>(c)));
            }
            return marketPage && Rows(static_cast<HXCGUI>(EleProp_Get(marketPage, "hListBox"))) > 0;
        },
        15000, 25));
    XTest_WaitIdle(1000);
    Click_Async(XListBox_GetTemplateObject(static_cast<HELE>(EleProp_Get(marketPage, "hListBox")), 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true));
    const int orders = RequestCount("client/market/alipay.buy.php");
    XTest_Click(Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests("client/market/alipay.buy.php", orders + 1));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-scan-img1", true));
    EXPECT_FALSE(Flow_Text(L"@market:alipay-scan-amount3").empty());
    Shot(main, L"walk_market_qr");
    XTest_Click(Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay", false));

    // The agreement from the status bar.
    Click_Async(Find(L"@main:license"));
    HWINDOW viewer = Flow_WaitWindow(kFlowViewerLayout);
    ASSERT_NE(0, viewer);
    EXPECT_EQ(L"Tarvomi 用户服务协议", Flow_Text(L"@license:title"));
    EXPECT_NE(std::wstring::npos, Edit_Text(L"@license:content").find(L"Tarvomi"));
    Shot(viewer, L"walk_agreement");
    XWnd_CloseWindow(viewer);
    ASSERT_TRUE(Flow_WaitGone(kFlowViewerLayout));
}
