// The whole update road with the real program and the real batch: the built
// tarvomi.exe runs from a program directory of its own, the fake service offers
// the next version (another tarvomi.exe and xcgui.dll, built by the build), the
// test clicks through the prompt and the installer over the kit's test channel,
// and Wine's cmd runs upfile.bat once the program has ended. A batch stopped
// halfway, or a program ended amid a download or the copies of the new files,
// is finished or undone by the program's next start.
#include <winsock2.h>  // before windows.h

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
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
        // Wine names the image of a program started from a network path "\\?\UNC\server\...".
        std::wstring name = QueryFullProcessImageNameW(p, 0, path, &n) ? std::wstring(path, n) : std::wstring();
        if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) name.replace(0, 7, L"\\");
        if (!name.empty() && _wcsicmp(name.c_str(), image.c_str()) == 0) found.push_back(e.th32ProcessID);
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
        built = fs::path(self).parent_path();
        dir = (parent.empty() ? fs::path(temp) : parent) / (name + std::to_wstring(GetCurrentProcessId()));
        ASSERT_NO_FATAL_FAILURE(Lay_Out_Program());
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
        old = nullptr;
        for (int i = 0; i < 100 && fs::exists(dir / L"upfile.bat"); ++i) Sleep(100);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The program as it is laid out in `dir`: tarvomi.exe, its DLLs and bin\.
    void Lay_Out_Program()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
        ASSERT_TRUE(fs::create_directories(dir / L"bin"));
        for (const wchar_t* file : {L"tarvomi.exe", L"xcgui.dll", L"wke.dll", L"sqlite3.dll"})
            ASSERT_TRUE(fs::copy_file(built / file, dir / file, ec)) << fs::path(file).string();
        ASSERT_TRUE(Write_File(dir / L"Tarvomi.lic", std::string("\xE8\x37\x03\x00", 4)));  // agreement accepted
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
        std::string variant = u8R"({"reply": {"status": 200, "msg": "", "data": {"update": {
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

    // The whole road to the next version: the program and its kit replaced, a
    // file in a folder that did not exist yet, nothing of the update left
    // beside them, and the new program alone running.
    void Expect_TheNextVersionRuns()
    {
        ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit) + "," +
                              Entry("doc/new/changelog.txt", kNotes),
                          1));
        ASSERT_TRUE(Start());
        ASSERT_NO_FATAL_FAILURE(Update_Through());
        EXPECT_EQ(Digest(nextProgram), Digest(Read_File(dir / L"tarvomi.exe")));
        EXPECT_EQ(Digest(nextKit), Digest(Read_File(dir / L"xcgui.dll")));
        EXPECT_EQ(notes, Read_File(dir / L"doc" / L"new" / L"changelog.txt"));
        for (const wchar_t* left : {L"tarvomi.exe.upold", L"xcgui.dll.upold", L"cache\\upfile\\upfile.swap"})
            EXPECT_FALSE(fs::exists(dir / left)) << fs::path(left).string();
        ASSERT_NO_FATAL_FAILURE(Expect_OneNewInstance());
        // The service now says it is up to date: the main window.
        EXPECT_TRUE(channel.Ok("wait window layout\\wd.main.xml 30000"));
    }

    FakeApi api;
    // Where the program folder is made, and the start of its name.
    fs::path parent;
    std::wstring name = L"tarvomi-update-flow-";
    fs::path built, dir;
    std::string oldProgram, oldKit, nextProgram, nextKit, notes;
    int port = 0;
    HANDLE old = nullptr;
    DWORD oldPid = 0;
    KitChannel channel;
};

TEST_F(UpdateFlow, TheRunningProgramAndItsKitAreReplacedAndOnlyTheNewProgramRuns)
{
    Expect_TheNextVersionRuns();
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

// A network share as Wine offers one: \\<server>\share is the folder
// dosdevices\unc\<server>\share of the prefix ("" outside Wine).
fs::path Wine_Share(fs::path* local)
{
    wchar_t prefix[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || prefix[0] != L'/') return fs::path();
    std::wstring folder(prefix, n);
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    const std::wstring server = L"tarvomi-flow" + std::to_wstring(GetCurrentProcessId());
    *local = fs::path(L"Z:" + folder) / L"dosdevices" / L"unc" / server;
    std::error_code ec;
    if (!fs::create_directories(*local / L"share", ec)) return fs::path();
    return fs::path(L"\\\\" + server + L"\\share");
}

struct FolderFlowCase {
    const char* what;
    bool network;
    const wchar_t* name;  // the start of the program folder's name
};
void PrintTo(const FolderFlowCase& c, std::ostream* out) { *out << c.what; }
class UpdateFlowFolder : public UpdateFlow, public ::testing::WithParamInterface<FolderFlowCase> {
protected:
    void SetUp() override
    {
        name = GetParam().name;
        if (GetParam().network) {
            parent = Wine_Share(&share);
            if (parent.empty()) GTEST_SKIP() << "no Wine prefix to map a network share in";
        }
        UpdateFlow::SetUp();
    }
    void TearDown() override
    {
        UpdateFlow::TearDown();
        std::error_code ec;
        if (!share.empty()) fs::remove_all(share, ec);
    }
    fs::path share;
};

// The program in a folder whose name the batch's interpreter could misread, or
// on a network path, which the interpreter refuses as its current folder: the
// update goes in there, and only there, and the new program starts from there.
TEST_P(UpdateFlowFolder, TheUpdateGoesIntoTheProgramsOwnFolderAndTheNewProgramStartsFromIt)
{
    Expect_TheNextVersionRuns();
}
// Wine's cmd expands a "%" of a network folder's name once more, so the
// network folder here has none (Windows' cmd does not).
INSTANTIATE_TEST_SUITE_P(Folders, UpdateFlowFolder,
                         ::testing::Values(FolderFlowCase{"CommandCharactersAndChinese", false, L"50% & ^ ! %PATH% 更新 "},
                                           FolderFlowCase{"NetworkPath", true, L"a & b ^ c ! 更新 "}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- the batch cut after any of its lines, and the real program started after it ----

// The update of the program and its kit (a DLL it links at load time), with a
// notes file before them when one is given, as the batch does it; the digests
// change the text of a few lines, not its shape.
std::string List_Of(const std::string& programMd5, const std::string& kitMd5, const std::string& notesMd5 = "")
{
    std::string list = "[";
    if (!notesMd5.empty()) list += R"({"file":"doc/notes.txt","md5":")" + notesMd5 + R"(","url":"http://127.0.0.1:1/c"},)";
    return list + R"({"file":"tarvomi.exe","md5":")" + programMd5 + R"(","url":"http://127.0.0.1:1/a"},)"
                  R"({"file":"xcgui.dll","md5":")" + kitMd5 + R"(","url":"http://127.0.0.1:1/b"}])";
}
std::vector<std::string> Lines_Of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}
std::vector<std::string> Batch_Lines(const std::string& programMd5, const std::string& kitMd5)
{
    JsonDoc files;
    files.Parse(List_Of(programMd5, kitMd5).c_str());
    return Lines_Of(Install_BuildBatch(files));
}
size_t Line_At(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

struct CutPoint {
    size_t after;  // the batch stops after this line
    bool undo;     // the batch's size check fails (so it undoes), else it goes through
    std::string line;
};
void PrintTo(const CutPoint& c, std::ostream* out) { *out << (c.undo ? "undoing, " : "") << "after " << c.line; }

// Every line of the batch after the wait that changes a file (a cut after any
// other line leaves what the line before it left), and the moment the wait
// ends; going through, and undoing after its check has failed.
std::vector<CutPoint> Cut_Points()
{
    const std::vector<std::string> lines = Batch_Lines(std::string(32, 'A'), std::string(32, 'B'));
    const size_t ended = Line_At(lines, ":upfile_ended"), undo = Line_At(lines, ":upfile_undo"),
                 start = Line_At(lines, ":upfile_start");
    std::vector<CutPoint> cuts;
    for (size_t k = ended; k < start; ++k) {
        const std::string& l = lines[k];
        const bool changes = k == ended || l.rfind("ren ", 0) == 0 || l.rfind("del ", 0) == 0 ||
                             l.rfind("move /y ", 0) == 0 || l.rfind("attrib ", 0) == 0 ||
                             l.find(" ren ") != std::string::npos || l.find(" move /y ") != std::string::npos ||
                             l.find(" del ") != std::string::npos;
        if (changes) cuts.push_back({k, k > undo, l});
    }
    return cuts;
}

// The next version's files downloaded and staged in the program's folder as the
// installer leaves them, and the real batch run by the interpreter up to a line.
class UpdateFlowStaged : public UpdateFlow {
protected:
    // Stages the update (with the notes file when asked), makes its size check
    // fail when `undo`, and runs the batch to the line that `after` finds.
    void Stage_And_Cut(const std::function<size_t(const std::vector<std::string>&)>& after, bool undo,
                       bool withNotes = false)
    {
        ASSERT_TRUE(Write_File(dir / L"doc" / L"notes.txt", "the installed notes\r\n"));
        wchar_t previous[MAX_PATH * 2];
        GetCurrentDirectoryW(MAX_PATH * 2, previous);
        ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
        JsonDoc files;
        bool staged = files.Parse(List_Of(Digest(nextProgram), Digest(nextKit), withNotes ? Digest(notes) : "").c_str()) &&
                      Write_File(dir / L"cache" / L"upfile" / Digest(nextProgram), nextProgram) &&
                      Write_File(dir / L"cache" / L"upfile" / Digest(nextKit), nextKit) &&
                      Write_File(dir / L"cache" / L"upfile" / Digest(notes), notes) && Install_Stage(files) == 0;
        lines = Lines_Of(Install_BuildBatch(files));
        SetCurrentDirectoryW(previous);
        ASSERT_TRUE(staged);
        const size_t k = after(lines);
        ASSERT_LT(k, lines.size());
        // The size check fails once the kit's cache file has grown since the staging.
        if (undo) {
            ASSERT_TRUE(Write_File(dir / L"cache" / L"upfile" / Digest(nextKit), nextKit + "+"));
        }
        std::string cut;
        for (size_t i = 0; i <= k; ++i) cut += lines[i] + "\r\n";
        ASSERT_TRUE(Write_File(dir / L"upfile.bat", cut));
        // The interpreter as the installer starts it, run to the cut.
        HANDLE interpreter = InstallWnd_StartBatch(kInstall_BatchFile, dir.c_str());
        ASSERT_NE(nullptr, interpreter);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(interpreter, 60000));
        CloseHandle(interpreter);
    }
    // What the folder holds of the program, its kit and the notes, and what is
    // left of the update.
    std::string Folder_State()
    {
        auto version = [this](const wchar_t* file, const std::string& old, const std::string& next) -> std::string {
            const std::string bytes = Read_File(dir / file);
            return bytes == old ? "old" : bytes == next ? "new" : bytes == "<missing>" ? "MISSING" : "OTHER";
        };
        std::string state = "program " + version(L"tarvomi.exe", oldProgram, nextProgram) + ", kit " +
                            version(L"xcgui.dll", oldKit, nextKit) + ", notes " +
                            version(L"doc\\notes.txt", "the installed notes\r\n", notes);
        for (const wchar_t* name : {L"tarvomi.exe.upold", L"tarvomi.exe.upnew", L"xcgui.dll.upold",
                                    L"xcgui.dll.upnew", L"doc\\notes.txt.upold", L"doc\\notes.txt.upnew",
                                    L"cache\\upfile\\upfile.job", L"cache\\upfile\\upfile.swap",
                                    L"cache\\upfile\\upfile.undo", L"cache\\upfile\\upfile.again",
                                    L"cache\\upfile\\upfile.run", L"cache\\upfile\\upfile.pid", L"upfile.bat"})
            if (fs::exists(dir / name)) state += " +" + fs::path(name).filename().string();
        return state;
    }
    // Waits for the program that opens its channel: the one started, or the
    // one it started again; answers its process id.
    DWORD Connect_Running()
    {
        if (!channel.Connect(port, nullptr, 90000)) return 0;
        std::vector<DWORD> running = Processes_Of(dir / L"tarvomi.exe");
        return running.size() == 1 ? running[0] : 0;
    }
    std::vector<std::string> lines;
};

class UpdateFlowCutAt : public UpdateFlowStaged, public ::testing::WithParamInterface<CutPoint> {};

// The real batch stopped after one of its lines (as a kill or a power cut
// would stop it): the folder holds a whole program and a whole kit, and the
// program that the user starts next shows its window, finishes or undoes the
// update (starting itself once more when its own kit must go back), and runs
// the version that is then in place.
TEST_P(UpdateFlowCutAt, TheProgramStartsAfterTheCutAndRunsTheOldOrTheNewVersion)
{
    const CutPoint& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Stage_And_Cut([&c](const std::vector<std::string>&) { return c.after; }, c.undo));
    ASSERT_EQ(c.line, lines[c.after]) << "the batch's shape";
    const std::string before = Folder_State();
    EXPECT_EQ(std::string::npos, before.find("MISSING")) << "every file whole: " << before;
    EXPECT_EQ(std::string::npos, before.find("OTHER")) << "every file whole: " << before;

    const bool through = !c.undo && c.after >= Line_At(lines, "move /y \"tarvomi.exe.upnew\" \"tarvomi.exe\" >nul");
    if (!through) {
        ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit), 1));
    }
    ASSERT_TRUE(Start());
    const DWORD running = Connect_Running();
    ASSERT_NE(0u, running) << "one program starts from the folder and opens its window (" << before << ")";
    EXPECT_TRUE(channel.Ok(through ? "wait window layout\\wd.main.xml 30000" : "wait window layout\\wd.update.xml 30000"))
        << (through ? "the new program is up to date" : "the old program offers the update again");
    EXPECT_EQ(1, InitRequests()) << "only the program that runs asked the service";
    EXPECT_EQ((through ? "program new, kit new" : "program old, kit old") + std::string(", notes old"), Folder_State())
        << "every file old or new, nothing of the update left";
    std::printf("cut | %s%s | %s | %s | %s\n", c.undo ? "undoing: " : "", c.line.c_str(), before.c_str(),
                running != oldPid ? "started, then started itself again once" : "started",
                through ? "the new version" : "the old version, which offers the update again");
}
INSTANTIATE_TEST_SUITE_P(Lines, UpdateFlowCutAt, ::testing::ValuesIn(Cut_Points()), [](const auto& info) {
    return std::string(info.param.undo ? "Undoing" : "GoingThrough") + "AfterLine" + std::to_string(info.param.after);
});

struct HeldFlowCase {
    const char* what;
    const char* after;    // the batch stops after this line
    bool withNotes;       // the notes file is part of the update
    const wchar_t* held;  // the file another process holds at the next start
    const char* named;    // the file that the box names
};
void PrintTo(const HeldFlowCase& c, std::ostream* out) { *out << c.what; }
class UpdateFlowHeld : public UpdateFlowStaged, public ::testing::WithParamInterface<HeldFlowCase> {};

// A cut batch whose undo finds a file held by another process: the program
// says that the update could not be finished and which file is held, runs no
// further on the mix of old and new files, and keeps the journal; once the
// file is let go, the next start undoes the update and offers it again.
TEST_P(UpdateFlowHeld, TheProgramNamesTheHeldFileRunsNotAndResolvesOnceItIsFree)
{
    const HeldFlowCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Stage_And_Cut([&c](const std::vector<std::string>& l) { return Line_At(l, c.after); },
                                          false, c.withNotes));
    const std::string before = Folder_State();
    struct Held {
        HANDLE h;
        ~Held() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
    } held{CreateFileW((dir / c.held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_NE(INVALID_HANDLE_VALUE, held.h);
    ASSERT_TRUE(Start());
    const DWORD running = Connect_Running();
    ASSERT_NE(0u, running) << before;
    ASSERT_TRUE(channel.Ok("wait window layout\\wd.msgbox.xml 30000")) << "the box";
    const std::string content = channel.Ask("get " + channel.Find("@msgbox:content"));
    EXPECT_NE(std::string::npos, content.find(u8"更新未能完成")) << content;
    std::string named = c.named;  // as the reply's text writes it
    for (size_t at = named.find('\\'); at != std::string::npos; at = named.find('\\', at + 2)) named.insert(at, 1, '\\');
    EXPECT_NE(std::string::npos, content.find(u8"“" + named + u8"”")) << content;
    EXPECT_NE(std::string::npos, channel.Ask("get " + channel.Find("@msgbox:title")).find(u8"在线升级"));
    EXPECT_FALSE(channel.Ok("wait window layout\\wd.main.xml 0"));
    EXPECT_FALSE(channel.Ok("wait window layout\\wd.update.xml 0"));
    EXPECT_EQ(0, InitRequests()) << "the program runs no further";
    ASSERT_TRUE(channel.Click("@msgbox:button1", true));
    channel.Close();
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running);
    ASSERT_NE(nullptr, process);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000)) << "the program ends with the box";
    CloseHandle(process);
    const std::string kept = Folder_State();
    EXPECT_TRUE(kept.find("upfile.swap") != std::string::npos || kept.find("upfile.undo") != std::string::npos)
        << "the journal stays for the next start: " << kept;

    CloseHandle(held.h);
    held.h = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit), 1));
    ASSERT_TRUE(Start());
    ASSERT_NE(0u, Connect_Running());
    EXPECT_TRUE(channel.Ok("wait window layout\\wd.update.xml 30000")) << "the old program offers the update again";
    EXPECT_EQ("program old, kit old, notes old", Folder_State());
    std::printf("held | %s | %s | box, then %s\n", c.what, before.c_str(), Folder_State().c_str());
}
INSTANTIATE_TEST_SUITE_P(
    Files, UpdateFlowHeld,
    ::testing::Values(
        // The old program over the new kit: the kit goes back through a batch
        // once the program has ended, and that batch finds it held.
        HeldFlowCase{"TheKitThatThisProgramLoaded", "move /y \"xcgui.dll.upnew\" \"xcgui.dll\" >nul", false,
                     L"xcgui.dll", "xcgui.dll"},
        // A file of no process of the program's: put back by the program itself.
        HeldFlowCase{"ANotesFile", "move /y \"doc\\notes.txt.upnew\" \"doc\\notes.txt\" >nul", true,
                     L"doc\\notes.txt", "doc\\notes.txt"}),
    [](const auto& info) { return std::string(info.param.what); });

// The ping processes that the interpreter of that id has started and that still run.
std::vector<DWORD> Pings_Of(DWORD interpreter)
{
    std::vector<DWORD> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == interpreter && _wcsicmp(e.szExeFile, L"ping.exe") == 0) found.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return found;
}

// The whole batch killed (as taskkill /f or a power cut ends it) while it
// runs the line after a line drawn at random: the line is held up by a pause
// put after it, and the interpreter is killed amid that pause, its pause going
// on as a child it leaves behind. A seed draws the line, and whether the batch
// goes through or undoes; TARVOMI_UPDATE_KILLS=N runs N seeds from the one
// given in TARVOMI_UPDATE_KILL_SEED (1 and 1 by default).
TEST_F(UpdateFlowStaged, ABatchKilledAtALineDrawnAtRandomLeavesAProgramThatRunsTheOldOrTheNewVersion)
{
    auto number = [](const wchar_t* name, unsigned fallback) {
        wchar_t text[32];
        const DWORD n = GetEnvironmentVariableW(name, text, 32);
        return n > 0 && n < 32 ? static_cast<unsigned>(_wtoi(text)) : fallback;
    };
    const unsigned first = number(L"TARVOMI_UPDATE_KILL_SEED", 1), rounds = number(L"TARVOMI_UPDATE_KILLS", 1);
    const std::vector<CutPoint> cuts = Cut_Points();
    const std::wstring base = dir.wstring();
    for (unsigned seed = first; seed < first + rounds; ++seed) {
        // A fresh program folder each round.
        TearDown();
        dir = base + L"-" + std::to_wstring(seed);
        ASSERT_NO_FATAL_FAILURE(Lay_Out_Program());
        // The service as at the start: what a round's program asked is gone (with the files it served).
        ASSERT_TRUE(api.Reset() && Publish(kNextProgram, nextProgram) && Publish(kNextKit, nextKit));
        std::mt19937 draw(seed);
        const CutPoint cut = cuts[std::uniform_int_distribution<size_t>(0, cuts.size() - 1)(draw)];
        SCOPED_TRACE("seed " + std::to_string(seed) + ": killed after " + cut.line + (cut.undo ? " (undoing)" : ""));
        ASSERT_NO_FATAL_FAILURE(Stage_And_Cut([](const std::vector<std::string>&) { return size_t(0); }, cut.undo));
        // The whole batch, with its pause after the line drawn.
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i] + "\r\n";
            if (i == cut.after) text += "ping 127.0.0.1 -n 60 >nul\r\n";
        }
        ASSERT_TRUE(Write_File(dir / L"upfile.bat", text));
        HANDLE interpreter = InstallWnd_StartBatch(kInstall_BatchFile, dir.c_str());
        ASSERT_NE(nullptr, interpreter);
        // The pause is the ping that runs on after the others have ended (a second or less each).
        const DWORD id = GetProcessId(interpreter);
        DWORD pause = 0, seen = 0, since = GetTickCount();
        for (DWORD t0 = GetTickCount(); !pause && GetTickCount() - t0 < 60000 && WaitForSingleObject(interpreter, 50) == WAIT_TIMEOUT;) {
            std::vector<DWORD> pings = Pings_Of(id);
            if (pings.empty() || pings.back() != seen) {
                seen = pings.empty() ? 0 : pings.back();
                since = GetTickCount();
            } else if (GetTickCount() - since > 2500) {
                pause = seen;
            }
        }
        ASSERT_NE(0u, pause) << "the batch reached its pause";
        TerminateProcess(interpreter, 1);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(interpreter, 10000));
        CloseHandle(interpreter);
        const std::string before = Folder_State();
        EXPECT_EQ(std::string::npos, before.find("MISSING")) << before;
        EXPECT_EQ(std::string::npos, before.find("OTHER")) << before;
        const bool through = !cut.undo && cut.after >= Line_At(lines, "move /y \"tarvomi.exe.upnew\" \"tarvomi.exe\" >nul");
        if (!through) {
            ASSERT_TRUE(Offer(Entry("tarvomi.exe", kNextProgram) + "," + Entry("xcgui.dll", kNextKit), 1));
        }
        ASSERT_TRUE(Start());
        const DWORD running = Connect_Running();
        ASSERT_NE(0u, running) << before;
        EXPECT_TRUE(channel.Ok(through ? "wait window layout\\wd.main.xml 30000" : "wait window layout\\wd.update.xml 30000"));
        EXPECT_EQ((through ? "program new, kit new" : "program old, kit old") + std::string(", notes old"), Folder_State());
        std::printf("kill | seed %u | %s%s | %s | %s\n", seed, cut.undo ? "undoing: " : "", cut.line.c_str(), before.c_str(),
                    through ? "the new version" : "the old version");
        channel.Close();
        // The pause that the kill left behind goes too.
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pause)) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
}

// The files of the system's download cache whose name starts with the given one.
std::vector<fs::path> In_SystemCache(const std::wstring& name)
{
    std::vector<fs::path> found;
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) return found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename().wstring().rfind(name, 0) == 0) found.push_back(it->path());
    return found;
}

struct KillFlowCase {
    const char* what;
    bool stalled;  // the new program's download stalls partway; else it comes whole and is copied
};
void PrintTo(const KillFlowCase& c, std::ostream* out) { *out << c.what; }
class UpdateFlowKilled : public UpdateFlow, public ::testing::WithParamInterface<KillFlowCase> {};

// The program ended (as taskkill /f or a power cut ends it) amid the update's
// own work: while it downloads a new program of 20 MiB that the service stops
// sending partway, or while it copies that program, downloaded whole, beside
// the installed one. The next start finds every installed file old, nothing of
// the update beside them, nothing of the download in the system's cache, and
// offers the update again.
TEST_P(UpdateFlowKilled, TheNextStartLeavesTheOldFilesAndNothingOfTheUpdateAndOffersItAgain)
{
    const KillFlowCase& c = GetParam();
    // Bytes after its image: the program still runs, and is 20 MiB.
    const std::string big = nextProgram + std::string((20 << 20) - nextProgram.size(), '\0');
    ASSERT_TRUE(Publish("update/next/big/tarvomi.exe", big));
    // Process ids come round again under Wine: the time makes the name this run's own.
    const std::wstring download = L"tarvomi-killed-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount());
    const std::string url = c.stalled ? "${BASE}_test/stalled/" + std::string(download.begin(), download.end()) +
                                            ".exe?total=" + std::to_string(big.size()) + "&bytes=1048576"
                                      : "${BASE}files/update/next/big/tarvomi.exe";
    ASSERT_TRUE(Write_File(dir / L"doc" / L"readme.txt", "the installed readme\r\n"));
    ASSERT_TRUE(Offer(Entry("doc/readme.txt", kNotes) + R"(, {"file": "tarvomi.exe", "md5": "${MD5:update/next/big/tarvomi.exe}", "url": ")" +
                          url + R"("})",
                      2));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(channel.Connect(port, old, 30000)) << "the program opens its test channel";
    ASSERT_TRUE(channel.Ok("wait window layout\\wd.update.xml 30000")) << "the update prompt";
    ASSERT_TRUE(channel.Click("@update:download"));
    channel.Close();
    // The moment: all the service sent is in the system's cache, or the copy
    // of the new program has begun.
    const fs::path staged = dir / L"tarvomi.exe.upnew";
    std::vector<fs::path> part;
    bool moment = false;
    for (DWORD t0 = GetTickCount(); !moment && GetTickCount() - t0 < 60000 &&
                                    WaitForSingleObject(old, 0) == WAIT_TIMEOUT;) {
        if (c.stalled) {
            std::error_code ec;
            part = In_SystemCache(download);
            // ...and the program knows where: the system names its cache file
            // a moment after making it, and a program ended within that moment
            // cannot know what to remove.
            const std::string record = Read_File(dir / L"cache" / L"upfile" / L"upfile.get");
            moment = part.size() == 1 && fs::file_size(part[0], ec) == (1u << 20) &&
                     std::count(record.begin(), record.end(), '\n') == 2;
            if (!moment) Sleep(20);
        } else {
            // Looked for without a pause (yielding only): the copy takes a few milliseconds.
            moment = GetFileAttributesW(staged.c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!moment) Sleep(0);
        }
    }
    ASSERT_TRUE(moment) << (c.stalled ? "the stalled download in the system's cache" : "the copy of the new program");
    TerminateProcess(old, 1);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(old, 10000));
    CloseHandle(old);
    old = nullptr;
    std::error_code ec;
    if (c.stalled) {
        EXPECT_TRUE(fs::exists(part[0], ec)) << "the part that the system's download leaves behind";
    } else {
        std::printf("killed with the staged copy at %llu of %zu bytes\n",
                    static_cast<unsigned long long>(fs::exists(staged, ec) ? fs::file_size(staged, ec) : 0), big.size());
    }

    ASSERT_TRUE(Start());
    ASSERT_TRUE(channel.Connect(port, old, 30000)) << "the program starts";
    EXPECT_TRUE(channel.Ok("wait window layout\\wd.update.xml 30000")) << "the old program offers the update again";
    EXPECT_EQ(Digest(oldProgram), Digest(Read_File(dir / L"tarvomi.exe")));
    EXPECT_EQ("the installed readme\r\n", Read_File(dir / L"doc" / L"readme.txt"));
    for (const wchar_t* left : {L"tarvomi.exe.upnew", L"doc\\readme.txt.upnew", L"cache\\upfile\\upfile.job",
                                L"cache\\upfile\\upfile.get", L"upfile.bat"})
        EXPECT_FALSE(fs::exists(dir / left)) << fs::path(left).string();
    EXPECT_EQ(std::vector<fs::path>(), In_SystemCache(download)) << "nothing of the download in the system's cache";
}
INSTANTIATE_TEST_SUITE_P(Moments, UpdateFlowKilled,
                         ::testing::Values(KillFlowCase{"AmidADownloadThatStalled", true},
                                           KillFlowCase{"AmidTheCopyOfTheNewProgram", false}),
                         [](const auto& info) { return std::string(info.param.what); });
}  // namespace
