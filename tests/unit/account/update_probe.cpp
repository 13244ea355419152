// Stands in for the program in the batch tests: each start adds a line to
// "started.log" in its own directory (which it makes current, as the program
// does) with the size of its own file, so a test tells which build the batch
// started, and how often.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::wstring path(self, n);
    // Wine names a program started from a network path "UNC\server\share\...",
    // without the leading "\\" (Windows does not).
    if (path.compare(0, 4, L"UNC\\") == 0) path.replace(0, 3, L"\\");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 1;
    if (!SetCurrentDirectoryW(path.substr(0, path.find_last_of(L'\\') + 1).c_str())) return 1;
    char line[32];
    int len = snprintf(line, sizeof line, "%lu\r\n", data.nFileSizeLow);
    HANDLE log = CreateFileA("started.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(log, line, static_cast<DWORD>(len), &written, nullptr);  // one write: never half a line
    CloseHandle(log);
    return 0;
}
