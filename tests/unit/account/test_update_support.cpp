// Helpers of the update prompt and installer tests.
#include "test_update_support.h"

#include <shellapi.h>

#include <vector>

#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "shot.h"

const wchar_t kUpdateLayout[] = L"layout\\wd.update.xml";
const wchar_t kInstallLayout[] = L"layout\\wd.install.xml";
const wchar_t kMainLayout[] = L"layout\\wd.main.xml";
const wchar_t kMsgBoxLayout[] = L"layout\\wd.msgbox.xml";

namespace {
std::vector<XTEST_WINDOW_INFO> Windows()
{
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
BOOL XC_CALL Cond_Gone(intptr_t layout) { return !UpdateTest_HasWindow(reinterpret_cast<const wchar_t*>(layout)); }
}  // namespace

HWINDOW UpdateTest_WaitWindow(const wchar_t* layout, int timeoutMs)
{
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
    for (const XTEST_WINDOW_INFO& w : Windows())
        if (w.hWindow != keep) XWnd_CloseWindow(w.hWindow);
    XTest_WaitIdle(2000);
}

bool UpdateTest_Shot(HWINDOW window, const wchar_t* name)
{
    XTest_WaitIdle(3000);
    return XTest_Screenshot(window, Shot_Path(name).c_str()) != FALSE;
}

XTEST_OBJECT_INFO UpdateTest_Info(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    if (HXCGUI h = XTest_Find(name)) XTest_GetInfo(h, &info);
    return info;
}

UpdateTest_WorkDir::UpdateTest_WorkDir()
{
    wchar_t previous[MAX_PATH * 2], temp[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH * 2, previous);
    m_previous = previous;
    GetTempPathW(MAX_PATH, temp);
    // Process ids come round again: try further names until one is new.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        std::wstring path = std::wstring(temp) + L"tarvomi-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(path.c_str(), nullptr) && SetCurrentDirectoryW(path.c_str())) m_path = path;
    }
}

UpdateTest_WorkDir::~UpdateTest_WorkDir()
{
    SetCurrentDirectoryW(m_previous.c_str());
    if (m_path.empty()) return;
    std::wstring from = m_path + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

std::string UpdateTest_ReadFile(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool UpdateTest_LoadInit(FakeApi& api, const std::string& variantsJson)
{
    if (!api.OverrideJson("client/init.php", variantsJson)) return false;
    std::string body = Http_Get(api.Base() + "client/init.php?t=1");
    if (!JsonGlobals_Create()) return false;
    return g_jsonInit->Parse(body.c_str()) && g_jsonInit->GetInt("status") == 200;
}

std::string UpdateTest_Served(FakeApi& api, const std::string& rel)
{
    std::string body;
    return api.Request("GET", ("files/" + rel).c_str(), "", &body) == 200 ? body : std::string();
}

int UpdateTest_Requests(FakeApi& api, const std::string& pathPrefix)
{
    JsonDoc log;
    if (!log.Parse(api.LogJson().c_str())) return -1;
    int count = 0;
    for (int i = 0; i < log.GetCount(""); ++i)
        if (log.GetItem("", i).GetText("path").rfind(pathPrefix, 0) == 0) ++count;
    return count;
}

std::wstring UpdateTest_Wide(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}
