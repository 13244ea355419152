// The start road of the real program against the fake service: the init check,
// the first-run agreement and its marker, the failure panel, the agreement
// viewer, and a second instance at each stage. The program runs once per test
// process (its single-instance mapping lives as long as the process), so a
// start "again" is a child process of this test executable.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "account/agreement_wnd.h"
#include "flow_fixture.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/main_wnd.h"
#include "xcgui.h"

namespace {
const std::string kAccepted(kFlowAccepted, 4);

// The start road begins before the agreement was ever accepted.
class StartRoadBase : public FlowTest {
protected:
    // Runs the shared fixture set-up first, then deletes the marker so every test starts as if the
    // agreement was never accepted. Tests that need an accepted start write the marker themselves.
    void SetUp() override
    {
        FlowTest::SetUp();
        Flow_RemoveMarker();
    }
    // Starts the program and waits for the window of that layout.
    HWINDOW Start_Until(const wchar_t* layout)
    {
        // Launch starts the program in this process. The window is then awaited for up to 15000
        // ms, and 0 comes back if it never appears.
        Launch();
        return Flow_WaitWindow(layout, 15000);
    }
    // Ends a test the usual way. Closing the last window must end the message loop with code 0 and
    // leave no window of the program behind.
    void Close_And_Join(HWINDOW window)
    {
        XWnd_CloseWindow(window);
        EXPECT_EQ(0, app.Join());
        EXPECT_EQ(0, Flow_WindowCount());
    }
    // Runs the program in a child process of this test executable first (before
    // this process starts it): StartRoadChild.* with the role given, against the
    // same service. Answers the child's exit code (0: its test passed).
    int Run_Child(const char* role)
    {
        // The role reaches the child through its environment, because CreateProcessW with a null
        // environment hands the child a copy of this process's variables.
        SetEnvironmentVariableA("TARVOMI_FLOW_CHILD", role);
        std::wstring self = App_ModuleFileName(nullptr);
        // The filter makes the child run only StartRoadChild.RunsTheRoleItWasGiven, which reads
        // the role and skips when the variable is absent.
        std::wstring cmd = L"\"" + self + L"\" --gtest_filter=StartRoadChild.*";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // The command line is passed as cmd.data() because CreateProcessW needs a writable buffer
        // there.
        BOOL ok = CreateProcessW(self.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        // The variable is cleared right after the child is created, so a later start in this
        // process does not take a child's role.
        SetEnvironmentVariableA("TARVOMI_FLOW_CHILD", nullptr);
        // -2 can never be the exit code of a passing child, so it marks a process that could not
        // be created.
        if (!ok) return -2;
        CloseHandle(pi.hThread);
        // 99 stays the answer if the exit code cannot be read.
        DWORD code = 99;
        // A child still running after 60 s is killed with code 98, so a hang fails the caller's
        // check instead of blocking the suite.
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 98);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }
};

using StartRoad = StartRoadBase;
// Joins the start-road fixture with a gtest parameter, so each parameterised suite below gets the
// same set-up and helpers.
template <typename Param>
class StartRoadCases : public StartRoadBase, public ::testing::WithParamInterface<Param> {};

// A test name part from a case's description: letters and digits, words joined.
std::string Case_Name(const char* what)
{
    // gtest names allow only letters, digits and underscores. Each run of other characters is
    // dropped and the next letter is capitalised, so "no marker, declined" becomes
    // "NoMarkerDeclined" and "newer-patch" becomes "NewerPatch".
    std::string name;
    bool up = true;
    for (const char* p = what; *p; ++p) {
        if (isalnum(static_cast<unsigned char>(*p))) {
            name += up ? static_cast<char>(toupper(static_cast<unsigned char>(*p))) : *p;
            up = false;
        } else {
            up = true;
        }
    }
    return name;
}

// What the agreement window's content must show: each line without a heading's
// "#", CR LF after every line, as far as the test interface copies the text.
std::wstring Expected_Content()
{
    // Splits the agreement text on CR LF. Because the loop also runs when begin equals the size,
    // text ending in CR LF yields a last empty line and so one more CR LF. For example "#A\r\nb"
    // becomes "A\r\nb\r\n".
    std::string text(kAgreement_Text, kAgreement_TextBytes), shown;
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        shown += (!line.empty() && line[0] == '#' ? line.substr(1) : line) + "\r\n";
        // Stepping two bytes past a found CR LF starts the next line. After the last line, end is
        // the size, begin goes past it, and the loop stops.
        begin = end + 2;
    }
    // Code page 936 turns the bytes into wide text. The first call only measures, and the second
    // fills a buffer of exactly that size.
    int n = MultiByteToWideChar(936, 0, shown.data(), static_cast<int>(shown.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, shown.data(), static_cast<int>(shown.size()), wide.data(), n);
    return wide;
}

// Shared by the first-run agreement window and the viewer. Both fill the same content element, so
// the same text, bold headings and scroll state must hold in each.
void Expect_AgreementContent(const wchar_t* what)
{
    HXCGUI content = XTest_Find(L"@license:content");
    XTEST_EDIT_INFO edit{};
    ASSERT_TRUE(XTest_GetEdit(content, &edit)) << what;
    std::wstring expected = Expected_Content();
    std::wstring got = edit.text;
    ASSERT_FALSE(got.empty()) << what;
    // Only the prefix as long as the copied text is compared, because the test interface may copy
    // less than the whole content.
    EXPECT_EQ(expected.substr(0, got.size()), got) << what;
    // find answering 0 means the content begins with the title line, whose leading # has been
    // removed.
    EXPECT_EQ(0, got.find(L"Tarvomi 用户服务协议\r\n\r\n")) << what << ": the title without its #";
    // The bold runs are exactly the nine headings, each on its own row.
    std::vector<int> headingRows, boldRows;
    std::string text(kAgreement_Text, kAgreement_TextBytes);
    int row = 0;
    // Numbers the lines with the same CR LF split as Expected_Content, so the heading rows match
    // the rows of the edit's content.
    for (size_t begin = 0; begin <= text.size(); ++row) {
        size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        // A heading is a non-empty line starting with #.
        if (end > begin && text[begin] == '#') headingRows.push_back(row);
        begin = end + 2;
    }
    // Reads at most 32 runs even if nRuns reports more.
    for (int i = 0; i < edit.nRuns && i < 32; ++i) {
        const XTEST_EDIT_RUN& r = edit.runs[i];
        // Only runs in the bold YaHei font count as heading runs. All other runs are skipped.
        if (r.hFont != g_hFontYaHei10B) continue;
        boldRows.push_back(r.begin.iRow);
        // A run may end at column 0 of the next row, which covers the heading's own line break.
        // Anything longer would spread bold past one heading.
        EXPECT_TRUE(r.end.iRow == r.begin.iRow || (r.end.iRow == r.begin.iRow + 1 && r.end.iColumn == 0))
            << what << ": a bold run spans one heading";
    }
    // The vectors must match in both order and count, so one heading left plain or one extra bold
    // run fails the check.
    EXPECT_EQ(headingRows, boldRows) << what;
    int pos = -1, contentH = 0, viewH = 0;
    // Scroll position 0 means the view is at the top. Content taller than the view proves the
    // scroll check means something.
    ASSERT_TRUE(XTest_GetScroll(content, &pos, &contentH, &viewH));
    EXPECT_EQ(0, pos) << what << ": starts at the top";
    EXPECT_GT(contentH, viewH) << what << ": the text is longer than the view";
    XTEST_OBJECT_INFO info = Flow_InfoOf(content);
    EXPECT_TRUE(info.bVisible);
}
}  // namespace


TEST_F(StartRoad, FirstRunShowsTheAgreementAndAcceptingWritesTheMarkerAndOpensTheMainWindow)
{
    HWINDOW license = Start_Until(kFlowLicenseLayout);
    ASSERT_NE(0, license);
    // The init window must close once the agreement is shown.
    EXPECT_TRUE(Flow_WaitGone(kFlowInitLayout)) << "the agreement replaces the start window";
    EXPECT_EQ(XWnd_GetHWND(license), Flow_PublishedWindow()) << "published as the current window";
    EXPECT_FALSE(Flow_HasWindow(kFlowMainLayout));
    // The first run makes exactly one init request, and it is answered with status 200.
    EXPECT_EQ(1, RequestCount("client/init.php"));
    EXPECT_EQ(200, g_jsonInit->Snapshot().GetInt("status"));
    Expect_AgreementContent(L"first run");
    XTEST_OBJECT_INFO title = Flow_Info(L"@license:title");
    EXPECT_STREQ(L"微软雅黑", title.fontFace);

    // The accept button works only while the box is checked.
    EXPECT_FALSE(Flow_Info(L"@license:sure").bEnabled);
    EXPECT_FALSE(Flow_Info(L"@license:read").bChecked);
    XTest_Click(XTest_Find(L"@license:sure"), 0, FALSE, -1, -1);
    EXPECT_FALSE(Flow_HasWindow(kFlowMainLayout)) << "a disabled accept button does nothing";
    XTest_Click(XTest_Find(L"@license:read"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_Info(L"@license:read").bChecked);
    EXPECT_TRUE(Flow_Info(L"@license:sure").bEnabled);
    // Checked, unchecked and checked again shows that the button follows the box both ways before
    // accepting.
    XTest_Click(XTest_Find(L"@license:read"), 0, FALSE, -1, -1);
    EXPECT_FALSE(Flow_Info(L"@license:sure").bEnabled) << "unchecking disables it again";
    XTest_Click(XTest_Find(L"@license:read"), 0, FALSE, -1, -1);
    ASSERT_TRUE(Flow_Info(L"@license:sure").bEnabled);
    // This is the answer Flow_ReadMarker gives when there is no marker file.
    EXPECT_EQ("<missing>", Flow_ReadMarker()) << "nothing is written before accepting";
    Flow_Shot(license, L"agreement_first_run");

    XTest_Click(XTest_Find(L"@license:sure"), 0, FALSE, -1, -1);
    HWINDOW main = Flow_WaitWindow(kFlowMainLayout);
    ASSERT_NE(0, main);
    EXPECT_TRUE(Flow_WaitGone(kFlowLicenseLayout));
    // Accepting writes exactly the four accepted bytes.
    EXPECT_EQ(kAccepted, Flow_ReadMarker());
    EXPECT_EQ(1, Flow_WindowCount());
    EXPECT_EQ(XWnd_GetHWND(main), Flow_PublishedWindow());
    Close_And_Join(main);
}

TEST_F(StartRoad, OnceAcceptedTheNextStartGoesStraightToTheMainWindow)
{
    // The child accepts the agreement in its own process, because this process can host the
    // program only once. It exits 0 if its test passed.
    ASSERT_EQ(0, Run_Child("accept")) << "the first start: agreement accepted";
    EXPECT_EQ(kAccepted, Flow_ReadMarker());
    HWINDOW main = Start_Until(kFlowMainLayout);
    ASSERT_NE(0, main);
    EXPECT_FALSE(Flow_HasWindow(kFlowLicenseLayout));
    // Two init requests are expected: the child's start and this one.
    EXPECT_EQ(2, RequestCount("client/init.php"));
    Close_And_Join(main);
}

struct DeclineCase {
    const char* what;
    // The marker comes with a byte count so that embedded or trailing zero bytes are kept.
    const char* marker;  // nullptr: no file
    size_t size;
    const wchar_t* closer;
};
void PrintTo(const DeclineCase& c, std::ostream* out) { *out << c.what; }
using Decline = StartRoadCases<DeclineCase>;

TEST_P(Decline, EndsTheProgramAndWritesNothing)
{
    const DeclineCase& c = GetParam();
    if (c.marker) {
        // Building the string with c.size keeps the fourth zero byte of the second case, which a
        // plain C string would drop.
        Flow_SetMarker(std::string(c.marker, c.size));
    } else {
        Flow_RemoveMarker();
    }
    // The marker bytes as they were before the start, or the no-file answer, so the last check
    // sees any write at all.
    std::string before = Flow_ReadMarker();
    HWINDOW license = Start_Until(kFlowLicenseLayout);
    ASSERT_NE(0, license);
    // The box is checked before declining, so the program ends even while the accept button is
    // enabled.
    XTest_Click(XTest_Find(L"@license:read"), 0, FALSE, -1, -1);
    XTest_Click(XTest_Find(c.closer), 0, FALSE, -1, -1);
    EXPECT_EQ(0, app.Join()) << "no window is left, the program ends";
    EXPECT_EQ(0, Flow_WindowCount());
    // Declining never creates the main window.
    EXPECT_FALSE(XC_IsHWINDOW(g_hMainWnd));
    EXPECT_EQ(before, Flow_ReadMarker()) << "declining writes nothing";
}
INSTANTIATE_TEST_SUITE_P(StartRoad, Decline,
                         ::testing::Values(DeclineCase{"no marker, declined", nullptr, 0, L"@license:cancel"},
                                           DeclineCase{"another value, frame button", "\xE9\x37\x03\x00", 4,
                                                       L"@license:close"},
                                           DeclineCase{"two bytes only", "\xE8\x37", 2, L"@license:cancel"}),
                         [](const auto& info) { return Case_Name(info.param.what); });

struct MarkerBytes {
    std::string bytes;
};
// Prints the marker's length rather than its raw bytes.
void PrintTo(const MarkerBytes& m, std::ostream* out) { *out << m.bytes.size() << " bytes"; }
using AcceptedMarker = StartRoadCases<MarkerBytes>;

TEST_P(AcceptedMarker, OpensTheMainWindowAndIsLeftAsItIs)
{
    Flow_SetMarker(GetParam().bytes);
    HWINDOW main = Start_Until(kFlowMainLayout);
    ASSERT_NE(0, main);
    EXPECT_FALSE(Flow_HasWindow(kFlowLicenseLayout));
    EXPECT_EQ(GetParam().bytes, Flow_ReadMarker());
    Close_And_Join(main);
}
INSTANTIATE_TEST_SUITE_P(StartRoad, AcceptedMarker,
                         ::testing::Values(MarkerBytes{kAccepted + "trailing bytes"},
                                           MarkerBytes{std::string("\xE8\x37\x03", 3)}),
                         [](const auto& info) {
                             // Relies on there being exactly two cases: a marker longer than four
                             // bytes and one of three bytes.
                             return std::string(info.param.bytes.size() > 4 ? "LongerFile" : "ThreeBytes");
                         });

struct LeadOnCase {
    const char* variant;
    const char* newest;
    const wchar_t* layout;  // the window that takes the start window's place
};
// The layout that takes the start window's place when a newer version is reported.
const wchar_t kUpdatePrompt[] = L"layout\\wd.update.xml";
void PrintTo(const LeadOnCase& c, std::ostream* out) { *out << c.variant; }
using LeadOn = StartRoadCases<LeadOnCase>;

// A newer version leads on to the update prompt, any other to the agreement check.
TEST_P(LeadOn, EveryAnswerWithStatus200LeadsOnAndHoldsTheInitDocument)
{
    const LeadOnCase& c = GetParam();
    Flow_SetMarker(kAccepted);
    // The fake service's clock runs 37 s ahead. The check at the end compares the offset the
    // program holds with this value.
    const long long offset = 37;
    ASSERT_TRUE(api.SetClockOffset(offset));
    // Makes the service answer the init request with the named canned variant.
    ASSERT_TRUE(api.Override("client/init.php", {c.variant}));
    HWINDOW next = Start_Until(c.layout);
    ASSERT_NE(0, next);
    EXPECT_TRUE(Flow_WaitGone(kFlowInitLayout));
    // The layouts are compared by pointer, which works because the cases use kUpdatePrompt itself.
    // The main window must be absent exactly when the update prompt is expected.
    EXPECT_EQ(c.layout == kUpdatePrompt, !Flow_HasWindow(kFlowMainLayout));
    JsonDoc init = g_jsonInit->Snapshot();
    EXPECT_EQ(200, init.GetInt("status"));
    // The newest version is the key name of member 0 of data.update.version, not a value.
    EXPECT_EQ(c.newest, init.GetItem("data.update.version", 0).GetKeyName(""));
    Close_And_Join(next);
    // One request, with the Unix time as "t".
    JsonDoc log;
    ASSERT_TRUE(log.Parse(api.LogJson().c_str()));
    ASSERT_EQ(1, log.GetCount());
    std::string target = log.GetItem("", 0).GetText("target");
    // "/client/init.php?t=" is 19 characters long, so substr(19) is exactly the t value. It must
    // be all digits.
    ASSERT_EQ(0u, target.find("/client/init.php?t=")) << target;
    std::string t = target.substr(19);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(std::string::npos, t.find_first_not_of("0123456789")) << target;
    EXPECT_EQ("GET", log.GetItem("", 0).GetText("method"));
    // The cipher's clock offset is held: the service's clock (37 s ahead of the true
    // one) minus the "t" it got.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // FILETIME counts 100 ns ticks since 1601. Subtracting the ticks up to 1970 and dividing by
    // ten million gives Unix seconds.
    const long long unixNow =
        static_cast<long long>(((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) -
                                116444736000000000ull) / 10000000ull);
    // The expected offset is the service clock minus t. With t = 1000 and now = 1001 that is 37 +
    // 1001 - 1000 = 38. The 3 s margin allows for the time between the request and this check.
    EXPECT_NEAR(static_cast<double>(offset + unixNow - _strtoi64(t.c_str(), nullptr, 10)),
                static_cast<double>(init.GetInt64("data.offset")), 3.0);
}
INSTANTIATE_TEST_SUITE_P(StartRoad, LeadOn,
                         ::testing::Values(LeadOnCase{"ok", "4.2.11008.3", kFlowMainLayout},
                                           LeadOnCase{"older", "4.2.11007.99", kFlowMainLayout},
                                           LeadOnCase{"newer", "4.2.11009.0", kUpdatePrompt},
                                           LeadOnCase{"newer-patch", "4.2.11008.10", kUpdatePrompt},
                                           LeadOnCase{"forced", "4.2.11010.0", kUpdatePrompt},
                                           LeadOnCase{"no-version", "", kFlowMainLayout},
                                           // only member 0 is the newest version, whatever follows it
                                           LeadOnCase{"later-member-newer", "4.2.11008.3", kFlowMainLayout},
                                           // the member count is not looked at on this answer
                                           LeadOnCase{"four-members", "4.2.11008.3", kFlowMainLayout}),
                         [](const auto& info) { return Case_Name(info.param.variant); });

struct FailCase {
    const char* what;
    // In the no-service case no override is set and the child is pointed at an address where
    // nothing answers.
    const char* variant;  // nullptr: no service at the address
};
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.what; }
using Unusable = StartRoadCases<FailCase>;

TEST_P(Unusable, AnswerShowsTheFailurePanelAndTheNextStartSucceeds)
{
    const FailCase& c = GetParam();
    Flow_SetMarker(kAccepted);
    if (c.variant) {
        ASSERT_TRUE(api.Override("client/init.php", {c.variant}));
    }
    // The child waits for the failure panel and closes the start window. It exits 0 only if every
    // check of that stage held.
    ASSERT_EQ(0, Run_Child(c.variant ? "failed" : "failed-noservice")) << c.what;
    // With a variant, the child's single request is the only one. With no service, the fake
    // service saw none, which shows the program did not retry.
    EXPECT_EQ(c.variant ? 1 : 0, RequestCount("client/init.php")) << "no second request";
    EXPECT_EQ(kAccepted, Flow_ReadMarker());
    // The user starts the program again, and now the service answers.
    HWINDOW main = Start_Until(kFlowMainLayout);
    ASSERT_NE(0, main);
    // This process's own start must now get a usable init answer.
    EXPECT_EQ(200, g_jsonInit->Snapshot().GetInt("status"));
    Close_And_Join(main);
}
INSTANTIATE_TEST_SUITE_P(StartRoad, Unusable,
                         ::testing::Values(FailCase{"status 500", "failing"}, FailCase{"empty body", "empty"},
                                           FailCase{"HTML page", "malformed"},
                                           FailCase{"empty JSON array", "array"},
                                           FailCase{"JSON array of three", "array3"},
                                           FailCase{"no service", nullptr}),
                         [](const auto& info) { return Case_Name(info.param.what); });

TEST_F(StartRoad, ClosingTheStartWindowDuringTheCheckOpensNothingLater)
{
    Flow_SetMarker(kAccepted);
    // The answer is held back for 1500 ms, so the start window can be closed while the check is
    // still waiting.
    ASSERT_TRUE(api.OverrideJson("client/init.php", R"([{"delay_ms": 1500, "fill_offset": true,
        "reply": {"status": 200, "msg": "", "data": {"update": {"version": {"4.2.11008.3": ""}}, "offset": 0}}}])"));
    HWINDOW start = Start_Until(kFlowInitLayout);
    ASSERT_NE(0, start);
    EXPECT_TRUE(Flow_Info(L"@init:wait").bVisible);
    Flow_Shot(start, L"start_window_waiting");
    XWnd_CloseWindow(start);
    EXPECT_EQ(0, app.Join());
    // 2500 ms is longer than the 1500 ms delay, so a window opened by the late answer would show
    // up in the checks below.
    Sleep(2500);  // the answer arrives after the program ended
    EXPECT_EQ(0, Flow_WindowCount());
    EXPECT_FALSE(Flow_HasWindow(kFlowMainLayout));
    EXPECT_EQ(kAccepted, Flow_ReadMarker());
}

struct StageCase {
    const char* what;
    const wchar_t* layout;
    // The init answers are given as a JSON array. The waiting case delays its answer by 8000 ms so
    // the wait panel stays up for the whole test.
    const char* variants;  // init answers, as a JSON array
    bool accepted;
    const wchar_t* shown;  // an element that marks the stage
};
void PrintTo(const StageCase& c, std::ostream* out) { *out << c.what; }
using SecondInstance = StartRoadCases<StageCase>;

TEST_P(SecondInstance, BringsTheStagesWindowToTheFrontAndShowsNothing)
{
    const StageCase& s = GetParam();
    if (s.accepted) {
        Flow_SetMarker(kAccepted);
    } else {
        Flow_RemoveMarker();
    }
    ASSERT_TRUE(api.OverrideJson("client/init.php", s.variants));
    HWINDOW window = Start_Until(s.layout);
    ASSERT_NE(0, window);
    ASSERT_TRUE(Flow_WaitShown(s.shown, true));
    // For stages past the start window, it must be gone first, so the later window count of 1
    // means only the stage's window.
    if (wcscmp(s.layout, kFlowInitLayout) != 0) {
        EXPECT_TRUE(Flow_WaitGone(kFlowInitLayout));
    }
    HWND hwnd = XWnd_GetHWND(window);
    // Another window takes the foreground first, so the stage window coming forward is an
    // observable change.
    HWND other = Flow_TakeFront();
    bool shown = true;
    // The second instance must exit 0 and report through shown whether it displayed anything.
    EXPECT_EQ(0, Flow_RunSecondInstance(&shown));
    EXPECT_FALSE(shown) << "the second instance shows nothing";
    EXPECT_TRUE(Flow_WaitForeground(hwnd)) << "the current window comes forward";
    EXPECT_EQ(1, Flow_WindowCount());
    EXPECT_TRUE(Flow_Info(s.shown).bVisible) << "the stage is unchanged";
    // Removes the helper window before the usual close and join.
    DestroyWindow(other);
    Close_And_Join(window);
}
INSTANTIATE_TEST_SUITE_P(
    StartRoad, SecondInstance,
    ::testing::Values(StageCase{"waiting", kFlowInitLayout,
                                R"([{"delay_ms": 8000, "reply": {"status": 500, "msg": "", "data": {}}}])", true,
                                L"@init:wait"},
                      StageCase{"failed", kFlowInitLayout, R"(["failing"])", true, L"@init:failed"},
                      StageCase{"agreement", kFlowLicenseLayout, R"(["ok"])", false, L"@license:read"},
                      StageCase{"main", kFlowMainLayout, R"(["ok"])", true, L"@main:roms"}),
    [](const auto& info) { return Case_Name(info.param.what); });

TEST_F(StartRoad, TheViewerShowsTheAgreementFromTheTopAndTouchesNoMarker)
{
    // The marker is longer than the accepted bytes, which still opens the main window. The test
    // then shows the viewer never rewrites it.
    const std::string marker = kAccepted + "keep";
    Flow_SetMarker(marker);
    HWINDOW main = Start_Until(kFlowMainLayout);
    ASSERT_NE(0, main);
    // Two rounds show that a viewer scrolled down and closed opens at the top again.
    for (int round = 0; round < 2; ++round) {
        XTest_Click(XTest_Find(L"@main:license"), 0, FALSE, -1, -1);
        HWINDOW viewer = Flow_WaitWindow(kFlowViewerLayout);
        ASSERT_NE(0, viewer) << round;
        XTEST_WINDOW_INFO info[8];
        int n = XTest_ListWindows(info, 8);
        // Only the first 8 listed windows are checked, and the viewer must be among them as a
        // modal window.
        for (int i = 0; i < n && i < 8; ++i) {
            if (info[i].hWindow == viewer) {
                EXPECT_TRUE(info[i].bModal);
            }
        }
        EXPECT_EQ(XWnd_GetHWND(main), GetWindow(XWnd_GetHWND(viewer), GW_OWNER)) << "over the main window";
        EXPECT_EQ(0, XTest_Find(L"@license:read")) << "the viewer has no check box";
        Expect_AgreementContent(round ? L"second viewing" : L"first viewing");
        if (round == 0) Flow_Shot(viewer, L"agreement_viewer");
        // Scrolled down and closed, it opens from the top again (checked above).
        XTest_Wheel(XTest_Find(L"@license:content"), -5);
        XTest_Click(XTest_Find(L"@license:ok"), 0, FALSE, -1, -1);
        ASSERT_TRUE(Flow_WaitGone(kFlowViewerLayout)) << round;
    }
    EXPECT_EQ(marker, Flow_ReadMarker());
    EXPECT_TRUE(XC_IsHWINDOW(main));
    Close_And_Join(main);
}

// The program started in a child process by a test above; skipped otherwise.
TEST(StartRoadChild, RunsTheRoleItWasGiven)
{
    // The role is set by Run_Child. A normal run of the suite has no such variable and skips.
    const char* role = getenv("TARVOMI_FLOW_CHILD");
    if (!role) GTEST_SKIP() << "runs only as the child of a start-road test";
    std::string r = role;
    // The child is a fresh process and creates the program's globals itself before starting it.
    App_CreateGlobals();
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    // The failed-noservice role points the program at an address where nothing answers. Every
    // other role uses the child's own fake service.
    Settings_SetApiBase(r == "failed-noservice" ? "http://127.0.0.1:9/" : api.Base().c_str());
    FlowApp app;
    app.Start();
    if (r == "accept") {
        HWINDOW license = Flow_WaitWindow(kFlowLicenseLayout, 15000);
        ASSERT_NE(0, license);
        XTest_Click(XTest_Find(L"@license:read"), 0, FALSE, -1, -1);
        XTest_Click(XTest_Find(L"@license:sure"), 0, FALSE, -1, -1);
        HWINDOW main = Flow_WaitWindow(kFlowMainLayout);
        ASSERT_NE(0, main);
        XWnd_CloseWindow(main);
    } else {
        HWINDOW start = Flow_WaitWindow(kFlowInitLayout, 15000);
        ASSERT_NE(0, start);
        // Waits up to 15 s for the failure panel, which replaces the wait panel.
        ASSERT_TRUE(Flow_WaitShown(L"@init:failed", true, 15000));
        EXPECT_FALSE(Flow_Info(L"@init:wait").bVisible);
        // A type of -1 is read as an empty init document after a failed check.
        EXPECT_EQ(-1, g_jsonInit->Snapshot().GetType()) << "the init document is emptied";
        // Waiting until idle for 1.5 s gives any late window the chance to appear before the count
        // is taken.
        XTest_WaitIdle(1500);
        EXPECT_EQ(1, Flow_WindowCount()) << "the start window stays, alone";
        EXPECT_EQ(XWnd_GetHWND(start), Flow_PublishedWindow());
        Flow_Shot(start, L"start_window_failed");
        XWnd_CloseWindow(start);
    }
    // Closing the start window or the main window must end the program with 0 and leave no window.
    EXPECT_EQ(0, app.Join());
    EXPECT_EQ(0, Flow_WindowCount());
}
