// The whole update road with the real program and the real batch: the built
// tarvomi.exe runs from a program directory of its own, the fake service offers
// the next version (another tarvomi.exe and xcgui.dll, built by the build), the
// test clicks through the prompt and the installer over the kit's test channel,
// and Wine's cmd runs upfile.bat once the program has ended. A batch stopped
// halfway is finished or undone by the program's next start.
#include <winsock2.h>  // before windows.h

#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "../kit/kit_channel_client.h"
#include "account/install_files.h"
#include "account/install_wnd.h"
#include "fake_api.h"
#include "service/json_doc.h"
#include "service/md5.h"

namespace fs = std::filesystem;

namespace {
const char kNextProgram[] = "update/next/tarvomi.exe";
const char kNextKit[] = "update/next/xcgui.dll";
const char kNotes[] = "update/4.2.11009.0/doc/changelog.txt";

std::string Read_File(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
bool Write_File(const fs::path& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return static_cast<bool>(f);
}
// Files are compared by digest: a failure then reads as two short texts.
std::string Digest(const std::string& bytes) { return Md5_HexDigest(bytes, true); }

// The processes whose image is that file.
std::vector<DWORD> Processes_Of(const fs::path& image)
{
    std::vector<DWORD> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        if (!p) continue;
        wchar_t path[MAX_PATH * 2];
        DWORD n = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(p, 0, path, &n) && _wcsicmp(path, image.c_str()) == 0)
            found.push_back(e.th32ProcessID);
        CloseHandle(p);
    }
    CloseHandle(snap);
    return found;
}

class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!api.Ok()) GTEST_SKIP() << "the build's service address is not http on 127.0.0.1";
        ASSERT_TRUE(api.Reset());
        wchar_t self[MAX_PATH], temp[MAX_PATH];
        ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
        const fs::path built = fs::path(self).parent_path();
        dir = fs::path(temp) / (L"tarvomi-update-flow-" + std::to_wstring(GetCurrentProcessId()));
        std::error_code ec;
        fs::remove_all(dir, ec);
        ASSERT_TRUE(fs::create_directories(dir / L"bin"));
        // The program as it is laid out: tarvomi.exe, its DLLs and bin\.
        for (const wchar_t* file : {L"tarvomi.exe", L"xcgui.dll", L"wke.dll", L"sqlite3.dll"})
            ASSERT_TRUE(fs::copy_file(built / file, dir / file, ec)) << fs::path(file).string();
        ASSERT_TRUE(Write_File(dir / L"Tarvomi.lic", std::string("\xE8\x37\x03\x00", 4)));  // agreement accepted
        oldProgram = Read_File(dir / L"tarvomi.exe");
        oldKit = Read_File(dir / L"xcgui.dll");
        nextProgram = Read_File(fs::path(FLOW_NEXT_DIR) / L"tarvomi.exe");
        nextKit = Read_File(fs::path(FLOW_NEXT_DIR) / L"xcgui.dll");
        ASSERT_NE("<missing>", nextProgram);
        ASSERT_NE(Digest(oldKit), Digest(nextKit));
        ASSERT_TRUE(Publish(kNextProgram, nextProgram));
        ASSERT_TRUE(Publish(kNextKit, nextKit));
        notes = Served(kNotes);
        ASSERT_FALSE(notes.empty());
    }
    void TearDown() override
    {
        // Whatever runs from the directory goes with it.
        for (DWORD pid : Processes_Of(dir / L"tarvomi.exe"))
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(p, 1);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        if (old) CloseHandle(old);
        for (int i = 0; i < 100 && fs::exists(dir / L"upfile.bat"); ++i) Sleep(100);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool Publish(const char* rel, const std::string& bytes)
    {
        std::string body;
        return api.Request("POST", (std::string("_control/file?path=") + rel).c_str(), bytes, &body) == 200;
    }
    std::string Served(const char* rel)
    {
        std::string body;
        return api.Request("GET", (std::string("files/") + rel).c_str(), "", &body) == 200 ? body : std::string();
    }
    static std::string Entry(const std::string& file, const char* rel)
    {
        return R"({"file": ")" + file + R"(", "md5": "${MD5:)" + rel + R"(}", "url": "${BASE}files/)" + rel + R"("})";
    }
    // The init answer that offers these files as version 4.2.11009.0, `times` times over.
    bool Offer(const std::string& entries, int times)
    {
        std::string variant = R"({"reply": {"status": 200, "msg": "", "data": {"update": {
            "version": {"4.2.11009.0": "1. 更新测试\r\n"}, "lock": "4.2.11008.3", "file": [)" +
                              entries + R"(]}, "offset": 0}}})";
        std::string variants = "[" + variant;
        for (int i = 1; i < times; ++i) variants += "," + variant;
        return api.OverrideJson("client/init.php", variants + "]");
    }
    int InitRequests()
    {
        JsonDoc log;
        if (!log.Parse(api.LogJson().c_str())) return -1;
        int n = 0;
        for (int i = 0; i < log.GetCount(""); ++i) n += log.GetItem("", i).GetText("path") == "client/init.php";
        return n;
    }
    bool Wait_InitRequests(int n, int timeoutMs)
    {
        for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < static_cast<DWORD>(timeoutMs); Sleep(200))
            if (InitRequests() >= n) return true;
        return false;
    }
    // Starts the program from its directory with the kit's test channel on `port`.
    bool Start()
    {
        port = Kit_FreePort();
        SetEnvironmentVariableW(L"XCGUI_TEST_PORT", std::to_wstring(port).c_str());
        std::wstring exe = (dir / L"tarvomi.exe").wstring(), cmd = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        bool ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi);
        SetEnvironmentVariableW(L"XCGUI_TEST_PORT", nullptr);
        if (!ok) return false;
        CloseHandle(pi.hThread);
        old = pi.hProcess;
        oldPid = pi.dwProcessId;
        return true;
    }
    // Through the prompt and the installer to the complete button, then waits
    // for the program to end and the batch to finish.
    void Update_Through()
    {
        ASSERT_TRUE(channel.Connect(port, old, 30000)) << "the program opens its test channel";
        ASSERT_TRUE(channel.Ok("wait window layout\\wd.update.xml 30000")) << "the update prompt";
        ASSERT_TRUE(channel.Click("@update:download"));
        ASSERT_TRUE(channel.Ok("wait visible @install:complete 60000")) << "every file downloaded and checked";
        ASSERT_TRUE(channel.Click("@install:complete", true));
        channel.Close();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(old, 30000)) << "the program ends";
        DWORD code = 99;
        GetExitCodeProcess(old, &code);
        EXPECT_EQ(0u, code);
        for (int i = 0; i < 600 && fs::exists(dir / L"upfile.bat"); ++i) Sleep(100);
        ASSERT_FALSE(fs::exists(dir / L"upfile.bat")) << "the batch ran to its end";
    }
    // The one program running from the directory, started after the old one ended.
    void Expect_OneNewInstance()
    {
        ASSERT_TRUE(Wait_InitRequests(2, 30000)) << "the program started again and asked the service";
        std::vector<DWORD> running = Processes_Of(dir / L"tarvomi.exe");
        ASSERT_EQ(1u, running.size()) << "exactly one instance";
        EXPECT_NE(oldPid, running[0]);
        HANDLE now = OpenProcess(SYNCHRONIZE, FALSE, running[0]);
        ASSERT_NE(nullptr, now);
        EXPECT_TRUE(channel.Connect(port, now, 30000)) << "it opens the channel the environment names";
        CloseHandle(now);
    }

    FakeApi api;
    fs::path dir;
    std::string oldProgram, oldKit, nextProgram, nextKit, notes;
    int port = 0;
    HANDLE old = nullptr;
    DWORD oldPid = 0;
    KitChannel channel;
};

TEST_F(UpdateFlow, TheRunningProgramAndItsKitAreReplacedAndOnlyTheNewProgramRuns)
{
    ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit) + "," +
                          Entry("doc/new/changelog.txt", kNotes),
                      1));
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(Update_Through());
    EXPECT_EQ(Digest(nextProgram), Digest(Read_File(dir / L"tarvomi.exe")));
    EXPECT_EQ(Digest(nextKit), Digest(Read_File(dir / L"xcgui.dll")));
    EXPECT_EQ(notes, Read_File(dir / L"doc" / L"new" / L"changelog.txt")) << "a folder that did not exist yet";
    ASSERT_NO_FATAL_FAILURE(Expect_OneNewInstance());
    // The service now says it is up to date: the main window.
    EXPECT_TRUE(channel.Ok("wait window layout\\wd.main.xml 30000"));
}

TEST_F(UpdateFlow, AFileHeldByAnotherProcessLeavesTheOldFilesAndTheOldProgramOffersTheUpdateAgain)
{
    ASSERT_TRUE(Write_File(dir / L"doc" / L"changelog.txt", "the installed notes\r\n"));
    ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit) + "," +
                          Entry("doc/changelog.txt", kNotes),
                      2));
    ASSERT_TRUE(Start());
    // This process reads the notes and lets nobody write them until the batch is done.
    struct Held {
        HANDLE h;
        ~Held() { CloseHandle(h); }
    } held{CreateFileW((dir / L"doc" / L"changelog.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr)};
    ASSERT_NE(INVALID_HANDLE_VALUE, held.h);
    ASSERT_NO_FATAL_FAILURE(Update_Through());
    EXPECT_EQ(Digest(oldProgram), Digest(Read_File(dir / L"tarvomi.exe")));
    EXPECT_EQ(Digest(oldKit), Digest(Read_File(dir / L"xcgui.dll")));
    EXPECT_EQ("the installed notes\r\n", Read_File(dir / L"doc" / L"changelog.txt"));
    ASSERT_NO_FATAL_FAILURE(Expect_OneNewInstance());
    EXPECT_TRUE(channel.Ok("wait window layout\\wd.update.xml 30000")) << "the old program offers the update again";
}
struct CutFlowCase {
    const char* what;
    const char* after;  // the batch stops after this line
    bool through;       // what the start makes of it: every new file, else every old one
};
void PrintTo(const CutFlowCase& c, std::ostream* out) { *out << c.what; }
class UpdateFlowCut : public UpdateFlow, public ::testing::WithParamInterface<CutFlowCase> {};

// The files of the next version downloaded and staged as the installer leaves
// them, and the real batch stopped after one of its renames (as a kill or a
// power cut would stop it): the program that the user starts next finishes
// or undoes the update before it runs, and runs.
TEST_P(UpdateFlowCut, ABatchStoppedHalfwayIsResolvedAtTheNextStartOfTheProgram)
{
    const CutFlowCase& c = GetParam();
    // Still offered after an undo; up to date after the update went through.
    if (!c.through) {
        ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit), 1));
    }
    wchar_t previous[MAX_PATH * 2];
    GetCurrentDirectoryW(MAX_PATH * 2, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    JsonDoc files;
    const std::string list = R"([{"file":"tarvomi.exe","md5":")" + Digest(nextProgram) +
                             R"(","url":"http://127.0.0.1:1/a"},{"file":"xcgui.dll","md5":")" + Digest(nextKit) +
                             R"(","url":"http://127.0.0.1:1/b"}])";
    bool staged = files.Parse(list.c_str()) &&
                  Write_File(dir / L"cache" / L"upfile" / Digest(nextProgram), nextProgram) &&
                  Write_File(dir / L"cache" / L"upfile" / Digest(nextKit), nextKit) && Install_Stage(files) == 0;
    std::string batch = Install_BuildBatch(files);
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(staged);
    size_t at = batch.find(std::string(c.after) + "\r\n");
    ASSERT_NE(std::string::npos, at) << c.after;
    ASSERT_TRUE(Write_File(dir / L"upfile.bat", batch.substr(0, at + strlen(c.after) + 2)));
    // The interpreter as the installer starts it, run to the cut.
    HANDLE interpreter = InstallWnd_StartBatch(kInstall_BatchFile, dir.c_str());
    ASSERT_NE(nullptr, interpreter);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(interpreter, 60000));
    CloseHandle(interpreter);
    ASSERT_TRUE(fs::exists(dir / L"cache" / L"upfile" / L"upfile.swap")) << "the batch stopped amid its renames";
    ASSERT_EQ(Digest(nextKit), Digest(Read_File(dir / L"xcgui.dll"))) << "the new kit is in place already";

    ASSERT_TRUE(Start());
    ASSERT_TRUE(channel.Connect(port, old, 30000)) << "the program starts";
    EXPECT_TRUE(channel.Ok(c.through ? "wait window layout\\wd.main.xml 30000" : "wait window layout\\wd.update.xml 30000"))
        << (c.through ? "the new program is up to date" : "the old program offers the update again");
    EXPECT_EQ(Digest(c.through ? nextProgram : oldProgram), Digest(Read_File(dir / L"tarvomi.exe")));
    EXPECT_EQ(Digest(c.through ? nextKit : oldKit), Digest(Read_File(dir / L"xcgui.dll")));
    for (const wchar_t* left : {L"cache\\upfile\\upfile.swap", L"tarvomi.exe.upold", L"tarvomi.exe.upnew",
                                L"xcgui.dll.upold", L"upfile.bat"})
        EXPECT_FALSE(fs::exists(dir / left)) << fs::path(left).string();
    // The new kit that this start loaded (before it could put the old one
    // back) stays until the process ends; the start after it takes it away.
    TerminateProcess(old, 0);
    WaitForSingleObject(old, 10000);
    CloseHandle(old);
    old = nullptr;
    if (!c.through) {
        ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit), 1));
    }
    ASSERT_TRUE(Start());
    ASSERT_TRUE(channel.Connect(port, old, 30000)) << "the program starts again";
    EXPECT_TRUE(channel.Ok(c.through ? "wait window layout\\wd.main.xml 30000" : "wait window layout\\wd.update.xml 30000"));
    EXPECT_FALSE(fs::exists(dir / L"xcgui.dll.upnew"));
    EXPECT_FALSE(fs::exists(dir / L"cache" / L"upfile" / L"upfile.job"));
}
INSTANTIATE_TEST_SUITE_P(
    Cuts, UpdateFlowCut,
    ::testing::Values(CutFlowCase{"UndoneWhileTheProgramIsTheOldOne", "move /y \"xcgui.dll.upnew\" \"xcgui.dll\" >nul", false},
                      CutFlowCase{"FinishedOnceTheProgramIsTheNewOne",
                                  "move /y \"tarvomi.exe.upnew\" \"tarvomi.exe\" >nul", true}),
    [](const auto& info) { return std::string(info.param.what); });
}  // namespace
