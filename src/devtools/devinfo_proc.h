// Processes for the device-info stop path: finding them by file name, their
// image paths with drive letters, and ending them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Processes of the system snapshot; with filter on, only those whose file name
// equals exeName byte for byte. Names (GBK) and ids go to the arrays given.
int Proc_FindByName(std::string_view exeName, bool filter, std::vector<std::string>* names,
                    std::vector<DWORD>* ids);
// The process's image path with a drive letter; "" when the process cannot be
// opened or its path cannot be read.
std::string Proc_GetImagePath(DWORD processId);
std::wstring Proc_GetImagePathW(DWORD processId);
// "\Device\HarddiskVolume1\x" to "C:\x" over the system's drives; a path that no
// drive matches comes back unchanged.
std::string Path_DeviceToDos(std::string_view path);
std::wstring Path_DeviceToDosW(std::wstring_view path);
// The same over a given list of (drive "C:", device name) pairs, in order: a
// device name only matches when a backslash follows it in the path.
std::wstring Path_MapDevicePrefix(std::wstring_view path,
                                  const std::vector<std::pair<std::wstring, std::wstring>>& drives);
// Ends the process with exit code 0; false when it cannot be opened or ended.
bool Proc_Kill(DWORD processId);
// Ends every process named exeName whose image is exactly directory + exeName
// (directory ends with a backslash); answers how many were ended.
int Proc_KillInDirectory(std::string_view exeName, std::wstring_view directory);
int Proc_KillInDirectory(std::string_view exeName, std::string_view directory);
