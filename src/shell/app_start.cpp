// The init sequence and the start routine.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "account/init_wnd.h"
#include "account/install_files.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/msgbox.h"

namespace {
LPTHREAD_START_ROUTINE g_initCheckThread = &InitWnd_CheckThread;
}

void App_SetInitCheckThread(LPTHREAD_START_ROUTINE routine)
{
    g_initCheckThread = routine ? routine : &InitWnd_CheckThread;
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

int App_Start()
{
    std::wstring dir = App_WorkingDirectory(App_ProgramDirectory());
    if (!dir.empty()) SetCurrentDirectoryW(dir.c_str());
    // An update that its batch left halfway is finished or undone before
    // anything of the program's own uses its files. An undo that puts back a
    // module of this process goes to a batch that runs once it has ended and
    // starts the program again on the files it put back.
    const InstallRecovery recovery = Install_Recover();
    if (recovery.state == InstallRecovery::kRestart && Install_ResolveAfterExit()) return 0;
    // An update download that ended with the program leaves nothing in the
    // system's cache.
    Install_DropCutDownload();
    XInitXCGUI(L"");
    Res_LoadArchiveResources("res\\resource.res");  // a failed load shows up as a missing start window
    if (!recovery) {
        // Old and new files side by side: the program does not run on them.
        Font_CreateSet();
        MsgBox_Show(0, Install_UnfinishedText(recovery), "在线升级", MSGBOX_ICON_ERROR | MSGBOX_OK);
        XExitXCGUI();
        return 0;
    }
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
