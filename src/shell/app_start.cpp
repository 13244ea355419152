// The init sequence and the start routine, and loading from the embedded archive.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "settings.h"
#include "shell/app.h"
#include "shell/fonts.h"
#include "shell/frame.h"
#include "shell/pending_handlers.h"
#include "shell/res_archive.h"
#include "ui/text_wide.h"

namespace {
LPTHREAD_START_ROUTINE g_initCheckThread = &InitWnd_CheckThread;
}

void App_SetInitCheckThread(LPTHREAD_START_ROUTINE routine)
{
    g_initCheckThread = routine ? routine : &InitWnd_CheckThread;
}

std::wstring App_ModuleFileName(HMODULE module, size_t initialCapacity)
{
    // Grow until the path fits: a truncated path would make the program work in
    // a parent directory.
    std::wstring path(initialCapacity > 0 ? initialCapacity : 1, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 0x8000) return std::wstring();  // beyond the longest path Windows has
        path.resize(path.size() * 2);
    }
}

std::wstring App_ProgramDirectory()
{
    std::wstring path = App_ModuleFileName(nullptr);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring App_WorkingDirectory(std::wstring directory)
{
    // "X:" alone names the current folder of drive X, not its root.
    if (directory.size() == 2 && directory[1] == L':') directory += L'\\';
    return directory;
}

void App_EndProcess(UINT exitCode)
{
    App_DestroyGlobals();
    // Detached workers may still run (a list load waiting for the server) and use
    // static objects of any module; a normal exit would destroy those under them.
    // Nothing is left to flush: end here, without static destructors or DLL
    // detach notifications.
    TerminateProcess(GetCurrentProcess(), exitCode);
    ExitProcess(exitCode);  // not reached
}

bool Res_LoadArchiveResources(const char* fileName)
{
    return XC_LoadResourceZipMem(Res_ArchiveData(), Res_ArchiveSize(), Text_ToWide(fileName ? fileName : "").c_str(),
                                 Settings_ArchivePasswordW()) != FALSE;
}

HWINDOW Layout_LoadWindow(const char* fileName, HXCGUI parent)
{
    return XC_LoadLayoutZipMem(Res_ArchiveData(), Res_ArchiveSize(), Text_ToWide(fileName ? fileName : "").c_str(),
                               Settings_ArchivePasswordW(), parent);
}

int App_Start()
{
    std::wstring dir = App_WorkingDirectory(App_ProgramDirectory());
    if (!dir.empty()) SetCurrentDirectoryW(dir.c_str());
    XInitXCGUI(L"");
    Res_LoadArchiveResources("res\\resource.res");  // a failed load shows up as a missing start window
    HWINDOW start = Layout_LoadWindow("layout\\wd.init.xml");
    if (!XC_IsHWINDOW(start)) {
        XExitXCGUI();
        return 0;
    }
    if (App_SingleInstance(start, 0)) {
        XWnd_CloseWindow(start);
        XExitXCGUI();
        return 0;
    }
    Font_CreateSet();
    HANDLE worker = CreateThread(nullptr, 0, g_initCheckThread, reinterpret_cast<void*>(start), 0, nullptr);
    if (worker) CloseHandle(worker);
    Wnd_SetupFrame(start);
    XWnd_AdjustLayout(start);
    XWnd_ShowWindow(start, SW_SHOWNORMAL);
    XRunXCGUI();
    XExitXCGUI();
    return 0;
}

void App_InitSequence()
{
    CoInitialize(nullptr);
    App_CreateGlobals();
    // An exit() from anywhere still runs the hook; the program's own end below
    // runs it itself.
    atexit(&App_DestroyGlobals);
    App_Start();
    App_EndProcess(0);
}
