// The installer's file work without its window: which server-given names,
// digests and addresses are let through, the size and name texts, the MD5 of
// files on disk, the batch file's text and how it is written, and the staging
// of the new files beside the installed ones (the batch's runs are in
// test_update_batch.cpp).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "account/install_files.h"
#include "account/install_wnd.h"
#include "service/json_doc.h"
#include "service/md5.h"
#include "test_update_support.h"

namespace {
struct NameCase {
    const char* file;  // GBK
    bool safe;
    const char* why;
};

TEST(UpdateFiles, OnlyRelativePathsInsideTheProgramDirectoryWithoutCommandCharactersPass)
{
    const NameCase cases[] = {
        {"tarvomi.exe", true, "a file of the program directory"},
        {"bin/adb.exe", true, "a sub-folder, display separator"},
        {"bin\\fastboot.exe", true, "a sub-folder, system separator"},
        {"res/images/logo v2.png", true, "spaces inside a name"},
        {"doc/更新.txt", true, u8"a Chinese name (更新)"},
        // 乗 in GBK is 81 5C: its second byte is a backslash, yet it is one character
        {"doc/乗.txt", true, "a GBK character whose second byte reads as a backslash"},
        {"doc/亅.txt", true, "a GBK character whose second byte reads as a bar"},
        {"a..b/c.txt", true, "dots inside a name are no parent segment"},
        {"", false, "empty"},
        {"..\\evil.exe", false, "parent folder"},
        {"../evil.exe", false, "parent folder, display separator"},
        {"bin/../../evil.exe", false, "parent folder further in"},
        {"bin/..", false, "parent folder at the end"},
        {"C:\\x", false, "drive letter"},
        {"C:x", false, "drive-relative"},
        {"\\\\server\\share\\x.dll", false, "UNC"},
        {"\\x.dll", false, "leading backslash"},
        {"/x.dll", false, "leading slash"},
        {"bin/", false, "names a folder"},
        {"bin//adb.exe", false, "empty segment"},
        {"a&b.dll", false, "ampersand chains a command"},
        {"%COMSPEC%", false, "percent expands a variable"},
        {"a!b!.dll", false, "exclamation marks expand with delayed expansion"},
        {"a^b.dll", false, "caret escapes"},
        {"a|b.dll", false, "bar pipes"},
        {"a<b.dll", false, "redirect in"},
        {"a>b.dll", false, "redirect out"},
        {"a\"b.dll", false, "quote"},
        {"x.dll\" & calc & \"", false, "a quote that ends the batch line's argument"},
        {"a\r\nb.dll", false, "line break"},
        {"a\tb.dll", false, "tab"},
        {"tarvomi.exe:stream", false, "alternate stream"},
        {"*.dll", false, "wildcard"},
        {"a?.dll", false, "wildcard"},
        {"doc/\x81", false, "a cut GBK character"},
        {"bin./adb.exe", false, "a folder ending in a dot"},
        {"bin/adb.exe.", false, "a name ending in a dot"},
        {"bin /adb.exe", false, "a folder ending in a space"},
        {"bin/adb.exe ", false, "a name ending in a space"},
        {".", false, "the program directory itself"},
        {"./adb.exe", false, "a dot folder"},
        {".hidden", true, "a name that starts with a dot"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.safe, Install_IsSafeFileName(c.file)) << c.why << ": \"" << c.file << "\"";
}

TEST(UpdateFiles, NoSegmentNamesADeviceWithOrWithoutAnExtension)
{
    const char* devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "CONIN$", "CONOUT$"};
    const char* forms[] = {"%s", "%s.txt", "bin/%s", "bin/%s.txt", "%s/adb.exe", "bin/%s.tar.gz", "bin/%s  .dll"};
    for (const char* device : devices)
        for (const char* form : forms) {
            char path[64];
            snprintf(path, sizeof path, form, device);
            EXPECT_FALSE(Install_IsSafeFileName(path)) << path;
            for (char* c = path; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
            EXPECT_FALSE(Install_IsSafeFileName(path)) << path;
        }
    // Names that only begin or end like a device are files.
    const char* files[] = {"CONFIG.ini", "bin/console.dll", "COM10.txt", "LPT.txt", "NULL", "bin/auxiliary.dat",
                           "xCON.txt", "con_1.txt", "COMA.dll"};
    for (const char* file : files) EXPECT_TRUE(Install_IsSafeFileName(file)) << file;
}

TEST(UpdateFiles, DigestsAreThirtyTwoHexCharactersAndOnlyWebAddressesAreFetched)
{
    const struct {
        const char* md5;
        bool ok;
    } digests[] = {{"0123456789ABCDEF0123456789ABCDEF", true},
                   {"0123456789abcdef0123456789abcdef", true},
                   {"0123456789ABCDEF0123456789ABCDE", false},
                   {"0123456789ABCDEF0123456789ABCDEF0", false},
                   {"0123456789ABCDEF0123456789ABCDEG", false},
                   {"..\\..\\..\\..\\..\\windows\\x.dll\" ", false},
                   {"", false}};
    for (const auto& c : digests) EXPECT_EQ(c.ok, Install_IsMd5Text(c.md5)) << c.md5;
    const struct {
        const char* url;
        bool ok;
    } urls[] = {{"http://127.0.0.1:18650/files/a.dll", true},
                {"HTTPS://example.com/a.dll", true},
                {"file:///C:/Windows/notepad.exe", false},
                {"\\\\server\\share\\a.dll", false},
                {"ftp://example.com/a.dll", false},
                {"C:\\a.dll", false},
                {" http://example.com/a.dll", false},
                {"http://example.com/a b.dll", false},
                {"http://example.com/a.dll\r\nX: y", false},
                {"", false}};
    for (const auto& c : urls) EXPECT_EQ(c.ok, Install_IsFetchableUrl(c.url)) << c.url;
    // A list that came over https fetches nothing over plain http.
    EXPECT_TRUE(Install_IsFetchableUrl("https://example.com/a.dll", true));
    EXPECT_TRUE(Install_IsFetchableUrl("HTTPS://example.com/a.dll", true));
    EXPECT_FALSE(Install_IsFetchableUrl("http://example.com/a.dll", true));
    EXPECT_FALSE(Install_IsFetchableUrl("https:/example.com/a.dll", true));
    EXPECT_TRUE(Install_IsHttps("Https://x/"));
    EXPECT_FALSE(Install_IsHttps("http://x/"));
}

TEST(UpdateFiles, TheFirstBadEntryOfAListIsNamed)
{
    const char* good = R"({"file":"bin/adb.exe","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"})";
    const struct {
        std::string list;
        int bad;
    } cases[] = {
        {"[]", -1},
        {std::string("[") + good + R"(,{"file":"bin/fastboot.exe","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         -1},
        {std::string("[") + good + R"(,{"file":"..\\x","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         1},
        {std::string("[") + good + R"(,{"file":"a","md5":"0123","url":"http://h/a"}])", 1},
        {std::string("[") + good + R"(,{"file":"a","md5":"0123456789ABCDEF0123456789ABCDEF","url":"file:///c:/a"}])",
         1},
        {R"([{"md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":7,"md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {std::string("[\"bin/adb.exe\",") + good + "]", 0},
        {std::string("[null,") + good + "]", 0},
        // One installed file, named twice: the second staging would take the
        // first one's place, and its kept copy the other's.
        {std::string("[") + good + R"(,{"file":"BIN\\ADB.EXE","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         1},
        // Names that the staged and the kept copies of another entry take.
        {std::string("[") + good + R"(,{"file":"bin/adb.exe.upnew","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         1},
        {R"([{"file":"tarvomi.exe.UpOld","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":"bin/adb.upnew.txt","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", -1},
        // The installer's own files: the batch would rename its journal, its
        // cache or itself.
        {std::string("[") + good + R"(,{"file":"cache/upfile/upfile.job","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         1},
        {R"([{"file":"Cache\UpFile\0123456789ABCDEF0123456789ABCDEF","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         0},
        {R"([{"file":"cache/upfile","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":"cache","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":"UPFILE.BAT","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":"upfile.bat.part","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        // Beside them, names of the program's own that are no part of the installer.
        {R"([{"file":"cache/upfiles/a.txt","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", -1},
        {R"([{"file":"cache/TestPoint/readme.txt","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", -1},
        {R"([{"file":"bin/upfile.bat","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", -1},
    };
    for (const auto& c : cases) {
        JsonDoc list;
        ASSERT_TRUE(list.Parse(c.list.c_str())) << c.list;
        EXPECT_EQ(c.bad, Install_FirstBadEntry(list)) << c.list;
    }
    JsonDoc mixed;
    ASSERT_TRUE(mixed.Parse((std::string("[") + R"({"file":"a","md5":"0123456789ABCDEF0123456789ABCDEF","url":"https://h/a"},)" +
                             good + "]")
                                .c_str()));
    EXPECT_EQ(-1, Install_FirstBadEntry(mixed));
    EXPECT_EQ(1, Install_FirstBadEntry(mixed, true)) << "the http address after an https one";
}

TEST(UpdateFiles, SizesAndFileNames)
{
    const struct {
        int bytes;
        const char* text;
    } sizes[] = {{0, "0KB"},
                 {512, "0.5KB"},
                 {307200, "300KB"},
                 {786432, "768KB"},
                 {1048576, "1024KB"},  // not above one MiB yet
                 {1048577, "1MB"},
                 {1572864, "1.5MB"},
                 {1234567, "1.18MB"},
                 {1073741824, "1024MB"},
                 {1610612736, "1.5GB"},
                 {2147483647, "2GB"}};
    for (const auto& c : sizes) EXPECT_EQ(c.text, InstallWnd_FormatSize(c.bytes)) << c.bytes;
    EXPECT_EQ("adb.exe", InstallWnd_GetFileName("bin/adb.exe", "/"));
    EXPECT_EQ("tarvomi.exe", InstallWnd_GetFileName("tarvomi.exe", "/"));
    EXPECT_EQ("x.dll", InstallWnd_GetFileName("a/b/c/x.dll", "/"));
    EXPECT_EQ("", InstallWnd_GetFileName("bin/", "/"));
    EXPECT_EQ("b\\c.txt", InstallWnd_GetFileName("a/b\\c.txt", "/")) << "only the given separator counts";
}

TEST(UpdateFiles, FileDigestIsTheUpperCaseMd5OfTheWholeContentAndAMissingFileHasNone)
{
    UpdateTest_WorkDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string content(3 * 65536 + 5, '\0');  // more than one piece of the read
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 8));
    ASSERT_TRUE(UpdateTest_WriteFile("big.bin", content));
    ASSERT_TRUE(UpdateTest_WriteFile("empty.bin", ""));
    std::string digest;
    ASSERT_TRUE(Install_FileMd5("big.bin", &digest));
    EXPECT_EQ(Md5_HexDigest(content, true), digest);
    ASSERT_TRUE(Install_FileMd5("empty.bin", &digest));
    EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", digest);
    digest = "unchanged";
    EXPECT_FALSE(Install_FileMd5("none.bin", &digest));
    EXPECT_EQ("unchanged", digest);
}

TEST(UpdateFiles, TheBatchWaitsThenRenamesEachFileInPlaceWithTheProgramLast)
{
    JsonDoc files;
    ASSERT_TRUE(files.Parse(R"([
        {"file":"tarvomi.exe","md5":"fedcba9876543210fedcba9876543210","url":"http://h/2"},
        {"file":"bin/adb.exe","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/1"},
        {"file":"res\\a b.dat","md5":"00000000000000000000000000000000","url":"http://h/3"}])"));
    const std::vector<InstallTarget> targets = Install_Targets(files);
    ASSERT_EQ(3u, targets.size());
    EXPECT_EQ("bin\\adb.exe", targets[0].file);
    EXPECT_EQ("res\\a b.dat", targets[1].file);
    EXPECT_EQ("tarvomi.exe", targets[2].file) << "the program is replaced last";
    EXPECT_EQ("fedcba9876543210fedcba9876543210", targets[2].md5);

    const std::vector<std::string> lines = UpdateTest_Lines(Install_BuildBatch(files));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("@ping 127.0.0.1 -n 1", lines.front());
    EXPECT_EQ("del upfile.bat", lines.back());
    EXPECT_EQ("start \"\" tarvomi.exe", lines[lines.size() - 2]);
    auto find = [&lines](const std::string& line, size_t from = 0) {
        return static_cast<size_t>(std::find(lines.begin() + static_cast<long>(from), lines.end(), line) -
                                   lines.begin());
    };
    // The wait, then the journal's rename, then one rename of each new file
    // over the installed one, each checked, in the order of the targets: the
    // installed name is never empty, and nothing is copied.
    size_t at = find("if not exist \"cache\\upfile\\upfile.lock\" goto upfile_ended");
    ASSERT_LT(at, lines.size());
    at = find("ren \"cache\\upfile\\upfile.job\" upfile.swap", at);
    ASSERT_LT(at, lines.size());
    for (const InstallTarget& t : targets) {
        const std::string file = "\"" + t.file + "\"", fresh = "\"" + t.file + ".upnew\"";
        size_t in = find("move /y " + fresh + " " + file + " >nul", at);
        ASSERT_LT(in, lines.size()) << t.file;
        EXPECT_EQ("if exist " + fresh + " goto upfile_undo", lines[in + 1]);
        at = in;
    }
    const size_t undo = find(":upfile_undo", at);
    ASSERT_LT(undo, lines.size());
    for (size_t k = 0; k < undo; ++k) {
        EXPECT_EQ(std::string::npos, lines[k].find("copy")) << lines[k];
        // The installed file is never renamed away, nor deleted on the way through.
        for (const InstallTarget& t : targets) {
            EXPECT_EQ(std::string::npos, lines[k].find("move /y \"" + t.file + "\"")) << lines[k];
            EXPECT_EQ(std::string::npos, lines[k].find("del /f /q \"" + t.file + "\"")) << lines[k];
        }
    }
    // Nothing to install: the wait, the restart and the deletion only.
    JsonDoc none;
    ASSERT_TRUE(none.Parse("[]"));
    std::string only = Install_BuildBatch(none);
    EXPECT_EQ(0u, only.find("@ping 127.0.0.1 -n 1\r\n"));
    EXPECT_EQ(std::string::npos, only.find("move"));
    EXPECT_EQ(std::string::npos, only.find("upfile.job"));
    EXPECT_NE(std::string::npos, only.find("upfile.lock"));
    EXPECT_EQ(only.size() - strlen("start \"\" tarvomi.exe\r\ndel upfile.bat\r\n"),
              only.find("start \"\" tarvomi.exe\r\ndel upfile.bat\r\n"));
}

TEST(UpdateFiles, TheBatchFileReplacesAnEarlierOneWholeAndLeavesNoPartBehind)
{
    UpdateTest_WorkDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(UpdateTest_WriteFile("upfile.bat", std::string(5000, 'x')));
    const std::string text = "@ping 127.0.0.1 -n 1\r\nstart \"\" tarvomi.exe\r\ndel upfile.bat\r\n";
    ASSERT_TRUE(Install_WriteBatch(text));
    EXPECT_EQ(text, UpdateTest_ReadFile("upfile.bat"));
    EXPECT_FALSE(UpdateTest_Exists("upfile.bat.part"));
    // A folder in the way: nothing is written, and false says so.
    ASSERT_TRUE(CreateDirectoryA("blocked.bat", nullptr));
    EXPECT_FALSE(Install_WriteBatch(text, "blocked.bat"));
    EXPECT_FALSE(UpdateTest_Exists("blocked.bat.part"));
}

// An update as the installer has it once every file is downloaded, in a
// program directory of its own: a replaced file, a file in a folder that does
// not exist yet, and the program itself, listed first.
class UpdateStage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    void Lay_Out(const std::string& oldProgram = "old program", const std::string& newProgram = "new program")
    {
        update = {{"tarvomi.exe", oldProgram, newProgram, true},
                  {"bin/adb.exe", "old adb, longer than the new one\r\n", "new adb\r\n", true},
                  {"doc/new/notes.txt", "", "new notes\r\n", false}};
        ASSERT_TRUE(files.Parse(UpdateTest_LayOut(update).c_str()));
    }
    UpdateTest_WorkDir dir;
    std::vector<UpdateTest_File> update;
    JsonDoc files;
};

TEST_F(UpdateStage, EachNewFileWaitsBesideItsOwnCheckedAndTheJournalNamesThemProgramLast)
{
    ASSERT_NO_FATAL_FAILURE(Lay_Out());
    ASSERT_EQ(0, Install_Stage(files));
    // Each after its kind: an installed file, of which a copy is kept, or a new one.
    EXPECT_EQ("o*bin\\adb.exe\r\nn*doc\\new\\notes.txt\r\no*tarvomi.exe\r\n", UpdateTest_ReadFile(kInstall_JobFile));
    for (const UpdateTest_File& f : update) {
        EXPECT_EQ(f.newBytes, UpdateTest_ReadFile(f.file + ".upnew")) << f.file;
        EXPECT_EQ(f.existed ? f.oldBytes : "<missing>", UpdateTest_ReadFile(f.file + ".upold")) << f.file;
    }
    EXPECT_EQ("old", UpdateTest_Version(update)) << "nothing installed is touched";
    // Taken back when no batch is to run: nothing of it is left.
    Install_Unstage(files);
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile("cache\\upfile\\" + Md5_HexDigest("new adb\r\n", true)))
        << "the cache stays for a later attempt";
}

TEST_F(UpdateStage, AProgramStoppedWhileItStagesLeavesNothingAfterTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(Lay_Out());
    ASSERT_EQ(0, Install_Stage(files));
    // As a kill leaves it: the journal, the first copy whole, the second cut
    // short, the program's not begun.
    ASSERT_TRUE(UpdateTest_WriteFile("doc\\new\\notes.txt.upnew", "new no"));
    ASSERT_TRUE(DeleteFileA("tarvomi.exe.upnew"));
    EXPECT_TRUE(Install_Recover());
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    // A journal that names what the installer would never let through is none of ours.
    ASSERT_TRUE(UpdateTest_WriteFile(kInstall_SwapFile, "..\\outside.dll\r\n"));
    EXPECT_FALSE(Install_Recover());
    EXPECT_TRUE(UpdateTest_Exists(kInstall_SwapFile));
    DeleteFileA(kInstall_SwapFile);
}

// What a cut batch may have left, laid out by hand beside the journal of that
// phase, and what the next start makes of it (in a process that has loaded
// none of these files, so it resolves everything itself).
struct RecoverCase {
    const char* what;
    const char* journal;    // the journal's path
    const char* text;       // its text
    // Per file of the update (program, adb, notes): what its installed name,
    // its staged copy and its kept copy hold: o(ld), n(ew) or - (nothing).
    const char* disk[3];
    const char* version;    // what the start leaves: "old" or "new"; "" when it refuses
};
void PrintTo(const RecoverCase& c, std::ostream* out) { *out << c.what; }
class UpdateRecover : public UpdateStage, public ::testing::WithParamInterface<RecoverCase> {};

TEST_P(UpdateRecover, TheNextStartFinishesOrUndoesWhatTheCutLeft)
{
    const RecoverCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Lay_Out());
    for (size_t i = 0; i < update.size(); ++i) {
        std::string file = update[i].file;
        for (char& ch : file)
            if (ch == '/') ch = '\\';
        const std::string names[3] = {file, file + ".upnew", file + ".upold"};
        for (int part = 0; part < 3; ++part) {
            DeleteFileA(names[part].c_str());
            const char what = c.disk[i][part];
            if (what == '-') continue;
            ASSERT_TRUE(UpdateTest_WriteFile(names[part], what == 'o' ? update[i].oldBytes : update[i].newBytes));
        }
    }
    ASSERT_TRUE(UpdateTest_WriteFile(c.journal, c.text));
    const InstallRecovery recovery = Install_Recover();
    if (*c.version == 0) {
        EXPECT_EQ(InstallRecovery::kDamaged, recovery.state);
        EXPECT_EQ(c.journal, recovery.file);
        EXPECT_TRUE(UpdateTest_Exists(c.journal)) << "it stays for the next start";
        EXPECT_NE(std::string::npos, Install_UnfinishedText(recovery).find(c.journal));
        DeleteFileA(c.journal);
        return;
    }
    EXPECT_TRUE(recovery) << recovery.state << " " << recovery.file;
    EXPECT_EQ(c.version, UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update));
}
INSTANTIATE_TEST_SUITE_P(
    Cuts, UpdateRecover,
    ::testing::Values(
        // The batch of this version, cut during its undo: the program and adb
        // are back, the notes that the update brought are still there.
        RecoverCase{"UndoingHalfway", "cache\\upfile\\upfile.undo", "o*bin\\adb.exe\r\nn*doc\\new\\notes.txt\r\no*tarvomi.exe\r\n",
                    {"o--", "o--", "n--"}, "old"},
        // Cut in its cleanup after going through: one kept copy is left.
        RecoverCase{"CleaningUpAfterGoingThrough", "cache\\upfile\\upfile.swap",
                    "o*bin\\adb.exe\r\nn*doc\\new\\notes.txt\r\no*tarvomi.exe\r\n", {"n-o", "n--", "n--"}, "new"},
        // The batch of the version before this one renamed each installed
        // file aside first and named each file alone in its journal: through,
        // with only the files set aside left...
        RecoverCase{"TheVersionBeforeGoneThrough", "cache\\upfile\\upfile.swap",
                    "bin\\adb.exe\r\ndoc\\new\\notes.txt\r\ntarvomi.exe\r\n", {"n-o", "n-o", "n--"}, "new"},
        // ...or cut between the two renames of adb: its name is empty, and its
        // file is set aside.
        RecoverCase{"TheVersionBeforeCutBetweenItsRenames", "cache\\upfile\\upfile.swap",
                    "bin\\adb.exe\r\ndoc\\new\\notes.txt\r\ntarvomi.exe\r\n", {"on-", "-no", "-n-"}, "old"},
        // Lines that the installer never writes: while renames may have taken
        // place, the start refuses to guess and says so...
        RecoverCase{"ADamagedJournalAmidTheRenames", "cache\\upfile\\upfile.swap", "x*bin\\adb.exe\r\n",
                    {"o-o", "n--", "---"}, ""},
        RecoverCase{"ADamagedJournalAmidTheUndo", "cache\\upfile\\upfile.undo", "", {"o-o", "n--", "---"}, ""},
        // ...while only staged, nothing installed was touched: it goes.
        RecoverCase{"ADamagedJournalOfAStaging", "cache\\upfile\\upfile.job", "o*..\\outside.dll\r\n",
                    {"o--", "o--", "---"}, "old"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(UpdateStage, AFullDiskStopsTheStagingWithNothingChangedAndTheSpaceGivenBack)
{
    UpdateTest_SmallDisk disk(8);
    ASSERT_TRUE(disk.Ok()) << disk.Why();
    UpdateTest_WorkDir program(disk.Path(), L"program ");
    ASSERT_TRUE(program.Ok());
    // The program is staged last: the small files go through, its copy cannot.
    ASSERT_NO_FATAL_FAILURE(Lay_Out(std::string(1 << 20, 'o'), std::string(2 << 20, 'n')));
    ASSERT_TRUE(disk.Fill("filler", 1 << 20));
    const unsigned long long free = disk.Free();
    const HRESULT result = Install_Stage(files);
    EXPECT_TRUE(result == HRESULT_FROM_WIN32(ERROR_DISK_FULL) || result == HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL))
        << result;
    EXPECT_EQ("old", UpdateTest_Version(update));
    EXPECT_EQ("", UpdateTest_Leftovers(update));
    EXPECT_GE(disk.Free() + 64 * 1024, free) << "the part of the copy that was written is gone again";
}

struct StageFault {
    const char* what;
    void (*spoil)(const std::vector<UpdateTest_File>& update);
    HRESULT result;
    const char* kept;  // a file of the fault's own that must stay, or nullptr
};
void PrintTo(const StageFault& c, std::ostream* out) { *out << c.what; }
class UpdateStageRefuses : public UpdateStage, public ::testing::WithParamInterface<StageFault> {};

TEST_P(UpdateStageRefuses, AndLeavesTheInstalledFilesAndNothingStaged)
{
    ASSERT_NO_FATAL_FAILURE(Lay_Out());
    GetParam().spoil(update);
    EXPECT_EQ(GetParam().result, Install_Stage(files));
    EXPECT_EQ("old", UpdateTest_Version(update));
    if (GetParam().kept) {
        EXPECT_TRUE(UpdateTest_Exists(GetParam().kept));
        DeleteFileA(GetParam().kept);
    }
    EXPECT_EQ("", UpdateTest_Leftovers(update));
}
INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateStageRefuses,
    ::testing::Values(
        // The copy of the program, staged last, is not what was listed.
        StageFault{"ACachedFileThatIsNotItsDigest",
                   [](const std::vector<UpdateTest_File>& u) {
                       UpdateTest_WriteFile("cache\\upfile\\" + Md5_HexDigest(u[0].newBytes, true), "damaged");
                   },
                   E_FAIL, nullptr},
        StageFault{"ACachedFileThatIsGone",
                   [](const std::vector<UpdateTest_File>& u) {
                       DeleteFileA(("cache\\upfile\\" + Md5_HexDigest(u[0].newBytes, true)).c_str());
                   },
                   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
        StageFault{"AFolderUnderAFilesName",
                   [](const std::vector<UpdateTest_File>&) {
                       CreateDirectoryA("doc", nullptr);
                       CreateDirectoryA("doc\\new", nullptr);
                       CreateDirectoryA("doc\\new\\notes.txt", nullptr);
                   },
                   HRESULT_FROM_WIN32(ERROR_DIRECTORY), nullptr},
        // An earlier update the start of the program could not resolve: its
        // kept files are left to it.
        StageFault{"AnUnresolvedEarlierUpdate",
                   [](const std::vector<UpdateTest_File>&) {
                       UpdateTest_WriteFile("cache\\upfile\\upfile.swap", "bin\\adb.exe\r\n");
                   },
                   HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "cache\\upfile\\upfile.swap"}),
    [](const auto& info) { return std::string(info.param.what); });
}  // namespace
