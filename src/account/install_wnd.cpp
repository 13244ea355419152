// The update installer's window, its download worker and the batch hand-over.
#include "account/install_wnd.h"

#include <atomic>
#include <mutex>
#include <string>

#include "account/install_files.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/json_node.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/msgbox.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
const char kStatusDone[] = "更新完成";
const char kStatusFailed[] = "ERROR：UPDATE  FAILED";
const char kFailedPrefix[] = "failed，LastError：";
const char kDownloading[] = " 正在下载 ";
const char kFailedBox[] = "从服务器下载升级文件失败，将为您跳转到网页下载！";
const char kFailedTitle[] = "在线升级";
// A downloaded file whose MD5 is not the listed one.
const char kDetailMd5[] = "文件校验失败";
// An entry refused before anything is fetched.
const char kDetailRejected[] = "文件信息无效";
// The batch file could not be written or started.
const char kDetailBatch[] = "写入升级脚本失败";

// The window and its elements, set by InstallWnd_Open on the UI thread before
// the worker starts; the worker and the progress routine only read them.
HWINDOW g_hInstallWnd = 0;
HXCGUI hInstallStatus = 0;
HXCGUI hInstallFile = 0;
HXCGUI hInstallFailed = 0;
HXCGUI hInstallSpeed = 0;
HELE hInstallProgress = 0;
// Progress of the finished files (+100 each): the worker's alone.
int iInstallProgressBase = 0;
std::atomic<int> g_installRange{0};

// The entries left to install once the worker has finished, and the lock the
// batch waits on (taken when the files are staged, else by the click, and kept
// open for the rest of the process): written by the worker before it shows the
// complete button, then by that button's click. Never destroyed: a click may
// still read them while the process ends.
std::mutex g_installFilesGuard;
JsonDoc& Install_Files()
{
    static JsonDoc* files = new JsonDoc();
    return *files;
}

HANDLE g_installLock = INVALID_HANDLE_VALUE;

std::atomic<InstallBatchRunner> g_batchRunner{&InstallWnd_RunBatchHidden};

// A private copy of the init answer's file list, which the worker may thin out
// (the shared document is never changed in place). False when the member is
// there but is no array.
bool Install_TakeFileList(JsonDoc* out)
{
    JsonDoc init = g_jsonInit ? g_jsonInit->Snapshot() : JsonDoc();
    *out = JsonDoc::NewArray();
    int type = init.GetType("data.update.file");
    if (type == JSON_NONE) return true;
    if (type != JSON_ARRAY) return false;
    int n = init.GetCount("data.update.file");
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = init.GetItem("data.update.file", i);
        // A null or other bare value is kept as null so that the checks refuse it.
        if (!out->Append("", entry) && !out->Append("", JsonDoc::NewNull())) return false;
    }
    return true;
}

void Install_ShowProgress(int position)
{
    XProgBar_SetPos(hInstallProgress, position);
    XEle_RedrawEle(hInstallProgress, FALSE);
}

// The failure texts, the close button, the box and the fallback page. Nothing
// is shown on a window that has gone.
void Install_Fail(HWINDOW window, const std::string& detail)
{
    if (!XC_IsHWINDOW(window)) return;
    ShapeText_SetTextA(hInstallStatus, kStatusFailed);
    XShapeText_SetTextColor(hInstallStatus, Color_Rgb(211, 47, 47), 255);
    ShapeText_SetTextA(hInstallFailed, std::string(kFailedPrefix) + detail);
    XEle_ShowEle(hInstallFailed, TRUE);
    XEle_Enable(Ui_GetElement("@install:close"), TRUE);
    XWnd_AdjustLayout(window);
    XWnd_RedrawWnd(window, FALSE);
    MsgBox_Show(window, kFailedBox, kFailedTitle, MSGBOX_ICON_ERROR | MSGBOX_OK);
    Shell_OpenWebUrl(Settings_FallbackPage());
}

// The lock the batch waits on, taken once.
HANDLE Install_TakeLock()
{
    std::lock_guard<std::mutex> lock(g_installFilesGuard);
    if (g_installLock == INVALID_HANDLE_VALUE) g_installLock = Install_HoldLock();
    return g_installLock;
}

std::string Full_Path(const std::string& relative)
{
    char buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(relative.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : relative;
}
}  // namespace

bool InstallWnd_RunBatchHidden(const char* batchFile, const wchar_t* directory)
{
    HANDLE process = InstallWnd_StartBatch(batchFile, directory);
    if (process) CloseHandle(process);
    return process != nullptr;
}

HANDLE InstallWnd_StartBatch(const char* batchFile, const wchar_t* directory)
{
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring interpreter = std::wstring(system) + L"\\cmd.exe";
    // No path on the command line: the batch runs in the program directory,
    // whose name never passes through the interpreter's parsing.
    std::wstring line = L"cmd.exe /d /v:off /c " + Text_ToWide(batchFile);
    // A network path the interpreter refuses as its current directory (it
    // starts in the system's): it gets the batch's whole name instead, through
    // a variable, which it expands inside quotes only; the batch then goes into
    // its folder itself.
    const bool network = directory[0] == L'\\' && directory[1] == L'\\';
    if (network) {
        std::wstring whole = directory;
        if (whole.back() != L'\\') whole += L'\\';
        SetEnvironmentVariableW(L"upfile_bat", (whole + Text_ToWide(batchFile)).c_str());
        line = L"cmd.exe /d /v:off /s /c \"\"%upfile_bat%\"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                  directory, &startup, &process);
    if (network) SetEnvironmentVariableW(L"upfile_bat", nullptr);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    // Before the program ends, which is what the batch waits for.
    Install_RecordBatch(process.hProcess, directory);
    return process.hProcess;
}

void InstallWnd_SetBatchRunner(InstallBatchRunner runner)
{
    g_batchRunner.store(runner ? runner : &InstallWnd_RunBatchHidden);
}

int InstallWnd_ProgressRange() { return g_installRange.load(); }

void InstallWnd_ReleaseLock()
{
    std::lock_guard<std::mutex> lock(g_installFilesGuard);
    if (g_installLock != INVALID_HANDLE_VALUE) CloseHandle(g_installLock);
    g_installLock = INVALID_HANDLE_VALUE;
}

void InstallWnd_OnUpdateClick(HELE clicked)
{
    HWINDOW prompt = XEle_GetHWINDOW(clicked);
    InstallWnd_Open();
    // Without the installer the prompt stays, rather than the program ending.
    if (XC_IsHWINDOW(g_hInstallWnd)) XWnd_CloseWindow(prompt);
}

int XC_CALL InstallWnd_OnUpdateClickStub(HELE button, BOOL*)
{
    InstallWnd_OnUpdateClick(button);
    return 0;
}

void InstallWnd_Open()
{
    HWINDOW window = Layout_LoadWindow("layout\\wd.install.xml");
    if (!XC_IsHWINDOW(window)) return;
    App_SingleInstance(window, 1);
    hInstallStatus = Ui_GetElement("@install:status");
    hInstallFile = Ui_GetElement("@install:file");
    hInstallFailed = Ui_GetElement("@install:failed");
    hInstallSpeed = Ui_GetElement("@install:speed");
    hInstallProgress = Ui_GetElement("@install:progress");
    XShapeText_SetFont(hInstallStatus, g_hFontYaHei13);
    XProgBar_SetSpaceTwo(hInstallProgress, 0, 0);
    XProgBar_SetPos(hInstallProgress, 0);
    HELE complete = Ui_GetElement("@install:complete");
    XEle_SetFont(complete, g_hFontYaHei13);
    XEle_RegEventC1(complete, XE_BNCLICK, &InstallWnd_OnCompleteClickStub);
    g_hInstallWnd = window;
    HANDLE worker = CreateThread(nullptr, 0, &InstallWnd_DownloadThreadStub, reinterpret_cast<void*>(window), 0,
                                 nullptr);
    if (worker) CloseHandle(worker);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XWnd_ShowWindow(window, SW_SHOW);
}

HRESULT InstallWnd_OnProgress(int downloaded, int total)
{
    HWINDOW window = g_hInstallWnd;
    // The window is gone: stop the download rather than draw into nothing.
    if (!XC_IsHWINDOW(window)) return E_ABORT;
    ShapeText_SetTextA(hInstallSpeed, InstallWnd_FormatSize(downloaded) + "/" + InstallWnd_FormatSize(total));
    int part = total == 0 ? 0 : static_cast<int>(static_cast<int64_t>(downloaded) * 100 / total);
    XProgBar_SetPos(hInstallProgress, iInstallProgressBase + part);
    XWnd_RedrawWnd(window, FALSE);
    return 0;
}

void InstallWnd_DownloadThread(HWINDOW window)
{
    iInstallProgressBase = 0;
    JsonDoc files;
    // A list that came over https names no file to fetch over plain http.
    if (!Install_TakeFileList(&files) || Install_FirstBadEntry(files, Install_IsHttps(Settings_ApiBase())) >= 0) {
        Install_Fail(window, kDetailRejected);
        return;
    }
    // Files already installed as the new version need nothing.
    for (int i = files.GetCount("") - 1; i >= 0; --i) {
        JsonDoc entry = files.GetItem("", i);
        std::string digest;
        if (Install_FileMd5(entry.GetText("file").c_str(), &digest) && digest == entry.GetText("md5"))
            files.RemoveAt("", i);
    }
    const int n = files.GetCount("");
    if (!XC_IsHWINDOW(window)) return;
    g_installRange = n * 100;
    XProgBar_SetRange(hInstallProgress, n * 100);
    if (n > 0) {
        CreateDirectoryA("cache", nullptr);
        CreateDirectoryA("cache\\upfile", nullptr);
    }
    for (int i = 0; i < n; ++i) {
        JsonDoc entry = files.GetItem("", i);
        const std::string md5 = entry.GetText("md5");
        if (!XC_IsHWINDOW(window)) return;
        ShapeText_SetTextA(hInstallFile, std::to_string(i + 1) + "/" + std::to_string(n) + kDownloading +
                                             InstallWnd_GetFileName(entry.GetText("file"), "/"));
        XShape_Redraw(hInstallFile);
        const std::string cachePath = std::string(kInstall_CacheDir) + md5;
        std::string digest;
        if (Install_FileMd5(cachePath.c_str(), &digest) && digest == md5) {
            iInstallProgressBase += 100;
            Install_ShowProgress(iInstallProgressBase);
            Sleep(100);
            continue;
        }
        HRESULT result = InstallWnd_DownloadFile(entry.GetText("url").c_str(), Full_Path(cachePath).c_str(),
                                                 &InstallWnd_OnProgress);
        if (result != 0) {
            Install_Fail(window, std::to_string(static_cast<long>(result)));
            return;
        }
        // Nothing downloaded is kept, let alone installed, unless it is the listed file.
        if (!Install_FileMd5(cachePath.c_str(), &digest) || _stricmp(digest.c_str(), md5.c_str()) != 0) {
            DeleteFileA(cachePath.c_str());
            Install_Fail(window, kDetailMd5);
            return;
        }
        iInstallProgressBase += 100;
        if (!XC_IsHWINDOW(window)) return;
        Install_ShowProgress(iInstallProgressBase);
        Sleep(500);
    }
    if (!XC_IsHWINDOW(window)) return;
    HRESULT staged = 0;
    if (n > 0) {
        // What the start of the program could not take back of an earlier
        // update (a staged file that was in use then) goes first.
        Install_Recover();
        // Each new file waits beside the one it replaces, checked, so that the
        // batch only renames. The program holds the batch's lock from here on:
        // a start of the program in the meantime leaves the staged files alone.
        staged = Install_TakeLock() == INVALID_HANDLE_VALUE ? HRESULT_FROM_WIN32(GetLastError()) : Install_Stage(files);
    }
    if (staged != 0) {
        InstallWnd_ReleaseLock();
        Install_Fail(window, staged == E_FAIL ? std::string(kDetailMd5) : std::to_string(static_cast<long>(staged)));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_installFilesGuard);
        Install_Files() = files;
    }
    if (!XC_IsHWINDOW(window)) return;
    ShapeText_SetTextA(hInstallStatus, kStatusDone);
    XEle_ShowEle(Ui_GetElement("@install:download"), FALSE);
    XEle_ShowEle(Ui_GetElement("@install:success"), TRUE);
    XWnd_AdjustLayout(window);
    XWnd_RedrawWnd(window, FALSE);
}

DWORD WINAPI InstallWnd_DownloadThreadStub(LPVOID window)
{
    InstallWnd_DownloadThread(reinterpret_cast<HWINDOW>(window));
    return 0;
}

void InstallWnd_OnCompleteClick(HELE clicked)
{
    HWINDOW window = XEle_GetHWINDOW(clicked);
    JsonDoc files;
    {
        std::lock_guard<std::mutex> lock(g_installFilesGuard);
        files = Install_Files();
    }
    // The batch waits on this lock until the process has ended; it is never
    // closed here, the system closes it with the process.
    HANDLE running = Install_TakeLock();
    wchar_t directory[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, directory);
    bool started = running != INVALID_HANDLE_VALUE && n > 0 && n < MAX_PATH * 2 &&
                   Install_WriteBatch(Install_BuildBatch(files)) && g_batchRunner.load()(kInstall_BatchFile, directory);
    if (!started) {
        // No batch will put the staged files in place: they go, with the lock.
        Install_Unstage(files);
        DeleteFileA(kInstall_BatchFile);
        InstallWnd_ReleaseLock();
        // The program would end with nothing installed: say so instead.
        XEle_ShowEle(Ui_GetElement("@install:success"), FALSE);
        XEle_ShowEle(Ui_GetElement("@install:download"), TRUE);
        Install_Fail(window, kDetailBatch);
        return;
    }
    XWnd_CloseWindow(window);
}

int XC_CALL InstallWnd_OnCompleteClickStub(HELE button, BOOL*)
{
    InstallWnd_OnCompleteClick(button);
    return 0;
}
