// Stands in for the program in the batch tests: each start adds a line to
// "started.log" in its working directory with the size of its own file, so a
// test tells which build the batch started, and how often.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (n == 0 || n >= MAX_PATH || !GetFileAttributesExW(self, GetFileExInfoStandard, &data)) return 1;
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
