// Life of the process: the init sequence, the global objects, the start routine,
// the single-instance guard, and loading windows from the resource archive.
#pragma once

#include <windows.h>

#include <cstdint>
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

// Single-instance guard over the mapping "tarvomi.exe". flag 0 (start): true
// when another instance runs (its window has been brought to the front and a
// quit posted); false when this is the first instance (mapping created, window
// published). flag 1: publishes the window as this instance's current one.
bool App_SingleInstance(HWINDOW window, int flag);
// The thread that App_Start starts with the start window's handle. Tests swap
// it to hold the program on its start window; nullptr restores the real one.
void App_SetInitCheckThread(LPTHREAD_START_ROUTINE routine);

// Full path of a module's file, however long; "" on failure.
std::wstring App_ModuleFileName(HMODULE module, size_t initialCapacity = MAX_PATH);
// Directory of the program's own executable, without the trailing backslash.
std::wstring App_ProgramDirectory();
// The directory to make current for that one: a drive root keeps its backslash.
std::wstring App_WorkingDirectory(std::wstring directory);
// Runs the exit hook and ends the process with that code, running no static
// destructor: workers that still run keep every object they may touch.
[[noreturn]] void App_EndProcess(UINT exitCode);

// The kit's resource file of that name, from the embedded archive.
bool Res_LoadArchiveResources(const char* fileName);
// A window from a layout of the embedded archive ("layout\wd.main.xml"); 0 when
// it cannot be loaded.
HWINDOW Layout_LoadWindow(const char* fileName, HXCGUI parent = 0);
