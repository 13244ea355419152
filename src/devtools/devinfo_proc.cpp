// Process snapshot, image paths and ending processes, for stopping device jobs.
#include "devtools/devinfo_proc.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "ui/text_wide.h"

int Proc_FindByName(std::string_view exeName, bool filter, std::vector<std::string>* names,
                    std::vector<DWORD>* ids)
{
    // The arrays are cleared first, so a failed snapshot leaves them empty and the count is 0.
    if (names) names->clear();
    if (ids) ids->clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const std::string name = Text_FromWide(entry.szExeFile);
        // The GBK name is compared byte for byte and case-sensitively: "ADB.EXE" is not "adb.exe".
        if (filter && name != exeName) continue;
        if (names) names->push_back(name);
        if (ids) ids->push_back(entry.th32ProcessID);
        ++count;
    }
    CloseHandle(snapshot);
    return count;
}

std::wstring Proc_GetImagePathW(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process) return std::wstring();
    wchar_t buffer[512] = {};
    // The result is a device path such as \Device\HarddiskVolume3\..., hence the conversion below;
    // 0 means the path could not be read.
    const DWORD length = GetProcessImageFileNameW(process, buffer, 512);
    CloseHandle(process);
    if (length == 0) return std::wstring();
    return Path_DeviceToDosW(std::wstring_view(buffer, length));
}

std::string Proc_GetImagePath(DWORD processId)
{
    return Text_FromWide(Proc_GetImagePathW(processId));
}

std::wstring Path_MapDevicePrefix(std::wstring_view path,
                                  const std::vector<std::pair<std::wstring, std::wstring>>& drives)
{
    for (const auto& [drive, device] : drives) {
        // The length check also keeps path[device.size()] in range.
        if (device.empty() || path.size() <= device.size()) continue;
        // Requiring the backslash keeps \Device\HarddiskVolume1 from matching
        // \Device\HarddiskVolume10\x.
        if (path.compare(0, device.size(), device) != 0 || path[device.size()] != L'\\') continue;
        return drive + std::wstring(path.substr(device.size()));
    }
    return std::wstring(path);
}

std::wstring Path_DeviceToDosW(std::wstring_view path)
{
    std::vector<std::pair<std::wstring, std::wstring>> drives;
    wchar_t list[512] = {};
    const DWORD length = GetLogicalDriveStringsW(511, list);
    // A length of 511 or more means the list did not fit, so no drive is mapped and the path comes
    // back unchanged.
    if (length > 0 && length < 511) {
        for (const wchar_t* d = list; *d; d += lstrlenW(d) + 1) {
            std::wstring drive(d);
            // QueryDosDeviceW takes "C:" without the trailing backslash.
            if (!drive.empty() && drive.back() == L'\\') drive.pop_back();
            wchar_t device[260] = {};
            // A drive whose device name cannot be read is left out of the list.
            if (QueryDosDeviceW(drive.c_str(), device, 260)) drives.emplace_back(drive, device);
        }
    }
    return Path_MapDevicePrefix(path, drives);
}

std::string Path_DeviceToDos(std::string_view path)
{
    return Text_FromWide(Path_DeviceToDosW(Text_ToWide(path)));
}

bool Proc_Kill(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (!process) return false;
    const bool ok = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    return ok;
}

// The image path is compared in UTF-16, so two paths that differ only in
// characters GBK cannot hold are never taken for one another.
int Proc_KillInDirectory(std::string_view exeName, std::string_view directory)
{
    return Proc_KillInDirectory(exeName, std::wstring_view(Text_ToWide(directory)));
}

int Proc_KillInDirectory(std::string_view exeName, std::wstring_view directory)
{
    // With an empty name or directory nothing is ended.
    if (exeName.empty() || directory.empty()) return 0;
    const std::wstring expected = std::wstring(directory).append(Text_ToWide(exeName));
    std::vector<DWORD> ids;
    // Processes are first picked by name, then by full path, so a tool of the same name in another
    // directory keeps running.
    Proc_FindByName(exeName, true, nullptr, &ids);
    int killed = 0;
    for (DWORD id : ids) {
        const std::wstring image = Proc_GetImagePathW(id);
        // The paths must match exactly, case included; a process whose path cannot be read is
        // skipped.
        if (!image.empty() && image == expected && Proc_Kill(id)) ++killed;
    }
    return killed;
}
