// What every window needs of the program itself: its own file and directory,
// the single-instance guard, and loading from the resource archive.
#pragma once

#include <windows.h>

#include <string>

#include "xcgui.h"

// Single-instance guard over the mapping "tarvomi.exe". flag 0 (start): true
// when another instance runs (its window has been brought to the front and a
// quit posted); false when this is the first instance (mapping created, window
// published). flag 1: publishes the window as this instance's current one.
bool App_SingleInstance(HWINDOW window, int flag);
// Closes this instance's mapping, which otherwise stays until the process ends:
// for a host that runs the program more than once in one process (the flow
// tests), so that the next run is a first instance again.
void App_ReleaseSingleInstance();

// Full path of a module's file, however long; "" on failure.
std::wstring App_ModuleFileName(HMODULE module, size_t initialCapacity = MAX_PATH);
// Directory of the program's own executable, without the trailing backslash.
std::wstring App_ProgramDirectory();

// The kit's resource file of that name, from the embedded archive.
bool Res_LoadArchiveResources(const char* fileName);
// A window from a layout of the embedded archive ("layout\wd.main.xml"); 0 when
// it cannot be loaded.
HWINDOW Layout_LoadWindow(const char* fileName, HXCGUI parent = 0);
