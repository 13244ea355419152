// The installer's file work without its window: which server-given names,
// digests and addresses are let through, the size and name texts, the MD5 of
// files on disk, the batch file's exact text and how it is written.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.safe, Install_IsSafeFileName(c.file)) << c.why << ": \"" << c.file << "\"";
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
    std::string content(70000, '\0');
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

TEST(UpdateFiles, TheBatchCopiesEachCachedFileOverItsTargetThenRestartsAndDeletesItself)
{
    JsonDoc files;
    ASSERT_TRUE(files.Parse(R"([
        {"file":"bin/adb.exe","md5":"0123456789ABCDEF0123456789ABCDEF","url":"http://h/1"},
        {"file":"tarvomi.exe","md5":"fedcba9876543210fedcba9876543210","url":"http://h/2"},
        {"file":"res\\a b.dat","md5":"00000000000000000000000000000000","url":"http://h/3"}])"));
    EXPECT_EQ("@ping 127.0.0.1 -n 1\r\n"
              "echo f|xcopy /y \"cache\\upfile\\0123456789ABCDEF0123456789ABCDEF\" \"bin\\adb.exe\"\r\n"
              "echo f|xcopy /y \"cache\\upfile\\fedcba9876543210fedcba9876543210\" \"tarvomi.exe\"\r\n"
              "echo f|xcopy /y \"cache\\upfile\\00000000000000000000000000000000\" \"res\\a b.dat\"\r\n"
              "start \"\" tarvomi.exe\r\n"
              "del upfile.bat\r\n",
              Install_BuildBatch(files));
    JsonDoc none;
    ASSERT_TRUE(none.Parse("[]"));
    EXPECT_EQ("@ping 127.0.0.1 -n 1\r\nstart \"\" tarvomi.exe\r\ndel upfile.bat\r\n", Install_BuildBatch(none));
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
// The interpreter runs the batch on its own: wait until it has deleted itself.
bool Wait_Gone(const char* path, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (!UpdateTest_Exists(path)) return true;
        Sleep(50);
    }
    return false;
}
}  // namespace

TEST(UpdateBatchRun, TheSystemsInterpreterCopiesTheCachedFilesOverTheInstalledOnesAndDeletesTheBatch)
{
    UpdateTest_WorkDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string a(32, 'A'), b(32, 'B');
    ASSERT_TRUE(UpdateTest_WriteFile("cache\\upfile\\" + a, "new adb\r\n"));
    ASSERT_TRUE(UpdateTest_WriteFile("cache\\upfile\\" + b, "new notes\r\n"));
    ASSERT_TRUE(UpdateTest_WriteFile("bin\\adb.exe", "old adb, longer than the new one\r\n"));
    ASSERT_TRUE(CreateDirectoryA("doc", nullptr));
    // The restart needs a program to start: a console program of the system that ends at once.
    char system[MAX_PATH];
    ASSERT_NE(0u, GetSystemDirectoryA(system, MAX_PATH));
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\hostname.exe").c_str(), "tarvomi.exe", FALSE));
    JsonDoc files;
    ASSERT_TRUE(files.Parse(("[{\"file\":\"bin/adb.exe\",\"md5\":\"" + a + "\",\"url\":\"http://h/1\"}," +
                             "{\"file\":\"doc/notes.txt\",\"md5\":\"" + b + "\",\"url\":\"http://h/2\"}]")
                                .c_str()));
    ASSERT_TRUE(Install_WriteBatch(Install_BuildBatch(files)));
    wchar_t cwd[MAX_PATH * 2];
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    ASSERT_TRUE(InstallWnd_RunBatchHidden(kInstall_BatchFile, cwd));
    ASSERT_TRUE(Wait_Gone("upfile.bat", 20000)) << "the batch deletes itself at the end";
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile("bin\\adb.exe"));
    EXPECT_EQ("new notes\r\n", UpdateTest_ReadFile("doc\\notes.txt"));
    EXPECT_EQ("new adb\r\n", UpdateTest_ReadFile("cache\\upfile\\" + a)) << "the cache stays";
}
