// The ROM market in the running program against the fake service: the tab
// builds the categories and opens the first tab's list, paging (in bursts of
// quick clicks too), search and refresh; the purchase road from a row button
// through the quote, the trade and scan views and the payment poll to the
// download-links window, and a late answer for an order closed meanwhile;
// every failure path; hostile names, colours, pictures, ids and order numbers.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "flow_fixture.h"
#include "flow_paging.h"
#include "pages/market_page.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/xpaging.h"
#include "real_input.h"
#include "xcgui.h"

namespace {
const char kList[] = "client/market/list.php";
const char kQuote[] = "client/market/alipay.quote.php";
const char kBuy[] = "client/market/alipay.buy.php";

HELE Find(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }
HELE Prop(HXCGUI element, const char* name) { return static_cast<HELE>(EleProp_Get(element, name)); }
bool Shown(HXCGUI object) { return Flow_InfoOf(object).bVisible != FALSE; }

// A tab button of the category column by its text; 0 when none.
HELE Tab(const wchar_t* text)
{
    HELE left = Find(L"@market:left");
    for (int i = 0; i < XEle_GetChildCount(left); ++i) {
        HXCGUI child = XEle_GetChildByIndex(left, i);
        if (XC_IsHXCGUI(child, XC_BUTTON) && Flow_InfoOf(child).text == std::wstring(text)) return child;
    }
    return 0;
}
HELE Page_Of(HELE tab) { return static_cast<HELE>(XBtn_GetBindEle(tab)); }

XTEST_LISTBOX_INFO Rows(HELE page)
{
    XTEST_LISTBOX_INFO info{};
    XTest_GetListBox(Prop(page, "hListBox"), &info);
    return info;
}

std::wstring Cell(HELE page, int row, const wchar_t* column)
{
    const wchar_t* t = XListBox_GetItemTextEx(Prop(page, "hListBox"), row, column);
    return t ? t : L"";
}

std::wstring Edit_Text(const wchar_t* name)
{
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(Find(name), &e);
    return e.text;
}

int Pay_Timers()
{
    XTEST_TIMER timers[64];
    int n = XTest_ListTimers(timers, 64), count = 0;
    for (int i = 0; i < n && i < 64; ++i)
        if (timers[i].hOwner == XTest_Find(L"@market:alipay")) ++count;
    return count;
}

class MarketFlow : public FlowTest {
protected:
    // Waits until the page has asked n times in all and its load has ended.
    bool Wait_Loaded(HELE page, int requests)
    {
        return Flow_WaitUntil(
            [&] {
                return RequestCount(kList) >= requests && !Shown(Prop(page, "hLoader")) &&
                       (Shown(Prop(page, "hShow")) || Shown(Prop(page, "hError")));
            },
            15000, 25);
    }
    // Checks the market tab and waits for the init panel's end.
    void Open_Market(const wchar_t* panel = L"@market.init:show")
    {
        XTest_Click(XTest_Find(L"@main:market"), 0, FALSE, -1, -1);
        ASSERT_TRUE(Flow_WaitShown(panel, true, 15000));
    }
    // The first tab's page once its first load has shown.
    HELE First_Page()
    {
        HELE tab = Tab(L"官方线刷包");
        EXPECT_NE(0, tab);
        HELE page = Page_Of(tab);
        EXPECT_TRUE(Wait_Loaded(page, 1));
        XTest_WaitIdle(1000);
        return page;
    }
    HXCGUI Row_Object(HELE page, int row, int id)
    {
        return XListBox_GetTemplateObject(Prop(page, "hListBox"), row, id);
    }
};
}  // namespace

TEST_F(MarketFlow, TabBuildsCategoriesOpensTheFirstTabAndPagesSearchesAndRefreshes)
{
    ASSERT_TRUE(Start("default"));
    Open_Market();
    EXPECT_EQ(1, RequestCount("client/market/init.php"));
    // Three headers (icon and name) and five tabs, in the server's order.
    HELE left = Find(L"@market:left");
    std::vector<std::wstring> texts;
    for (int i = 0; i < XEle_GetChildCount(left); ++i) {
        HXCGUI child = XEle_GetChildByIndex(left, i);
        if (XC_IsHXCGUI(child, XC_BUTTON)) {
            texts.push_back(L"tab:" + std::wstring(Flow_InfoOf(child).text));
        } else {
            ASSERT_EQ(2, XEle_GetChildCount(child));
            EXPECT_EQ(40, Flow_InfoOf(child).rcClient.bottom - Flow_InfoOf(child).rcClient.top);
            texts.push_back(Flow_InfoOf(XEle_GetChildByIndex(child, 1)).text);
        }
    }
    std::vector<std::wstring> expected = {L"小米专区",  L"tab:官方线刷包",     L"tab:官方卡刷包", L"华为专区",
                                          L"tab:鸿蒙固件", L"tab:降级包", L"OPPO / 一加",  L"tab:ColorOS 线刷包"};
    EXPECT_EQ(expected, texts);

    // The first tab is checked and its page loaded once, with no keyword, the guid as stored.
    HELE page = First_Page();
    EXPECT_TRUE(Flow_InfoOf(Tab(L"官方线刷包")).bChecked);
    EXPECT_TRUE(Shown(page));
    EXPECT_FALSE(Shown(Page_Of(Tab(L"鸿蒙固件"))));
    std::vector<Request> log = Requests(kList);
    ASSERT_EQ(1u, log.size()) << "only the first tab loads";
    EXPECT_EQ("p=1", log[0].query);
    EXPECT_EQ("token=&guid=a1f0c6e2-mi-fastboot&kw=", log[0].body);
    ASSERT_EQ(10, Rows(page).nCount);

    // The header: the three server columns, then price and download.
    const wchar_t* titles[] = {L"机型", L"版本", L"大小", L"价格", L"下载"};
    int widths[] = {160, 180, 90, 70, 60};
    HELE header = Prop(page, "hList");
    ASSERT_EQ(5, XList_GetColumnCount(header));
    for (int i = 0; i < 5; ++i) {
        wchar_t title[64] = {};
        int width = 0;
        XTest_GetListColumn(header, i, title, 64, &width);
        EXPECT_STREQ(titles[i], title) << i;
        EXPECT_EQ(widths[i], width) << i;
    }
    // Rows: five cells as wide as their columns less 20; the price; the item data is "status".
    for (int row = 0; row < 3; ++row) {
        for (int cell = 1; cell <= 5; ++cell) {
            RECT rc = Flow_InfoOf(Row_Object(page, row, cell)).rcClient;
            EXPECT_EQ(widths[cell - 1] - 20, rc.right - rc.left) << row << "/" << cell;
        }
        EXPECT_EQ(Cell(page, row, L"amount"), std::wstring(Flow_InfoOf(Row_Object(page, row, 200)).text));
        HXCGUI device = XEle_GetChildByIndex(Row_Object(page, row, 1), 0);
        EXPECT_EQ(Cell(page, row, L"device"), std::wstring(Flow_InfoOf(device).toolTip));
    }
    EXPECT_EQ(0, XListBox_GetItemData(Prop(page, "hListBox"), 0)) << "paid: the pay button";
    EXPECT_EQ(1, XListBox_GetItemData(Prop(page, "hListBox"), 1)) << "free: the download button";
    EXPECT_STREQ(L"免费", Cell(page, 1, L"amount").c_str());
    Flow_Shot(main, L"market_page");

    // Paging: the next page asks for p=2 with the same body; the third page has three rows.
    HELE bar = Prop(page, "hPaging");
    XTest_Click(Prop(bar, "Next"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded(page, 2));
    EXPECT_EQ(10, Rows(page).nCount);
    XTest_Click(Prop(bar, "Next"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded(page, 3));
    EXPECT_EQ(3, Rows(page).nCount);
    log = Requests(kList);
    EXPECT_EQ("p=2", log[1].query);
    EXPECT_EQ("p=3", log[2].query);
    EXPECT_EQ(3, EleProp_Get(bar, "PageCount")) << "paging keeps the bar's data";

    // Search: the keyword travels URL-encoded (UTF-8) and the list restarts at page 1.
    HELE input = Prop(Prop(page, "hSBox"), "hInput");
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"K60 &");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded(page, 4));
    log = Requests(kList);
    EXPECT_EQ("p=1", log[3].query);
    EXPECT_EQ("token=&guid=a1f0c6e2-mi-fastboot&kw=K60%20%26", log[3].body);
    EXPECT_EQ(0, Rows(page).nCount) << "nothing holds the ampersand";
    XRichEdit_DeleteAll(input);
    XTest_Type(input, L"小米 13");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded(page, 5));
    EXPECT_EQ("token=&guid=a1f0c6e2-mi-fastboot&kw=%E5%B0%8F%E7%B1%B3%2013", Requests(kList)[4].body);
    EXPECT_EQ(8, Rows(page).nCount);
    EXPECT_EQ(1, EleProp_Get(bar, "PageCount"));
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(L"小米 13", Cell(page, i, L"device").c_str());
    // Refresh drops the keyword.
    XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded(page, 6));
    EXPECT_EQ("token=&guid=a1f0c6e2-mi-fastboot&kw=", Requests(kList)[5].body);
    EXPECT_EQ(10, Rows(page).nCount);
    EXPECT_EQ(3, EleProp_Get(bar, "PageCount"));

    // Another tab loads once; switching back and forth loads nothing more. An empty sub-category.
    XTest_Click(Tab(L"鸿蒙固件"), 0, FALSE, -1, -1);
    HELE hw = Page_Of(Tab(L"鸿蒙固件"));
    ASSERT_TRUE(Wait_Loaded(hw, 7));
    EXPECT_TRUE(Shown(hw));
    EXPECT_FALSE(Shown(page));
    EXPECT_EQ(10, Rows(hw).nCount);
    XTest_Click(Tab(L"官方线刷包"), 0, FALSE, -1, -1);
    XTest_Click(Tab(L"鸿蒙固件"), 0, FALSE, -1, -1);
    XTest_WaitIdle(1000);
    EXPECT_EQ(7u, Requests(kList).size());
    XTest_Click(Tab(L"降级包"), 0, FALSE, -1, -1);
    HELE empty = Page_Of(Tab(L"降级包"));
    ASSERT_TRUE(Wait_Loaded(empty, 8));
    EXPECT_EQ(0, Rows(empty).nCount);
    EXPECT_TRUE(Shown(Prop(empty, "hShow")));
    Flow_Shot(main, L"market_empty");
}

// Quick hands on a paging bar while every page comes late: bursts of real clicks on "下一页",
// "尾页", "上一页", "首页" and page numbers, no wait between them. After each burst the bar
// names the page its rows are, and that page is the last one the page asked the service for.
TEST_F(MarketFlow, BurstsOfPageClicksLeaveTheBarNamingThePageItsRowsShow)
{
    ASSERT_TRUE(Start("default"));
    Open_Market();
    HELE page = First_Page();
    HELE bar = Prop(page, "hPaging");
    ASSERT_EQ(3, Flow_ReadPaging(bar).pages);
    const std::string form = "token=&guid=a1f0c6e2-mi-fastboot&kw=";
    // The rows of each page, as the service lists them.
    const std::vector<std::vector<std::wstring>> pages = Flow_ServicePages(api, kList, form, 3);
    ASSERT_EQ(3u, pages.size());
    ASSERT_TRUE(api.SetScenario("lists-slow"));

    const std::vector<std::vector<const char*>> bursts = {
        {"Next", "Next", "Next"}, {"Ends", "1", "Prev"}, {"Prev", "Home", "2"}, {"3", "2", "1", "Next"},
        {"Ends", "Ends", "Home"},
    };
    for (size_t b = 0; b < bursts.size(); ++b) {
        SCOPED_TRACE("burst " + std::to_string(b + 1));
        const int asked = RequestCount(kList);
        std::vector<POINT> points = Flow_BurstPoints(bar, bursts[b]);
        ASSERT_EQ(bursts[b].size(), points.size());
        int reached = 0;
        ASSERT_TRUE(Flow_RealBurst(main, bar, points, &reached));
        EXPECT_GE(reached, 2) << "clicks after the first reached the bar";
        ASSERT_TRUE(Flow_WaitUntil([page, bar] { return EleProp_Get(page, "hThread") == 0 && !XPaging_Disable(bar); },
                                   15000));
        ASSERT_TRUE(Wait_Loaded(page, asked + 1));
        std::vector<Request> log = Requests(kList);
        std::vector<std::wstring> rows;
        for (int i = 0; i < Rows(page).nCount; ++i) rows.push_back(Cell(page, i, L"id"));
        Flow_ExpectBarNamesItsRows(bar, pages, 10, rows, log.back().query, log.back().body, form);
    }
    Flow_Shot(main, L"market_paging_bursts");
    Real_Park();
}

TEST_F(MarketFlow, WithoutAFirstTabTheInitShowsAtOnceAndNothingLoads)
{
    ASSERT_TRUE(Start("market-no-check"));
    Open_Market();
    XTest_WaitIdle(1000);
    EXPECT_EQ(0, RequestCount(kList));
    EXPECT_FALSE(Flow_InfoOf(Tab(L"官方线刷包")).bChecked);
    XTest_Click(Tab(L"ColorOS 线刷包"), 0, FALSE, -1, -1);
    HELE page = Page_Of(Tab(L"ColorOS 线刷包"));
    ASSERT_TRUE(Wait_Loaded(page, 1));
    EXPECT_EQ(5, Rows(page).nCount);
    EXPECT_EQ(5, XList_GetColumnCount(Prop(page, "hList")));
}

TEST_F(MarketFlow, InitAndListFailuresShowTheirPanelsAndRetriesRecover)
{
    ASSERT_TRUE(Start("default"));
    for (const char* variant : {"failing", "malformed", "empty", "wrong-key", "empty-plain"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/market/init.php", {variant}));
        if (!bMarketInit) {
            Open_Market(L"@market.init:error");
        } else {
            int asked = RequestCount("client/market/init.php");
            XTest_Click(XTest_Find(L"@market.init:refresh"), 0, FALSE, -1, -1);
            DWORD t0 = GetTickCount();
            while (GetTickCount() - t0 < 10000 &&
                   !(RequestCount("client/market/init.php") > asked &&
                     Flow_Info(L"@market.init:error").bVisible && !Flow_Info(L"@market.init:loader").bVisible))
                XTest_WaitIdle(50);
            EXPECT_TRUE(Flow_Info(L"@market.init:error").bVisible);
        }
        EXPECT_FALSE(Flow_Info(L"@market.init:show").bVisible);
        EXPECT_EQ(0, XEle_GetChildCount(Find(L"@market:left"))) << "nothing is built";
    }
    Flow_Shot(main, L"market_init_error");
    XTest_Click(XTest_Find(L"@market.init:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@market.init:show", true, 10000));
    HELE page = First_Page();
    EXPECT_EQ(8, XEle_GetChildCount(Find(L"@market:left")));

    // Answers without exactly three members: the error panel, the paging bar usable again.
    int asked = 1;
    for (const char* variant : {"malformed", "drop", "four-members", "array3"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override(kList, {variant}));
        XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
        ASSERT_TRUE(Wait_Loaded(page, ++asked));
        EXPECT_TRUE(Shown(Prop(page, "hError")));
        EXPECT_FALSE(Shown(Prop(page, "hShow")));
        EXPECT_EQ(0, EleProp_Get(Prop(page, "hPaging"), "bDisable"));
        // The mark is cleared as the worker's last step, just after the panel shows.
        EXPECT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL { return EleProp_Get(static_cast<HELE>(p), "hThread") == 0; },
                                  page, 3000));
    }
    Flow_Shot(main, L"market_list_error");
    // Three members whatever the status: shown, an empty list.
    ASSERT_TRUE(api.Override(kList, {"failing"}));
    XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Loaded(page, ++asked));
    EXPECT_TRUE(Shown(Prop(page, "hShow")));
    EXPECT_EQ(0, Rows(page).nCount);

    // While a load runs, refresh, search and paging start nothing.
    ASSERT_TRUE(api.Override(kList, {"slow"}));
    XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
    XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
    HELE input = Prop(Prop(page, "hSBox"), "hInput");
    XTest_Type(input, L"K60");
    XTest_Key(input, VK_RETURN, 0);
    ASSERT_TRUE(Wait_Loaded(page, ++asked));
    XTest_WaitIdle(500);
    EXPECT_EQ(asked, static_cast<int>(Requests(kList).size()));
    EXPECT_EQ(10, Rows(page).nCount);
}

TEST_F(MarketFlow, RowButtonsQuoteTheRomAndAPaidOrderEndsInTheLinks)
{
    ASSERT_TRUE(Start("default"));
    Open_Market();
    HELE page = First_Page();

    // Signed out: the box, the sign-in offer, then the list loads again.
    Click_Async(Row_Object(page, 0, 201));
    Answer_Box(L"请先登录您的账号！", L"提示");
    Expect_SignInOffered(0);
    EXPECT_TRUE(Wait_Loaded(page, 2)) << "the list loads again";
    EXPECT_EQ(0, RequestCount(kQuote));

    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);
    std::string token = g_jsonUser->Snapshot().GetText("data.token");

    // A free row with a notice: the notice, then the links of that id.
    Click_Async(Row_Object(page, 1, 201));
    Answer_Box(L"此包需解锁 BL 后使用线刷工具刷入，刷机前请备份数据！", L"提示");
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 10000);
    ASSERT_NE(0, dload);
    XTest_WaitIdle(1000);
    EXPECT_EQ(L"https://pan.example.com/s/mk90001", Edit_Text(L"@dload:url2"));
    EXPECT_EQ(L"m001", Edit_Text(L"@dload:urlkeys2"));
    std::vector<Request> quotes = Requests(kQuote);
    ASSERT_EQ(1u, quotes.size());
    EXPECT_EQ("romid=90001", quotes[0].query);
    EXPECT_EQ("token=" + Text_UrlEncode(token), quotes[0].body);
    EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));

    // A paid row with a notice: closing the box without "我要购买" leaves the panel hidden.
    Click_Async(Row_Object(page, 5, 201));
    Answer_Box(nullptr, L"提示", L"@msgbox:close");
    XTest_WaitIdle(500);
    EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);
    Click_Async(Row_Object(page, 5, 201));
    HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
    ASSERT_NE(0, box);
    EXPECT_STREQ(L"我要购买", Flow_Info(L"@msgbox:button1").text);
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    EXPECT_STREQ(L"19.90元", Flow_Info(L"@market:alipay-trade-amount2").text);
    XTest_Click(XTest_Find(L"@market:alipay-trade-close"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@market:alipay", false, 3000));

    // A paid row without a notice: the trade view with the quote's texts.
    std::wstring device = Cell(page, 0, L"device"), software = Cell(page, 0, L"software");
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    EXPECT_EQ(L"小米 " + device + L" " + software, std::wstring(Flow_Info(L"@market:alipay-trade-title2").text));
    EXPECT_STREQ(Flow_Info(L"@market:alipay-trade-title2").text, Flow_Info(L"@market:alipay-trade-title2").toolTip);
    EXPECT_STREQ(L"29.90元", Flow_Info(L"@market:alipay-trade-amount2").text);
    EXPECT_STREQ(L"请在 5 分钟内完成支付，超时订单将自动关闭。", Flow_Info(L"@market:alipay-trade-tips").text);
    EXPECT_FALSE(Flow_Info(L"@market:alipay-loader").bVisible);
    Flow_Shot(main, L"market_trade");

    // Pay: the scan view, the order's name, amount and QR picture; the poll runs.
    // The scan view shows before the order goes out: wait for what its answer sets.
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitUntil([] { return Pay_Timers() == 1; }, 10000)) << "the order's answer starts the poll";
    EXPECT_TRUE(Flow_Info(L"@market:alipay-scan-img1").bVisible);
    EXPECT_FALSE(Flow_Info(L"@market:alipay-scan-img2").bVisible);
    EXPECT_FALSE(Flow_Info(L"@market:alipay-scan-title2").bVisible);
    EXPECT_EQ(device + L" " + software, std::wstring(Flow_Info(L"@market:alipay-scan-title3").text));
    EXPECT_STREQ(L"29.90元", Flow_Info(L"@market:alipay-scan-amount3").text);
    RECT qr = Flow_Info(L"@market:alipay-scan-img1").rcClient;
    EXPECT_EQ(174, qr.right - qr.left) << "the order's picture at its own size";
    Flow_Shot(main, L"market_scan");
    std::vector<Request> buys = Requests(kBuy);
    ASSERT_EQ(1u, buys.size());
    EXPECT_EQ("romid=90000", buys[0].query);

    // Paid after the second query: the panel closes, the links show, the page reloads.
    int listed = static_cast<int>(Requests(kList).size());
    dload = Flow_WaitWindow(kFlowDloadLayout, 15000);
    ASSERT_NE(0, dload);
    XTest_WaitIdle(1000);
    EXPECT_EQ(L"https://pan.example.com/s/mk90000", Edit_Text(L"@dload:url2"));
    EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);
    EXPECT_EQ(0, Pay_Timers());
    buys = Requests(kBuy);
    ASSERT_EQ(3u, buys.size());
    EXPECT_EQ(0u, buys[1].query.find("action=queryorder&outTradeNo=TM90000"));
    EXPECT_EQ("token=" + Text_UrlEncode(token), buys[2].body);
    Flow_Shot(dload, L"market_paid_links");
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));
    ASSERT_TRUE(Wait_Loaded(page, listed + 1));
    XTest_WaitIdle(1000);
    EXPECT_EQ(1, XListBox_GetItemData(Prop(page, "hListBox"), 0)) << "bought: the download button";

    // Closing the scan view stops the poll: no later tick asks for that order.
    // (The first order's picture is still in the view: wait for the new order's
    // own request and the poll its answer starts, not for a picture.)
    const int orders = RequestCount(kBuy);
    Click_Async(Row_Object(page, 2, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests(kBuy, orders + 1));
    ASSERT_TRUE(Flow_WaitUntil([] { return Pay_Timers() == 1; }, 10000));
    XTest_Click(XTest_Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@market:alipay", false, 3000));
    EXPECT_EQ(0, Pay_Timers());
    EXPECT_EQ(orders + 1, RequestCount(kBuy));
    // A tick comes every 3000 ms: one would have asked by now.
    Sleep(3500);
    XTest_WaitIdle(500);
    EXPECT_EQ(orders + 1, RequestCount(kBuy));
}

TEST_F(MarketFlow, QuoteAndOrderFailuresTellTheUserAndBadPicturesStartNoPoll)
{
    ASSERT_TRUE(Start("default"));
    Open_Market();
    HELE page = First_Page();
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);
    struct Case {
        const char* path;
        const char* variant;
        const wchar_t* content;  // nullptr: the service's msg
        const wchar_t* title;
        bool signsOut;
    } cases[] = {
        {kQuote, "malformed", L"服务器连接失败，请重试！", L"提示", false},
        {kQuote, "drop", L"服务器连接失败，请重试！", L"提示", false},
        {kQuote, "failing", L"支付通道维护中，请稍后再试！", L"提示", false},
        {kBuy, "malformed", L"服务器连接失败，请重试！", L"提示", false},
        {kBuy, "failing", L"创建订单失败，请稍后再试！", L"提示", false},
        {kBuy, "bad-qr", L"支付二维码加载失败，请重试！", L"提示", false},
        {kQuote, "unauthorized", L"登录信息无效，请重新登录！", L"验证身份", true},
        {kBuy, "kicked", L"您的账号已在其他设备登录，请重新登录！", L"验证身份", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        if (!Session_IsSignedIn()) {
            ASSERT_TRUE(Sign_In());
        }
        ASSERT_TRUE(api.Override(c.path, {c.variant}));
        int clicks = LoginClicks();
        Click_Async(Row_Object(page, 0, 201));
        if (c.path == kBuy) {
            ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
            Click_Async(XTest_Find(L"@market:alipay-trade-click"));
        }
        Answer_Box(c.content, c.title);
        EXPECT_EQ(0, Flow_CountWindows(kFlowDloadLayout));
        EXPECT_EQ(0, Pay_Timers()) << "no poll without a usable order";
        if (c.path == kBuy) {
            EXPECT_TRUE(Flow_Info(L"@market:alipay-scan").bVisible) << "the scan view stays with its placeholders";
            EXPECT_TRUE(Flow_Info(L"@market:alipay-scan-img2").bVisible);
            XTest_Click(XTest_Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
        } else {
            EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);
        }
        if (c.signsOut) {
            EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Session_IsSignedIn(); }, 0, 3000));
            Expect_SignInOffered(clicks);
        } else {
            EXPECT_TRUE(Session_IsSignedIn());
        }
    }
    // Signed out at the pay button: the box and the offer; the trade view stays open.
    ASSERT_TRUE(Sign_In());
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    Session_SetSignedIn(0);
    int clicks = LoginClicks();
    size_t orders = Requests(kBuy).size();
    Click_Async(XTest_Find(L"@market:alipay-trade-click"));
    Answer_Box(L"请先登录您的账号！", L"提示");
    Expect_SignInOffered(clicks);
    EXPECT_TRUE(Flow_Info(L"@market:alipay-trade").bVisible);
    EXPECT_EQ(orders, Requests(kBuy).size());
}

TEST_F(MarketFlow, HostileNamesColoursPicturesIdsAndOrderNumbersStayPlainData)
{
    ASSERT_TRUE(Start("market-hostile"));
    Open_Market();
    // Names are text, not markup; bad colours and pictures fall back without harm.
    HELE left = Find(L"@market:left");
    EXPECT_STREQ(L"<b>专区</b>&\"x\"", Flow_InfoOf(XEle_GetChildByIndex(XEle_GetChildByIndex(left, 0), 1)).text);
    HELE tab = Tab(L"标签 <i>\"A\"</i> & 'B'");
    ASSERT_NE(0, tab);
    HELE page = Page_Of(tab);
    ASSERT_TRUE(Wait_Loaded(page, 1));
    XTest_WaitIdle(1000);
    EXPECT_EQ("token=&guid=h1%22%3Cx%3E&kw=", Requests(kList)[0].body) << "the guid as stored";
    // Column keys with markup and digits make no extra objects: five cells, a price, a button.
    ASSERT_EQ(4, Rows(page).nCount);
    ASSERT_EQ(5, XList_GetColumnCount(Prop(page, "hList")));
    wchar_t title[64] = {};
    int width = 0;
    XTest_GetListColumn(Prop(page, "hList"), 0, title, 64, &width);
    EXPECT_STREQ(L"机型<&>", title);
    EXPECT_NE(0, Row_Object(page, 0, 200));
    EXPECT_TRUE(XC_IsHXCGUI(Row_Object(page, 0, 201), XC_BUTTON));
    EXPECT_EQ(0, Row_Object(page, 0, 6));
    Flow_Shot(main, L"market_hostile");
    // A tab without columns: an empty header, rows without a template.
    XTest_Click(Tab(L"空列"), 0, FALSE, -1, -1);
    HELE bare = Page_Of(Tab(L"空列"));
    ASSERT_TRUE(Wait_Loaded(bare, 2));
    EXPECT_EQ(0, XList_GetColumnCount(Prop(bare, "hList")));
    EXPECT_EQ(2, Rows(bare).nCount);

    // A row id that would add query members travels as one value: the service knows that id.
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);
    XTest_Click(tab, 0, FALSE, -1, -1);
    XTest_WaitIdle(1000);
    ASSERT_EQ(L"hostile id", Cell(page, 3, L"device"));
    Click_Async(Row_Object(page, 3, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    EXPECT_EQ(0u, std::wstring(Flow_Info(L"@market:alipay-trade-title2").text).find(L"小米 hostile id "));
    XTest_Click(XTest_Find(L"@market:alipay-trade-close"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@market:alipay", false, 3000));
    std::vector<Request> quotes = Requests(kQuote);
    ASSERT_EQ(1u, quotes.size());
    EXPECT_EQ("romid=95000%26action%3Dqueryorder%26outTradeNo%3Dx", quotes[0].query);

    // An order number with a space, & and # comes back whole in the payment query.
    ASSERT_TRUE(api.Override(kBuy, {"hostile-order"}));
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 15000);
    ASSERT_NE(0, dload);
    std::vector<Request> buys = Requests(kBuy);
    ASSERT_GE(buys.size(), 3u);
    EXPECT_EQ("action=queryorder&outTradeNo=TM%201%26romid%3D1%23x", buys[1].query);
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));
}

TEST_F(MarketFlow, APaidAnswerWithMoreMembersConfirmsAndAnOrderClosedOnItsWayStartsNoPoll)
{
    ASSERT_TRUE(Start("market-paid-extra"));
    Open_Market();
    HELE page = First_Page();
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);

    // The scan view is closed while the order is on its way: its late answer
    // starts no poll.
    ASSERT_TRUE(api.OverrideJson(kBuy, R"([{"dynamic": "market.buy", "delay_ms": 1500}])"));
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    const int orders = RequestCount(kBuy);
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests(kBuy, orders + 1, 5000));
    XTest_Click(XTest_Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_WaitShown(L"@market:alipay", false, 3000));
    Sleep(2500);  // the answer came and the worker ended
    XTest_WaitIdle(500);
    EXPECT_EQ(0, Pay_Timers());
    EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);

    // The service confirms the next order at its first query, with a member of
    // its own beside status, msg and data: the links show all the same.
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    HWINDOW dload = Flow_WaitWindow(kFlowDloadLayout, 15000);
    ASSERT_NE(0, dload) << "the paid order ends in its links";
    XTest_WaitIdle(1000);
    EXPECT_EQ(L"https://pan.example.com/s/mk90000", Edit_Text(L"@dload:url2"));
    EXPECT_FALSE(Flow_Info(L"@market:alipay").bVisible);
    EXPECT_EQ(0, Pay_Timers());
    std::vector<Request> buys = Requests(kBuy);
    ASSERT_EQ(3u, buys.size()) << "two orders and the one query";
    EXPECT_EQ(0u, buys[2].query.find("action=queryorder&outTradeNo=TM90000"));
    XWnd_CloseWindow(dload);
    ASSERT_TRUE(Flow_WaitGone(kFlowDloadLayout));
}

// A payment query that waits for its answer while the user closes the scan view and begins
// another order of the same page: the answer, "paid" for the first order, is nobody's now.
// The second order's scan view stays open with its own order, no links show, the page does
// not reload, and the second order's poll asks on.
TEST_F(MarketFlow, ALatePaidAnswerForAClosedOrderLeavesTheNextOrderAlone)
{
    ASSERT_TRUE(Start("market-unpaid"));
    Open_Market();
    HELE page = First_Page();
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);
    // The first order is answered; its first query finds it paid (the user paid on the phone),
    // but that answer is held on its way.
    ASSERT_TRUE(api.OverrideJson(kBuy, R"([{"dynamic": "market.buy"},
        {"dynamic": "market.buy", "args": {"paid_after": 1}, "hold": "first-paid"}])"));
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    const int orders = RequestCount(kBuy);
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests(kBuy, orders + 2, 15000)) << "the order and its first query";
    const std::string firstQuery = Requests(kBuy)[orders + 1].query;
    ASSERT_EQ(0u, firstQuery.find("action=queryorder&outTradeNo=TM90000"));

    // While the query waits, the scan view is closed and an order of another row begins.
    XTest_Click(XTest_Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay", false, 3000));
    Click_Async(Row_Object(page, 2, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests(kBuy, orders + 3, 15000)) << "the second order";
    ASSERT_TRUE(Flow_WaitUntil([] { return Pay_Timers() == 1 && Flow_Info(L"@market:alipay-scan-title3").bVisible; },
                               10000))
        << "the second order's answer shows and starts its poll";
    const std::wstring title = Flow_Info(L"@market:alipay-scan-title3").text;
    const std::wstring amount = Flow_Info(L"@market:alipay-scan-amount3").text;
    EXPECT_EQ(Cell(page, 2, L"device") + L" " + Cell(page, 2, L"software"), title) << "the second row's order";
    const int listed = RequestCount(kList);

    // The held answer goes; the tick that asked takes it, and the second order's poll asks on.
    std::string released;
    ASSERT_EQ(200, api.Request("GET", "_control/release?name=first-paid", "", &released));
    EXPECT_NE(std::string::npos, released.find("\"waiting\": 1")) << released;
    auto secondAsked = [&] {
        for (const Request& r : Requests(kBuy))
            if (r.query.find("action=queryorder") == 0 && r.query != firstQuery) return true;
        return false;
    };
    ASSERT_TRUE(Flow_WaitUntil(
        [&] { return secondAsked() || Flow_HasWindow(kFlowDloadLayout) || !Flow_Info(L"@market:alipay").bVisible; },
        15000, 50));
    XTest_WaitIdle(1000);
    EXPECT_EQ(0, Flow_CountWindows(kFlowDloadLayout)) << "no links of the first order";
    EXPECT_TRUE(Flow_Info(L"@market:alipay-scan").bVisible) << "the second order's scan view stays";
    EXPECT_EQ(title, std::wstring(Flow_Info(L"@market:alipay-scan-title3").text));
    EXPECT_EQ(amount, std::wstring(Flow_Info(L"@market:alipay-scan-amount3").text));
    EXPECT_TRUE(Flow_Info(L"@market:alipay-scan-img1").bVisible);
    EXPECT_EQ(1, Pay_Timers()) << "the second order's poll runs on";
    EXPECT_EQ(listed, RequestCount(kList)) << "the page did not load again";
    EXPECT_TRUE(secondAsked());
}

TEST_F(MarketFlow, OpeningThePageTwentyTimesKeepsTheMemoryFlat)
{
    ASSERT_TRUE(Start("market-unpaid"));
    ASSERT_TRUE(Sign_In());
    Open_Market();
    HELE page = First_Page();
    HELE tab = Tab(L"官方线刷包");
    // Each time: the page comes forward again and reloads its rows; a row's order shows
    // its own QR picture in place of the last one, and the scan view closes.
    Flow_ExpectFlat(20, 4, 8, 16u << 20, [&](int i) {
        XTest_Click(Find(L"@main:roms"), 0, FALSE, -1, -1);
        XTest_Click(Find(L"@main:market"), 0, FALSE, -1, -1);
        EXPECT_TRUE(Flow_WaitShown(L"@main:page.market", true, 5000));
        EXPECT_TRUE(Flow_InfoOf(tab).bChecked);
        const int listed = RequestCount(kList);
        XTest_Click(Prop(page, "hRefresh"), 0, FALSE, -1, -1);
        if (!Wait_Loaded(page, listed + 1)) {
            ADD_FAILURE() << "round " << i << ": the page did not load again";
            return false;
        }
        XTest_WaitIdle(1000);
        const int orders = RequestCount(kBuy);
        Click_Async(Row_Object(page, 0, 201));
        if (!Flow_WaitShown(L"@market:alipay-trade", true, 5000)) return false;
        XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
        // The order's answer sets its picture, then starts the poll.
        if (!Wait_Requests(kBuy, orders + 1) || !Flow_WaitUntil([] { return Pay_Timers() == 1; }, 10000)) return false;
        EXPECT_TRUE(Flow_Info(L"@market:alipay-scan-img1").bVisible);
        XTest_Click(XTest_Find(L"@market:alipay-scan-close"), 0, FALSE, -1, -1);
        return Flow_WaitShown(L"@market:alipay", false, 3000);
    });
    EXPECT_EQ(20, RequestCount("client/market/alipay.quote.php"));
}

// The poll's tick waits for its query on the UI thread with the messages pumped:
// while the service takes the query and never answers, the window keeps painting
// and answering, the ticks that come meanwhile ask nothing, and the close button
// ends the program at once, with 0, the query still hanging.
TEST_F(MarketFlow, APaymentQueryThatHangsLeavesTheWindowLiveAndTheCloseButtonEndsTheProgram)
{
    ASSERT_TRUE(Start("default"));
    Open_Market();
    HELE page = First_Page();
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(500);
    // The order is answered; the poll's first query hangs.
    ASSERT_TRUE(api.OverrideJson(kBuy, R"([{"dynamic": "market.buy"}, {"stall": true}])"));
    Click_Async(Row_Object(page, 0, 201));
    ASSERT_TRUE(Flow_WaitShown(L"@market:alipay-trade", true, 5000));
    const int orders = RequestCount(kBuy);
    XTest_Click(XTest_Find(L"@market:alipay-trade-click"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Wait_Requests(kBuy, orders + 2, 15000)) << "the order and the poll's first query";
    EXPECT_NE(std::string::npos, Requests(kBuy).back().query.find("action=queryorder"));
    EXPECT_TRUE(XTest_WaitIdle(3000)) << "the UI thread stopped pumping";
    XTEST_PAINT_INFO paint{};
    XTest_GetPaintInfo(main, TRUE, &paint);
    InvalidateRect(XWnd_GetHWND(main), nullptr, FALSE);
    EXPECT_TRUE(Flow_WaitUntil(
        [&] {
            XTEST_PAINT_INFO p{};
            return XTest_GetPaintInfo(main, FALSE, &p) && p.nPaints > 0;
        },
        10000, 20))
        << "no paint while the query hangs";
    // A tick comes every 3000 ms and the timer runs on: one would have asked by now.
    EXPECT_EQ(1, Pay_Timers());
    Sleep(3500);
    XTest_WaitIdle(500);
    EXPECT_EQ(orders + 2, RequestCount(kBuy)) << "a tick asked again while the query waited";
    Flow_Shot(main, L"market_query_hanging");
    const DWORD t0 = GetTickCount();
    XTest_Click(XTest_Find(L"@main:close"), 0, FALSE, -1, -1);
    EXPECT_EQ(0, app.Join(10000)) << "the program did not end with 0 while the query hung";
    EXPECT_LT(GetTickCount() - t0, 10000u);
}
