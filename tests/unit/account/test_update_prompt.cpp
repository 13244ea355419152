// The update prompt on real kit windows: the release notes of every version in
// the server's order, the skip button only for an update that is not forced,
// skip leading to the main window and download to the installer, and the init
// check opening the prompt for a newer version.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "account/init_wnd.h"
#include "account/update_wnd.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/main_wnd.h"
#include "shot.h"
#include "test_update_support.h"
#include "../ui/ui_host.h"

namespace {
// Unlike Installer, this fixture creates the JSON globals and installs no shell or batch hooks; no
// test here clicks the installer's buttons.
class UpdatePrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.Ok()) << "the fake service must run (FAKE_API)";
        ASSERT_TRUE(api.Reset());
        Settings_SetApiBase(api.Base().c_str());
        ASSERT_TRUE(JsonGlobals_Create());
        ASSERT_TRUE(dir.Ok());
        ASSERT_TRUE(host.Start());
    }
    void TearDown() override
    {
        UpdateTest_CloseAll(host.Host());
        host.Stop();
        // Clears the init document so that one test's update data cannot carry into the next.
        g_jsonInit->Clear();
        Settings_SetApiBase(nullptr);
    }
    // The init answer with these members under "data.update" (a JSON text).
    void Load(const std::string& update)
    {
        // Only data.update varies; status 200 and offset 0 are fixed.
        ASSERT_TRUE(UpdateTest_LoadInit(
            api, R"([{"reply": {"status": 200, "msg": "", "data": {"update": )" + update + R"(, "offset": 0}}}])"));
    }
    HWINDOW Open()
    {
        // The open's result becomes 1 or 0 for the host. The test relies on waiting for the
        // window, not on that value.
        host.Run([] { return UpdateWnd_Open() ? intptr_t(1) : intptr_t(0); });
        return UpdateTest_WaitWindow(kUpdateLayout);
    }
    FakeApi api;
    UpdateTest_WorkDir dir;
    UiHost host;
};

// Skipping is allowed for locks up to 4.2.11008.3 and for an empty or null lock. Parts compare as
// numbers: 4.2.11008.10 is above 4.2.11008.3 although "10" sorts before "3" as text, and "5" is
// above any 4.x.
TEST(UpdateLock, SkippingIsAllowedOnlyWhileTheProgramIsNotOlderThanTheLock)
{
    const struct {
        const wchar_t* lock;
        bool skip;
    } cases[] = {{L"4.2.11008.3", true},  {L"4.2.11008.2", true},   {L"4.1.99999.99", true},
                 {L"", true},             {nullptr, true},          {L"4.2.11008.4", false},
                 {L"4.2.11009.0", false}, {L"4.2.11008.10", false}, {L"5", false}};
    for (const auto& c : cases) EXPECT_EQ(c.skip, UpdateWnd_CanSkip(c.lock)) << (c.lock ? c.lock : L"(none)");
}

TEST_F(UpdatePrompt, ShowsEveryVersionInTheServersOrderWithBoldVersionLines)
{
    // The versions keep the order written, not sorted: 4.2.11012.0 appears third. Its non-text
    // value adds only its version line.
    Load(u8R"({"version": {"4.2.11010.0": "1. 服务器协议升级\r\n2. 修复下载链接\r\n",
                          "4.2.11009.0": "1. ROM 搜索建议更快\r\n",
                          "4.2.11012.0": {"not": "text"},
                          "4.2.11008.3": "1. 新增测试点图片缓存\r\n2. 优化登录流程\r\n3. 其他改进\r\n"},
             "lock": "4.2.11008.3", "file": []})");
    HWINDOW prompt = Open();
    ASSERT_NE(0, prompt);
    HXCGUI content = XTest_Find(L"@update:content");
    XTEST_EDIT_INFO edit{};
    ASSERT_TRUE(XTest_GetEdit(content, &edit));
    EXPECT_EQ(UpdateTest_Wide(u8"4.2.11010.0\r\n1. 服务器协议升级\r\n2. 修复下载链接\r\n"
                              u8"4.2.11009.0\r\n1. ROM 搜索建议更快\r\n"
                              "4.2.11012.0\r\n"
                              u8"4.2.11008.3\r\n1. 新增测试点图片缓存\r\n2. 优化登录流程\r\n3. 其他改进\r\n"),
              std::wstring(edit.text));
    // The bold text is exactly the four version lines: rows 0, 3, 5 and 6.
    std::set<int> boldRows;
    // Rows: 0 is 4.2.11010.0, 1 and 2 its notes, 3 is 4.2.11009.0, 4 its note, 5 is 4.2.11012.0
    // with no notes, and 6 is 4.2.11008.3. At most 32 runs are read, and only runs in the bold
    // font count.
    for (int i = 0; i < edit.nRuns && i < 32; ++i) {
        const XTEST_EDIT_RUN& run = edit.runs[i];
        if (run.hFont != g_hFontYaHei10B) continue;
        // A run that ends at column 0 of a later row stops at the previous line break.
        // "4.2.11010.0\r\n" runs from row 0 to column 0 of row 1, so only row 0 counts.
        int last = run.end.iColumn == 0 && run.end.iRow > run.begin.iRow ? run.end.iRow - 1 : run.end.iRow;
        for (int row = run.begin.iRow; row <= last; ++row) boldRows.insert(row);
    }
    EXPECT_EQ((std::set<int>{0, 3, 5, 6}), boldRows);
    int pos = -1, contentH = 0, viewH = 0;
    ASSERT_TRUE(XTest_GetScroll(content, &pos, &contentH, &viewH));
    EXPECT_EQ(0, pos) << "the view starts at the top";
    EXPECT_TRUE(UpdateTest_Info(L"@update:skip").bVisible);
    EXPECT_TRUE(UpdateTest_Info(L"@update:download").bVisible);
    EXPECT_TRUE(UpdateTest_Shot(prompt, L"update_prompt"));
}

struct LockCase {
    const char* what;
    const char* lockMember;  // "" for none
    bool skip;
};
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.what; }

class UpdatePromptLock : public UpdatePrompt, public ::testing::WithParamInterface<LockCase> {};

TEST_P(UpdatePromptLock, SkipIsShownAndWorksOnlyWhenTheUpdateIsNotForced)
{
    const LockCase& c = GetParam();
    // lockMember is either empty or a full "lock" member with its trailing comma and space,
    // spliced in before "file".
    Load(std::string(u8R"({"version": {"4.2.11010.0": "1. 必须更新\r\n"}, )") + c.lockMember + R"("file": []})");
    HWINDOW prompt = Open();
    ASSERT_NE(0, prompt);
    EXPECT_EQ(c.skip, UpdateTest_Info(L"@update:skip").bVisible != FALSE) << c.what;
    // Forced cases end after the picture; there is no skip to click.
    if (!c.skip) {
        // One picture per case: the cases run side by side.
        std::wstring name = L"update_prompt_forced_" + UpdateTest_Wide(c.what);
        EXPECT_TRUE(UpdateTest_Shot(prompt, name.c_str()));
        return;
    }
    // Skip must open the main window and close the prompt, with no installer appearing.
    XTest_Click(XTest_Find(L"@update:skip"), 0, FALSE, -1, -1);
    ASSERT_NE(0, UpdateTest_WaitWindow(kMainLayout)) << "skip opens the main window";
    EXPECT_TRUE(UpdateTest_WaitGone(kUpdateLayout)) << "and closes the prompt";
    EXPECT_FALSE(UpdateTest_HasWindow(kInstallLayout));
    // The main window found must be the one held in g_hMainWnd.
    EXPECT_EQ(g_hMainWnd, UpdateTest_WaitWindow(kMainLayout));
}
// An equal lock or none allows skip. A lock one build above 4.2.11008.3, or equal to the offered
// version, forces the update.
INSTANTIATE_TEST_SUITE_P(Locks, UpdatePromptLock,
                         ::testing::Values(LockCase{"EqualLock", R"("lock": "4.2.11008.3", )", true},
                                           LockCase{"NoLock", "", true},
                                           LockCase{"LockOneBuildAhead", R"("lock": "4.2.11008.4", )", false},
                                           LockCase{"LockOfTheNewVersion", R"("lock": "4.2.11010.0", )", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UpdatePrompt, DownloadOpensTheInstallerInPlaceOfThePrompt)
{
    // Nothing to fetch: the installer is done at once, and nothing is clicked there.
    Load(u8R"({"version": {"4.2.11009.0": "1. ROM 搜索建议更快\r\n"}, "lock": "4.2.11010.0", "file": []})");
    ASSERT_NE(0, Open());
    XTest_Click(XTest_Find(L"@update:download"), 0, FALSE, -1, -1);
    ASSERT_NE(0, UpdateTest_WaitWindow(kInstallLayout));
    EXPECT_TRUE(UpdateTest_WaitGone(kUpdateLayout));
    EXPECT_FALSE(UpdateTest_HasWindow(kMainLayout));
    EXPECT_TRUE(XTest_WaitVisible(L"@install:complete", TRUE, 5000));
}

struct RoadCase {
    const char* scenario;
    bool skip;
};
void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.scenario; }

class UpdatePromptRoad : public UpdatePrompt, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(UpdatePromptRoad, TheInitCheckOpensThePromptForANewerVersionInPlaceOfTheStartWindow)
{
    // The scenario selects the fake service's init answer.
    ASSERT_TRUE(api.SetScenario(GetParam().scenario));
    // The start window is loaded from its layout on the UI thread.
    HWINDOW start = static_cast<HWINDOW>(host.Run([] { return Layout_LoadWindow("layout\\wd.init.xml"); }));
    ASSERT_NE(0, start);
    // InitWnd_CheckServer runs off the UI thread and is joined before the prompt is looked for.
    std::thread check([start] { InitWnd_CheckServer(start); });
    check.join();
    HWINDOW prompt = UpdateTest_WaitWindow(kUpdateLayout);
    ASSERT_NE(0, prompt);
    EXPECT_FALSE(XC_IsHWINDOW(start)) << "the start window is closed";
    EXPECT_FALSE(UpdateTest_HasWindow(kMainLayout));
    EXPECT_EQ(GetParam().skip, UpdateTest_Info(L"@update:skip").bVisible != FALSE);
    XTEST_EDIT_INFO edit{};
    ASSERT_TRUE(XTest_GetEdit(XTest_Find(L"@update:content"), &edit));
    // The first key of data.update.version in the loaded document is taken as the newest; the
    // content must begin with it and a line break.
    std::wstring newest = g_jsonInit->Snapshot().GetItem("data.update.version", 0).GetKeyNameW(L"");
    EXPECT_EQ(0u, std::wstring(edit.text).find(newest + L"\r\n")) << "the newest version stands first";
}
// "newer" must show skip and "forced" must hide it.
INSTANTIATE_TEST_SUITE_P(Scenarios, UpdatePromptRoad,
                         ::testing::Values(RoadCase{"newer", true}, RoadCase{"forced", false}),
                         [](const auto& info) { return std::string(info.param.scenario); });
}  // namespace
