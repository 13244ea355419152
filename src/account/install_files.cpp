// The installer's file work: entry checks, MD5 of files, size texts, the
// download with its status callback, and the batch file.
#include "account/install_files.h"

#include <wininet.h>
#include <urlmon.h>

#include <cmath>
#include <cstdio>

#include "service/json_node.h"
#include "service/md5.h"

const char kInstall_CacheDir[] = "cache\\upfile\\";
const char kInstall_BatchFile[] = "upfile.bat";
const char kInstall_LockFile[] = "cache\\upfile\\upfile.lock";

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

int Install_FirstBadEntry(const JsonDoc& files, bool httpsOnly)
{
    int n = files.GetCount("");
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = files.GetItem("", i);
        if (entry.GetType("") != JSON_OBJECT || entry.GetType("file") != JSON_STRING ||
            entry.GetType("md5") != JSON_STRING || entry.GetType("url") != JSON_STRING)
            return i;
        if (!Install_IsSafeFileName(entry.GetText("file")) || !Install_IsMd5Text(entry.GetText("md5")) ||
            !Install_IsFetchableUrl(entry.GetText("url"), httpsOnly))
            return i;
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

// ---- the status callback: a block whose first word points to 11 routines in
// the order of the system's bind-status callback interface ----
namespace {
struct DownloadStatusCallback {
    const void* const* table;
    InstallProgressFn progress;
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
HRESULT STDMETHODCALLTYPE Bsc_OnProgress(DownloadStatusCallback* self, ULONG done, ULONG total, ULONG, LPCWSTR)
{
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
    DownloadStatusCallback callback{kBsc_Table, progress};
    DeleteUrlCacheEntryA(url);
    return URLDownloadToFileA(nullptr, url, path, 0, reinterpret_cast<IBindStatusCallback*>(&callback));
}

namespace {
// The installed file an entry names, with the system's separator: xcopy reads
// a "/" as the start of a switch.
std::string Batch_Target(const JsonDoc& entry)
{
    std::string target = entry.GetText("file");
    for (char& c : target)
        if (c == '/') c = '\\';
    return target;
}
}  // namespace

std::string Install_BuildBatch(const JsonDoc& files, int waitSeconds)
{
    const std::string cache = kInstall_CacheDir;
    const std::string old = cache + "old\\";
    const int n = files.GetCount("");
    std::string text = "@ping 127.0.0.1 -n 1\r\n@echo off\r\n";
    // The program holds the lock file until its process has ended and the
    // system deletes it then: nothing is replaced while the program, its DLLs
    // or its single-instance guard are still there. A program that does not end
    // within the bound is brought to the front by the start below, unchanged.
    text += "set upfile_try=0\r\n"
            ":upfile_wait\r\n"
            "if not exist \"" + std::string(kInstall_LockFile) + "\" goto upfile_ended\r\n"
            "set /a upfile_try+=1\r\n"
            "if %upfile_try% geq " + std::to_string(waitSeconds) + " goto upfile_start\r\n"
            "ping 127.0.0.1 -n 2 >nul\r\n"
            "goto upfile_wait\r\n"
            ":upfile_ended\r\n";
    if (n > 0) {
        // A moment more for the system to let go of the ended program's files,
        // then a copy of each installed file, so that a copy that fails can be
        // undone. Nothing is replaced unless every one of them is kept.
        text += "ping 127.0.0.1 -n 2 >nul\r\n"
                "rd /s /q \"" + cache + "old\"\r\n"
                "md \"" + cache + "old\"\r\n";
        for (int i = 1; i <= n; ++i) {
            const std::string target = Batch_Target(files.GetItem("", i - 1)), index = std::to_string(i);
            text += "if not exist \"" + target + "\" goto upfile_new" + index + "\r\n" +
                    "copy /y \"" + target + "\" \"" + old + index + "\" >nul\r\n" +
                    "if errorlevel 1 goto upfile_start\r\n" +
                    ":upfile_new" + index + "\r\n";
        }
        text += "set upfile_done=0\r\n";
    }
    for (int i = 1; i <= n; ++i) {
        JsonDoc entry = files.GetItem("", i - 1);
        text += "echo f|xcopy /y \"" + cache + entry.GetText("md5") + "\" \"" + Batch_Target(entry) + "\"\r\n" +
                "if errorlevel 1 goto upfile_undo\r\n" +
                "set upfile_done=" + std::to_string(i) + "\r\n";
    }
    if (n > 0) {
        // Every copy went through: the new program starts. Otherwise the files
        // already replaced get their old content back (those that did not exist
        // before go again) and the old program starts, which offers the update
        // once more.
        text += "goto upfile_start\r\n"
                ":upfile_undo\r\n";
        for (int i = 1; i <= n; ++i) {
            const std::string target = Batch_Target(files.GetItem("", i - 1)), index = std::to_string(i);
            const std::string done = "if %upfile_done% geq " + index + " ";
            text += done + "if exist \"" + old + index + "\" copy /y \"" + old + index + "\" \"" + target + "\" >nul\r\n" +
                    done + "if not exist \"" + old + index + "\" del \"" + target + "\"\r\n";
        }
    }
    text += ":upfile_start\r\n";
    if (n > 0) text += "rd /s /q \"" + cache + "old\"\r\n";
    text += "start \"\" tarvomi.exe\r\n";
    text += "del upfile.bat\r\n";
    return text;
}

HANDLE Install_HoldLock(const char* path)
{
    CreateDirectoryA("cache", nullptr);
    CreateDirectoryA("cache\\upfile", nullptr);
    // Shared with nobody and deleted by the system when the last handle goes,
    // which is when the process ends, however it ends.
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

bool Install_WriteBatch(const std::string& text, const char* path)
{
    std::string temporary = std::string(path) + ".part";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok) ok = MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
}
