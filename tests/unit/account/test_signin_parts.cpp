// The sign-in's own pieces on their own: the text helpers that get at the login
// answer, the callback and cookie checks, the nickname width, the automatic
// sign-in's body, the storage directory's deletion and the window's icon.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <string>

#include "account/login.h"
#include "account/qq_login.h"
#include "settings.h"

// Text_Between returns what lies after the first start marker up to the next end marker behind it.
// It gives an empty string when either marker is missing, and matching is case-sensitive. For
// example, in "a?x=1&uin=42&y=2&uin=7&" the first "uin=" is followed by "42" and then "&", so the
// result is "42" and the second uin is ignored.
TEST(SigninText, BetweenFindsTheEndMarkerBehindTheStart)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"http://r/authorize.php?uin=10086123&state=tv", "10086123"},
        {"http://r/a?x=1&uin=42&y=2&uin=7&", "42"},   // the first start marker wins
        {"http://r/a?uin=42", ""},                     // no "&" behind it: no uin
        {"http://r/a?x=1&y=2", ""},                    // no start marker
        {"http://r/a?UIN=42&", ""},                    // case-sensitive
        {"&uin=&", ""},                                // empty between the markers
    };
    // The streamed text names the failing input in the test output.
    for (const Case& c : cases) EXPECT_EQ(c.expected, Text_Between(c.text, "uin=", "&")) << c.text;
}

// Decoding is a single pass, so "&amp;amp;" becomes "&amp;" and not "&". A named entity, a decimal
// reference or a hex reference is decoded only when it ends in ";" and is valid. An unknown name,
// bad hex digits and a zero code point are kept verbatim. Multibyte text on either side of a
// reference passes through unchanged.
TEST(SigninText, EntitiesOfTheSerialisedBodyAreDecoded)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"{\"nickname\":\"Tom&amp;Jerry&lt;维修&gt;&amp;amp;\"}", "{\"nickname\":\"Tom&Jerry<维修>&amp;\"}"},
        {"&quot;&#39;&apos;&nbsp;&#65;&#x42;&#x4e2d;", "\"'' AB中"},
        {"a & b &unknown; &#xZZ; &#0; &amp", "a & b &unknown; &#xZZ; &#0; &amp"},  // not references: kept
        {"啊&amp;", "啊&"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Html_DecodeEntities(c.in)) << c.in;
}

// Only these sampled values are pinned. One and two bytes give the same width, and each step from
// 20 to 21 bytes adds 13 pixels.
TEST(SigninText, NicknameWidthEstimate)
{
    // 20 GBK bytes stay under the 175 pixels of the fixed width, 21 do not.
    struct Case {
        size_t length;
        int width;
    } cases[] = {{0, 35}, {1, 49}, {2, 49}, {20, 173}, {21, 186}, {40, 310}};
    for (const Case& c : cases) EXPECT_EQ(c.width, Login_NicknameWidth(c.length)) << c.length;
}

// Login_AutoBody joins "acs=" and "clientid=" with "&". The token is percent-encoded with
// uppercase hex, so "+", "/" and "=" become %2B, %2F and %3D. An empty client id still yields its
// key with an empty value.
TEST(SigninText, AutomaticSignInBodyCarriesTheTokenUrlEncoded)
{
    // A form parser reads an unescaped "+" as a blank; the client id is unreserved.
    EXPECT_EQ("acs=a%2Bb%2Fc%3D&clientid=0A1B-2C3D-4E5F-6A7B", Login_AutoBody("a+b/c=", "0A1B-2C3D-4E5F-6A7B"));
    EXPECT_EQ("acs=plainToken09&clientid=", Login_AutoBody("plainToken09", ""));
}

TEST(SigninChecks, OnlyTheRelaysOwnCallbackPageIsTheCallback)
{
    // The relay base is global state that both the check and QqLogin_CallbackUrl read. It is reset
    // to nullptr at the end so that later tests don't see it.
    Settings_SetLoginRelay("http://127.0.0.1:18650/relay");
    // A URL counts as the callback only when it starts with the relay base plus
    // "/callback.php?code". So the same text inside another page's query is rejected, and so are a
    // differently cased scheme or path and a callback page without "?code".
    struct Case {
        const char* url;
        bool callback;
    } cases[] = {
        {"http://127.0.0.1:18650/relay/callback.php?code=abc&state=tv", true},
        {"http://127.0.0.1:18650/relay/callback.php?code", true},
        {"http://127.0.0.1:18650/elsewhere/landing.php?from=http://127.0.0.1:18650/relay/callback.php?code=x", false},
        {"http://evil.example/?http://127.0.0.1:18650/relay/callback.php?code=1", false},
        {"http://127.0.0.1:18650/relay/authorize.php?uin=1&", false},
        {"HTTP://127.0.0.1:18650/RELAY/callback.php?code=1", false},
        {"http://127.0.0.1:18650/relay/callback.php", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.callback, QqLogin_IsCallbackUrl(c.url)) << c.url;
    // The built callback URL is exactly the prefix that the check accepts.
    EXPECT_EQ("http://127.0.0.1:18650/relay/callback.php?code", QqLogin_CallbackUrl());
    Settings_SetLoginRelay(nullptr);
}

// A uin is rejected when it holds a cookie separator (";" or ","), CR/LF, NUL, tab or DEL.
// Letters, digits, "-_.~" and "%" pass.
TEST(SigninChecks, AUinGoesIntoACookieOnlyWithoutSeparatorsOrControls)
{
    struct Case {
        std::string uin;
        bool safe;
    } cases[] = {
        {"10086123", true},   {"abc-_.~%20", true},     {"1; appid=forged", false}, {"1,clientid=x", false},
        {"1\r\nX: y", false}, {std::string("1\0", 2), false}, {"1\t2", false},    {"1\x7F", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.safe, QqLogin_IsCookieSafe(c.uin)) << c.uin;
}

namespace {
// The storage tests expect the result to end in a backslash so that names can be appended
// directly.
std::string Temp_Dir() { return Path_GetTemp(); }

void File_Write(const std::string& path, const char* text)
{
    // Share mode 0 with CREATE_ALWAYS truncates any earlier file and writes strlen bytes, with no
    // terminator.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT in a void helper only leaves the helper; the calling test keeps running.
    ASSERT_NE(INVALID_HANDLE_VALUE, f) << path;
    DWORD put = 0;
    WriteFile(f, text, static_cast<DWORD>(strlen(text)), &put, nullptr);
    CloseHandle(f);
}

// This is true for directories as well as files.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A junction (mount point) at link that leads to target, made as the shell's
// mklink /J does.
bool Junction_Make(const std::wstring& link, const std::wstring& target)
{
    // A mount point can only be set on an existing empty directory.
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than what it points to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring substitute = L"\\??\\" + target;
    // This mirrors the mount-point form of REPARSE_DATA_BUFFER: an 8-byte header (tag, length,
    // reserved), four WORD offsets and lengths, then both names.
    struct {
        DWORD tag;
        WORD dataLength, reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        wchar_t paths[1024];
    } buffer{};
    // Lengths are in bytes, at 2 per wchar_t, without terminators. The zero-initialised buffer
    // supplies the NUL after each name.
    WORD subBytes = static_cast<WORD>(substitute.size() * 2);
    WORD printBytes = static_cast<WORD>(target.size() * 2);
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substituteOffset = 0;
    buffer.substituteLength = subBytes;
    buffer.printOffset = static_cast<WORD>(subBytes + 2);
    buffer.printLength = printBytes;
    memcpy(buffer.paths, substitute.c_str(), subBytes);
    memcpy(reinterpret_cast<char*>(buffer.paths) + subBytes + 2, target.c_str(), printBytes);
    // dataLength counts from the offsets on. For target "C:\t" the substitute takes 16 bytes and
    // the print name 8, so dataLength is 8+16+2+8+2=36 and the ioctl is given 44 bytes.
    buffer.dataLength = static_cast<WORD>(8 + subBytes + 2 + printBytes + 2);
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8, nullptr, 0, &got, nullptr);
    CloseHandle(h);
    // On failure the empty directory is removed so that the caller's cleanup finds no stray link.
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok != FALSE;
}
}  // namespace

TEST(SigninStorage, TheDirectoryLiesUnderTheTemporaryDirectory)
{
    std::string temp = Temp_Dir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ('\\', temp.back());
    // The storage directory is the temp directory, then the app id, then "wkeBrowser" with a
    // trailing backslash.
    EXPECT_EQ(temp + "APPID\\wkeBrowser\\", QqLogin_StorageDir("APPID"));
}

TEST(SigninStorage, DeletesTheTreeButNothingOutsideIt)
{
    std::string root = Temp_Dir() + "signin-storage-test";
    std::string dir = root + "\\wkeBrowser\\";
    std::string outside = root + "\\outside";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "sub").c_str(), nullptr);
    CreateDirectoryA(outside.c_str(), nullptr);
    File_Write(dir + "cookies.dat", "uin=1");
    File_Write(dir + "sub\\deep.txt", "x");
    File_Write(outside + "\\keep.txt", "keep");
    // The read-only file and the nested directory require the deletion to clear attributes and
    // recurse.
    SetFileAttributesA((dir + "sub\\deep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // A junction inside the tree that points outside it.
    std::wstring link = std::wstring(root.begin(), root.end()) + L"\\wkeBrowser\\link";
    std::wstring target = std::wstring(outside.begin(), outside.end());
    // linked is true only when the junction resolves, so the outside-file check below proves the
    // deletion did not follow it.
    bool linked = Junction_Make(link, target) && Exists(dir + "link\\keep.txt");

    EXPECT_TRUE(QqLogin_DeleteStorage(dir));
    EXPECT_FALSE(Exists(dir));
    EXPECT_TRUE(Exists(root)) << "only wkeBrowser goes";
    EXPECT_TRUE(Exists(outside + "\\keep.txt")) << "what a link inside points at stays";
    if (!linked) std::printf("note: no junction could be made here; the link case was not exercised\n");
    // A second call on a directory that is already gone must still return true.
    EXPECT_TRUE(QqLogin_DeleteStorage(dir)) << "a directory already gone counts as deleted";

    // The file goes before its directory because RemoveDirectoryA only removes empty directories.
    DeleteFileA((outside + "\\keep.txt").c_str());
    RemoveDirectoryA(outside.c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(SigninStorage, RefusesPathsThatAreNotAStorageDirectory)
{
    std::string root = Temp_Dir() + "signin-refuse-test";
    CreateDirectoryA(root.c_str(), nullptr);
    File_Write(root + "\\keep.txt", "keep");
    // A path is deleted only when it is absolute with a drive, has no ".." step and ends in
    // "\wkeBrowser\". The climbing case would resolve to a wkeBrowser directory directly under
    // temp.
    const std::string refused[] = {
        root + "\\",                               // not ending in \wkeBrowser\ .
        root + "\\wkeBrowser",                     // no trailing backslash
        "wkeBrowser\\",                            // relative
        "\\wkeBrowser\\",                          // rooted but not absolute
        root + "\\..\\signin-refuse-test\\..\\wkeBrowser\\",  // climbs out
        "",
    };
    for (const std::string& path : refused) EXPECT_FALSE(QqLogin_DeleteStorage(path)) << path;
    // keep.txt survives, which proves that no refused path deleted anything.
    EXPECT_TRUE(Exists(root + "\\keep.txt"));
    DeleteFileA((root + "\\keep.txt").c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(SigninIcon, TheWindowsIconLoadsFromItsPicture)
{
    size_t length = 0;
    const unsigned char* bytes = QqLogin_IconBytes(&length);
    // This guards the later calls against an empty or truncated resource.
    ASSERT_GT(length, 22u);
    HICON icon = Icon_FromImageBytes(bytes, length);
    ASSERT_NE(nullptr, icon);
    ICONINFO info{};
    // GetIconInfo hands out bitmaps that the caller must delete, which is why both are freed
    // below.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    // A monochrome icon has no colour bitmap, so the mask's width is read instead.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(32, bm.bmWidth);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    const unsigned char junk[] = "not a picture at all";
    // Bytes that are not an image, and a null pointer with zero length, must both yield nullptr.
    EXPECT_EQ(nullptr, Icon_FromImageBytes(junk, sizeof junk));
    EXPECT_EQ(nullptr, Icon_FromImageBytes(nullptr, 0));
}
