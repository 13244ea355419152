// The program's own file and directory, and loading from the embedded archive.
#include "ui/app_base.h"

#include "settings.h"
#include "ui/res_archive.h"
#include "ui/text_wide.h"

std::wstring App_ModuleFileName(HMODULE module, size_t initialCapacity)
{
    // Grow until the path fits: a truncated path would make the program work in
    // a parent directory.
    std::wstring path(initialCapacity > 0 ? initialCapacity : 1, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 0x8000) return std::wstring();  // beyond the longest path Windows has
        path.resize(path.size() * 2);
    }
}

std::wstring App_ProgramDirectory()
{
    std::wstring path = App_ModuleFileName(nullptr);
    // Wine names the file of a program started from a network path
    // "UNC\server\share\...", which would read as a relative path: the program
    // then worked (and installed its updates) in whatever folder it was started from.
    if (path.size() > 4 && _wcsnicmp(path.c_str(), L"UNC\\", 4) == 0) path.replace(0, 3, L"\\");
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool Res_LoadArchiveResources(const char* fileName)
{
    return XC_LoadResourceZipMem(Res_ArchiveData(), Res_ArchiveSize(), Text_ToWide(fileName ? fileName : "").c_str(),
                                 Settings_ArchivePasswordW()) != FALSE;
}

HWINDOW Layout_LoadWindow(const char* fileName, HXCGUI parent)
{
    return XC_LoadLayoutZipMem(Res_ArchiveData(), Res_ArchiveSize(), Text_ToWide(fileName ? fileName : "").c_str(),
                               Settings_ArchivePasswordW(), parent);
}
