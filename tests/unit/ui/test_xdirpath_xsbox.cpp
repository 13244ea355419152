// Path bar and search box on real kit elements: navigation and query callbacks
// with GBK texts, icon and clear button states, and properties freed on destroy.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/ele_props.h"
#include "ui/richedit_history.h"
#include "ui/text_wide.h"
#include "ui/xdirpath.h"
#include "ui/xsbox.h"
#include "ui_host.h"

namespace {
// Every navigation callback is kept as (bar, id) in call order, so whole sequences can be compared
// as Nav lists.
std::vector<std::pair<HELE, int>> g_navigations;
void OnNavigate(HELE bar, int id) { g_navigations.emplace_back(bar, id); }
std::vector<std::string> g_queries;
std::vector<HELE> g_queryBoxes;
// The keyword is copied into a std::string at once, along with the box that sent it.
void OnQuery(HELE box, const char* keyword)
{
    g_queryBoxes.push_back(box);
    g_queries.emplace_back(keyword);
}
int g_changes = 0;
void OnChange(HELE) { ++g_changes; }

class Controls : public ::testing::Test {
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
    // Each test starts with cleared records and a new 600×80 window, made and shown through the
    // host. TearDown closes it and waits up to 3 s for idle.
    void SetUp() override
    {
        g_navigations.clear();
        g_queries.clear();
        g_queryBoxes.clear();
        g_changes = 0;
        wnd = host->Run([] { return XWnd_Create(0, 0, 600, 80, L"controls", nullptr, 0); });
        host->Run([this] { return intptr_t(XWnd_ShowWindow(wnd, SW_SHOW)); });
    }
    void TearDown() override
    {
        XWnd_CloseWindow(wnd);
        XTest_WaitIdle(3000);
    }
    // This adapts a void lambda to host->Run, which returns intptr_t; the 0 is only a filler
    // value.
    template <typename F>
    intptr_t Ui(F f)
    {
        return host->Run([&] {
            f();
            return intptr_t(0);
        });
    }
    // The bar's link texts, "!" before a disabled one.
    std::wstring Links(HELE bar)
    {
        HXCGUI dir = EleProp_Get(bar, "hDir");
        std::wstring s;
        for (int i = 0; i < XEle_GetChildCount(dir); ++i) {
            HELE link = XEle_GetChildByIndex(dir, i);
            if (i) s += L"|";
            if (!XEle_IsEnable(link)) s += L"!";
            XTEST_OBJECT_INFO info{};
            XTest_GetInfo(link, &info);
            s += info.text;
        }
        return s;
    }
    static HELE Child(HELE bar, int i) { return XEle_GetChildByIndex(bar, i); }  // 0 back, 1 links, 2 refresh
    void Click(HXCGUI e) { host->Run([e] { return XEle_SendEvent(e, XE_BNCLICK, 0, 0); }); }

    static UiHost* host;
    HWINDOW wnd = 0;
};
UiHost* Controls::host = nullptr;

using Nav = std::vector<std::pair<HELE, int>>;
}  // namespace

TEST_F(Controls, PathBarNavigates)
{
    HELE bar = host->Run([this] { return XDirPath_Create(wnd, OnNavigate); });
    ASSERT_NE(0, bar);
    Ui([&] {
        // Opening the root with id 0 calls nothing, which is why only ids 11 and 12 are recorded.
        // AddLink appends "驱动" without a callback.
        XDirPath_OpenLink(bar, "根", 0);  // the root: id 0 calls nothing
        XDirPath_OpenLink(bar, "A", 11);
        XDirPath_OpenLink(bar, "B", 12);
        XDirPath_AddLink(bar, "驱动", 13);  // added without a click
    });
    EXPECT_EQ(L"根|A|B|驱动", Links(bar));
    EXPECT_EQ((Nav{{bar, 11}, {bar, 12}}), g_navigations);

    g_navigations.clear();
    // Clicking A (link index 1) drops every link after it and calls back with A's id, 11.
    Click(XEle_GetChildByIndex(EleProp_Get(bar, "hDir"), 1));  // A
    EXPECT_EQ(L"根|A", Links(bar));
    // Trace of the next three clicks: refresh calls back with 11 again; back drops A and calls
    // with the root's id 0; a second back, with only the root left, calls nothing. The record is
    // {11, 11, 0}.
    Click(Child(bar, 2));  // refresh reloads the last link
    Click(Child(bar, 0));  // back to the root
    EXPECT_EQ(L"根", Links(bar));
    Click(Child(bar, 0));  // only the root: nothing
    EXPECT_EQ((Nav{{bar, 11}, {bar, 11}, {bar, 0}}), g_navigations);

    g_navigations.clear();
    // ShowSearch replaces the links after the root with one disabled "搜索：" link, shown as "!" by
    // Links.
    Ui([&] { XDirPath_OpenLink(bar, "A", 11); XDirPath_ShowSearch(bar, "驱动"); });
    EXPECT_EQ(L"根|!搜索：驱动", Links(bar));
    Click(Child(bar, 2));
    EXPECT_EQ((Nav{{bar, 11}}), g_navigations) << "refresh in search mode does nothing";
    Click(Child(bar, 0));
    EXPECT_EQ(L"根", Links(bar));
    EXPECT_EQ((Nav{{bar, 11}, {bar, 0}}), g_navigations) << "back from a search reloads the root";

    Ui([&] { XDirPath_OpenLink(bar, "A", 11); XDirPath_OpenLink(bar, "B", 12); XDirPath_ClearLinks(bar); });
    EXPECT_EQ(L"根", Links(bar));
}

TEST_F(Controls, PathBarWithoutCallbackAndItsDestroy)
{
    // With no callback, clicks and refresh must do nothing harmful and leave the links as they
    // were.
    HELE bar = host->Run([this] { return XDirPath_Create(wnd, nullptr); });
    HELE link = 0;
    Ui([&] {
        XDirPath_OpenLink(bar, "root", 0);
        link = XDirPath_AddLink(bar, "A", 11);
    });
    Click(link);
    Click(Child(bar, 2));
    EXPECT_EQ(L"root|A", Links(bar));
    EXPECT_EQ(11, EleVal_Get(link, EleVal_Key(g_keyLinkId)));
    ASSERT_NE(0, EleProp_Get(bar, "hDir"));
    // Destroying the bar must drop its "hDir" property and both values stored on each link, so all
    // three read back as 0.
    Ui([&] { XEle_Destroy(bar); });
    EXPECT_EQ(0, EleProp_Get(bar, "hDir"));
    EXPECT_EQ(0, EleVal_Get(link, EleVal_Key(g_keyLinkId)));
    EXPECT_EQ(0, EleVal_Get(link, EleVal_Key(g_keyDirPath)));
}

TEST_F(Controls, SearchBoxSendsTrimmedKeywords)
{
    HELE box = host->Run([this] { return XSBox_Create(wnd, OnQuery, OnChange); });
    ASSERT_NE(0, box);
    HELE input = EleProp_Get(box, "hInput"), icon = EleProp_Get(box, "hIcon"), clear = EleProp_Get(box, "hClear");
    // With the input empty, the icon is shown and the clear button hidden. Typing swaps them, and
    // a backspace to empty swaps them back.
    Ui([&] { XWnd_AdjustLayout(wnd); });
    EXPECT_TRUE(XEle_IsShow(icon));
    EXPECT_FALSE(XEle_IsShow(clear));

    XTest_Type(input, L"x");
    XTest_WaitIdle(3000);
    EXPECT_FALSE(XEle_IsShow(icon));
    EXPECT_TRUE(XEle_IsShow(clear));
    EXPECT_GE(g_changes, 1);
    XTest_Key(input, VK_BACK, 0);
    XTest_WaitIdle(3000);
    EXPECT_TRUE(XEle_IsShow(icon));
    EXPECT_FALSE(XEle_IsShow(clear));

    // Each typed text is set and then sent with Return. ASCII and full-width spaces are trimmed at
    // both ends, inner spaces are kept, and an all-blank text sends nothing.
    struct Case {
        const wchar_t* typed;
        const char* sent;  // nullptr: nothing sent
    } cases[] = {
        {L"  abc  ", "abc"},
        {L"   ", nullptr},
        {L"　驱动 　", "驱动"},
        {L"　　", nullptr},
        {L"a b", "a b"},
    };
    for (const Case& c : cases) {
        g_queries.clear();
        Ui([&] { XRichEdit_SetText(input, c.typed); });
        XTest_Key(input, VK_RETURN, 0);
        XTest_WaitIdle(3000);
        if (c.sent) {
            ASSERT_EQ(1u, g_queries.size()) << c.sent;
            EXPECT_EQ(c.sent, g_queries[0]);
            EXPECT_EQ(box, g_queryBoxes.back());
            // Each sent keyword is also kept under the box's "lpString" property.
            EXPECT_STREQ(c.sent, reinterpret_cast<const char*>(EleProp_Get(box, "lpString")));
        } else {
            EXPECT_TRUE(g_queries.empty());
        }
    }
    EXPECT_STREQ("a b", reinterpret_cast<const char*>(EleProp_Get(box, "lpString")))
        << "a blank send keeps the last keyword";

    // The text is set and the change event raised by hand so the clear button is shown before the
    // click. g_changes is reset afterwards, so exactly one change must come from the clear itself.
    Ui([&] { XRichEdit_SetText(input, L"abc"); XEle_SendEvent(input, XE_RICHEDIT_CHANGE, 0, 0); });
    g_changes = 0;
    Click(clear);
    XTest_WaitIdle(3000);
    EXPECT_EQ(0, XRichEdit_GetTextLength(input));
    EXPECT_TRUE(XEle_IsShow(icon));
    EXPECT_FALSE(XEle_IsShow(clear));
    EXPECT_EQ(1, g_changes);

    Ui([&] { XEle_Destroy(box); });
    // Destroying the box must release each listed property and the input's g_keySBox value.
    for (const char* k : {"hInput", "lpString", "OnRichEditQuery", "hClear"}) EXPECT_EQ(0, EleProp_Get(box, k)) << k;
    EXPECT_EQ(0, EleVal_Get(input, EleVal_Key(g_keySBox)));
}

TEST_F(Controls, SearchBoxWithoutCallbacks)
{
    // With both callbacks null, typing and Return must still update the clear button and
    // "lpString".
    HELE box = host->Run([this] { return XSBox_Create(wnd, nullptr, nullptr); });
    HELE input = EleProp_Get(box, "hInput");
    XTest_Type(input, L"ab");
    XTest_Key(input, VK_RETURN, 0);
    XTest_WaitIdle(3000);
    EXPECT_TRUE(XEle_IsShow(EleProp_Get(box, "hClear")));
    EXPECT_STREQ("ab", reinterpret_cast<const char*>(EleProp_Get(box, "lpString")));
}

TEST_F(Controls, BackgroundsOfTheControlsAreInTheResources)
{
    // Wide names are converted to UTF-8 only for the failure message.
    for (const wchar_t* name : {L"XDirPath_GoBack", L"XDirPath_Refresh", L"XDirPath_bkInfo", L"XDirPath_Link",
                                L"XSBox_Input", L"XSBox_Icon", L"XSBox_Clear", L"XSBox_Send", L"翻页_bkInfo1",
                                L"翻页_bkInfo2", L"翻页_bkInfo3"})
        EXPECT_NE(0, host->Run([name] { return intptr_t(XRes_GetBkM(name)); })) << Text_FromWide(name, CP_UTF8);
    for (const wchar_t* image : {L"xdirpath_goback.png", L"xdirpath_refresh.png", L"xsbox_icon.png",
                                 L"xsbox_clear.png", L"xsbox_send.png"})
        EXPECT_NE(0, host->Run([image] { return intptr_t(XRes_GetImage(image)); })) << Text_FromWide(image, CP_UTF8);
}

// The history takes its snapshot on an element timer a moment after a change: once the
// change has been handled, that timer has fired when it is no longer set.
static bool Snapshot_Taken(HELE edit)
{
    // The function waits for idle, then polls for up to 5 s until no timer with
    // kEditHistoryTimerId owned by edit remains. It returns false if that time runs out. The edit
    // reaches the predicate as an intptr_t.
    XTest_WaitIdle(3000);
    return XTest_WaitFor([](intptr_t e) -> BOOL {
        XTEST_TIMER timers[64];
        const int n = XTest_ListTimers(timers, 64);
        // The count is also bounded by 64 so the loop never reads past the array.
        for (int i = 0; i < n && i < 64; ++i)
            if (timers[i].hOwner == reinterpret_cast<HXCGUI>(e) && timers[i].id == kEditHistoryTimerId) return FALSE;
        return TRUE;
    }, reinterpret_cast<intptr_t>(edit), 5000) != FALSE;
}

TEST_F(Controls, UndoAfterClearBringsTheTextAndClearButtonBack)
{
    HELE box = host->Run([this] { return XSBox_Create(wnd, nullptr, OnChange); });
    HELE input = EleProp_Get(box, "hInput"), clear = EleProp_Get(box, "hClear");
    XTest_Type(input, L"abc");
    // Waiting for a snapshot both before and after the clear gives the history an "abc" state to
    // return to.
    ASSERT_TRUE(Snapshot_Taken(input));
    Click(clear);
    ASSERT_TRUE(Snapshot_Taken(input));
    ASSERT_FALSE(XEle_IsShow(clear));
    // This key press is expected to undo the clear, bringing back "abc" and, with it, the clear
    // button.
    XTest_Key(input, 'Z', 1);
    XTest_WaitIdle(3000);
    XTEST_EDIT_INFO info{};
    XTest_GetEdit(input, &info);
    EXPECT_STREQ(L"abc", info.text);
    EXPECT_TRUE(XEle_IsShow(clear));
}
