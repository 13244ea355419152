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

bool Install_IsFetchableUrl(std::string_view url)
{
    if (!Starts_NoCase(url, "http://") && !Starts_NoCase(url, "https://")) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

int Install_FirstBadEntry(const JsonDoc& files)
{
    int n = files.GetCount("");
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = files.GetItem("", i);
        if (entry.GetType("") != JSON_OBJECT || entry.GetType("file") != JSON_STRING ||
            entry.GetType("md5") != JSON_STRING || entry.GetType("url") != JSON_STRING)
            return i;
        if (!Install_IsSafeFileName(entry.GetText("file")) || !Install_IsMd5Text(entry.GetText("md5")) ||
            !Install_IsFetchableUrl(entry.GetText("url")))
            return i;
    }
    return -1;
}

bool Install_FileMd5(const char* path, std::string* upperHex)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string content;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < (static_cast<LONGLONG>(1) << 31);
    if (ok) {
        content.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < content.size()) {
            DWORD got = 0;
            ok = ReadFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &got, nullptr) &&
                 got > 0;
            done += got;
        }
    }
    CloseHandle(file);
    if (!ok) return false;
    *upperHex = Md5_HexDigest(content, true);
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

std::string Install_BuildBatch(const JsonDoc& files)
{
    std::string text = "@ping 127.0.0.1 -n 1\r\n";
    int n = files.GetCount("");
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = files.GetItem("", i);
        // xcopy reads a "/" as the start of a switch, so the target is written
        // with the system's own separator.
        std::string target = entry.GetText("file");
        for (char& c : target)
            if (c == '/') c = '\\';
        text += "echo f|xcopy /y \"" + std::string(kInstall_CacheDir) + entry.GetText("md5") + "\" \"" + target +
                "\"\r\n";
    }
    text += "start \"\" tarvomi.exe\r\n";
    text += "del upfile.bat\r\n";
    return text;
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
