// The update installer on a real kit window, downloading through the system's
// URL download from the fake service into a private program directory: what is
// fetched and what is not, the progress and the texts, the failure road with
// its box and fallback page, hostile file lists refused before any fetch, and
// the batch file that the complete button writes (captured, never run).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <wininet.h>
#include <urlmon.h>
#include <shlobj.h>

#include "account/install_files.h"
#include "account/install_wnd.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/main_wnd.h"
#include "shot.h"
#include "test_update_support.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "../ui/ui_host.h"

namespace {
// The three served release files: kIni and kLog9 belong to the version the init answer offers, and
// kLog9 and kLog10 share the name changelog.txt, so the tests can tell which body arrived from its
// bytes.
const char kIni[] = "update/4.2.11009.0/bin/platform-tools.ini";
const char kLog9[] = "update/4.2.11009.0/doc/changelog.txt";
const char kLog10[] = "update/4.2.11010.0/doc/changelog.txt";

// What would have reached the shell and the batch runner.
std::mutex g_seen;
// Every address given to the shell open handler, in call order; Expect_Failure requires that it
// holds exactly the fallback page.
std::vector<std::string> g_opened;
// Batch runs requested; the failure-road checks expect zero, and a completed install expects one
// after the complete click.
int g_runs = 0;
std::string g_runFile, g_runText;
std::wstring g_runDir;
// What Record_Run answers. False makes the installer treat the batch as not started. SetUp resets
// it to true.
bool g_runAnswer = true;

// Records the shell open instead of performing it. Only the target is kept. It takes g_seen
// because it can be called on the UI thread while the test thread reads.
void Record_Open(const char* file, const char*, const char*)
{
    std::lock_guard<std::mutex> lock(g_seen);
    g_opened.push_back(file);
}
// Stands in for starting the batch. It reads the batch text at the moment the run is requested, so
// a test sees exactly what was on disk at hand-over, not what may be written later.
bool Record_Run(const char* batchFile, const wchar_t* directory)
{
    std::lock_guard<std::mutex> lock(g_seen);
    ++g_runs;
    g_runFile = batchFile;
    g_runDir = directory;
    g_runText = UpdateTest_ReadFile(batchFile);  // what the interpreter would have found
    return g_runAnswer;
}
// The batch's lines that put a new file in place, in order.
std::vector<std::string> InPlaceLines(const std::string& batch)
{
    // Keeps only the lines that begin with "move /y " (rfind at position 0 is a prefix test), in
    // order, so tests can compare the renames without the batch's other lines.
    std::vector<std::string> moves;
    for (const std::string& line : UpdateTest_Lines(batch))
        if (line.rfind("move /y ", 0) == 0) moves.push_back(line);
    return moves;
}
// The exact rename line expected per staged file; for "doc\\changelog.txt" it reads move /y
// "doc\changelog.txt.upnew" "doc\changelog.txt" >nul.
std::string InPlace(const std::string& file) { return "move /y \"" + file + ".upnew\" \"" + file + "\" >nul"; }
// Whether the system's download cache still holds a copy of what came from
// the address; the copy's file, when it does.
bool In_SystemCache(const std::string& url, std::string* file = nullptr)
{
    // The entry struct is laid over a byte buffer because the call writes its variable-length
    // strings after the struct.
    char buffer[8192];
    DWORD size = sizeof buffer;
    auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer);
    if (GetUrlCacheEntryInfoA(url.c_str(), entry, &size)) {
        if (file && entry->lpszLocalFileName) *file = entry->lpszLocalFileName;
        return true;
    }
    // Any failure other than not-found counts as present; an entry too large for the 8 KiB buffer
    // fails with a different error and still answers true.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}
// For XTest_WaitFor: the intptr_t carries a pointer to a std::string path, which must outlive the
// wait.
BOOL XC_CALL Cond_FileGone(intptr_t path) { return !UpdateTest_Exists(*reinterpret_cast<const std::string*>(path)); }
// Takes the lock because the open handler may run on another thread while this polls.
BOOL XC_CALL Cond_Opened(intptr_t) { std::lock_guard<std::mutex> lock(g_seen); return !g_opened.empty(); }

// Each test gets a running fake service, a fresh program directory, the recording handlers and a
// started UI host; the parameterised suites below derive from it.
class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.Ok()) << "the fake service must run (FAKE_API)";
        ASSERT_TRUE(api.Reset());
        Settings_SetApiBase(api.Base().c_str());
        // The fallback page is built from the same base, so Expect_Failure can compare the opened
        // address with Settings_FallbackPage.
        Settings_SetFallbackPage((api.Base() + "download.html").c_str());
        ASSERT_TRUE(dir.Ok());
        {
            // The shared records are reset under the lock before the handlers are installed and
            // the host starts.
            std::lock_guard<std::mutex> lock(g_seen);
            g_opened.clear();
            g_runs = 0;
            g_runAnswer = true;
        }
        // Installed before the host starts, so no shell open or batch run can escape the
        // recording.
        Shell_SetOpenHandler(&Record_Open);
        InstallWnd_SetBatchRunner(&Record_Run);
        ASSERT_TRUE(host.Start());
    }
    void TearDown() override
    {
        // Windows are closed while the host still runs, then the host is stopped. The lock is
        // released for tests that reached staging, and every hook and setting is reset so nothing
        // of this fixture stays for the next test.
        UpdateTest_CloseAll(host.Host());
        host.Stop();
        InstallWnd_ReleaseLock();
        Shell_SetOpenHandler(nullptr);
        InstallWnd_SetBatchRunner(nullptr);
        Settings_SetApiBase(nullptr);
        Settings_SetFallbackPage(nullptr);
    }
    // An init answer listing these file entries (a JSON array text).
    void Load(const std::string& files)
    {
        // Offers version 4.2.11009.0 with lock 4.2.11008.3 and splices files in as the "file"
        // member; files must be a JSON array text, for example "[]".
        ASSERT_TRUE(UpdateTest_LoadInit(api, u8R"([{"reply": {"status": 200, "msg": "", "data": {"update": {
            "version": {"4.2.11009.0": "1. ROM 搜索建议更快\r\n"}, "lock": "4.2.11008.3", "file": )" +
                                                 files + R"(}, "offset": 0}}}])"));
        // Clearing the log after loading makes UpdateTest_Requests count only the installer's own
        // requests.
        ASSERT_TRUE(api.ClearLog());
    }
    void LoadVariant(const char* name)
    {
        // A variant name is sent as a one-element JSON array, and the fake service answers with
        // its prepared init data.
        ASSERT_TRUE(UpdateTest_LoadInit(api, std::string("[\"") + name + "\"]"));
        ASSERT_TRUE(api.ClearLog());
    }
    static std::string Entry(const std::string& file, const std::string& md5, const std::string& url)
    {
        // Nothing is escaped: the hostile names below are therefore written already in JSON form.
        return R"({"file": ")" + file + R"(", "md5": ")" + md5 + R"(", "url": ")" + url + R"("})";
    }
    static std::string Md5Of(const char* rel) { return std::string("${MD5:") + rel + "}"; }
    static std::string UrlOf(const char* rel) { return std::string("${BASE}files/") + rel; }
    std::string Listed(int i, const char* member)
    {
        // Reads a member of the i-th file entry from the loaded init document. Tests compare
        // against the values the installer received, not against the placeholder texts given to
        // Load.
        return g_jsonInit->Snapshot().GetItem("data.update.file", i).GetText(member);
    }
    HWINDOW Open()
    {
        // InstallWnd_Open runs on the UI host's thread; the test thread then waits for the window
        // by its layout.
        host.Run([] {
            InstallWnd_Open();
            return intptr_t(0);
        });
        return UpdateTest_WaitWindow(kInstallLayout);
    }
    std::wstring Text(const wchar_t* name) { return UpdateTest_Info(name).text; }
    // Completion is seen as the complete button turning visible, allowing up to 30 s for the
    // downloads.
    bool WaitDone() { return XTest_WaitVisible(L"@install:complete", TRUE, 30000) != FALSE; }
    // The failure road: the texts, the close button, the box (answered), then the page.
    void Expect_Failure(const std::wstring& detail, const char* what)
    {
        // Up to 15 s for the box; every check below assumes the failure has already reached the
        // window.
        HWINDOW box = UpdateTest_WaitWindow(kMsgBoxLayout, 15000);
        ASSERT_NE(0, box) << what;
        EXPECT_EQ(L"ERROR：UPDATE  FAILED", Text(L"@install:status")) << what;
        XTEST_OBJECT_INFO failed = UpdateTest_Info(L"@install:failed");
        EXPECT_TRUE(failed.bVisible) << what;
        EXPECT_EQ(L"failed，LastError：" + detail, std::wstring(failed.text)) << what;
        EXPECT_TRUE(UpdateTest_Info(L"@install:close").bEnabled) << what;
        EXPECT_FALSE(UpdateTest_Info(L"@install:complete").bVisible) << what;
        EXPECT_EQ(L"从服务器下载升级文件失败，将为您跳转到网页下载！", Text(L"@msgbox:content")) << what;
        EXPECT_EQ(L"在线升级", Text(L"@msgbox:title")) << what;
        {
            // Nothing may have been opened before the box is answered: the page must follow the
            // user's click.
            std::lock_guard<std::mutex> lock(g_seen);
            EXPECT_TRUE(g_opened.empty()) << what << ": the page opens after the box";
        }
        // Button1 answers the box. The open is then polled for up to 5 s because it happens after
        // the click is processed.
        XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
        ASSERT_TRUE(XTest_WaitFor(&Cond_Opened, 0, 5000)) << what;
        {
            std::lock_guard<std::mutex> lock(g_seen);
            // Exactly one address, the fallback page, and no batch run: a failure never hands over
            // to the batch.
            EXPECT_EQ(std::vector<std::string>{Settings_FallbackPage()}, g_opened) << what;
            EXPECT_EQ(0, g_runs) << what;
        }
        EXPECT_TRUE(UpdateTest_HasWindow(kInstallLayout)) << what << ": the window stays for the user to close";
        EXPECT_FALSE(UpdateTest_Exists("upfile.bat")) << what;
        // kInstall_FetchFile is where a download lands before it is checked; its absence shows
        // that the failed download was removed.
        EXPECT_FALSE(UpdateTest_Exists(kInstall_FetchFile)) << what << ": no download is in hand";
    }
    FakeApi api;
    UpdateTest_WorkDir dir;
    UiHost host;
};

TEST_F(Installer, DownloadsEveryChangedFileChecksItAndTheCompleteButtonHandsOverToTheBatch)
{
    // The served bytes are read first so that cached and staged copies can be compared byte for
    // byte; an empty ini means the service serves nothing, and the test stops.
    const std::string ini = UpdateTest_Served(api, kIni), log9 = UpdateTest_Served(api, kLog9);
    ASSERT_FALSE(ini.empty());
    // The "newer" variant lists the ini and then kLog9, as the checks on entries 0 and 1 below
    // bear out.
    LoadVariant("newer");
    HWINDOW window = Open();
    ASSERT_NE(0, window);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(L"更新完成", Text(L"@install:status"));
    EXPECT_FALSE(UpdateTest_Info(L"@install:download").bVisible);
    EXPECT_TRUE(UpdateTest_Info(L"@install:success").bVisible);
    EXPECT_FALSE(UpdateTest_Info(L"@install:failed").bVisible);
    EXPECT_FALSE(UpdateTest_Info(L"@install:close").bEnabled) << "nothing failed";
    // The label keeps the last file's text: counter 2 of 2 and its base name.
    EXPECT_EQ(L"2/2 正在下载 changelog.txt", Text(L"@install:file"));
    // The range is 100 per file to fetch: two files give 200, and the bar ends full.
    EXPECT_EQ(200, InstallWnd_ProgressRange());
    EXPECT_EQ(200, XProgBar_GetPos(XTest_Find(L"@install:progress")));
    EXPECT_EQ(2, UpdateTest_Requests(api, "files/"));
    // The installer must drop the entries that its own downloads created in the system's URL
    // cache.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(In_SystemCache(Listed(i, "url"))) << "no copy left in the system's cache";
    EXPECT_FALSE(UpdateTest_Exists(kInstall_FetchFile)) << "no download is in hand";
    // Each file waits in the cache under its digest, exactly as served.
    EXPECT_EQ(ini, UpdateTest_ReadFile("cache\\upfile\\" + Listed(0, "md5")));
    EXPECT_EQ(log9, UpdateTest_ReadFile("cache\\upfile\\" + Listed(1, "md5")));
    EXPECT_EQ("<missing>", UpdateTest_ReadFile("bin\\platform-tools.ini")) << "nothing is installed yet";
    // Each waits beside its place too, checked, for the batch to rename.
    EXPECT_EQ(ini, UpdateTest_ReadFile("bin\\platform-tools.ini.upnew"));
    EXPECT_EQ(log9, UpdateTest_ReadFile("doc\\changelog.txt.upnew"));
    // The journal lists each target once with an "n*" prefix and CRLF endings, in list order.
    EXPECT_EQ("n*bin\\platform-tools.ini\r\nn*doc\\changelog.txt\r\n", UpdateTest_ReadFile(kInstall_JobFile))
        << "two files the update brings";
    EXPECT_TRUE(UpdateTest_Exists(kInstall_LockFile)) << "the program holds the batch's lock from the staging on";
    {
        std::lock_guard<std::mutex> lock(g_seen);
        EXPECT_TRUE(g_opened.empty());
        EXPECT_EQ(0, g_runs);
    }
    EXPECT_TRUE(UpdateTest_Shot(window, L"update_install_complete"));

    // The click closes the window. The recording runner captures the batch instead of running it.
    XTest_Click(XTest_Find(L"@install:complete"), 0, FALSE, -1, -1);
    ASSERT_TRUE(UpdateTest_WaitGone(kInstallLayout)) << "the window closes, which ends the program";
    std::lock_guard<std::mutex> lock(g_seen);
    EXPECT_EQ(1, g_runs);
    EXPECT_EQ("upfile.bat", g_runFile);
    EXPECT_EQ(dir.Path(), g_runDir) << "run in the program directory";
    EXPECT_EQ(std::vector<std::string>({InPlace("bin\\platform-tools.ini"), InPlace("doc\\changelog.txt")}),
              InPlaceLines(g_runText));
    // Record_Run read the text at hand-over, so a final self-delete line shows the batch was
    // complete before the run was requested.
    EXPECT_EQ("del upfile.bat", UpdateTest_Lines(g_runText).back()) << "the whole batch is in place when it starts";
    EXPECT_EQ(g_runText, UpdateTest_ReadFile("upfile.bat"));
    // No upfile.bat.part remains beside the batch.
    EXPECT_FALSE(UpdateTest_Exists("upfile.bat.part"));
    // The batch waits on this until the process has ended.
    EXPECT_TRUE(UpdateTest_Exists(kInstall_LockFile));
    // The test releases the lock itself here; TearDown calls the same function again for tests
    // that do not.
    InstallWnd_ReleaseLock();
    EXPECT_FALSE(UpdateTest_Exists(kInstall_LockFile));
}

TEST_F(Installer, InstalledAndCachedMatchesAreNotFetchedAndAStaleCachedFileIs)
{
    // notes.txt is served kLog10's body, so its digest, and with it its cache name, differs from
    // changelog's.
    const std::string ini = UpdateTest_Served(api, kIni), log9 = UpdateTest_Served(api, kLog9),
                      log10 = UpdateTest_Served(api, kLog10);
    // Entry 0 matches the installed file, entry 1 a good cached copy, and entry 2 a half-length
    // cached copy whose digest cannot match.
    Load("[" + Entry("bin/platform-tools.ini", Md5Of(kIni), UrlOf(kIni)) + "," +
         Entry("doc/changelog.txt", Md5Of(kLog9), UrlOf(kLog9)) + "," +
         Entry("doc/notes.txt", Md5Of(kLog10), UrlOf(kLog10)) + "]");
    // The first is installed already; the second waits in the cache from an
    // interrupted attempt; the third's cached copy is damaged.
    ASSERT_TRUE(UpdateTest_WriteFile("bin\\platform-tools.ini", ini));
    ASSERT_TRUE(UpdateTest_WriteFile("cache\\upfile\\" + Listed(1, "md5"), log9));
    ASSERT_TRUE(UpdateTest_WriteFile("cache\\upfile\\" + Listed(2, "md5"), log10.substr(0, log10.size() / 2)));
    ASSERT_NE(0, Open());
    ASSERT_TRUE(WaitDone());
    // Three entries minus the installed one leave two at 100 each, so 200. The good cached file
    // still counts although it is not fetched, as the 2/2 label shows.
    EXPECT_EQ(200, InstallWnd_ProgressRange()) << "the installed file dropped out";
    EXPECT_EQ(L"2/2 正在下载 notes.txt", Text(L"@install:file"));
    // Only the stale entry is requested; the good cached copy is used with no request.
    EXPECT_EQ(0, UpdateTest_Requests(api, "files/" + std::string(kIni)));
    EXPECT_EQ(0, UpdateTest_Requests(api, "files/" + std::string(kLog9)));
    EXPECT_EQ(1, UpdateTest_Requests(api, "files/" + std::string(kLog10)));
    // The damaged cached copy is replaced by the full download under the same digest name.
    EXPECT_EQ(log10, UpdateTest_ReadFile("cache\\upfile\\" + Listed(2, "md5")));
    XTest_Click(XTest_Find(L"@install:complete"), 0, FALSE, -1, -1);
    ASSERT_TRUE(UpdateTest_WaitGone(kInstallLayout));
    std::lock_guard<std::mutex> lock(g_seen);
    // The cached file and the downloaded file are both staged and renamed; the installed match
    // gets no move line.
    EXPECT_EQ(std::vector<std::string>({InPlace("doc\\changelog.txt"), InPlace("doc\\notes.txt")}),
              InPlaceLines(g_runText));
    EXPECT_FALSE(UpdateTest_Exists("bin\\platform-tools.ini.upnew")) << "an installed match is not staged";
}

TEST_F(Installer, ALowerCaseDigestNeverMatchesBeforeTheDownloadAndIsAcceptedAfterIt)
{
    const std::string log9 = UpdateTest_Served(api, kLog9);
    Load("[" + Entry("doc/changelog.txt", std::string("${md5:") + kLog9 + "}", UrlOf(kLog9)) + "]");
    const std::string md5 = Listed(0, "md5");
    // Premise guard: the listed digest has no uppercase hex letters.
    ASSERT_EQ(std::string::npos, md5.find_first_of("ABCDEF")) << md5;
    // The installed file and a cached copy named by that digest both hold the right bytes, yet the
    // installer still fetches once.
    ASSERT_TRUE(UpdateTest_WriteFile("doc\\changelog.txt", log9));
    ASSERT_TRUE(UpdateTest_WriteFile("cache\\upfile\\" + md5, log9));
    ASSERT_NE(0, Open());
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(1, UpdateTest_Requests(api, "files/"));
    // The entry is not dropped as installed, so the range is 100. After the download the same
    // lowercase digest is accepted, and the copy under its name holds the served bytes.
    EXPECT_EQ(100, InstallWnd_ProgressRange());
    EXPECT_EQ(log9, UpdateTest_ReadFile("cache\\upfile\\" + md5));
}

TEST_F(Installer, NothingToFetchIsCompleteAtOnceAndTheBatchOnlyRestarts)
{
    const std::string ini = UpdateTest_Served(api, kIni);
    Load("[" + Entry("bin/platform-tools.ini", Md5Of(kIni), UrlOf(kIni)) + "]");
    ASSERT_TRUE(UpdateTest_WriteFile("bin\\platform-tools.ini", ini));
    ASSERT_NE(0, Open());
    ASSERT_TRUE(WaitDone());
    // With nothing left to fetch the range is 0 and completion comes without a request.
    EXPECT_EQ(0, InstallWnd_ProgressRange());
    EXPECT_EQ(0, UpdateTest_Requests(api, "files/"));
    EXPECT_FALSE(UpdateTest_Exists("cache")) << "no cache folder is made for nothing";
    XTest_Click(XTest_Find(L"@install:complete"), 0, FALSE, -1, -1);
    ASSERT_TRUE(UpdateTest_WaitGone(kInstallLayout));
    std::lock_guard<std::mutex> lock(g_seen);
    // rbegin()[1] is the second-to-last line: with no moves, the batch's work is the restart.
    EXPECT_EQ(std::vector<std::string>(), InPlaceLines(g_runText));
    EXPECT_EQ("start \"\" tarvomi.exe", UpdateTest_Lines(g_runText).rbegin()[1]) << "it only restarts";
}

TEST_F(Installer, ABatchThatCannotBeStartedIsReportedAndTheWindowStays)
{
    LoadVariant("forced");
    ASSERT_NE(0, Open());
    ASSERT_TRUE(WaitDone());
    {
        std::lock_guard<std::mutex> lock(g_seen);
        // Set only after completion, so downloading and staging are unaffected; only the runner
        // call answers false.
        g_runAnswer = false;
    }
    // The click's box is modal on the UI thread: answer it from here.
    HXCGUI complete = XTest_Find(L"@install:complete");
    // The click runs on its own thread because it blocks until the modal box is answered. It is
    // joined only after button1 is clicked.
    std::thread click([complete] { XTest_Click(complete, 0, FALSE, -1, -1); });
    HWINDOW box = UpdateTest_WaitWindow(kMsgBoxLayout, 10000);
    ASSERT_NE(0, box);
    EXPECT_EQ(L"ERROR：UPDATE  FAILED", Text(L"@install:status"));
    // This detail is the script-writing message, not a number.
    EXPECT_EQ(L"failed，LastError：写入升级脚本失败", Text(L"@install:failed"));
    EXPECT_FALSE(UpdateTest_Info(L"@install:complete").bVisible);
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    click.join();
    EXPECT_TRUE(XTest_WaitFor(&Cond_Opened, 0, 5000));
    EXPECT_TRUE(UpdateTest_HasWindow(kInstallLayout));
    // No batch will rename the staged copy: it goes, and so do the journal,
    // the batch file and the lock.
    EXPECT_FALSE(UpdateTest_Exists(Listed(0, "file") + ".upnew"));
    EXPECT_FALSE(UpdateTest_Exists(kInstall_JobFile));
    EXPECT_FALSE(UpdateTest_Exists("upfile.bat"));
    EXPECT_FALSE(UpdateTest_Exists(kInstall_LockFile));
}

TEST_F(Installer, ADiskTooFullForTheStagedCopiesIsTheFailureRoadAndNothingIsReplaced)
{
    UpdateTest_SmallDisk disk(8);
    ASSERT_TRUE(disk.Ok()) << disk.Why();
    // The program directory lives on the small disk, so the cache and the staged copies compete
    // for the same space.
    UpdateTest_WorkDir program(disk.Path(), L"program ");
    ASSERT_TRUE(program.Ok());
    // A program of 3 MiB downloads whole, but a second copy of it does not fit.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
    std::string body;
    // The big body is uploaded through the fake service's control path and then listed second,
    // after kLog9.
    ASSERT_EQ(200, api.Request("POST", "_control/file?path=update/next/big.dll", big, &body));
    Load("[" + Entry("doc/changelog.txt", Md5Of(kLog9), UrlOf(kLog9)) + "," +
         Entry("big.dll", Md5Of("update/next/big.dll"), UrlOf("update/next/big.dll")) + "]");
    // A different installed big.dll makes it a file to fetch and lets the test check that it stays
    // untouched.
    ASSERT_TRUE(UpdateTest_WriteFile("big.dll", "the installed one\r\n"));
    // The filler takes (9 << 20) / 2 bytes, 4.5 MiB, which leaves room for the 3 MiB cached
    // download but not for its staged copy.
    ASSERT_TRUE(disk.Fill("filler", (9 << 20) / 2));
    HWINDOW window = Open();
    ASSERT_NE(0, window);
    HWINDOW box = UpdateTest_WaitWindow(kMsgBoxLayout, 30000);
    ASSERT_NE(0, box);
    EXPECT_TRUE(UpdateTest_Shot(window, L"update_install_disk_full"));
    const std::wstring failed = UpdateTest_Info(L"@install:failed").text;
    // Either disk-full code, converted to an HRESULT and shown as a signed decimal, is accepted.
    const std::wstring full = std::to_wstring(static_cast<long>(HRESULT_FROM_WIN32(ERROR_DISK_FULL))),
                       handleFull = std::to_wstring(static_cast<long>(HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL)));
    EXPECT_TRUE(failed == L"failed，LastError：" + full || failed == L"failed，LastError：" + handleFull) << failed;
    // The text after the full-width colon is passed on, so Expect_Failure checks the same number
    // along with the rest of the failure road.
    Expect_Failure(failed.substr(failed.find(L"：") + 1), "full disk");
    EXPECT_EQ("the installed one\r\n", UpdateTest_ReadFile("big.dll"));
    EXPECT_EQ("<missing>", UpdateTest_ReadFile("doc\\changelog.txt"));
    EXPECT_FALSE(UpdateTest_Exists("big.dll.upnew"));
    EXPECT_FALSE(UpdateTest_Exists("doc\\changelog.txt.upnew"));
    EXPECT_FALSE(UpdateTest_Exists(kInstall_JobFile));
    EXPECT_FALSE(UpdateTest_Exists(kInstall_LockFile));
    // Entry 1's finished download is kept in the cache although staging failed.
    EXPECT_EQ(big, UpdateTest_ReadFile("cache\\upfile\\" + Listed(1, "md5"))) << "the download stays for a later attempt";
    // Windows are closed here, before disk and program are destroyed at the end of this body,
    // instead of waiting for TearDown.
    UpdateTest_CloseAll(host.Host());
}

TEST_F(Installer, TheProgressShowsBothSizesAndMovesWithinTheCurrentFilesHundred)
{
    // An empty list completes at once, leaving a finished window whose progress handler the test
    // then drives directly.
    Load("[]");
    ASSERT_NE(0, Open());
    ASSERT_TRUE(WaitDone());
    HXCGUI bar = XTest_Find(L"@install:progress");
    // 786432 of 1572864 bytes is 768KB of 1.5MB and half, so 50. Zero of zero shows 0 with no
    // division. 2000000000 of 2100000000 is 95.2, shown as 95, though 2000000000 * 100 exceeds a
    // 32-bit int; gigabytes show two decimals, 2000000000 / 2^30 = 1.86.
    const struct {
        int done, total, pos;
        const wchar_t* speed;
    } cases[] = {{786432, 1572864, 50, L"768KB/1.5MB"},
                 {0, 0, 0, L"0KB/0KB"},  // nothing known yet
                 {1572864, 1572864, 100, L"1.5MB/1.5MB"},
                 {2000000000, 2100000000, 95, L"1.86GB/1.96GB"}};  // no overflow on the way
    for (const auto& c : cases) {
        // The handler returns 0. XTest_WaitIdle lets the UI thread apply the texts before they are
        // read.
        EXPECT_EQ(0, InstallWnd_OnProgress(c.done, c.total));
        XTest_WaitIdle(2000);
        EXPECT_EQ(c.speed, Text(L"@install:speed"));
        EXPECT_EQ(c.pos, XProgBar_GetPos(bar)) << c.done << "/" << c.total;
    }
}

TEST_F(Installer, AWindowClosedDuringADownloadIsLeftAloneByItsWorker)
{
    // The file comes after a second and a half; the window is gone by then.
    Load("[" + Entry("doc/changelog.txt", Md5Of(kLog9), "${BASE}_test/slow?ms=1500") + "]");
    HWINDOW window = Open();
    ASSERT_NE(0, window);
    // Up to 1 s for the first file's label, while the service still holds back the body.
    EXPECT_TRUE(XTest_WaitText(L"@install:file", L"1/1 正在下载 changelog.txt", 1000));
    EXPECT_FALSE(UpdateTest_Info(L"@install:close").bEnabled) << "no closing by the button while it downloads";
    EXPECT_TRUE(UpdateTest_Shot(window, L"update_install_downloading"));
    // Closed directly, because the close button is disabled while downloading.
    XWnd_CloseWindow(window);
    ASSERT_TRUE(UpdateTest_WaitGone(kInstallLayout));
    // Sleeps past the 1.5 s delay, so the worker's download ends after the window is gone; the
    // checks then show it raised no box, opened no page and ran no batch.
    Sleep(3000);
    EXPECT_EQ(1, UpdateTest_Requests(api, "_test/slow"));
    EXPECT_FALSE(UpdateTest_HasWindow(kMsgBoxLayout)) << "no box for a window that is gone";
    std::lock_guard<std::mutex> lock(g_seen);
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(0, g_runs);
}

// One failure scenario. Fetches counts requests under files/ and _test/ together.
struct FailCase {
    const char* what;
    const char* variant;    // an init variant, or inline file entries ("[...]")
    const wchar_t* detail;  // nullptr: a download error, shown as a negative number
    int fetches;            // file requests before the failure
    int wrong;              // the entry whose download came down wrong, -1 none
};
// Gives gtest the case name in messages instead of the struct's raw bytes.
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.what; }

class InstallerFails : public Installer, public ::testing::WithParamInterface<FailCase> {};

TEST_P(InstallerFails, ShowsTheErrorTellsTheUserAndOpensTheFallbackPage)
{
    const FailCase& c = GetParam();
    // A leading '[' marks inline entries; anything else is a variant name.
    if (c.variant[0] == '[') Load(c.variant);
    else LoadVariant(c.variant);
    HWINDOW window = Open();
    ASSERT_NE(0, window);
    HWINDOW box = UpdateTest_WaitWindow(kMsgBoxLayout, 15000);
    ASSERT_NE(0, box);
    const std::wstring prefix = L"failed，LastError：";
    std::wstring failed = UpdateTest_Info(L"@install:failed").text;
    ASSERT_EQ(0u, failed.find(prefix)) << failed;
    // Without a given detail, the shown text must be a minus sign followed only by digits, a
    // download error code.
    std::wstring detail = c.detail ? c.detail : failed.substr(prefix.size());
    if (!c.detail) {
        ASSERT_GE(detail.size(), 2u) << failed;
        EXPECT_EQ(L'-', detail[0]) << failed;
        EXPECT_EQ(std::wstring::npos, detail.find_first_not_of(L"0123456789", 1)) << failed;
    }
    Expect_Failure(detail, c.what);
    // Only SecondFileMissing has wrong == 1, so that case alone takes the picture.
    if (c.wrong == 1) {
        XTest_WaitIdle(2000);
        EXPECT_TRUE(UpdateTest_Shot(window, L"update_install_failed"));
    }
    EXPECT_EQ(c.fetches, UpdateTest_Requests(api, "files/") + UpdateTest_Requests(api, "_test/")) << c.what;
    // Nothing of any download, whole or broken off, stays in the system's cache.
    for (int i = 0; i <= std::max(c.wrong, 0); ++i) EXPECT_FALSE(In_SystemCache(Listed(i, "url"))) << c.what << " " << i;
    // A file that came down wrong is not kept; good ones before it stay for the next attempt.
    for (int i = 0; i <= c.wrong; ++i)
        EXPECT_EQ(i < c.wrong, UpdateTest_Exists("cache\\upfile\\" + Listed(i, "md5"))) << c.what << " " << i;
}
// NoServerAtTheAddress points at port 1 on the loopback address, away from the fake service, so
// the service counts no fetch and the detail is numeric.
INSTANTIATE_TEST_SUITE_P(Failures, InstallerFails,
                         ::testing::Values(FailCase{"NoServerAtTheAddress",
                                                    R"([{"file": "doc/changelog.txt",
                                                         "md5": "${MD5:update/4.2.11009.0/doc/changelog.txt}",
                                                         "url": "http://127.0.0.1:1/files/changelog.txt"}])",
                                                    nullptr, 0, -1},
                                           // the system's download reports these two as done: the
                                           // digest of what arrived is what stops them
                                           FailCase{"SecondFileMissing", "update-missing", L"文件校验失败", 2, 1},
                                           FailCase{"ConnectionDropped", "update-drop", L"文件校验失败", 1, 0},
                                           FailCase{"DigestMismatch", "update-bad-md5", L"文件校验失败", 1, 0},
                                           FailCase{"PathOutside", "update-hostile", L"文件信息无效", 0, -1}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Installer, TheSystemsDownloadKeepsACopyInItsCacheThatTheInstallerDoesNot)
{
    // What the system's download leaves on its own, whole or cut short.
    const std::string whole = api.Base() + "files/" + kLog10, cut = api.Base() + "_test/truncated?bytes=20";
    // Run for a whole file and for one the service cuts at 20 bytes. Both must be absent first, so
    // that an entry from an earlier run cannot pass the check.
    for (const std::string& url : {whole, cut}) {
        ASSERT_FALSE(In_SystemCache(url)) << url;
        // The result is not checked; what matters is the entry the call leaves.
        URLDownloadToFileA(nullptr, url.c_str(), "plain.bin", 0, nullptr);
        std::string copy;
        EXPECT_TRUE(In_SystemCache(url, &copy)) << url;
        EXPECT_TRUE(UpdateTest_Exists(copy)) << copy;
        // Dropping the entry frees its disk space too: at once, or as soon as the system's
        // own download has let go of the entry (on a busy machine it may hold it a moment
        // after its call returned; the installer deletes the file itself as well).
        const BOOL dropped = DeleteUrlCacheEntryA(url.c_str());
        // dropped and error serve only the failure message below.
        const DWORD error = dropped ? 0 : GetLastError();
        // The wait's own result is ignored; the expectation after it reports the outcome.
        XTest_WaitFor(&Cond_FileGone, reinterpret_cast<intptr_t>(&copy), 5000);
        EXPECT_FALSE(UpdateTest_Exists(copy)) << copy << " (entry dropped: " << dropped << ", error " << error << ")";
    }
    // The same through the installer: the whole file, then one that breaks off.
    Load("[" + Entry("doc/notes.txt", Md5Of(kLog10), UrlOf(kLog10)) + "," +
         Entry("doc/changelog.txt", Md5Of(kLog9), "${BASE}_test/truncated?bytes=20") + "]");
    ASSERT_NE(0, Open());
    Expect_Failure(L"文件校验失败", "a download cut short");
    EXPECT_FALSE(In_SystemCache(whole));
    EXPECT_FALSE(In_SystemCache(cut));
    // The good first download stays in the program's cache under its digest.
    EXPECT_EQ(UpdateTest_Served(api, kLog10), UpdateTest_ReadFile("cache\\upfile\\" + Listed(0, "md5")));
}

// The files of the system's download cache whose name starts with the given one.
std::vector<std::wstring> Cache_Files(const std::wstring& name)
{
    std::vector<std::wstring> found;
    wchar_t folder[MAX_PATH];
    // If the cache folder cannot be resolved, the list is empty.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) return found;
    std::error_code ec;
    // The error_code forms of the iterator stop at the first error instead of throwing. A match is
    // a regular file whose name begins with name.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename().wstring().rfind(name, 0) == 0)
            found.push_back(it->path().wstring());
    return found;
}
BOOL XC_CALL Cond_PartCached(intptr_t name)
{
    // Exactly one such file whose low size word is 1 << 20 = 1048576, the bytes the service sends
    // before stalling.
    const std::vector<std::wstring> part = Cache_Files(reinterpret_cast<const wchar_t*>(name));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return part.size() == 1 && GetFileAttributesExW(part[0].c_str(), GetFileExInfoStandard, &data) &&
           data.nFileSizeLow == (1u << 20);
}

TEST_F(Installer, ADownloadCutOffAfterAStallLeavesNoPartInTheSystemsCache)
{
    // The service sends the first MiB of two, then nothing, then ends the connection.
    const std::wstring name = L"stalled-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    Load("[" + Entry("doc/notes.txt", Md5Of(kLog10), "${BASE}_test/stalled/" + Text_FromWide(name) +
                                                         ".txt?total=2097152&bytes=1048576") + "]");
    ASSERT_NE(0, Open());
    // The name pointer must stay valid for the whole wait; name lives until the test ends.
    ASSERT_TRUE(XTest_WaitFor(&Cond_PartCached, reinterpret_cast<intptr_t>(name.c_str()), 30000))
        << "the system's download keeps what came in its cache meanwhile";
    // Resetting the service is what ends the stalled connection here. The resulting error is
    // whatever the download reports, so the detail is read from the window.
    ASSERT_TRUE(api.Reset());
    HWINDOW box = UpdateTest_WaitWindow(kMsgBoxLayout, 30000);
    ASSERT_NE(0, box);
    const std::wstring failed = UpdateTest_Info(L"@install:failed").text;
    Expect_Failure(failed.substr(failed.find(L"：") + 1), "a stalled download cut off");
    EXPECT_FALSE(In_SystemCache(Listed(0, "url")));
    // Both the URL entry and any file under the unique name must be gone.
    EXPECT_EQ(std::vector<std::wstring>(), Cache_Files(name)) << "no part of it in the system's cache";
}

TEST_F(Installer, AListThatCameOverHttpsFetchesNothingOverPlainHttp)
{
    Load("[" + Entry("bin/platform-tools.ini", Md5Of(kIni), UrlOf(kIni)) + "]");
    // The same list as if the service were reached over https.
    Settings_SetApiBase("https://127.0.0.1:1/");
    ASSERT_NE(0, Open());
    Expect_Failure(L"文件信息无效", "http file from an https service");
    EXPECT_EQ(0, UpdateTest_Requests(api, "files/"));
    EXPECT_FALSE(UpdateTest_Exists("cache"));
}

struct HostileCase {
    const char* what;
    const char* file;  // as JSON text
};
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.what; }

class InstallerRefuses : public Installer, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(InstallerRefuses, AHostileFileNameStopsTheUpdateBeforeAnythingIsFetched)
{
    // A valid entry ahead of the hostile one shows the whole list is checked before the first
    // fetch: the valid file is not requested either.
    Load("[" + Entry("bin/platform-tools.ini", Md5Of(kIni), UrlOf(kIni)) + "," +
         Entry(GetParam().file, Md5Of(kLog9), UrlOf(kLog9)) + "]");
    ASSERT_NE(0, Open());
    Expect_Failure(L"文件信息无效", GetParam().what);
    EXPECT_EQ(0, UpdateTest_Requests(api, "files/"));
    EXPECT_FALSE(UpdateTest_Exists("cache"));
}
// The texts are JSON, so each doubled backslash arrives as one: the parent case is ..\evil.exe,
// and the Unc case is \\server\share\x.dll.
INSTANTIATE_TEST_SUITE_P(Names, InstallerRefuses,
                         ::testing::Values(HostileCase{"ParentFolder", R"(..\\evil.exe)"},
                                           HostileCase{"DriveLetter", R"(C:\\x)"},
                                           HostileCase{"Ampersand", "a&b.dll"},
                                           HostileCase{"Variable", "%COMSPEC%"},
                                           HostileCase{"Quotes", R"(x.dll\" & calc & \")"},
                                           HostileCase{"Unc", R"(\\\\server\\share\\x.dll)"},
                                           HostileCase{"Device", "CON"},
                                           HostileCase{"DeviceWithExtension", "bin/COM3.txt"},
                                           HostileCase{"TrailingDot", "bin/adb.exe."},
                                           HostileCase{"TrailingSpace", "doc /x.txt"}),
                         [](const auto& info) { return std::string(info.param.what); });
}  // namespace
