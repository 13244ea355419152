// The test-point picture cache: one scrambled file per picture under
// "cache\TestPoint\" of the program directory, named by a digest the program
// derives, and the scrambling bound to this PC. Each file carries the digest of
// its picture, so that a file damaged on disk is told from a good one.
#include <windows.h>

#include <cstring>
#include <mutex>

#include "account/machine_id.h"
#include "devtools/testpoint_data.h"
#include "service/md5.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
// A cache file: this mark, the MD5 digest of the picture (32 hex characters),
// then the picture scrambled. A damaged picture can still decode (washed out or
// streaked), so only the digest tells it apart. Files without mark and digest,
// as the builds before them wrote, cannot be told from damaged ones: they count
// as stale and are fetched again.
const char kCacheMark[4] = {'T', 'P', 'C', '1'};
const size_t kCacheHead = sizeof kCacheMark + 32;

std::mutex g_dirLock;  // guards g_dirOverride (tests set it, workers read it)
std::string g_dirOverride;

std::wstring Wide(const std::string& path) { return Text_ToWide(path); }

bool PathIsDirectory_W(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates every missing directory of the path (which ends with a backslash).
void Dir_Ensure(const std::string& path)
{
    const std::wstring wide = Wide(path);
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != L'\\' || i < 3) continue;
        const std::wstring part = wide.substr(0, i);
        if (!PathIsDirectory_W(part)) CreateDirectoryW(part.c_str(), nullptr);
    }
}
}  // namespace

std::string TestPoint_CacheDirectory()
{
    {
        std::lock_guard<std::mutex> g(g_dirLock);
        if (!g_dirOverride.empty()) return g_dirOverride;
    }
    std::string dir = Text_FromWide(App_ProgramDirectory());
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir + "\\cache\\TestPoint\\";
}

void TestPoint_SetCacheDirectory(std::string_view directory)
{
    std::lock_guard<std::mutex> g(g_dirLock);
    g_dirOverride.assign(directory);
}

std::string TestPoint_KeyBytes() { return Text_ToWideGbk(MachineId_Build(Settings_AppId(), {}, {}, true, true)); }

std::string TestPoint_CacheName(std::string_view id, std::string_view time)
{
    std::string seed = MachineId_Build(Settings_AppId(), {}, {}, true, true);
    seed += '\n';
    seed += id;
    seed += '\n';
    seed += time;
    return Md5_HexDigest(seed) + ".tpc";
}

uint32_t TestPoint_Crc32(std::string_view bytes) { return Crc32_OfBytes(bytes); }

void TestPoint_XorWithKey(std::string& bytes, std::string_view keyBytes)
{
    const unsigned char k = static_cast<unsigned char>(TestPoint_Crc32(keyBytes) & 0xFF);
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ k);
}

std::string TestPoint_ScrambleBytes(std::string& bytes)
{
    TestPoint_XorWithKey(bytes, TestPoint_KeyBytes());
    return bytes;
}

bool TestPoint_CacheRead(const std::string& name, std::string* bytes)
{
    if (bytes) bytes->clear();
    if (!bytes || name.empty()) return false;
    const std::wstring path = Wide(TestPoint_CacheDirectory() + name);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    std::string file;
    bool read = GetFileSizeEx(f, &size) && size.QuadPart < (64LL << 20);
    if (read) {
        file.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        read = file.empty() || (ReadFile(f, file.data(), static_cast<DWORD>(file.size()), &got, nullptr) &&
                                got == file.size());
    }
    CloseHandle(f);
    if (!read) return false;  // not to be had now (shared, too large): left as it is
    bool sound = file.size() > kCacheHead && memcmp(file.data(), kCacheMark, sizeof kCacheMark) == 0;
    if (sound) {
        bytes->assign(file, kCacheHead, std::string::npos);
        TestPoint_ScrambleBytes(*bytes);
        sound = Md5_HexDigest(*bytes) == std::string_view(file).substr(sizeof kCacheMark, 32);
    }
    if (!sound) {
        // Damaged, cut short or stale: it can never show the right picture.
        bytes->clear();
        DeleteFileW(path.c_str());
        return false;
    }
    return true;
}

bool TestPoint_CacheWrite(const std::string& name, std::string_view bytes)
{
    if (name.empty() || bytes.empty()) return false;
    const std::string dir = TestPoint_CacheDirectory();
    if (!PathIsDirectory_W(Wide(dir))) Dir_Ensure(dir);
    std::string scrambled(bytes);
    TestPoint_ScrambleBytes(scrambled);
    const std::string file = std::string(kCacheMark, sizeof kCacheMark) + Md5_HexDigest(bytes) + scrambled;
    const std::wstring final = Wide(dir + name);
    const std::wstring temp = final + L".part";
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(f, file.data(), static_cast<DWORD>(file.size()), &written, nullptr) && written == file.size();
    CloseHandle(f);
    if (!ok || !MoveFileExW(temp.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

void TestPoint_CacheRemove(const std::string& name)
{
    if (name.empty()) return;
    DeleteFileW(Wide(TestPoint_CacheDirectory() + name).c_str());
}

HIMG TestPoint_LoadImage(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return 0;
    return XImage_LoadMemory(bytes.data(), static_cast<int>(bytes.size()));
}
