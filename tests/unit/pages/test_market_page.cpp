// The market page's pieces that need no service: the row template built from the
// server's column keys (on a real kit list box), the header colours of the
// categories, and the texts of the list and payment-query requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/market_page.h"
#include "settings.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "../ui/ui_host.h"
#include "xcgui.h"

namespace {
UiHost g_ui;

class MarketTemplate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_ui.Start()); }
    static void TearDownTestSuite() { g_ui.Stop(); }
    void TearDown() override
    {
        if (m_wnd) g_ui.Run([this] { XWnd_CloseWindow(m_wnd); return intptr_t(0); });
    }
    // A shown window with a list box of the twelve market columns, one row and
    // the template of keys; answers whether the kit took the template.
    bool Build(const std::vector<std::string>& keys)
    {
        bool ok = g_ui.Run([&] {
            m_wnd = XWnd_Create(0, 0, 900, 120, L"market", nullptr, 0);
            m_list = XListBox_Create(0, 0, 880, 100, m_wnd);
            HADAPT table = XListBox_CreateAdapter(m_list);
            for (const char* field : kMarketItemFields) XAdTable_AddColumn(table, Text_ToWide(field).c_str());
            BOOL set = XListBox_SetItemTemplateXMLFromString(
                m_list, Text_ToWide(MarketPage_BuildItemTemplate(keys)).c_str());
            int row = XListBox_AddItemText(m_list, L"");
            for (const char* field : kMarketItemFields) {
                std::wstring f = Text_ToWide(field);
                XListBox_SetItemTextEx(m_list, row, f.c_str(), (L"v-" + f).c_str());
            }
            XWnd_ShowWindow(m_wnd, SW_SHOW);
            XWnd_AdjustLayout(m_wnd);
            XListBox_RefreshData(m_list);
            return intptr_t(set);
        }) != 0;
        XTest_WaitIdle(2000);
        return ok;
    }
    HXCGUI Object(int id) { return XListBox_GetTemplateObject(m_list, 0, id); }
    std::wstring Text(HXCGUI object)
    {
        XTEST_OBJECT_INFO info{};
        XTest_GetInfo(object, &info);
        return info.text;
    }

    HWINDOW m_wnd = 0;
    HELE m_list = 0;
};
}  // namespace

// Cells 1..n bind the keys in order, n + 1 holds the price (object 200), n + 2 the
// button (object 201); keys holding digits or markup add no objects and no ids.
TEST_F(MarketTemplate, CellsFollowTheKeysThenThePriceAndTheButton)
{
    struct Case {
        std::vector<std::string> keys;
        std::vector<std::wstring> shown;  // the text of each data cell's button
    } cases[] = {
        {{"device", "software", "field3"}, {L"v-device", L"v-software", L"v-field3"}},
        {{"amount"}, {L"v-amount"}},
        {{"device\"/><buttonUI itemID=\"201", "100", "101", "hardware"}, {L"", L"", L"", L"v-hardware"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[0]);
        ASSERT_TRUE(Build(c.keys));
        const int n = static_cast<int>(c.keys.size());
        for (int i = 1; i <= n; ++i) {
            HXCGUI cell = Object(i);
            ASSERT_NE(0, cell) << i;
            ASSERT_EQ(1, XEle_GetChildCount(cell));
            EXPECT_EQ(c.shown[i - 1], Text(XEle_GetChildByIndex(cell, 0))) << i;
        }
        EXPECT_EQ(Object(n + 1), XEle_GetParent(Object(200)));
        EXPECT_TRUE(XC_IsHXCGUI(Object(200), XC_SHAPE_TEXT));
        EXPECT_EQ(L"v-amount", Text(Object(200)));
        EXPECT_EQ(Object(n + 2), XEle_GetParent(Object(201)));
        EXPECT_TRUE(XC_IsHXCGUI(Object(201), XC_BUTTON));
        EXPECT_EQ(0, Object(n + 3));
        EXPECT_EQ(0, Object(100));
        EXPECT_EQ(0, Object(101));
        TearDown();
        m_wnd = 0;
    }
}

TEST(MarketColour, ServerNumbersAreColoursAndTheRestKeepsTheDefault)
{
    struct Case {
        bool present;
        int64_t value;
        COLORREF expected;
    } cases[] = {
        {false, 0, 15101475},       {true, -1, 15101475},      {true, 0, 0},
        {true, 27135, 27135},       {true, 0xFFFFFF, 0xFFFFFF}, {true, 0x1000000, 15101475},
        {true, -2, 15101475},       {true, 99999999999LL, 15101475},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, MarketPage_CategoryColour(c.present, c.value)) << c.value;
    EXPECT_EQ(Color_Rgb(35, 110, 230), static_cast<COLORREF>(kMarketDefaultColour));
}

// Every form value travels percent-escaped UTF-8 (an unreserved one unchanged). The
// order number of the payment query stays one query value whatever it holds.
TEST(MarketRequests, FormValuesAndOrderNumberAreEncoded)
{
    struct Case {
        const char* token;
        const char* guid;
        std::string keyword;
        const char* form;
    } cases[] = {
        {"t0k", "g-1", "", "token=t0k&guid=g-1&kw="},
        {"", "a1f0", "K60 &x=1", "token=&guid=a1f0&kw=K60%20%26x%3D1"},
        {"abc", "g", "小米 13", "token=abc&guid=g&kw=%E5%B0%8F%E7%B1%B3%2013"},
        {"q+r/s==", "g&x", "", "token=q%2Br%2Fs%3D%3D&guid=g%26x&kw="},
    };
    for (const Case& c : cases) EXPECT_EQ(c.form, MarketPage_ListForm(c.token, c.guid, c.keyword));

    Settings_SetApiBase("http://127.0.0.1:9/");
    EXPECT_EQ("http://127.0.0.1:9/client/market/alipay.buy.php?action=queryorder&outTradeNo=TM900001",
              MarketPage_QueryOrderUrl("TM900001"));
    EXPECT_EQ("http://127.0.0.1:9/client/market/alipay.buy.php?action=queryorder&outTradeNo=TM%201%26romid%3D2%23",
              MarketPage_QueryOrderUrl("TM 1&romid=2#"));
    Settings_SetApiBase(nullptr);
}
