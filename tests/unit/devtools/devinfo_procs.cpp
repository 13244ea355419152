// ToolProcs: the waiting program copied under tool names and started.
#include "devinfo_procs.h"

#include <atomic>
#include <cstdio>

#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
std::atomic<int> g_rootCount{0};

void Dir_Make(const std::wstring& path)
{
    for (size_t i = path.find(L'\\', 3); i != std::wstring::npos; i = path.find(L'\\', i + 1))
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}
// A failed step says which and why in the test's output: the caller only sees -1.
int Failed(const char* step, const std::wstring& path)
{
    const DWORD error = GetLastError();
    std::fprintf(stderr, "ToolProcs: %s of %s failed, error %lu\n", step, Text_FromWide(path.c_str()).c_str(),
                 (unsigned long)error);
    return -1;
}
}  // namespace

std::string Gbk(const wchar_t* text) { return Text_FromWide(text); }

ToolProcs::ToolProcs()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Process ids come back soon under Wine: the clock keeps the folders of
    // earlier test processes apart.
    m_root = std::wstring(temp) + L"devinfo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++g_rootCount) + L"\\";
    Dir_Make(m_root);
}

ToolProcs::~ToolProcs() { Clear(); }

int ToolProcs::Start(const std::wstring& relative)
{
    const std::wstring target = m_root + relative;
    Dir_Make(target);
    const std::wstring source = App_ProgramDirectory() + L"\\devinfo_sleeper.exe";
    // A second copy under one name runs the file already there.
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return Failed("copy", target);
        m_files.push_back(target);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + target + L"\"";
    if (!CreateProcessW(target.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return Failed("start", target);
    CloseHandle(pi.hThread);
    m_procs.push_back(pi.hProcess);
    m_ids.push_back(pi.dwProcessId);
    return static_cast<int>(m_procs.size()) - 1;
}

bool ToolProcs::Ended(int index, DWORD waitMs) const
{
    return WaitForSingleObject(m_procs[index], waitMs) == WAIT_OBJECT_0;
}

void ToolProcs::Clear()
{
    for (HANDLE p : m_procs) {
        TerminateProcess(p, 0);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
    }
    m_procs.clear();
    m_ids.clear();
    for (const std::wstring& f : m_files) DeleteFileW(f.c_str());
    m_files.clear();
}
