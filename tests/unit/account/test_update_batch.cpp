// The batch file run by the system's interpreter (Wine's cmd) in a program
// directory of its own, over a stand-in program that records each start with
// its own file's size: the wait for the program, the renames into place from
// any folder (spaces, command characters, Chinese, a network path), a file that
// cannot be replaced, a read-only one, a full disk, and a batch stopped after
// any of its steps or killed, which the next start of the program finishes or
// undoes (the real program's starts after a cut are in the update flow).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "account/install_files.h"
#include "account/install_wnd.h"
#include "service/json_doc.h"
#include "service/md5.h"
#include "test_update_support.h"

namespace {
// Starts the program of that directory as a user would, without waiting.
bool Start_Program(const std::wstring& directory)
{
    std::wstring exe = directory + L"\\tarvomi.exe", line = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// How the interpreter shares the file it sends a command's output to.
const DWORD kCmdOutputShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

bool Held_Open(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

class UpdateBatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t self[MAX_PATH];
        ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
        std::wstring probe(self);
        probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"update_probe.exe";
        oldProgram = UpdateTest_ReadFile(std::string(probe.begin(), probe.end()));
        ASSERT_NE("<missing>", oldProgram) << "update_probe.exe is built beside the tests";
        newProgram = oldProgram + std::string(4096, 'N');  // another size, still a program
        // Listed first, replaced last; a file in a folder of a Chinese name (新的) that is new.
        update = {{"tarvomi.exe", oldProgram, newProgram, true},
                  {"bin/adb.exe", "old adb, longer than the new one\r\n", "new adb\r\n", true},
                  {"doc/新的/notes.txt", "", "new notes\r\n", false}};
    }
    void TearDown() override
    {
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        Wait_Gone("upfile.bat", 20000);  // nothing of the batch outlives the directory
    }
    // In the current directory, the program's: what the installer leaves when
    // its complete button is clicked (downloaded, staged, the batch written).
    void Prepare(int waitSeconds = kInstall_WaitSeconds)
    {
        ASSERT_TRUE(files.Parse(UpdateTest_LayOut(update).c_str()));
        ASSERT_EQ(0, Install_Stage(files));
        ASSERT_TRUE(Install_WriteBatch(Install_BuildBatch(files, waitSeconds)));
    }
    static std::string Cache(const std::string& bytes) { return "cache\\upfile\\" + Md5_HexDigest(bytes, true); }
    // The interpreter runs on its own: wait until the batch has deleted itself.
    static bool Wait_Gone(const char* path, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (!UpdateTest_Exists(path)) return true;
            Sleep(50);
        }
        return false;
    }
    // The sizes of the started programs, one per start, once one has started.
    static std::string Started(const std::string& log = "started.log")
    {
        std::string text = UpdateTest_ReadFile(log);
        for (int waited = 0; text == "<missing>" && waited < 10000; waited += 50) {
            Sleep(50);
            text = UpdateTest_ReadFile(log);
        }
        return text;
    }
    static std::string Size(const std::string& program) { return std::to_string(program.size()) + "\r\n"; }
    // Programs are compared by digest: a failure then reads as two short texts.
    static std::string Digest(const std::string& bytes) { return Md5_HexDigest(bytes, true); }
    static std::string DigestOf(const char* path) { return Digest(UpdateTest_ReadFile(path)); }

    std::string oldProgram, newProgram;
    std::vector<UpdateTest_File> update;
    JsonDoc files;
    HANDLE lock = INVALID_HANDLE_VALUE;
};

// In a private directory under the temporary folder.
class UpdateBatch : public UpdateBatchRun {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        UpdateBatchRun::SetUp();
    }
    UpdateTest_WorkDir dir;
};

TEST_F(UpdateBatch, WaitsForTheProgramToEndThenPutsEveryNewFileInPlaceAndStartsTheNewOne)
{
    // The program is still there: it holds the lock as the installer does.
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    Sleep(1500);
    EXPECT_TRUE(UpdateTest_Exists("upfile.bat")) << "the batch waits";
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_FALSE(UpdateTest_Exists("started.log"));
    // A start of the program meanwhile leaves the update alone.
    EXPECT_TRUE(Install_Recover());
    EXPECT_TRUE(UpdateTest_Exists("tarvomi.exe.upnew"));
    CloseHandle(lock);  // the program has ended
    lock = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(UpdateTest_Exists(kInstall_LockFile)) << "the system deletes the lock with its last handle";
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000)) << "the batch deletes itself at the end";
    EXPECT_EQ("new", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update)) << "no staged or kept copy, no journal";
    EXPECT_EQ(Size(newProgram), Started()) << "the new program, once";
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile(Cache("new adb\r\n"))) << "the cache stays";
}

struct FolderCase {
    const char* what;
    bool network;
    const wchar_t* name;  // the start of the program folder's name
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.what; }
class UpdateBatchFolder : public UpdateBatchRun, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UpdateBatchFolder, PutsEveryNewFileInPlaceAndStartsTheNewProgram)
{
    std::unique_ptr<UpdateTest_NetShare> share;
    std::wstring parent;
    if (GetParam().network) {
        share = std::make_unique<UpdateTest_NetShare>();
        if (!share->Ok()) GTEST_SKIP() << "no Wine prefix to map a network share in";
        parent = share->Unc();
    } else {
        wchar_t temp[MAX_PATH];
        parent.assign(temp, GetTempPathW(MAX_PATH, temp) - 1);
    }
    UpdateTest_WorkDir dir(parent, GetParam().name);
    ASSERT_TRUE(dir.Ok());
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000)) << "the batch found itself and deleted itself";
    EXPECT_EQ("new", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_EQ(Size(newProgram), Started()) << "the new program, once, from its own folder";
}
// A folder on a network path: cmd (Wine's too) refuses it as its current
// folder. Wine's cmd expands a "%" of the folder's name once more, so the
// network folders here have none (Windows' cmd does not).
INSTANTIATE_TEST_SUITE_P(Folders, UpdateBatchFolder,
                         ::testing::Values(FolderCase{"Spaces", false, L"Program Files (x86) "},
                                           FolderCase{"CommandCharacters", false, L"50% & ^ ! %PATH% 更新 "},
                                           FolderCase{"NetworkPath", true, L"tools "},
                                           FolderCase{"NetworkPathWithCommandCharacters", true, L"a & b ^ c ! 更新 "}),
                         [](const auto& info) { return std::string(info.param.what); });

struct HeldCase {
    const char* what;
    DWORD share;  // how another process holds the installed adb.exe
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.what; }
class UpdateBatchHeld : public UpdateBatch, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(UpdateBatchHeld, AFileThatCannotBeReplacedLeavesTheOldFilesAndStartsTheOldProgram)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    HANDLE held = CreateFileA("bin\\adb.exe", GENERIC_READ, GetParam().share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // adb.exe comes after a file that is new; the program would come last.
    ASSERT_TRUE(UpdateTest_WriteFile("doc\\first.txt", "old first\r\n"));
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    bool gone = Wait_Gone("upfile.bat", 30000);
    CloseHandle(held);
    ASSERT_TRUE(gone);
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update)) << "the staged copies went, the old files are back";
    EXPECT_EQ(Size(oldProgram), Started()) << "the old program, once";
    EXPECT_EQ(Digest(newProgram), DigestOf(Cache(newProgram).c_str())) << "the cache stays for the next attempt";
}
INSTANTIATE_TEST_SUITE_P(Held, UpdateBatchHeld,
                         ::testing::Values(HeldCase{"ReadableSoOnlyItsRenameFails", FILE_SHARE_READ},
                                           HeldCase{"NotEvenReadable", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

struct ReadOnlyCase {
    const char* what;
    bool heldProgram;  // the program is held, so the batch undoes after adb is in
};
void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.what; }
class UpdateBatchReadOnly : public UpdateBatch, public ::testing::WithParamInterface<ReadOnlyCase> {};

// An installed file marked read-only (which the system's rename refuses to
// replace) is replaced like any other and leaves no copy behind; the new file
// has its own marks, as a rename gives it. An undo gives the old file its mark back.
TEST_P(UpdateBatchReadOnly, AReadOnlyInstalledFileIsReplacedOrPutBackWhole)
{
    ASSERT_TRUE(files.Parse(UpdateTest_LayOut(update).c_str()));
    ASSERT_TRUE(SetFileAttributesA("bin\\adb.exe", FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(0, Install_Stage(files));
    EXPECT_NE(std::string::npos, UpdateTest_ReadFile(kInstall_JobFile).find("r*bin\\adb.exe\r\n"));
    ASSERT_TRUE(Install_WriteBatch(Install_BuildBatch(files)));
    HANDLE held = INVALID_HANDLE_VALUE;
    if (GetParam().heldProgram) {
        held = CreateFileA("tarvomi.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
    }
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    const bool gone = Wait_Gone("upfile.bat", 30000);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_TRUE(gone);
    const bool through = !GetParam().heldProgram;
    EXPECT_EQ(through ? "new" : "old", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update)) << "no read-only copy stays behind";
    const DWORD attributes = GetFileAttributesA("bin\\adb.exe");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_EQ(through ? 0u : static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Size(through ? newProgram : oldProgram), Started());
    SetFileAttributesA("bin\\adb.exe", FILE_ATTRIBUTE_NORMAL);
}
INSTANTIATE_TEST_SUITE_P(Cases, UpdateBatchReadOnly,
                         ::testing::Values(ReadOnlyCase{"GoingThrough", false}, ReadOnlyCase{"UndoneByAHeldProgram", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UpdateBatch, AProgramThatDoesNotEndInTimeKeepsItsFilesAndIsStartedAgain)
{
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000));
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update)) << "the staging is taken back";
    // The start that would bring a still running program to the front.
    EXPECT_EQ(Size(oldProgram), Started());
}

TEST_F(UpdateBatch, AKilledBatchIsLeftAloneWhileItRunsAndTakenBackAtTheNextStart)
{
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    HANDLE batch = InstallWnd_StartBatch(kInstall_BatchFile, dir.Path().c_str());
    ASSERT_NE(nullptr, batch);
    for (int waited = 0; waited < 10000 && !Held_Open(kInstall_RunFile); waited += 50) Sleep(50);
    ASSERT_TRUE(Held_Open(kInstall_RunFile)) << "the batch holds its run file while it works";
    // Killed while it waits (as taskkill /f would), then the program ends.
    TerminateProcess(batch, 1);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(batch, 10000));
    CloseHandle(batch);
    // Every child of the interpreter inherits the run file, and one that was
    // being started when it was killed can stay stuck for good (Wine's do,
    // now and then): a start must take the update back even then.
    // One is made here, as the interpreter opens its output, once the batch's
    // own children have let go.
    HANDLE stuck = INVALID_HANDLE_VALUE;
    for (int waited = 0; waited < 5000 && stuck == INVALID_HANDLE_VALUE; waited += 50) {
        stuck = CreateFileA(kInstall_RunFile, GENERIC_WRITE, kCmdOutputShare, nullptr, OPEN_EXISTING, 0, nullptr);
        if (stuck == INVALID_HANDLE_VALUE) Sleep(50);
    }
    ASSERT_TRUE(Held_Open(kInstall_RunFile));
    CloseHandle(lock);
    lock = INVALID_HANDLE_VALUE;
    EXPECT_EQ("old", UpdateTest_Version(update));
    // The next start of the program.
    EXPECT_TRUE(Install_Recover());
    EXPECT_EQ("old", UpdateTest_Version(update));
    // The next batch can open its run file, and the one held goes with its holder.
    HANDLE next = CreateFileA(kInstall_RunFile, GENERIC_WRITE, kCmdOutputShare, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, next);
    CloseHandle(next);
    ASSERT_TRUE(DeleteFileA(kInstall_RunFile));
    if (stuck != INVALID_HANDLE_VALUE) CloseHandle(stuck);
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_FALSE(UpdateTest_Exists("upfile.bat")) << "the batch that was cut goes too";
    ASSERT_TRUE(Start_Program(dir.Path()));
    EXPECT_EQ(Size(oldProgram), Started());
}

TEST_F(UpdateBatch, ABatchKilledAmidItsRenamesIsFinishedOrUndoneAtTheNextStart)
{
    // Enough files that the renames take a while, the program last.
    for (int i = 0; i < 40; ++i)
        update.push_back({"res/part" + std::to_string(i) + ".dat", "old part " + std::to_string(i) + "\r\n",
                          "new part " + std::to_string(i) + ", longer\r\n", true});
    ASSERT_NO_FATAL_FAILURE(Prepare());
    HANDLE batch = InstallWnd_StartBatch(kInstall_BatchFile, dir.Path().c_str());
    ASSERT_NE(nullptr, batch);
    // Killed (as taskkill /f would) as soon as the first old file is set aside.
    const std::string first = Install_Targets(files).front().file + ".upold";
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 30000 && !UpdateTest_Exists(first);) Sleep(0);
    TerminateProcess(batch, 1);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(batch, 10000));
    CloseHandle(batch);
    int kept = 0;
    for (const UpdateTest_File& f : update) kept += UpdateTest_Exists(f.file + ".upold");
    std::printf("killed with %d of %zu old files set aside (%s)\n", kept, update.size(),
                UpdateTest_Version(update).c_str());
    // The next start of the program.
    EXPECT_TRUE(Install_Recover());
    const std::string version = UpdateTest_Version(update);
    EXPECT_TRUE(version == "old" || version == "new") << version;
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_FALSE(UpdateTest_Exists("upfile.bat")) << "the batch that was cut goes too";
    ASSERT_TRUE(Start_Program(dir.Path()));
    EXPECT_EQ(Size(version == "new" ? newProgram : oldProgram), Started()) << version;
}

TEST_F(UpdateBatch, AStartWhileABatchRunsLeavesTheUpdateAlone)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::string before = UpdateTest_Leftovers(update);
    // The batch holds its run file (as the interpreter opens its output), and
    // its process runs (this one stands in for it).
    HANDLE run = CreateFileA(kInstall_RunFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, run);
    ASSERT_TRUE(Install_RecordBatch(GetCurrentProcess(), dir.Path().c_str()));
    EXPECT_TRUE(Install_Recover());
    // Without a record, a held run file counts as a running batch too.
    ASSERT_TRUE(DeleteFileA(kInstall_PidFile));
    EXPECT_TRUE(Install_Recover());
    CloseHandle(run);
    ASSERT_TRUE(DeleteFileA(kInstall_RunFile)) << "left to the batch";
    EXPECT_EQ(before, UpdateTest_Leftovers(update)) << "nothing was taken back";
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_TRUE(UpdateTest_Exists("upfile.bat"));
    // The program that started the batch holds its lock the same way.
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    EXPECT_TRUE(Install_Recover());
    EXPECT_EQ(before, UpdateTest_Leftovers(update));
    CloseHandle(lock);
    lock = INVALID_HANDLE_VALUE;
    DeleteFileA("upfile.bat");
}

TEST_F(UpdateBatch, ABatchThatCannotOpenItsRunFileReplacesNothing)
{
    // As on a disk too full for one more file: a run file that cannot be
    // created (a folder in its place; a read-only file would not stop root).
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_TRUE(CreateDirectoryA(kInstall_RunFile, nullptr));
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000));
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ(Size(oldProgram), Started());
    EXPECT_TRUE(Install_Recover()) << "the next start takes the staging back";
    RemoveDirectoryA(kInstall_RunFile);
    EXPECT_EQ("", UpdateTest_Leftovers(update));
}

TEST_F(UpdateBatchRun, ADiskThatIsFullWhenTheBatchRunsStillGetsEveryNewFile)
{
    UpdateTest_SmallDisk disk(8);
    ASSERT_TRUE(disk.Ok()) << disk.Why();
    UpdateTest_WorkDir dir(disk.Path(), L"program ");
    ASSERT_TRUE(dir.Ok());
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // Full up to the line the stand-in program writes when it starts.
    ASSERT_TRUE(disk.Fill("filler", 4096));
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000));
    EXPECT_EQ("new", UpdateTest_Version(update)) << "renames need no room";
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_EQ(Size(newProgram), Started());
}

struct CutCase {
    const char* what;
    bool failCheck;  // a cache file grows after the staging, so that the batch's size check fails
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.what; }
class UpdateBatchCut : public UpdateBatch, public ::testing::WithParamInterface<CutCase> {};

// A batch killed or cut by a power loss has run its lines up to some point:
// the batch's own text is cut after each of its steps that changes a file, run
// by the interpreter to that point, and the next start of the program must
// finish it (once the program itself is replaced) or undo it, leaving no part
// of the update behind; then the program starts.
TEST_P(UpdateBatchCut, ABatchStoppedAfterAnyStepIsFinishedOrUndoneAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::vector<std::string> lines = UpdateTest_Lines(UpdateTest_ReadFile("upfile.bat"));
    ASSERT_TRUE(DeleteFileA("upfile.bat"));  // only its text is wanted here
    auto at = [&lines](const std::string& line) {
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    const size_t ended = at(":upfile_ended"), undo = at(":upfile_undo"), start = at(":upfile_start");
    const size_t programIn = at("move /y \"tarvomi.exe.upnew\" \"tarvomi.exe\" >nul");
    const size_t check = at("for %%A in (\"bin\\adb.exe\") do if not \"%%~zA\"==\"%upfile_size%\" goto upfile_undo");
    ASSERT_TRUE(ended < programIn && programIn < check && check < undo && undo < start) << "the batch's shape";
    std::vector<size_t> cuts = {ended};
    for (size_t k = ended + 1; k < start; ++k) {
        const std::string& line = lines[k];
        bool changes = line.rfind("ren ", 0) == 0 || line.rfind("del ", 0) == 0 || line.rfind("attrib ", 0) == 0 ||
                       line.find(" move /y ") != std::string::npos || line.rfind("move /y ", 0) == 0 ||
                       line.find(" del ") != std::string::npos || line.find(" ren ") != std::string::npos;
        // Only lines the batch reaches: all up to the undo going through; up
        // to the failing check and the undo after it otherwise.
        bool reached = GetParam().failCheck ? (k < check || k > undo) : k < undo;
        if (changes && reached) cuts.push_back(k);
    }
    // Each cut in a program directory of its own, all run at once.
    std::vector<std::wstring> dirs;
    std::vector<HANDLE> batches;
    for (size_t k : cuts) {
        dirs.push_back(dir.Path() + L"\\cut" + std::to_wstring(k));
        ASSERT_TRUE(CreateDirectoryW(dirs.back().c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryW(dirs.back().c_str()));
        ASSERT_NO_FATAL_FAILURE(Prepare());
        if (GetParam().failCheck) {
            ASSERT_TRUE(UpdateTest_WriteFile(Cache("new adb\r\n"), "new adb\r\n+"));
        }
        std::string cut;
        for (size_t i = 0; i <= k; ++i) cut += lines[i] + "\r\n";
        ASSERT_TRUE(UpdateTest_WriteFile("upfile.bat", cut));
        batches.push_back(InstallWnd_StartBatch(kInstall_BatchFile, dirs.back().c_str()));
        ASSERT_NE(nullptr, batches.back()) << "the interpreter did not start: error " << GetLastError();
    }
    for (HANDLE batch : batches) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(batch, 60000));
        CloseHandle(batch);
    }
    int between = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        ASSERT_TRUE(SetCurrentDirectoryW(dirs[i].c_str()));
        const std::string before = UpdateTest_Version(update);
        between += before != "old" && before != "new";
        // The next start of the program.
        EXPECT_TRUE(Install_Recover()) << "cut after line " << cuts[i] << ": " << lines[cuts[i]];
        const bool through = cuts[i] >= programIn && !(GetParam().failCheck && cuts[i] > undo);
        EXPECT_EQ(through ? "new" : "old", UpdateTest_Version(update))
            << "cut after line " << cuts[i] << ": " << lines[cuts[i]] << " (found " << before << ")";
        EXPECT_EQ("", UpdateTest_Leftovers(update)) << "cut after line " << cuts[i];
        EXPECT_TRUE(Start_Program(dirs[i]));
    }
    for (size_t i = 0; i < cuts.size(); ++i) {
        const bool through = cuts[i] >= programIn && !(GetParam().failCheck && cuts[i] > undo);
        EXPECT_EQ(Size(through ? newProgram : oldProgram), Started(std::string(dirs[i].begin(), dirs[i].end()) + "\\started.log"))
            << "cut after line " << cuts[i];
    }
    EXPECT_GT(between, 0) << "some cuts leave old and new files side by side for the start to resolve";
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
}
INSTANTIATE_TEST_SUITE_P(Cuts, UpdateBatchCut,
                         ::testing::Values(CutCase{"GoingThrough", false}, CutCase{"UndoingAfterAFailedCheck", true}),
                         [](const auto& info) { return std::string(info.param.what); });
}  // namespace
