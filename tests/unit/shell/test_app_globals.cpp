// The global objects: their state after creation, and an exit hook that leaves
// alone what a still-running worker holds. Also the program path however long.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "account/web_view.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/sqlite_db.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/app_globals.h"

TEST(AppGlobals, CreatedEmptyAndOnlyOnce)
{
    App_CreateGlobals();
    ASSERT_NE(nullptr, g_jsonInit);
    ASSERT_NE(nullptr, g_jsonUser);
    ASSERT_NE(nullptr, g_jsonMarketInit);
    ASSERT_NE(nullptr, g_dbRomSearch);
    ASSERT_NE(nullptr, g_dbTestPointSearch);
    ASSERT_NE(nullptr, g_ahOppoTipAnchors);
    ASSERT_NE(nullptr, g_webLogin);
    EXPECT_EQ(nullptr, g_webLogin->GetHandle()) << "no web view attached yet";
    EXPECT_EQ("", g_jsonUser->GetText("data.token")) << "nobody signed in";
    EXPECT_EQ(0, g_jsonInit->GetCount());
    EXPECT_EQ(nullptr, g_dbRomSearch->GetHandle()) << "no connection yet";
    EXPECT_EQ(nullptr, g_dbTestPointSearch->GetHandle());
    EXPECT_EQ(0, g_ahOppoTipAnchors[0]);
    EXPECT_EQ(0, g_ahOppoTipAnchors[1]);
    // The two search databases must be separate objects, not one connection shared by both.
    EXPECT_NE(static_cast<void*>(g_dbRomSearch), static_cast<void*>(g_dbTestPointSearch));
    SqliteDb* db = g_dbRomSearch;
    JsonDoc* user = g_jsonUser;
    // Calling the creation a second time must leave every pointer as it was.
    App_CreateGlobals();
    EXPECT_EQ(db, g_dbRomSearch) << "a second call replaces nothing";
    EXPECT_EQ(user, g_jsonUser);
}

TEST(AppGlobals, ExitHookLeavesWhatWorkersHold)
{
    App_CreateGlobals();
    ASSERT_TRUE(g_dbRomSearch->Open(":memory:"));
    ASSERT_TRUE(g_dbRomSearch->Execute("CREATE TABLE t(v TEXT)"));
    g_jsonUser->Parse("{\"data\":{\"token\":\"abc\"}}");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    // A worker still busy with the globals while the process goes through its exit hook.
    std::thread worker([&] {
        while (!stop) {
            if (g_jsonUser->GetText("data.token") != "abc") ++bad;
            if (!g_dbRomSearch->Execute("INSERT INTO t VALUES(?)", "x")) ++bad;
            ++reads;
        }
    });
    while (reads < 10) Sleep(1);
    App_DestroyGlobals();
    int before = reads;
    while (reads < before + 50) Sleep(1);
    stop = true;
    worker.join();
    EXPECT_EQ(0, bad);
    EXPECT_EQ(nullptr, g_webLogin) << "the UI-thread-only web view is the one thing freed";
    // Each pass inserted one row, and before already counted the finished passes, so the table
    // must hold more rows than that.
    EXPECT_GT(g_dbRomSearch->QueryInt("SELECT COUNT(*) FROM t"), before);
}

TEST(ProgramPath, GrowsUntilTheWholePathFits)
{
    wchar_t reference[4096] = {};
    DWORD n = GetModuleFileNameW(nullptr, reference, 4096);
    ASSERT_GT(n, 8u);
    // n excludes the terminator, so a buffer of n truncates and n + 1 is the first that fits.
    // Every starting size, from 1 up to MAX_PATH, must still end with the whole path.
    for (size_t start : {size_t(1), size_t(4), size_t(n - 1), size_t(n), size_t(n + 1), size_t(MAX_PATH)}) {
        EXPECT_EQ(std::wstring(reference), App_ModuleFileName(nullptr, start)) << "first buffer " << start;
    }
    // The directory is everything before the last backslash of the path, with no backslash left at
    // its end.
    std::wstring dir = App_ProgramDirectory();
    EXPECT_EQ(std::wstring(reference).substr(0, dir.size()), dir);
    EXPECT_EQ(L'\\', reference[dir.size()]);
    EXPECT_EQ(std::wstring::npos, std::wstring(reference).find(L'\\', dir.size() + 1));
}

TEST(ProgramPath, AProgramAtADriveRootWorksInTheRootNotInTheDrivesCurrentFolder)
{
    struct Case {
        const wchar_t* directory;
        const wchar_t* working;
    } cases[] = {{L"X:", L"X:\\"}, {L"C:\\Tools", L"C:\\Tools"}, {L"\\\\srv\\share", L"\\\\srv\\share"}, {L"", L""}};
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.working), App_WorkingDirectory(c.directory)) << c.directory;

    // "C:" alone would keep whatever folder of C: is current.
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    // Makes C:\windows the current folder of drive C:, so that a plain "C:" would land there
    // instead of the root.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    ASSERT_TRUE(SetCurrentDirectoryW(App_WorkingDirectory(L"C:").c_str()));
    wchar_t now[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, now);
    // Restores the earlier folder before checking, so a failed expectation does not leave the
    // process in another directory.
    SetCurrentDirectoryW(before);
    EXPECT_STREQ(L"C:\\", now);
}
