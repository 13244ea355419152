// Helpers of the update prompt and installer tests.
#include "test_update_support.h"

#include <shellapi.h>

#include <vector>

#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/md5.h"
#include "shot.h"

// Window lookups below compare a window's layout with these strings exactly (wcscmp), so a layout
// must be given just as the kit reports it, backslash and case included.
const wchar_t kUpdateLayout[] = L"layout\\wd.update.xml";
const wchar_t kInstallLayout[] = L"layout\\wd.install.xml";
const wchar_t kMainLayout[] = L"layout\\wd.main.xml";
const wchar_t kMsgBoxLayout[] = L"layout\\wd.msgbox.xml";

namespace {
std::vector<XTEST_WINDOW_INFO> Windows()
{
    // At most 64 windows are taken; the count that comes back is clamped into 0..64 so that a
    // negative answer gives an empty list and a larger one keeps only the filled slots.
    std::vector<XTEST_WINDOW_INFO> all(64);
    int n = XTest_ListWindows(all.data(), 64);
    all.resize(n < 0 ? 0 : (n > 64 ? 64 : n));
    return all;
}
HWINDOW Visible_Window(const wchar_t* layout)
{
    for (const XTEST_WINDOW_INFO& w : Windows())
        if (wcscmp(w.layout, layout) == 0 && w.bVisible) return w.hWindow;
    return 0;
}
BOOL XC_CALL Cond_Shown(intptr_t layout) { return Visible_Window(reinterpret_cast<const wchar_t*>(layout)) != 0; }
// Unlike Cond_Shown, this counts hidden windows too, so waiting for "gone" lasts until no window
// of the layout exists at all, shown or not.
BOOL XC_CALL Cond_Gone(intptr_t layout) { return !UpdateTest_HasWindow(reinterpret_cast<const wchar_t*>(layout)); }
}  // namespace

HWINDOW UpdateTest_WaitWindow(const wchar_t* layout, int timeoutMs)
{
    // The wait condition only says yes or no, so after it holds and the kit goes idle the window
    // is looked up again; that can still be 0 if it vanished meanwhile.
    if (!XTest_WaitFor(&Cond_Shown, reinterpret_cast<intptr_t>(layout), timeoutMs)) return 0;
    XTest_WaitIdle(2000);
    return Visible_Window(layout);
}

bool UpdateTest_HasWindow(const wchar_t* layout)
{
    for (const XTEST_WINDOW_INFO& w : Windows())
        if (wcscmp(w.layout, layout) == 0) return true;
    return false;
}

bool UpdateTest_WaitGone(const wchar_t* layout, int timeoutMs)
{
    return XTest_WaitFor(&Cond_Gone, reinterpret_cast<intptr_t>(layout), timeoutMs) != FALSE;
}

void UpdateTest_CloseAll(HWINDOW keep)
{
    // Hidden windows are closed too; with keep set to 0 no window is spared.
    for (const XTEST_WINDOW_INFO& w : Windows())
        if (w.hWindow != keep) XWnd_CloseWindow(w.hWindow);
    XTest_WaitIdle(2000);
}

bool UpdateTest_Shot(HWINDOW window, const wchar_t* name)
{
    // Waits up to 3 s for the kit to go idle before the shot, so pending drawing is in the
    // picture.
    XTest_WaitIdle(3000);
    return XTest_Screenshot(window, Shot_Path(name).c_str()) != FALSE;
}

XTEST_OBJECT_INFO UpdateTest_Info(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    // When no object has that name, info stays value-initialized, which is the zeroed answer the
    // header promises.
    if (HXCGUI h = XTest_Find(name)) XTest_GetInfo(h, &info);
    return info;
}

namespace {
std::wstring Temp_Folder()
{
    wchar_t temp[MAX_PATH];
    // GetTempPathW gives the length without the terminator when it fits and a larger required size
    // when it does not, so 0 or MAX_PATH and above both yield an empty folder.
    DWORD n = GetTempPathW(MAX_PATH, temp);
    std::wstring folder(temp, n > 0 && n < MAX_PATH ? n : 0);
    // The trailing backslash is dropped because the constructor joins parent and name with one of
    // its own.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}
}  // namespace

UpdateTest_WorkDir::UpdateTest_WorkDir() : UpdateTest_WorkDir(Temp_Folder(), L"tarvomi-update-") {}

UpdateTest_WorkDir::UpdateTest_WorkDir(const std::wstring& parent, const std::wstring& name)
{
    wchar_t previous[MAX_PATH * 2];
    // The old current directory is saved before any attempt, so the destructor can return to it
    // even when every attempt failed and Ok() is false.
    GetCurrentDirectoryW(MAX_PATH * 2, previous);
    m_previous = previous;
    // Process ids come round again: try further names until one is new.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        // The attempt number is part of the name, so each of the up to 100 tries differs even
        // within one clock tick; the loop stops at the first directory that could be both made and
        // entered.
        std::wstring path = parent + L"\\" + name + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(path.c_str(), nullptr) && SetCurrentDirectoryW(path.c_str())) m_path = path;
    }
}

UpdateTest_WorkDir::~UpdateTest_WorkDir()
{
    // Going back first matters: the directory cannot be removed while it is still the current one.
    SetCurrentDirectoryW(m_previous.c_str());
    if (!m_path.empty()) UpdateTest_RemoveTree(m_path);
}

void UpdateTest_RemoveTree(const std::wstring& path)
{
    // pFrom must end in two null characters; the explicit L'\0' plus the one c_str() adds gives
    // exactly that, and a single path is listed.
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No confirmation, no error dialog and no progress window, so a test never blocks on a prompt;
    // the result is not checked.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

namespace {
// Runs a program of the machine under Wine (its exit code does not come
// through, so callers check what it did).
void Run_Unix(const wchar_t* program, std::wstring line)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, which is why line is taken by value and
    // passed as data().
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    // Waits at most 20 s; a program still running then is left alone and only its handles are
    // closed.
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
unsigned long long Total_Bytes(const std::wstring& path)
{
    ULARGE_INTEGER total{};
    // The total size, not the free space: it tells whether the tmpfs is mounted, since it then
    // equals the requested size exactly.
    return GetDiskFreeSpaceExW(path.c_str(), nullptr, &total, nullptr) ? total.QuadPart : 0;
}
}  // namespace

UpdateTest_SmallDisk::UpdateTest_SmallDisk(int megabytes)
{
    std::string name = "tarvomi-disk-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    m_unix = "/tmp/" + name;
    // The same folder under both names: m_unix for the shell, m_path as Wine's Z: drive shows it.
    m_path = L"Z:\\tmp\\" + std::wstring(name.begin(), name.end());
    if (!CreateDirectoryW(m_path.c_str(), nullptr)) return;
    // MiB to bytes; for 8 MiB, 8 << 20 = 8388608, the total a mounted tmpfs reports.
    const unsigned long long size = static_cast<unsigned long long>(megabytes) << 20;
    std::wstring target(m_unix.begin(), m_unix.end());
    // What the mount says goes to a file beside the folder, for a refusal's reason.
    const std::wstring log = target + L".log";
    // The shell writes the log through the Unix path; it is read back below as m_path + ".log",
    // which is the same file.
    Run_Unix(L"Z:\\bin\\sh", L"sh -c \"mount -t tmpfs -o size=" + std::to_wstring(megabytes) + L"m tmpfs '" + target +
                                   L"' >'" + log + L"' 2>&1\"");
    // Polls every 50 ms for up to 5 s (about 100 checks) until the folder reports the tmpfs size.
    for (int waited = 0; waited < 5000 && !m_mounted; waited += 50) {
        m_mounted = Total_Bytes(m_path) == size;
        if (!m_mounted) Sleep(50);
    }
    const std::wstring logPath = m_path + L".log";
    // The log is read and deleted whether or not the mount came up, so no log file is left behind;
    // a missing or empty log becomes "the mount said nothing" in the reason.
    const std::string said = UpdateTest_ReadFile(std::string(logPath.begin(), logPath.end()));
    DeleteFileW(logPath.c_str());
    if (!m_mounted)
        m_why = "the mount of a " + std::to_string(megabytes) + " MiB tmpfs at " + m_unix + " was refused (" +
                (said == "<missing>" || said.empty() ? std::string("the mount said nothing") : said) +
                "); the full-disk tests need it (run them as root)";
}

UpdateTest_SmallDisk::~UpdateTest_SmallDisk()
{
    if (m_path.empty()) return;
    if (m_mounted) {
        // Lazily: a handle still open on it cannot keep the mount.
        std::wstring target(m_unix.begin(), m_unix.end());
        // The size is taken before unmounting so the wait below can see it change once the folder
        // falls back to the disk beneath.
        const unsigned long long size = Total_Bytes(m_path);
        Run_Unix(L"Z:\\usr\\bin\\umount", L"umount -l " + target);
        for (int waited = 0; waited < 5000 && Total_Bytes(m_path) == size; waited += 50) Sleep(50);
    }
    // Runs when the mount was refused too, so the folder made by the constructor is removed either
    // way.
    UpdateTest_RemoveTree(m_path);
}

unsigned long long UpdateTest_SmallDisk::Free() const
{
    ULARGE_INTEGER free{};
    return GetDiskFreeSpaceExW(m_path.c_str(), &free, nullptr, nullptr) ? free.QuadPart : 0;
}

bool UpdateTest_SmallDisk::Fill(const std::string& path, unsigned long long leave) const
{
    const unsigned long long free = Free();
    // Asking to leave more than is free fails without writing anything.
    if (free < leave) return false;
    // The whole fill is built in memory as free - leave bytes of 'F' and written in one call.
    return UpdateTest_WriteFile(path, std::string(static_cast<size_t>(free - leave), 'F'));
}

UpdateTest_NetShare::UpdateTest_NetShare()
{
    wchar_t prefix[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    // Only an absolute Unix prefix, as Wine sets it, is used; outside Wine the variable is unset
    // and the share stays not Ok().
    if (n == 0 || n >= MAX_PATH || prefix[0] != L'/') return;
    std::wstring local = L"Z:" + std::wstring(prefix, n);
    for (wchar_t& c : local)
        if (c == L'/') c = L'\\';
    const std::wstring server = L"tarvomi" + std::to_wstring(GetCurrentProcessId());
    local += L"\\dosdevices\\unc";
    CreateDirectoryW(local.c_str(), nullptr);
    // m_local is set before the share folder is made, so the destructor removes the server folder
    // even if that last step fails.
    m_local = local + L"\\" + server;
    CreateDirectoryW(m_local.c_str(), nullptr);
    if (!CreateDirectoryW((m_local + L"\\share").c_str(), nullptr)) return;
    const std::wstring unc = L"\\\\" + server + L"\\share";
    // Ok() only when Wine really resolves the UNC name to the folder just made.
    if (GetFileAttributesW(unc.c_str()) != INVALID_FILE_ATTRIBUTES) m_unc = unc;
}

UpdateTest_NetShare::~UpdateTest_NetShare()
{
    if (!m_local.empty()) UpdateTest_RemoveTree(m_local);
}

std::string UpdateTest_ReadFile(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Only a file that cannot be opened gives "<missing>"; an empty file gives "".
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(f);
    return bytes;
}

bool UpdateTest_WriteFile(const std::string& path, const std::string& bytes)
{
    for (size_t at = path.find_first_of("\\/"); at != std::string::npos; at = path.find_first_of("\\/", at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others out while it is
    // written.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(f);
    return ok;
}

bool UpdateTest_Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> UpdateTest_Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // Each piece ends at the next CR LF, or at the text's end; skipping two characters past the CR
    // LF means "a\r\nb" gives "a" and "b", while "a\r\n" gives only "a".
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

namespace {
std::string System_Path(std::string file)
{
    for (char& c : file)
        if (c == '/') c = '\\';
    return file;
}
}  // namespace

std::string UpdateTest_LayOut(const std::vector<UpdateTest_File>& files)
{
    std::string list;
    for (const UpdateTest_File& f : files) {
        const std::string md5 = Md5_HexDigest(f.newBytes, true);
        // A file the update brings as new gets no installed copy; only its new bytes go into the
        // cache.
        if (f.existed) UpdateTest_WriteFile(System_Path(f.file), f.oldBytes);
        UpdateTest_WriteFile("cache\\upfile\\" + md5, f.newBytes);
        // Every entry carries the same fixed URL, and the file name goes into the JSON as given,
        // with "/" separators.
        list += std::string(list.empty() ? "[" : ",") + R"({"file":")" + f.file + R"(","md5":")" + md5 +
                R"(","url":"http://127.0.0.1:1/x"})";
    }
    // No files gives "[]"; otherwise the closing bracket ends the list that the first entry
    // opened.
    return list.empty() ? "[]" : list + "]";
}

std::string UpdateTest_Version(const std::vector<UpdateTest_File>& files)
{
    std::string version;
    for (const UpdateTest_File& f : files) {
        const std::string bytes = UpdateTest_ReadFile(System_Path(f.file));
        // New bytes are checked first, so a file whose old and new bytes match counts as "new"; a
        // file the update adds counts as "old" while it is still absent.
        std::string now = bytes == f.newBytes ? "new"
                          : (f.existed ? bytes == f.oldBytes : bytes == "<missing>") ? "old"
                          : bytes == "<missing>" ? f.file + " missing"
                                                 : f.file + " is neither old nor new";
        if (now != "old" && now != "new") return now;
        if (version.empty()) version = now;
        // The first file fixes the version; any later file that differs ends the check with a
        // "mixed" text naming it.
        if (version != now) return "mixed: " + f.file + " is " + now + ", the files before it " + version;
    }
    return version;
}

std::string UpdateTest_Leftovers(const std::vector<UpdateTest_File>& files)
{
    // The update's own working files in the cache; each listed file adds its staged ".upnew" and
    // kept ".upold" copies.
    std::vector<std::string> paths = {"cache\\upfile\\upfile.job", "cache\\upfile\\upfile.swap",
                                      "cache\\upfile\\upfile.undo", "cache\\upfile\\upfile.again",
                                      "cache\\upfile\\upfile.run", "cache\\upfile\\upfile.pid"};
    for (const UpdateTest_File& f : files) {
        paths.push_back(System_Path(f.file) + ".upnew");
        paths.push_back(System_Path(f.file) + ".upold");
    }
    std::string left;
    for (const std::string& path : paths)
        if (UpdateTest_Exists(path)) left += (left.empty() ? "" : " ") + path;
    return left;
}

bool UpdateTest_LoadInit(FakeApi& api, const std::string& variantsJson)
{
    // The variants are queued before the request, so the GET below is answered with them.
    if (!api.OverrideJson("client/init.php", variantsJson)) return false;
    std::string body = Http_Get(api.Base() + "client/init.php?t=1");
    // Parsing needs g_jsonInit, so the globals are created after the fetch and before the parse;
    // success also requires status 200 in the answer.
    if (!JsonGlobals_Create()) return false;
    return g_jsonInit->Parse(body.c_str()) && g_jsonInit->GetInt("status") == 200;
}

std::string UpdateTest_Served(FakeApi& api, const std::string& rel)
{
    std::string body;
    // Any status other than 200 gives an empty body.
    return api.Request("GET", ("files/" + rel).c_str(), "", &body) == 200 ? body : std::string();
}

int UpdateTest_Requests(FakeApi& api, const std::string& pathPrefix)
{
    JsonDoc log;
    // -1 tells a log that could not be parsed apart from a count of 0.
    if (!log.Parse(api.LogJson().c_str())) return -1;
    int count = 0;
    for (int i = 0; i < log.GetCount(""); ++i)
        if (log.GetItem("", i).GetText("path").rfind(pathPrefix, 0) == 0) ++count;
    return count;
}

std::wstring UpdateTest_Wide(const std::string& utf8)
{
    // The first call only measures; empty or invalid UTF-8 gives 0 and so an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}
