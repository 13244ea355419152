// The installer's file work: entry checks, MD5 of files, size texts and the
// download with its status callback (the batch and the staging are in
// install_batch.cpp).
#include "account/install_files.h"

#include <wininet.h>
#include <urlmon.h>
#include <shlobj.h>

#include <cmath>
#include <cstdio>

#include "service/json_node.h"
#include "service/md5.h"
#include "ui/text_wide.h"


namespace {
// A name that Windows takes for a device whatever folder it stands in: the part
// before the first dot, trailing spaces dropped, is CON, PRN, AUX, NUL, COM0-9
// or LPT0-9 (the superscript digits too), or CONIN$ or CONOUT$, in any case.
bool Is_DeviceName(std::wstring_view segment)
{
    std::wstring_view base = segment.substr(0, segment.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    auto is = [base](const wchar_t* name) {
        size_t n = wcslen(name);
        return base.size() == n && _wcsnicmp(base.data(), name, n) == 0;
    };
    if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) return true;
    if (base.size() != 4 || (_wcsnicmp(base.data(), L"COM", 3) != 0 && _wcsnicmp(base.data(), L"LPT", 3) != 0))
        return false;
    wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}
}  // namespace

bool Install_IsSafeFileName(std::string_view file)
{
    if (file.empty()) return false;
    // Checked as UTF-16, so that the second byte of a GBK character is never
    // taken for a separator or a command character; bytes that are no GBK fail.
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, file.data(), static_cast<int>(file.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, file.data(), static_cast<int>(file.size()), wide.data(), n);
    for (wchar_t c : wide) {
        if (c < 0x20 || c == 0x7F) return false;
        if (wcschr(L"\"%!^&|<>:*?", c)) return false;
    }
    size_t begin = 0;
    for (;;) {
        size_t end = wide.find_first_of(L"\\/", begin);
        std::wstring_view segment(wide.data() + begin, (end == std::wstring::npos ? wide.size() : end) - begin);
        if (segment.empty() || segment == L"..") return false;
        // Windows drops a trailing dot or space, so such a name is another file
        // than the one checked; a device name reaches a device, not a file.
        if (segment.back() == L'.' || segment.back() == L' ' || Is_DeviceName(segment)) return false;
        if (end == std::wstring::npos) return true;
        begin = end + 1;
    }
}

bool Install_IsMd5Text(std::string_view md5)
{
    if (md5.size() != 32) return false;
    for (char c : md5)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

namespace {
bool Starts_NoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}
}  // namespace

bool Install_IsHttps(std::string_view url) { return Starts_NoCase(url, "https://"); }

bool Install_IsFetchableUrl(std::string_view url, bool httpsOnly)
{
    if (!Install_IsHttps(url) && (httpsOnly || !Starts_NoCase(url, "http://"))) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

namespace {
// A checked "file" as the file system compares it: UTF-16, one separator, upper case.
std::wstring File_Key(const std::string& file)
{
    std::wstring key = Text_ToWide(file);
    for (wchar_t& c : key)
        if (c == L'/') c = L'\\';
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}
bool Ends_With(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// The installer's own files: the update cache with its journal, lock and
// downloads, and the batch file (with the name it is written under first).
// An entry naming one would have the batch rename its own journal or itself.
bool Is_InstallersOwn(const std::wstring& key)
{
    static const wchar_t kCache[] = L"CACHE\\UPFILE";
    const size_t n = wcslen(kCache);
    if (key == L"CACHE" || (key.compare(0, n, kCache) == 0 && (key.size() == n || key[n] == L'\\'))) return true;
    return key == File_Key(kInstall_BatchFile) || key == File_Key(std::string(kInstall_BatchFile) + ".part");
}
}  // namespace

int Install_FirstBadEntry(const JsonDoc& files, bool httpsOnly)
{
    const std::wstring newSuffix = File_Key(kInstall_NewSuffix), oldSuffix = File_Key(kInstall_OldSuffix);
    std::vector<std::wstring> seen;
    int n = files.GetCount("");
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = files.GetItem("", i);
        if (entry.GetType("") != JSON_OBJECT || entry.GetType("file") != JSON_STRING ||
            entry.GetType("md5") != JSON_STRING || entry.GetType("url") != JSON_STRING)
            return i;
        if (!Install_IsSafeFileName(entry.GetText("file")) || !Install_IsMd5Text(entry.GetText("md5")) ||
            !Install_IsFetchableUrl(entry.GetText("url"), httpsOnly))
            return i;
        std::wstring key = File_Key(entry.GetText("file"));
        if (Ends_With(key, newSuffix) || Ends_With(key, oldSuffix) || Is_InstallersOwn(key)) return i;
        for (const std::wstring& other : seen)
            if (other == key) return i;
        seen.push_back(key);
    }
    return -1;
}

bool Install_FileMd5(const char* path, std::string* upperHex)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Read in pieces: an update file may be larger than what a 32-bit process
    // can hold at once.
    const DWORD kPiece = 64 * 1024;
    std::string buffer(kPiece, '\0');
    Md5Context context;
    Md5_Begin(&context);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), kPiece, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        Md5_Add(&context, buffer.data(), got);
    }
    CloseHandle(file);
    if (!ok) return false;
    *upperHex = Md5_Finish(&context, true);
    return true;
}

std::string InstallWnd_FormatSize(int bytes)
{
    double n = bytes;
    const char* unit = "KB";
    double scaled = n / 1024;
    if (n > 1073741824.0) {
        unit = "GB";
        scaled = n / 1073741824.0;
    } else if (n > 1048576.0) {
        unit = "MB";
        scaled = n / 1048576.0;
    }
    char text[48];
    snprintf(text, sizeof text, "%.13g%s", std::round(scaled * 100) / 100 + 0.0, unit);
    return text;
}

std::string InstallWnd_GetFileName(std::string_view path, std::string_view separator)
{
    size_t at = separator.empty() ? std::string_view::npos : path.rfind(separator);
    if (at == std::string_view::npos) return std::string(path);
    return std::string(path.substr(at + separator.size()));
}

const char kInstall_FetchFile[] = "cache\\upfile\\upfile.get";

namespace {
// A file of the system's download cache, named by the system itself: deleted
// only when it lies inside that cache's folder (the record is read back from
// the disk). True when it is gone.
bool Delete_CacheFile(const std::wstring& file)
{
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    std::wstring inside = folder;
    if (inside.empty()) return false;
    if (inside.back() != L'\\') inside += L'\\';
    if (file.size() <= inside.size() || _wcsnicmp(file.c_str(), inside.c_str(), inside.size()) != 0 ||
        file.find(L"\\..") != std::wstring::npos || file.find(L'/') != std::wstring::npos)
        return false;
    return DeleteFileW(file.c_str()) != FALSE;
}

bool Record_Append(HANDLE record, const std::string& line)
{
    DWORD written = 0;
    return record != INVALID_HANDLE_VALUE &&
           WriteFile(record, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}
}  // namespace

void Install_DropCutDownload()
{
    // Shared with nobody: a download that runs holds it, and then this fails.
    HANDLE record = CreateFileA(kInstall_FetchFile, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record == INVALID_HANDLE_VALUE) return;
    char buffer[8192];
    DWORD got = 0;
    std::string text;
    if (ReadFile(record, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
    const size_t end = text.find("\r\n");
    const std::string url = text.substr(0, end);
    std::string file;
    if (end != std::string::npos) file = text.substr(end + 2, text.find("\r\n", end + 2) - end - 2);
    // The index entry, should the download have been through when it was cut,
    // then the file, which an unfinished download leaves outside the index.
    if (!url.empty()) DeleteUrlCacheEntryA(url.c_str());
    if (file.empty() || Delete_CacheFile(Text_ToWide(file, CP_UTF8))) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(record, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(record);
}

// ---- the status callback: a block whose first word points to 11 routines in
// the order of the system's bind-status callback interface ----
namespace {
struct DownloadStatusCallback {
    const void* const* table;
    InstallProgressFn progress;
    // The record of the download in hand, and the cache file the system named.
    HANDLE record;
    std::wstring cacheFile;
};

HRESULT STDMETHODCALLTYPE Bsc_QueryInterface(DownloadStatusCallback*, const IID*, void** out)
{
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
ULONG STDMETHODCALLTYPE Bsc_AddRef(DownloadStatusCallback*) { return 0; }
ULONG STDMETHODCALLTYPE Bsc_Release(DownloadStatusCallback*) { return 0; }
HRESULT STDMETHODCALLTYPE Bsc_OnStartBinding(DownloadStatusCallback*, DWORD, void*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Bsc_GetPriority(DownloadStatusCallback*, LONG*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Bsc_OnLowResource(DownloadStatusCallback*, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Bsc_OnProgress(DownloadStatusCallback* self, ULONG done, ULONG total, ULONG status,
                                         LPCWSTR text)
{
    // Where the system keeps what it downloads: written down before the data
    // comes, so that a download cut off with the program can be cleaned up.
    if (status == BINDSTATUS_CACHEFILENAMEAVAILABLE && text && *text && self->cacheFile.empty()) {
        self->cacheFile = text;
        Record_Append(self->record, Text_FromWide(self->cacheFile, CP_UTF8) + "\r\n");
    }
    if (!self->progress) return 0;
    return self->progress(static_cast<int>(done), static_cast<int>(total));
}
HRESULT STDMETHODCALLTYPE Bsc_OnStopBinding(DownloadStatusCallback*, HRESULT, LPCWSTR) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Bsc_GetBindInfo(DownloadStatusCallback*, DWORD*, void*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Bsc_OnDataAvailable(DownloadStatusCallback*, DWORD, DWORD, void*, void*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Bsc_OnObjectAvailable(DownloadStatusCallback*, const IID*, void*) { return E_NOTIMPL; }

const void* const kBsc_Table[11] = {
    reinterpret_cast<const void*>(&Bsc_QueryInterface), reinterpret_cast<const void*>(&Bsc_AddRef),
    reinterpret_cast<const void*>(&Bsc_Release),        reinterpret_cast<const void*>(&Bsc_OnStartBinding),
    reinterpret_cast<const void*>(&Bsc_GetPriority),    reinterpret_cast<const void*>(&Bsc_OnLowResource),
    reinterpret_cast<const void*>(&Bsc_OnProgress),     reinterpret_cast<const void*>(&Bsc_OnStopBinding),
    reinterpret_cast<const void*>(&Bsc_GetBindInfo),    reinterpret_cast<const void*>(&Bsc_OnDataAvailable),
    reinterpret_cast<const void*>(&Bsc_OnObjectAvailable)};
}  // namespace

HRESULT InstallWnd_DownloadFile(const char* url, const char* path, InstallProgressFn progress)
{
    Install_DropCutDownload();
    // Kept open (readable by others) until the download is back; the address
    // goes in first, the cache file once the system names it.
    HANDLE record = CreateFileA(kInstall_FetchFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    Record_Append(record, std::string(url) + "\r\n");
    DownloadStatusCallback callback{kBsc_Table, progress, record, {}};
    DeleteUrlCacheEntryA(url);
    HRESULT result = URLDownloadToFileA(nullptr, url, path, 0, reinterpret_cast<IBindStatusCallback*>(&callback));
    // The system keeps a whole copy of what it downloaded (a part of it when the
    // download broke off) in its own cache: the file is in the update cache now,
    // or it failed; either way that copy is only disk space gone. A download
    // that was stopped leaves its part outside the cache's index.
    DeleteUrlCacheEntryA(url);
    const bool gone = callback.cacheFile.empty() || Delete_CacheFile(callback.cacheFile);
    if (record != INVALID_HANDLE_VALUE) {
        CloseHandle(record);
        // Should the part stay (still held), the next start takes it.
        if (gone) DeleteFileA(kInstall_FetchFile);
    }
    return result;
}
