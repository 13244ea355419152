// The monkey as the program's debugger: the call stacks of the program's threads, each frame
// named from the images' debug information (kept beside them as .debug files), for the report
// of a program that stopped answering.
#pragma once

#include <windows.h>

#include <string>

// The stacks of every thread of process pid, the thread `first` (the UI thread) at the head,
// innermost frame first. Each thread is held still while its stack is read.
std::string Monkey_Stacks(DWORD pid, DWORD first);
