// The installer's file work without its window: which server-given names,
// digests and addresses are let through, the size and name texts, the MD5 of
// files on disk, the batch file's exact text and how it is written.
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
        {"doc/\xB8\xFC\xD0\xC2.txt", true, "a Chinese name (更新)"},
        // 乗 in GBK is 81 5C: its second byte is a backslash, yet it is one character
        {"doc/\x81\x5C.txt", true, "a GBK character whose second byte reads as a backslash"},
        {"doc/\x81\x7C.txt", true, "a GBK character whose second byte reads as a bar"},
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
        {std::string("[") + good + "," + good + "]", -1},
        {std::string("[") + good + R"(,{"file":"..\\x","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])",
         1},
        {std::string("[") + good + R"(,{"file":"a","md5":"0123","url":"http://h/a"}])", 1},
        {std::string("[") + good + R"(,{"file":"a","md5":"0123456789ABCDEF0123456789ABCDEF","url":"file:///c:/a"}])",
         1},
        {R"([{"md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {R"([{"file":7,"md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/a"}])", 0},
        {std::string("[\"bin/adb.exe\",") + good + "]", 0},
        {std::string("[null,") + good + "]", 0},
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

TEST(UpdateFiles, TheBatchKeepsItsLinesInOrderAroundTheWaitAndTheChecks)
{
    JsonDoc files;
    ASSERT_TRUE(files.Parse(R"([
        {"file":"bin/adb.exe","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/1"},
        {"file":"tarvomi.exe","md5":"fedcba9876543210fedcba9876543210","url":"http://h/2"},
        {"file":"res\\a b.dat","md5":"00000000000000000000000000000000","url":"http://h/3"}])"));
    const std::vector<std::string> lines = UpdateTest_Lines(Install_BuildBatch(files));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("@ping 127.0.0.1 -n 1", lines.front());
    EXPECT_EQ("del upfile.bat", lines.back());
    EXPECT_EQ("start \"\" tarvomi.exe", lines[lines.size() - 2]);
    // The copies in list order, each followed by its check; the wait comes first.
    const char* copies[] = {
        "echo f|xcopy /y \"cache\\upfile\\0123456789ABCDEF0123456789ABCDEF\" \"bin\\adb.exe\"",
        "echo f|xcopy /y \"cache\\upfile\\fedcba9876543210fedcba9876543210\" \"tarvomi.exe\"",
        "echo f|xcopy /y \"cache\\upfile\\00000000000000000000000000000000\" \"res\\a b.dat\""};
    size_t wait = std::find(lines.begin(), lines.end(), "if not exist \"cache\\upfile\\upfile.lock\" goto upfile_ended") -
                  lines.begin();
    size_t at = wait;
    for (const char* copy : copies) {
        size_t next = std::find(lines.begin() + static_cast<long>(at), lines.end(), copy) - lines.begin();
        ASSERT_LT(next, lines.size()) << copy;
        EXPECT_EQ("if errorlevel 1 goto upfile_undo", lines[next + 1]) << copy;
        at = next;
    }
    EXPECT_LT(wait, lines.size());
    // Nothing to copy: the wait, the restart and the deletion only.
    JsonDoc none;
    ASSERT_TRUE(none.Parse("[]"));
    std::string only = Install_BuildBatch(none);
    EXPECT_EQ(0u, only.find("@ping 127.0.0.1 -n 1\r\n"));
    EXPECT_EQ(std::string::npos, only.find("copy"));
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
}  // namespace

namespace {
// The batch run by the system's interpreter in a private program directory, over
// a stand-in program that records each start with its own file's size.
class UpdateBatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        wchar_t self[MAX_PATH];
        ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
        std::wstring probe(self);
        probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"update_probe.exe";
        oldProgram = UpdateTest_ReadFile(std::string(probe.begin(), probe.end()));
        ASSERT_NE("<missing>", oldProgram) << "update_probe.exe is built beside the tests";
        newProgram = oldProgram + std::string(4096, 'N');  // another size, still a program
        ASSERT_TRUE(UpdateTest_WriteFile("tarvomi.exe", oldProgram));
        ASSERT_TRUE(UpdateTest_WriteFile("bin\\adb.exe", "old adb, longer than the new one\r\n"));
        ASSERT_TRUE(UpdateTest_WriteFile(Cache(kProgram), newProgram));
        ASSERT_TRUE(UpdateTest_WriteFile(Cache(kAdb), "new adb\r\n"));
        ASSERT_TRUE(UpdateTest_WriteFile(Cache(kNotes), "new notes\r\n"));
    }
    void TearDown() override
    {
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        Wait_Gone("upfile.bat", 20000);  // nothing of the batch outlives the directory
    }
    static std::string Cache(const char* md5) { return std::string("cache\\upfile\\") + md5; }
    static std::string Entry(const char* file, const char* md5)
    {
        return std::string(R"({"file":")") + file + R"(","md5":")" + md5 + R"(","url":"http://h/x"})";
    }
    // Writes the batch for these entries and starts it as the program does.
    void Run(const std::string& entries, int waitSeconds = kInstall_WaitSeconds)
    {
        JsonDoc files;
        ASSERT_TRUE(files.Parse(("[" + entries + "]").c_str()));
        ASSERT_TRUE(Install_WriteBatch(Install_BuildBatch(files, waitSeconds)));
        ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, dir.Path().c_str()));
    }
    // The interpreter runs on its own: wait until the batch has deleted itself.
    static bool Wait_Gone(const char* path, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (!UpdateTest_Exists(path)) return true;
            Sleep(50);
        }
        return false;
    }
    // The sizes of the started programs, one per start, once the batch has ended.
    std::string Started()
    {
        std::string log = UpdateTest_ReadFile("started.log");
        for (int waited = 0; log == "<missing>" && waited < 10000; waited += 50) {
            Sleep(50);
            log = UpdateTest_ReadFile("started.log");
        }
        return log;
    }
    std::string Size(const std::string& program) { return std::to_string(program.size()) + "\r\n"; }
    // Programs are compared by digest: a failure then reads as two short texts.
    static std::string Digest(const std::string& bytes) { return Md5_HexDigest(bytes, true); }
    static std::string DigestOf(const char* path) { return Digest(UpdateTest_ReadFile(path)); }

    static constexpr const char* kProgram = "11111111111111111111111111111111";
    static constexpr const char* kAdb = "22222222222222222222222222222222";
    static constexpr const char* kNotes = "33333333333333333333333333333333";
    UpdateTest_WorkDir dir;
    std::string oldProgram, newProgram;
    HANDLE lock = INVALID_HANDLE_VALUE;
};

TEST_F(UpdateBatchRun, WaitsForTheProgramToEndThenReplacesEveryFileAndStartsTheNewOne)
{
    // The program is still there: it holds the lock as the installer does.
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    Run(Entry("tarvomi.exe", kProgram) + "," + Entry("bin/adb.exe", kAdb) + "," + Entry("doc/new/notes.txt", kNotes));
    Sleep(1500);
    EXPECT_TRUE(UpdateTest_Exists("upfile.bat")) << "the batch waits";
    EXPECT_EQ(Digest(oldProgram), DigestOf("tarvomi.exe"));
    EXPECT_FALSE(UpdateTest_Exists("started.log"));
    CloseHandle(lock);  // the program has ended
    lock = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(UpdateTest_Exists(kInstall_LockFile)) << "the system deletes the lock with its last handle";
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000)) << "the batch deletes itself at the end";
    EXPECT_EQ(Digest(newProgram), DigestOf("tarvomi.exe"));
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile("bin\\adb.exe"));
    EXPECT_EQ("new notes\r\n", UpdateTest_ReadFile("doc\\new\\notes.txt")) << "a folder that did not exist yet";
    EXPECT_EQ(Size(newProgram), Started()) << "the new program, once";
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile(Cache(kAdb))) << "the cache stays";
    EXPECT_FALSE(UpdateTest_Exists("cache\\upfile\\old")) << "no copies of the old files are left";
}

struct HeldCase {
    const char* what;
    DWORD share;  // how another process holds the installed adb.exe
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.what; }
class UpdateBatchHeld : public UpdateBatchRun, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(UpdateBatchHeld, ACopyThatCannotSucceedLeavesTheOldFilesAndStartsTheOldProgram)
{
    HANDLE held = CreateFileA("bin\\adb.exe", GENERIC_READ, GetParam().share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // adb.exe comes after a file that is replaced and one that is new.
    Run(Entry("tarvomi.exe", kProgram) + "," + Entry("doc/new/notes.txt", kNotes) + "," + Entry("bin/adb.exe", kAdb));
    bool gone = Wait_Gone("upfile.bat", 30000);
    CloseHandle(held);
    ASSERT_TRUE(gone);
    EXPECT_EQ(Digest(oldProgram), DigestOf("tarvomi.exe"));
    EXPECT_EQ("old adb, longer than the new one\r\n", UpdateTest_ReadFile("bin\\adb.exe"));
    EXPECT_FALSE(UpdateTest_Exists("doc\\new\\notes.txt")) << "a file the update brought goes again";
    EXPECT_EQ(Size(oldProgram), Started()) << "the old program, once";
    EXPECT_EQ(Digest(newProgram), DigestOf(Cache(kProgram).c_str())) << "the cache stays for the next attempt";
}
INSTANTIATE_TEST_SUITE_P(Held, UpdateBatchHeld,
                         ::testing::Values(HeldCase{"ReadableSoOnlyItsCopyFails", FILE_SHARE_READ},
                                           HeldCase{"NotEvenReadable", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UpdateBatchRun, AProgramThatDoesNotEndInTimeKeepsItsFilesAndIsStartedAgain)
{
    lock = Install_HoldLock();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    Run(Entry("tarvomi.exe", kProgram) + "," + Entry("bin/adb.exe", kAdb), 1);
    ASSERT_TRUE(Wait_Gone("upfile.bat", 30000));
    EXPECT_EQ(Digest(oldProgram), DigestOf("tarvomi.exe"));
    EXPECT_EQ("old adb, longer than the new one\r\n", UpdateTest_ReadFile("bin\\adb.exe"));
    // The start that would bring a still running program to the front.
    EXPECT_EQ(Size(oldProgram), Started());
}
}  // namespace
