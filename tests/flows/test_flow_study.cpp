// The study page in the running program against the fake service: the first
// show fills the hot questions and the class buttons and loads the first
// class (with the rule between its blocks), the ticker, other classes, the search and its way back, courses
// opened through the link guard, the busy mark across threads, every failure
// path, and hostile values and links from the service.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/session.h"
#include "flow_fixture.h"
#include "pages/study_page.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shot.h"
#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "xcgui.h"

namespace {
HELE Find(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }

XTEST_LISTBOX_INFO List_Info(const wchar_t* name)
{
    XTEST_LISTBOX_INFO info{};
    XTest_GetListBox(Find(name), &info);
    return info;
}

std::wstring Item_Text(const wchar_t* list, int row, const wchar_t* column)
{
    const wchar_t* t = XListBox_GetItemTextEx(Find(list), row, column);
    return t ? t : L"";
}

int Item_Int(const wchar_t* list, int row, const wchar_t* column)
{
    int v = 0;
    XListBox_GetItemIntEx(Find(list), row, column, &v);
    return v;
}

HELE Class_Button(int i) { return static_cast<HELE>(XEle_GetChildByIndex(Find(L"@study:class"), i)); }
int Class_Count() { return XEle_GetChildCount(Find(L"@study:class")); }

// The one list panel shown: 1 course grid, 2 search results, 3 loader, 4 error; 0 none, -1 several.
int List_State()
{
    const wchar_t* names[] = {L"@study:listview", L"@study:listbox2", L"@study:loader", L"@study:error"};
    int shown = 0;
    for (int i = 0; i < 4; ++i)
        if (Flow_Info(names[i]).bVisible) shown = shown ? -1 : i + 1;
    return shown;
}

bool Wait_Idle(int timeoutMs = 10000)
{
    return XTest_WaitFor([](intptr_t) -> BOOL { return !StudyPage_IsBusy(); }, 0, timeoutMs) != FALSE;
}

class StudyFlow : public FlowTest {
protected:
    // Checks the study tab; with expectShow, waits for the content over the first class.
    void Open_Study(bool expectShow = true)
    {
        XTest_Click(XTest_Find(L"@main:study"), 0, FALSE, -1, -1);
        if (expectShow) {
            ASSERT_TRUE(Flow_WaitShown(L"@study.init:show", true, 15000));
            ASSERT_TRUE(Wait_Idle());
        }
    }
    // What the service answers, decrypted, for a request the test makes itself
    // (it is logged too: callers count before it).
    JsonDoc Service_Data(const char* method, const std::string& target, const std::string& body)
    {
        std::string raw;
        api.Request(method, target.c_str(), body, &raw);
        JsonDoc env;
        EXPECT_TRUE(env.Parse(raw.c_str()));
        std::string plain = Text_Utf8ToAnsi(api.Cipher("decrypt", env.GetText("data")));
        JsonDoc data;
        EXPECT_TRUE(data.Parse(plain.c_str())) << target;
        return data;
    }
    JsonDoc Service_Init() { return Service_Data("GET", "client/study/init.php", ""); }
    JsonDoc Service_List(const std::string& cls, const std::string& keyword)
    {
        return Service_Data("POST", "client/study/list.php?class=" + Text_UrlEncode(cls), "kw=" + keyword);
    }
    // The last logged request to the path: its target and its body bytes.
    bool Last_Request(const char* path, std::string* target, std::string* body)
    {
        std::vector<Request> log = Requests(path);
        if (log.empty()) return false;
        *target = log.back().target;
        *body = log.back().body;
        return true;
    }
    // What the service read from the last list request: the keyword's bytes and the
    // names of the form's fields.
    bool Last_Read(std::string* keyword, std::vector<std::string>* fields)
    {
        std::string log;
        if (api.Request("GET", "_control/log?path=client/study/list.php", "", &log) != 200) return false;
        JsonDoc doc;
        if (!doc.Parse(Text_Utf8ToAnsi(log).c_str()) || doc.GetCount() == 0) return false;
        JsonDoc entry = doc.GetItem("", doc.GetCount() - 1);
        *keyword = FakeApi::Base64Decode(entry.GetText("read.kw_b64"));
        fields->clear();
        for (int i = 0; i < entry.GetCount("read.fields"); ++i)
            fields->push_back(entry.GetItem("read.fields", i).GetText());
        return true;
    }
    HELE Search_Input()
    {
        HELE box = static_cast<HELE>(XEle_GetChildByIndex(Find(L"@study:search"), 0));
        return static_cast<HELE>(EleProp_Get(box, "hInput"));
    }
    void Search(const wchar_t* keyword)
    {
        HELE input = Search_Input();
        XRichEdit_DeleteAll(input);
        XTest_Type(input, keyword);
        XTest_Key(input, VK_RETURN, 0);
        XTest_WaitIdle(2000);
    }
    int Id_Of_Hot(int row) { return Item_Int(L"@study:listbox1", row, L"id"); }
    std::vector<int> Hot_Ids()
    {
        std::vector<int> ids;
        for (int i = 0, n = List_Info(L"@study:listbox1").nCount; i < n; ++i) ids.push_back(Id_Of_Hot(i));
        return ids;
    }
    // The pointer resting on a shown hot row, as a hand's does before it clicks: the ticker
    // then stands still, so the row keeps its question until the click. Only a free course's
    // row with wantFree. Gives the row's link and its question's id, or 0 when none rests.
    HXCGUI Rest_On_Hot(bool wantFree, int* id)
    {
        HELE hot = Find(L"@study:listbox1");
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A tick rebuilds the rows: their objects are read once the UI thread has.
            XTest_WaitIdle(2000);
            for (int i = 0; i < kStudyHotRowsShown; ++i) {
                if (wantFree && Id_Of_Hot(i) % 5 == 0) continue;
                HXCGUI link = XListBox_GetTemplateObject(hot, i, 1);
                if (!link) break;
                XTest_MouseMove(link, -1, -1);
                XTest_WaitIdle(1000);
                // A tick that came first moved the rows on: try again on what shows now.
                if (XListBox_GetItemMouseStay(hot) != i || XListBox_GetTemplateObject(hot, i, 1) != link) break;
                *id = Id_Of_Hot(i);
                if (static_cast<int>(XEle_GetUserData(link)) != *id || (wantFree && *id % 5 == 0)) break;
                return link;
            }
        }
        return 0;
    }
    bool Hot_Timer(UINT* ms = nullptr)
    {
        XTEST_TIMER timers[64];
        int n = XTest_ListTimers(timers, 64);
        for (int i = 0; i < n && i < 64; ++i)
            if (timers[i].hOwner == XTest_Find(L"@study:listbox1") &&
                timers[i].id == static_cast<UINT_PTR>(XTest_Find(L"@study:listbox1"))) {
                if (ms) *ms = timers[i].ms;
                return true;
            }
        return false;
    }
};

std::string Course_Url(int id) { return "https://study.example.com/course/" + std::to_string(id) + ".html"; }
}  // namespace

TEST_F(StudyFlow, FirstShowFillsHotQuestionsAndClassesAndLoadsTheFirstClass)
{
    ASSERT_TRUE(Start());
    Open_Study();
    EXPECT_EQ(1, RequestCount("client/study/init.php"));
    EXPECT_EQ(1, RequestCount("client/study/list.php"));
    EXPECT_EQ(0, StudyPage_BusyMark());
    JsonDoc init = Service_Init();

    // Hot rows as the service sent them, each link coloured unless its colour is -1.
    int hot = init.GetCount("hotask");
    ASSERT_GT(hot, kStudyHotRowsShown);
    ASSERT_EQ(hot, List_Info(L"@study:listbox1").nCount);
    // The rows read with the ticker still, under a resting pointer; it may have ticked
    // already, so they are the service's order from some question on, round to the start.
    int resting = 0;
    ASSERT_NE(0, Rest_On_Hot(false, &resting));
    int first = 0;
    while (first < hot && init.GetItem("hotask", first).GetInt("id") != Id_Of_Hot(0)) ++first;
    ASSERT_LT(first, hot);
    for (int i = 0; i < hot; ++i) {
        JsonDoc q = init.GetItem("hotask", (first + i) % hot);
        EXPECT_EQ(q.GetInt("id"), Id_Of_Hot(i)) << i;
        EXPECT_EQ(q.GetTextW(L"title"), Item_Text(L"@study:listbox1", i, L"title")) << i;
        EXPECT_EQ(q.GetInt("color"), Item_Int(L"@study:listbox1", i, L"color")) << i;
    }
    for (int i = 0; i < 5; ++i) {
        HXCGUI link = XListBox_GetTemplateObject(Find(L"@study:listbox1"), i, 1);
        ASSERT_NE(0, link) << i;
        XTEST_OBJECT_INFO info = Flow_InfoOf(link);
        EXPECT_STREQ(info.text, info.toolTip) << "the question is its own tooltip";
        EXPECT_EQ(Id_Of_Hot(i), static_cast<int>(XEle_GetUserData(link)));
        int colour = Item_Int(L"@study:listbox1", i, L"color");
        if (colour != -1) {
            EXPECT_EQ(static_cast<COLORREF>(colour), info.textColor) << i;
        }
    }
    // The hot list does not scroll by wheel.
    XTest_Wheel(Find(L"@study:listbox1"), -3);
    EXPECT_EQ(0, List_Info(L"@study:listbox1").nScrollY);

    // One radio per class in order, the first checked and loaded with its name URL-encoded.
    ASSERT_EQ(init.GetCount("class"), Class_Count());
    for (int i = 0; i < Class_Count(); ++i) {
        EXPECT_EQ(init.GetItem("class", i).GetTextW(), std::wstring(XBtn_GetText(Class_Button(i)))) << i;
        EXPECT_EQ(i == 0, XBtn_IsCheck(Class_Button(i)) != FALSE) << i;
    }
    std::string target, body;
    ASSERT_TRUE(Last_Request("client/study/list.php", &target, &body));
    EXPECT_EQ("/client/study/list.php?class=" + Text_UrlEncode(init.GetItem("class", 0).GetText()), target);
    EXPECT_EQ("kw=", body);
    EXPECT_EQ(STUDY_LIST_VIEW, List_State());
    EXPECT_TRUE(Flow_Info(L"@study:class-show").bVisible);
    EXPECT_FALSE(Flow_Info(L"@study:search-show").bVisible);
    EXPECT_FALSE(Flow_Info(L"@study.init:loader").bVisible);
    ASSERT_TRUE(Flow_Shot(main, L"study_first_show"));

    // The rule between two blocks is the block header's shape in its colour; the first block
    // has none.
    {
        HELE view = Find(L"@study:listview");
        ASSERT_GE(XListView_Group_GetCount(view), 2);
        const RECT at = Flow_InfoOf(view).rcClient;
        ShotPixels shot;
        ASSERT_TRUE(Shot_Load(Shot_Path(L"study_first_show"), &shot));
        for (int group : {0, 1}) {
            SCOPED_TRACE("block " + std::to_string(group));
            RECT head{};
            ASSERT_TRUE(XTest_GetListViewItemRect(view, group, -1, &head));
            OffsetRect(&head, at.left, at.top);
            ASSERT_LE(head.bottom, shot.h);
            const int x = (head.left + head.right) / 2;
            const DWORD background = shot.At(x, head.top + 1);
            EXPECT_EQ(group ? 0xEEF1F4u : background, shot.At(x, head.top + 4)) << "the rule's row";
            EXPECT_NE(0xEEF1F4u, background) << "above the rule";
        }
    }

    // Another class: its own request; a class with "&" in its name stays one value.
    for (int i = 1; i < Class_Count(); ++i) {
        const std::string name = init.GetItem("class", i).GetText();
        SCOPED_TRACE(name);
        int before = RequestCount("client/study/list.php");
        XTest_Click(Class_Button(i), 0, FALSE, -1, -1);
        ASSERT_TRUE(Wait_Idle());
        EXPECT_EQ(before + 1, RequestCount("client/study/list.php"));
        ASSERT_TRUE(Last_Request("client/study/list.php", &target, &body));
        EXPECT_EQ("/client/study/list.php?class=" + Text_UrlEncode(name), target);
        EXPECT_TRUE(XBtn_IsCheck(Class_Button(i)));
        EXPECT_FALSE(XBtn_IsCheck(Class_Button(0)));
        EXPECT_EQ(STUDY_LIST_VIEW, List_State());
    }
    // Switching tabs away and back builds nothing and asks nothing again.
    XTest_Click(XTest_Find(L"@main:roms"), 0, FALSE, -1, -1);
    XTest_Click(XTest_Find(L"@main:study"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_EQ(2, RequestCount("client/study/init.php")) << "the page's one and the test's own";
}

TEST(StudyBlocks, BlocksOfTenAndColourRule)
{
    // The grid's blocks and colours are decided before any kit call.
    struct Case {
        int n, block;
        bool opens;
    } cases[] = {{1, 0, true}, {2, 0, false}, {10, 0, false}, {11, 1, true}, {20, 1, false}, {21, 2, true}, {25, 2, false}};
    int blocks = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.block, StudyPage_BlockOf(c.n)) << c.n;
        EXPECT_EQ(c.opens, StudyPage_OpensBlock(c.n)) << c.n;
    }
    for (int n = 1; n <= 25; ++n) blocks += StudyPage_OpensBlock(n) ? 1 : 0;
    EXPECT_EQ(3, blocks) << "25 courses: 10, 10 and 5";
    EXPECT_FALSE(StudyPage_HasColour(-1));
    EXPECT_TRUE(StudyPage_HasColour(0)) << "0 is black, not the template's colour";
    EXPECT_TRUE(StudyPage_HasColour(255));
}

TEST_F(StudyFlow, TickerMovesTheFirstQuestionToTheEndAndRestsUnderTheMouse)
{
    ASSERT_TRUE(Start());
    Open_Study();
    UINT ms = 0;
    ASSERT_TRUE(Hot_Timer(&ms)) << "more than 13 questions tick";
    EXPECT_EQ(kStudyHotTickMs, ms);
    std::vector<int> before = Hot_Ids();
    // The real timer: within one period and a bit the first row is at the end.
    ASSERT_TRUE(XTest_WaitFor([](intptr_t p) -> BOOL {
        auto* b = reinterpret_cast<std::vector<int>*>(p);
        XTEST_LISTBOX_INFO li{};
        XTest_GetListBox(static_cast<HELE>(XTest_Find(L"@study:listbox1")), &li);
        int v = 0;
        XListBox_GetItemIntEx(static_cast<HELE>(XTest_Find(L"@study:listbox1")), 0, L"id", &v);
        return li.nCount == static_cast<int>(b->size()) && v == (*b)[1];
    }, reinterpret_cast<intptr_t>(&before), 5000));
    std::vector<int> after = Hot_Ids();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i + 1 < before.size(); ++i) EXPECT_EQ(before[i + 1], after[i]) << i;
    EXPECT_EQ(before[0], after.back());
    EXPECT_EQ(Item_Text(L"@study:listbox1", static_cast<int>(after.size()) - 1, L"title").empty(), false);

    // With the mouse resting on a row, a step changes nothing. The rows are rebuilt after the
    // data moved: their objects are read once the UI thread has done so.
    XTest_WaitIdle(2000);
    HXCGUI row = XListBox_GetTemplateObject(Find(L"@study:listbox1"), 2, 1);
    ASSERT_NE(0, row);
    XTest_MouseMove(row, -1, -1);
    XTest_WaitIdle(1000);
    ASSERT_NE(-1, XListBox_GetItemMouseStay(Find(L"@study:listbox1")));
    std::vector<int> still = Hot_Ids();
    XC_CallUiThread([](intptr_t) -> intptr_t {
        StudyPage_HotTick(static_cast<HELE>(XTest_Find(L"@study:listbox1")));
        return 0;
    }, 0);
    EXPECT_EQ(still, Hot_Ids());
    XTest_MouseLeave(main);
    XTest_WaitIdle(1000);
    XC_CallUiThread([](intptr_t) -> intptr_t {
        StudyPage_HotTick(static_cast<HELE>(XTest_Find(L"@study:listbox1")));
        return 0;
    }, 0);
    // One step or more (the real timer may have ticked too): a rotation of the rows.
    std::vector<int> moved = Hot_Ids();
    ASSERT_EQ(still.size(), moved.size());
    size_t k = 1;
    while (k < still.size() && still[k] != moved[0]) ++k;
    ASSERT_LT(k, still.size()) << "the first row moved on";
    for (size_t i = 0; i < still.size(); ++i) EXPECT_EQ(still[(i + k) % still.size()], moved[i]) << i;
}

TEST_F(StudyFlow, ThirteenQuestionsStandStill)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(api.Override("client/study/init.php", {"hot13"}));
    Open_Study();
    EXPECT_EQ(13, List_Info(L"@study:listbox1").nCount);
    EXPECT_FALSE(Hot_Timer());
}

TEST_F(StudyFlow, SearchListsMatchesSendsTheKeywordsGbkBytesAndReturnGoesBack)
{
    ASSERT_TRUE(Start());
    Open_Study();
    int classes = Class_Count();
    ASSERT_GT(classes, 1);

    // "&", "+", "=" and "%" are what a form value must escape; the Chinese keywords are
    // where GBK and UTF-8 bytes differ; plain ASCII goes as it is, blanks and all.
    struct Case {
        const wchar_t* keyword;
        const char* sent;  // the value's bytes in the body
        bool hits;
    } cases[] = {
        {L"救砖", "%BE%C8%D7%A9", true},
        {L"小米 9008", "%D0%A1%C3%D7 9008", true},
        {L"S10+", "S10%2B", true},
        {L"刷机&救砖", "%CB%A2%BB%FA%26%BE%C8%D7%A9", true},
        {L"a=b %41+", "a%3Db %2541%2B", false},
        {L"100%", "100%25", false},
        {L"Realme 9008", "Realme 9008", true},
        {L"qqzzxxyy", "qqzzxxyy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text_FromWide(c.keyword));
        const std::string gbk = Text_FromWide(c.keyword);
        int before = RequestCount("client/study/list.php");
        Search(c.keyword);
        ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return List_State() == STUDY_LIST_SEARCH; }, 0, 10000));
        ASSERT_TRUE(Wait_Idle());
        EXPECT_EQ(before + 1, RequestCount("client/study/list.php"));
        std::string target, body;
        ASSERT_TRUE(Last_Request("client/study/list.php", &target, &body));
        EXPECT_EQ("/client/study/list.php?class=", target);
        EXPECT_EQ(std::string("kw=") + c.sent, body) << "the keyword's GBK bytes, the form's marks escaped";
        std::string read;
        std::vector<std::string> fields;
        ASSERT_TRUE(Last_Read(&read, &fields));
        EXPECT_EQ(gbk, read) << "the service reads the keyword's own GBK bytes";
        EXPECT_EQ(std::vector<std::string>{"kw"}, fields) << "as one form value";
        EXPECT_FALSE(Flow_Info(L"@study:class-show").bVisible);
        EXPECT_TRUE(Flow_Info(L"@study:search-show").bVisible);

        JsonDoc expected = Service_List("", c.sent);
        int n = expected.GetCount();
        EXPECT_EQ(c.hits, n > 0);
        ASSERT_EQ(n, List_Info(L"@study:listbox2").nCount);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(expected.GetItem("", i).GetInt("id"), Item_Int(L"@study:listbox2", i, L"id"));
            EXPECT_EQ(expected.GetItem("", i).GetTextW(L"title"), Item_Text(L"@study:listbox2", i, L"title"));
            EXPECT_EQ(expected.GetItem("", i).GetTextW(L"class"), Item_Text(L"@study:listbox2", i, L"class"));
        }
        if (n > 0) {
            XTest_WaitIdle(2000);
            HELE list = Find(L"@study:listbox2");
            HXCGUI link = XListBox_GetTemplateObject(list, 0, 1);
            ASSERT_NE(0, link);
            EXPECT_EQ(Item_Text(L"@study:listbox2", 0, L"title"), std::wstring(Flow_InfoOf(link).toolTip));
            EXPECT_EQ(Item_Int(L"@study:listbox2", 0, L"id"), static_cast<int>(XEle_GetUserData(link)));
            Flow_Shot(main, L"study_search");
        } else {
            // Nothing found: the picture in place of rows (the kit shows no test view of it).
            Flow_Shot(main, L"study_search_nothing");
        }
    }
    // Nothing reloads on the way back; with the grid holding a block it shows again.
    int lists = RequestCount("client/study/list.php");
    XTest_Click(XTest_Find(L"@study:search-return"), 0, FALSE, -1, -1);
    XTest_WaitIdle(2000);
    EXPECT_TRUE(Flow_Info(L"@study:class-show").bVisible);
    EXPECT_FALSE(Flow_Info(L"@study:search-show").bVisible);
    EXPECT_EQ(XListView_Group_GetCount(Find(L"@study:listview")) > 0 ? STUDY_LIST_VIEW : STUDY_LIST_ERROR,
              List_State());
    EXPECT_EQ(lists, RequestCount("client/study/list.php"));
    EXPECT_EQ(classes, Class_Count());

    // Refresh reloads the checked class without leaving the search view.
    Search(L"救砖");
    ASSERT_TRUE(Wait_Idle());
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return List_State() == STUDY_LIST_VIEW; }, 0, 10000));
    ASSERT_TRUE(Wait_Idle());
    std::string target, body;
    ASSERT_TRUE(Last_Request("client/study/list.php", &target, &body));
    EXPECT_EQ("kw=", body);
    EXPECT_TRUE(Flow_Info(L"@study:search-show").bVisible);
}

TEST_F(StudyFlow, CoursesOpenThroughTheGuardAndMembersCoursesAskForASignIn)
{
    ASSERT_TRUE(Start());
    Open_Study();
    // A hot question whose course is free opens its page; signed out, the token is empty.
    int free = 0;
    HXCGUI link = Rest_On_Hot(true, &free);
    ASSERT_NE(0, link) << "a free course's row under the pointer";
    XTest_Click(link, 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitUntil([] { return !Flow_Opened().empty(); }));
    EXPECT_EQ(Course_Url(free), Flow_Opened()[0]);
    std::string target, body;
    ASSERT_TRUE(Last_Request("client/study/url.php", &target, &body));
    EXPECT_EQ("/client/study/url.php?id=" + std::to_string(free), target);
    EXPECT_EQ("token=", body);

    // A search row opens its course too.
    Flow_ClearOpened();
    Search(L"救砖");
    ASSERT_TRUE(Wait_Idle());
    XTest_WaitIdle(2000);
    ASSERT_GE(List_Info(L"@study:listbox2").nCount, 1);
    int row = -1;
    for (int i = 0; i < List_Info(L"@study:listbox2").nCount && i < 6; ++i)
        if (Item_Int(L"@study:listbox2", i, L"id") % 5 != 0) {
            row = i;
            break;
        }
    ASSERT_GE(row, 0);
    XTest_Click(XListBox_GetTemplateObject(Find(L"@study:listbox2"), row, 1), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitUntil([] { return !Flow_Opened().empty(); }));
    EXPECT_EQ(Course_Url(Item_Int(L"@study:listbox2", row, L"id")), Flow_Opened()[0]);

    // A members course signed out: the service's refusal under 验证身份 and the sign-in offered.
    ASSERT_TRUE(api.Override("client/study/url.php", {"members"}));
    Flow_ClearOpened();
    int members = 0;
    link = Rest_On_Hot(false, &members);
    ASSERT_NE(0, link);
    Click_Async(link);
    Answer_Box(L"该课程为会员课程，请先登录！", L"验证身份");
    Expect_SignInOffered(0);
    EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());

    // Signed in: the token goes URL-encoded and the members course opens.
    ASSERT_TRUE(Sign_In());
    const std::string token = g_jsonUser->Snapshot().GetText("data.token");
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(api.Override("client/study/url.php", {"members"}));
    link = Rest_On_Hot(false, &members);
    ASSERT_NE(0, link);
    XTest_Click(link, 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitUntil([] { return !Flow_Opened().empty(); }));
    EXPECT_EQ(Course_Url(members), Flow_Opened()[0]);
    ASSERT_TRUE(Last_Request("client/study/url.php", &target, &body));
    EXPECT_EQ("token=" + Text_UrlEncode(token), body);
}

// hStudyThread: a handle while a load runs, -1 while the init waits, 0 idle;
// refresh, search and user clicks on classes do nothing while it is not 0.
TEST_F(StudyFlow, BusyMarkGuardsRefreshSearchAndClassClicks)
{
    ASSERT_TRUE(Start());
    // The init keeps its loader until the first (slow) class list is in.
    ASSERT_TRUE(api.Override("client/study/list.php", {"slow"}));
    Open_Study(false);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Class_Count() > 0 && StudyPage_IsBusy(); }, 0, 10000));
    EXPECT_TRUE(Flow_Info(L"@study.init:loader").bVisible);
    EXPECT_FALSE(Flow_Info(L"@study.init:show").bVisible);
    ASSERT_TRUE(Flow_WaitShown(L"@study.init:show", true, 15000));
    ASSERT_TRUE(Wait_Idle());

    ASSERT_TRUE(api.Override("client/study/list.php", {"slow"}));
    // The service logs a request once it has answered: counted before the click.
    const int lists = RequestCount("client/study/list.php") + 1;
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return StudyPage_IsBusy(); }, 0, 3000));
    intptr_t mark = StudyPage_BusyMark();
    EXPECT_NE(-1, mark);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(reinterpret_cast<HANDLE>(mark), 0)) << "the running load's handle";
    // While it runs: refresh, a search and a mouse-down on another class change nothing.
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    Search(L"救砖");
    XTest_Click(Class_Button(1), 0, FALSE, -1, -1);
    EXPECT_FALSE(XBtn_IsCheck(Class_Button(1)));
    EXPECT_TRUE(XBtn_IsCheck(Class_Button(0)));
    EXPECT_FALSE(Flow_Info(L"@study:search-show").bVisible);
    EXPECT_EQ(mark, StudyPage_BusyMark());
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(0, StudyPage_BusyMark());
    EXPECT_EQ(lists, RequestCount("client/study/list.php")) << "no second load started";
    EXPECT_EQ(STUDY_LIST_VIEW, List_State());

    // -1 guards too, and a pending -1 never outlives a load that could not start.
    ASSERT_TRUE(StudyPage_MarkInitPending());
    EXPECT_EQ(-1, StudyPage_BusyMark());
    EXPECT_FALSE(StudyPage_MarkInitPending());
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    XTest_Click(Class_Button(1), 0, FALSE, -1, -1);
    XTest_WaitIdle(1000);
    EXPECT_EQ(lists, RequestCount("client/study/list.php"));
    EXPECT_FALSE(XBtn_IsCheck(Class_Button(1)));
    StudyPage_DropInitPending();
    EXPECT_EQ(0, StudyPage_BusyMark());

    // Idle again: the click goes through.
    XTest_Click(Class_Button(1), 0, FALSE, -1, -1);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return XBtn_IsCheck(Class_Button(1)) != FALSE; }, 0, 3000));
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(lists + 1, RequestCount("client/study/list.php"));
}

// Many loads from many threads: each leaves the mark as it found it, and a load
// replaced by a newer one never clears the newer one's mark.
TEST_F(StudyFlow, BusyMarkStaysSoundAcrossThreads)
{
    ASSERT_TRUE(Start());
    Open_Study();
    ASSERT_TRUE(api.OverrideJson("client/study/list.php",
                                 R"([{"dynamic":"study.list","encrypt":true,"delay_ms":800},
                                     {"dynamic":"study.list","encrypt":true,"delay_ms":1600}])"));
    // The first load takes the 800 ms answer: its request is out before the second starts.
    const int lists = RequestCount("client/study/list.php");
    ASSERT_TRUE(StudyPage_StartLoad());
    ASSERT_TRUE(Wait_Requests("client/study/list.php", lists + 1));
    ASSERT_TRUE(StudyPage_StartLoad());  // replaces the first one's mark
    intptr_t second = StudyPage_BusyMark();
    ASSERT_TRUE(Wait_Requests("client/study/list.php", lists + 2));
    // The first ends about 800 ms after its request, the second 1600 ms after its
    // own: in between, the mark must still be the second's.
    Sleep(1000);
    EXPECT_EQ(second, StudyPage_BusyMark());
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(0, StudyPage_BusyMark());

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { StudyPage_StartLoad(); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(Wait_Idle(20000));
    EXPECT_EQ(0, StudyPage_BusyMark());
}

TEST_F(StudyFlow, InitFailuresShowTheErrorPanelAndRetryRecovers)
{
    ASSERT_TRUE(Start());
    int asked = 0;
    for (const char* variant : {"failing", "wrong-key", "empty-plain", "malformed", "empty", "garbage"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/study/init.php", {variant}));
        if (!bStudyInit) {
            Open_Study(false);
        } else {
            XTest_Click(XTest_Find(L"@study.init:refresh"), 0, FALSE, -1, -1);
        }
        // The panel may still show the last failure: wait for this request first.
        ++asked;
        ASSERT_TRUE(Wait_Requests("client/study/init.php", asked));
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !StudyPage_IsBusy(); }, 0, 10000));
        EXPECT_TRUE(Flow_WaitShown(L"@study.init:error", true, 10000));
        EXPECT_EQ(0, Class_Count());
        EXPECT_EQ(0, Flow_CountWindows(kFlowMsgBoxLayout)) << "no box";
    }
    EXPECT_EQ(0, RequestCount("client/study/list.php"));
    Flow_Shot(main, L"study_init_error");
    XTest_Click(XTest_Find(L"@study.init:refresh"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_WaitShown(L"@study.init:show", true, 10000));
    ASSERT_TRUE(Wait_Idle());
    EXPECT_EQ(Service_Init().GetCount("class"), Class_Count()) << "filled once";
}

TEST_F(StudyFlow, ListFailuresShowTheListErrorAndFreeTheMark)
{
    ASSERT_TRUE(Start());
    Open_Study();
    for (const char* variant : {"failing", "wrong-key", "empty-plain", "malformed", "empty"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/study/list.php", {variant}));
        XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return List_State() == STUDY_LIST_ERROR; }, 0, 10000));
        EXPECT_TRUE(Wait_Idle());
        EXPECT_EQ(0, Flow_CountWindows(kFlowMsgBoxLayout));
    }
    Flow_Shot(main, L"study_list_error");
    // A failed search shows the error too; refresh brings the class back.
    ASSERT_TRUE(api.Override("client/study/list.php", {"failing"}));
    Search(L"救砖");
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return List_State() == STUDY_LIST_ERROR; }, 0, 10000));
    ASSERT_TRUE(Wait_Idle());
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return List_State() == STUDY_LIST_VIEW; }, 0, 10000));
    ASSERT_TRUE(Wait_Idle());
}

TEST_F(StudyFlow, CourseLinkFailuresShowTheirBoxes)
{
    ASSERT_TRUE(Start());
    Open_Study();
    ASSERT_TRUE(Sign_In());
    XTest_WaitIdle(2000);
    HXCGUI link = XListBox_GetTemplateObject(Find(L"@study:listbox1"), 0, 1);
    ASSERT_NE(0, link);
    struct Case {
        const char* variant;
        const wchar_t* content;  // nullptr: the service's msg
        const wchar_t* title;
        bool signsOut;
    } cases[] = {
        {"four-members", L"服务器连接失败，请重试！", L"提示", false},
        {"array3", L"服务器连接失败，请重试！", L"提示", false},
        {"malformed", L"服务器连接失败，请重试！", L"提示", false},
        {"drop", L"服务器连接失败，请重试！", L"提示", false},
        {"failing", L"课程服务维护中，请稍后再试！", L"提示", false},
        {"kicked", L"您的账号已在其他设备登录，请重新登录！", L"验证身份", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        if (!Session_IsSignedIn()) {
            ASSERT_TRUE(Sign_In());
        }
        ASSERT_TRUE(api.Override("client/study/url.php", {c.variant}));
        Flow_ClearOpened();
        int clicks = LoginClicks();
        Click_Async(link);
        Answer_Box(c.content, c.title);
        EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());
        if (c.signsOut) {
            EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Session_IsSignedIn(); }, 0, 3000));
            Expect_SignInOffered(clicks);
        } else {
            EXPECT_TRUE(Session_IsSignedIn());
        }
    }
}

TEST_F(StudyFlow, HostileValuesAndLinksNeitherBreakNorOpenAnything)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(api.Override("client/study/init.php", {"hostile"}));
    ASSERT_TRUE(api.Override("client/study/list.php", {"hostile"}));
    Open_Study();
    EXPECT_GE(Class_Count(), 3);
    EXPECT_STREQ(L"<b>&amp;</b>", XBtn_GetText(Class_Button(0)));
    XTest_WaitIdle(2000);
    // Markup in a question stays text: the row's link is the only object 1 and shows it whole.
    HXCGUI link = XListBox_GetTemplateObject(Find(L"@study:listbox1"), 0, 1);
    ASSERT_NE(0, link);
    EXPECT_EQ(Item_Text(L"@study:listbox1", 0, L"title"), std::wstring(Flow_InfoOf(link).text));
    EXPECT_EQ(0, XListBox_GetTemplateObject(Find(L"@study:listbox1"), 0, 9));
    Flow_Shot(main, L"study_hostile");
    // The class "100%" goes escaped: the service sees the name itself.
    for (int i = 0; i < Class_Count(); ++i) {
        if (std::wstring(XBtn_GetText(Class_Button(i))) != L"100%") continue;
        XTest_Click(Class_Button(i), 0, FALSE, -1, -1);
        ASSERT_TRUE(Wait_Idle());
        std::string target, body;
        ASSERT_TRUE(Last_Request("client/study/list.php", &target, &body));
        EXPECT_EQ("/client/study/list.php?class=100%25", target);
    }
    // Links that are not web pages never reach the shell; the spaced one opens trimmed.
    ASSERT_TRUE(Sign_In());
    for (const char* variant : {"hostile-file", "hostile-unc", "hostile-cmd", "hostile-script", "hostile-header",
                                "hostile-spaced"}) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(api.Override("client/study/url.php", {variant}));
        Flow_ClearOpened();
        int before = RequestCount("client/study/url.php");
        XTest_Click(XListBox_GetTemplateObject(Find(L"@study:listbox1"), 5, 1), 0, FALSE, -1, -1);
        EXPECT_TRUE(Wait_Requests("client/study/url.php", before + 1, 5000));
        EXPECT_EQ(before + 1, RequestCount("client/study/url.php"));
        // The answer is on its way; give the worker a moment to hand it to the shell.
        Flow_WaitUntil([] { return !Flow_Opened().empty(); }, 1500);
        for (const std::string& opened : Flow_Opened()) EXPECT_TRUE(Shell_IsWebUrl(opened)) << opened;
        if (std::string(variant) == "hostile-spaced") {
            EXPECT_EQ(std::vector<std::string>{"https://study.example.com/course/trimmed.html"}, Flow_Opened());
        } else {
            EXPECT_EQ(std::vector<std::string>{}, Flow_Opened());
        }
    }
}

TEST_F(StudyFlow, NoClassesStillEndsTheLoader)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(api.Override("client/study/init.php", {"no-classes"}));
    Open_Study(false);
    ASSERT_TRUE(Flow_WaitShown(L"@study.init:show", true, 10000));
    EXPECT_EQ(0, Class_Count());
    EXPECT_EQ(0, StudyPage_BusyMark());
    EXPECT_EQ(0, RequestCount("client/study/list.php"));
    EXPECT_EQ(STUDY_LIST_VIEW, List_State());
    XTest_Click(XTest_Find(L"@study:refresh"), 0, FALSE, -1, -1);
    XTest_WaitIdle(1000);
    EXPECT_EQ(0, RequestCount("client/study/list.php")) << "no checked class, nothing to reload";
}
