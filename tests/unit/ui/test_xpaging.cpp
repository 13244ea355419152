// Paging bar on real kit elements: buttons and labels from list sizes (odd
// server numbers included), the moving window of page buttons, navigation
// buttons, the busy mark, pages the owner refuses, and workers setting one bar
// at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "ui/ele_props.h"
#include "ui/slot_block.h"
#include "ui/text_wide.h"
#include "ui/xpaging.h"
#include "ui_host.h"

namespace {
std::vector<int> g_pages;
// Whether the owner takes the pages it is asked for (a load of its own runs when it does not).
bool g_takes = true;
bool OnPage(HELE, int page)
{
    g_pages.push_back(page);
    return g_takes;
}

class Paging : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        host = new UiHost();
        ASSERT_TRUE(host->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        g_pages.clear();
        g_takes = true;
        wnd = host->Run([] { return XWnd_Create(0, 0, 900, 60, L"paging", nullptr, 0); });
        bar = host->Run([this] { return XPaging_Create(wnd, OnPage); });
        ASSERT_NE(0, bar);
    }
    void TearDown() override { XWnd_CloseWindow(wnd); XTest_WaitIdle(3000); }

    std::wstring Text(const char* key) { return XBtn_GetText(EleProp_Get(bar, key)); }
    bool Shown(const char* key) { return XEle_IsShow(EleProp_Get(bar, key)) != 0; }
    void* Table() { return reinterpret_cast<void*>(EleProp_Get(bar, "Page")); }
    int N() { return static_cast<int>(Mem_ReadSlot(Table(), 1)); }
    HELE Button(int k) { return Mem_ReadSlot(Table(), 2 * k + 1); }
    // Texts of the page buttons, "*" before the disabled (current) one.
    std::string Window()
    {
        std::string s;
        for (int k = 1; k <= N(); ++k) {
            if (k > 1) s += ",";
            if (!XEle_IsEnable(Button(k))) s += "*";
            s += Text_FromWide(XBtn_GetText(Button(k)));
        }
        return s;
    }
    void SetData(int items, int limit, int buttons = 5)
    {
        host->Run([=, this] {
            XPaging_SetData(bar, items, limit, buttons);
            return intptr_t(0);
        });
    }
    void Click(HELE b) { host->Run([b] { return XEle_SendEvent(b, XE_BNCLICK, 0, 0); }); }
    void ClickKey(const char* key) { Click(EleProp_Get(bar, key)); }

    static UiHost* host;
    HWINDOW wnd = 0;
    HELE bar = 0;
};
UiHost* Paging::host = nullptr;
}  // namespace

TEST_F(Paging, CreatedEmpty)
{
    EXPECT_EQ("*1", Window());
    EXPECT_EQ(L"1/0", Text("PageProgress"));
    EXPECT_EQ(L"从1-0条", Text("ItemProgress"));
    EXPECT_EQ(L"共0条数据", Text("Total"));
    for (const char* k : {"Home", "Last", "Next", "Ends"}) EXPECT_FALSE(Shown(k)) << k;
}

TEST_F(Paging, SizesGiveButtonsAndLabels)
{
    struct Case {
        int items, limit, buttons;
        int pageCount;
        const char* window;
        bool nav;
        const wchar_t* page;
        const wchar_t* range;
        const wchar_t* total;
    } cases[] = {
        {0, 10, 5, 0, "*1", false, L"1/0", L"从1-0条", L"共0条数据"},
        {37, 0, 5, 0, "*1", false, L"1/0", L"从1-37条", L"共37条数据"},
        {-5, 10, 5, 0, "*1", false, L"1/0", L"从1-0条", L"共0条数据"},
        {37, -10, 5, 0, "*1", false, L"1/0", L"从1-37条", L"共37条数据"},
        {23, 10, 5, 3, "*1,2,3", true, L"1/3", L"从1-10条", L"共23条数据"},
        {20, 10, 5, 2, "*1,2", true, L"1/2", L"从1-10条", L"共20条数据"},
        {7, 10, 5, 1, "*1", false, L"1/1", L"从1-7条", L"共7条数据"},
        {100, 10, 2, 10, "*1,2,3", true, L"1/10", L"从1-10条", L"共100条数据"},
        {INT_MAX, 1, 5, INT_MAX, "*1,2,3,4,5", true, L"1/2147483647", L"从1-1条", L"共2147483647条数据"},
        {INT_MAX, INT_MAX, 5, 1, "*1", false, L"1/1", L"从1-2147483647条", L"共2147483647条数据"},
        {INT_MAX, INT_MAX - 1, 5, 2, "*1,2", true, L"1/2", L"从1-2147483646条", L"共2147483647条数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + "/" + std::to_string(c.limit));
        SetData(c.items, c.limit, c.buttons);
        EXPECT_EQ(c.pageCount, EleProp_Get(bar, "PageCount"));
        EXPECT_EQ(c.window, Window());
        EXPECT_EQ(c.nav, Shown("Next"));
        EXPECT_EQ(c.nav, Shown("Ends"));
        EXPECT_FALSE(Shown("Home"));
        EXPECT_FALSE(Shown("Last"));
        EXPECT_EQ(c.page, Text("PageProgress"));
        EXPECT_EQ(c.range, Text("ItemProgress"));
        EXPECT_EQ(c.total, Text("Total"));
        // Page buttons stand in order between "上一页" and "下一页".
        const int prevZ = XEle_GetZOrder(EleProp_Get(bar, "Last"));
        for (int k = 1; k <= N(); ++k) EXPECT_EQ(prevZ + k, XEle_GetZOrder(Button(k)));
        EXPECT_EQ(prevZ + N() + 1, XEle_GetZOrder(EleProp_Get(bar, "Next")));
    }
    EXPECT_TRUE(g_pages.empty()) << "setting data calls nobody";
}

TEST_F(Paging, ClicksMoveTheWindowAndCallBack)
{
    SetData(23, 10);
    Click(Button(3));
    EXPECT_EQ("1,2,*3", Window());
    EXPECT_EQ(L"3/3", Text("PageProgress"));
    EXPECT_EQ(L"从21-23条", Text("ItemProgress"));
    EXPECT_FALSE(Shown("Next"));
    EXPECT_FALSE(Shown("Ends"));
    EXPECT_TRUE(Shown("Home"));
    EXPECT_TRUE(Shown("Last"));

    SetData(200, 10);  // 20 pages
    struct Step {
        const char* what;
        int position;  // page button, or 0 with a navigation key
        const char* key;
        const char* window;
        int page;
    } steps[] = {
        {"position 4", 4, nullptr, "2,3,*4,5,6", 4},
        {"position 5", 5, nullptr, "4,5,*6,7,8", 6},
        {"ends", 0, "Ends", "16,17,18,19,*20", 20},
        {"prev", 0, "Last", "16,17,18,*19,20", 19},
        {"middle", 3, nullptr, "16,17,*18,19,20", 18},
        {"home", 0, "Home", "*1,2,3,4,5", 1},
        {"next", 0, "Next", "1,*2,3,4,5", 2},
        {"next again", 0, "Next", "1,2,*3,4,5", 3},
        {"position 5 (page 5)", 5, nullptr, "3,4,*5,6,7", 5},
        {"position 5 (page 7)", 5, nullptr, "5,6,*7,8,9", 7},
        {"position 4 (page 8)", 4, nullptr, "6,7,*8,9,10", 8},
        {"position 1 of 6..10", 1, nullptr, "4,5,*6,7,8", 6},
    };
    g_pages.clear();
    std::vector<int> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key) ClickKey(s.key); else Click(Button(s.position));
        EXPECT_EQ(s.window, Window());
        expected.push_back(s.page);
        EXPECT_EQ(std::to_wstring(s.page) + L"/20", Text("PageProgress"));
    }
    EXPECT_EQ(expected, g_pages);
    EXPECT_EQ(L"从51-60条", Text("ItemProgress"));

    SetData(70, 10);  // 7 pages, window to 3..7 first
    Click(Button(5));
    EXPECT_EQ("3,4,*5,6,7", Window());
    Click(Button(4));
    EXPECT_EQ("3,4,5,*6,7", Window()) << "6 + 2 > 7 keeps the window";
}

TEST_F(Paging, NearInt32MaxLabelsDoNotWrap)
{
    SetData(INT_MAX, 1000);  // 2147484 pages
    ClickKey("Ends");
    EXPECT_EQ("2147480,2147481,2147482,2147483,*2147484", Window());
    EXPECT_EQ(L"2147484/2147484", Text("PageProgress"));
    EXPECT_EQ(L"从2147483001-2147483647条", Text("ItemProgress"));
    ClickKey("Last");
    EXPECT_EQ(L"从2147482001-2147483000条", Text("ItemProgress"));
    EXPECT_EQ((std::vector<int>{2147484, 2147483}), g_pages);
}

TEST_F(Paging, BusyBarIgnoresEveryClick)
{
    SetData(200, 10);
    EXPECT_FALSE(XPaging_Disable(bar));
    EXPECT_TRUE(XPaging_Disable(bar, true));
    EXPECT_TRUE(XPaging_Disable(bar));
    Click(Button(4));
    for (const char* k : {"Home", "Last", "Next", "Ends"}) ClickKey(k);
    EXPECT_EQ("*1,2,3,4,5", Window());
    EXPECT_EQ(L"1/20", Text("PageProgress"));
    EXPECT_TRUE(g_pages.empty());
    EXPECT_TRUE(XPaging_Disable(bar, false));
    Click(Button(2));
    EXPECT_EQ((std::vector<int>{2}), g_pages);
}

TEST_F(Paging, APageTheOwnerRefusesLeavesTheBarAsItWas)
{
    SetData(200, 10);
    ClickKey("Ends");
    ClickKey("Last");
    ASSERT_EQ("16,17,18,*19,20", Window());
    g_takes = false;
    g_pages.clear();
    // Each key on its own and then all again: the owner is asked each time, the bar never moves,
    // and a refused "首页" or "尾页" leaves every button standing for the page it shows.
    for (int round = 0; round < 2; ++round) {
        for (const char* k : {"Home", "Last", "Next", "Ends"}) {
            SCOPED_TRACE(k);
            ClickKey(k);
            EXPECT_EQ("16,17,18,*19,20", Window());
            EXPECT_EQ(L"19/20", Text("PageProgress"));
            EXPECT_EQ(L"从181-190条", Text("ItemProgress"));
            for (int p = 1; p <= N(); ++p) EXPECT_EQ(15 + p, Mem_ReadSlot(Table(), 2 * p + 2)) << p;
            EXPECT_EQ(4, Mem_ReadSlot(Table(), 2));
        }
        for (int p : {1, 2, 3, 5}) Click(Button(p));
        EXPECT_EQ("16,17,18,*19,20", Window());
    }
    EXPECT_EQ((std::vector<int>{1, 18, 20, 20, 16, 17, 18, 20, 1, 18, 20, 20, 16, 17, 18, 20}), g_pages);
    EXPECT_TRUE(Shown("Home"));
    EXPECT_TRUE(Shown("Next"));
    // Taken again: the bar moves as before.
    g_takes = true;
    ClickKey("Home");
    EXPECT_EQ("*1,2,3,4,5", Window());
    EXPECT_EQ(L"1/20", Text("PageProgress"));
}

TEST_F(Paging, OldButtonsAreGoneAfterARebuild)
{
    SetData(200, 10);
    HELE old = Button(4);
    SetData(30, 10);
    EXPECT_EQ("*1,2,3", Window());
    Click(old);
    EXPECT_TRUE(g_pages.empty());
    EXPECT_EQ(L"1/3", Text("PageProgress"));
}

TEST_F(Paging, WorkersSettingOneBarLeaveOneWholeTable)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this, t] {
            for (int r = 0; r < 25; ++r) XPaging_SetData(bar, 10 * (t + 1) * (r % 5 + 1), 10, 5);
        });
    for (int i = 0; i < 20; ++i) Click(Button(2));
    for (auto& w : workers) w.join();
    XTest_WaitIdle(3000);
    const int n = N();
    const int pageCount = static_cast<int>(EleProp_Get(bar, "PageCount"));
    ASSERT_EQ(std::min(5, pageCount), n);
    EXPECT_EQ(2 * n + 2, Mem_SlotCount(Table()));
    // Only the current table's buttons are left in the bar.
    EXPECT_EQ(7 + n, XEle_GetChildCount(bar));
    for (int k = 1; k <= n; ++k) EXPECT_EQ(bar, XEle_GetParent(Button(k)));
}

TEST_F(Paging, ABarBuiltWhileAWorkerRebuildsAnotherDoesNotWaitForTheWorker)
{
    // The tools page builds a tab's bar on the UI thread while another tab's list worker may
    // be rebuilding its own bar, and that rebuild waits for the UI thread to remove the old
    // page buttons. Here the UI thread builds its bar just when the worker's rebuild waits.
    SetData(200, 10);
    std::thread worker;
    HELE built = 0;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread driver([&] {
        built = host->Run([&] {
            worker = std::thread([this] { XPaging_SetData(bar, 300, 10, 5); });
            // The worker's first removal is sent to this thread, which has not answered it yet.
            for (int i = 0; i < 2000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i) Sleep(5);
            return XPaging_Create(wnd, OnPage);
        });
        SetEvent(done);
    });
    if (WaitForSingleObject(done, 20000) != WAIT_OBJECT_0) {
        // The UI thread and the worker wait for each other: nothing can take them down.
        ADD_FAILURE() << "the UI thread still waits, 20 s after it began to build its bar";
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    driver.join();
    worker.join();
    CloseHandle(done);
    EXPECT_NE(0, built);
    EXPECT_EQ(L"1/0", std::wstring(XBtn_GetText(EleProp_Get(built, "PageProgress"))));
    EXPECT_EQ(L"1/30", Text("PageProgress"));
    EXPECT_EQ("*1,2,3,4,5", Window());
}

TEST_F(Paging, DestroyDropsTheProperties)
{
    SetData(50, 10);
    ASSERT_NE(0, EleProp_Get(bar, "Page"));
    host->Run([this] {
        XEle_Destroy(bar);
        return intptr_t(0);
    });
    for (const char* k : {"Page", "Home", "lpfn", "PageCount", "Total"}) EXPECT_EQ(0, EleProp_Get(bar, k)) << k;
}
