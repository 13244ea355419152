// The single-instance guard: a 4-byte named mapping that holds the native
// handle of the first instance's current top-level window. Its size and content
// are shared with other builds of the program, so the handle travels as a
// 32-bit value (native window handles fit in 32 bits on every Windows).
#include <windows.h>

#include <cstdint>

#include "ui/app_base.h"

namespace {
const char kMappingName[] = "tarvomi.exe";
// This instance's own mapping, kept until the process ends.
HANDLE g_mapping = nullptr;
void* g_view = nullptr;

void Publish(volatile LONG* slot, HWINDOW window)
{
    InterlockedExchange(slot, HandleToLong(XWnd_GetHWND(window)));
}

// Another instance's mapping: publish into it (flag 1) or bring its window to
// the front and quit (flag 0).
bool Use_Existing(HANDLE existing, HWINDOW window, int flag)
{
    void* view = MapViewOfFile(existing, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG));
    if (view) {
        volatile LONG* slot = static_cast<volatile LONG*>(view);
        if (flag == 1) {
            Publish(slot, window);
        } else {
            SwitchToThisWindow(static_cast<HWND>(LongToHandle(*slot)), TRUE);
            XC_PostQuitMessage(0);
        }
        UnmapViewOfFile(view);
    } else if (flag != 1) {
        XC_PostQuitMessage(0);  // another instance runs even if its window cannot be read
    }
    CloseHandle(existing);
    return true;
}
}  // namespace

bool App_SingleInstance(HWINDOW window, int flag)
{
    HANDLE existing = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMappingName);
    if (existing) return Use_Existing(existing, window, flag);
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), kMappingName);
    if (!created) return false;
    // Two instances started at the same moment both miss the open above; the
    // later creation finds the first one's mapping here.
    if (GetLastError() == ERROR_ALREADY_EXISTS) return Use_Existing(created, window, flag);
    void* view = MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG));
    if (!view) {
        CloseHandle(created);
        return false;
    }
    Publish(static_cast<volatile LONG*>(view), window);
    if (g_view) UnmapViewOfFile(g_view);
    if (g_mapping) CloseHandle(g_mapping);
    g_mapping = created;
    g_view = view;
    return false;
}

void App_ReleaseSingleInstance()
{
    if (g_view) UnmapViewOfFile(g_view);
    if (g_mapping) CloseHandle(g_mapping);
    g_view = nullptr;
    g_mapping = nullptr;
}
