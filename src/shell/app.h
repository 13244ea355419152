// Life of the process: the init sequence, the global objects, the start routine
// and the main window's wiring. What lower rooms need of the program itself is
// in ui/app_base.h.
#pragma once

#include <windows.h>

#include <string>

#include "xcgui.h"

// Runs the program and ends the process with exit code 0; never returns.
[[noreturn]] void App_InitSequence();
// The global objects of the program, created before App_Start (see app_globals.h).
void App_CreateGlobals();
// The exit hook (see app_globals.cpp for what it frees and why it frees little).
void App_DestroyGlobals();
// Start routine: current directory, kit, resources, start window, single
// instance, fonts, init check, message loop. Always returns 0.
int App_Start();

// The thread that App_Start starts with the start window's handle. Tests swap
// it to hold the program on its start window; nullptr restores the real one.
void App_SetInitCheckThread(LPTHREAD_START_ROUTINE routine);

// The directory to make current for that one: a drive root keeps its backslash.
std::wstring App_WorkingDirectory(std::wstring directory);
// Runs the exit hook and ends the process with that code, running no static
// destructor: workers that still run keep every object they may touch.
[[noreturn]] void App_EndProcess(UINT exitCode);

// The main window's element wiring and its raw-message hook (MainWnd_Create,
// which runs both, is in ui/main_wnd.h).
void MainWnd_BindElements();
LRESULT XC_CALL MainWnd_OnWndProc(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
