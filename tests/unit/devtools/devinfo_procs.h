// Test processes for the device-info stop path: copies of a waiting program
// under tool names in private directories, started, watched and cleaned up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class ToolProcs {
public:
    ToolProcs();
    ~ToolProcs();
    ToolProcs(const ToolProcs&) = delete;
    ToolProcs& operator=(const ToolProcs&) = delete;
    // A private directory for this test process: <temp>\devinfo-<pid>-<n>\ .
    const std::wstring& Root() const { return m_root; }
    // Copies the waiting program to Root() + relative and starts it; its index, -1 on failure.
    int Start(const std::wstring& relative);
    bool Ended(int index, DWORD waitMs) const;
    DWORD Id(int index) const { return m_ids[index]; }
    // Ends what still runs and removes the files.
    void Clear();

private:
    std::wstring m_root;
    std::vector<HANDLE> m_procs;
    std::vector<DWORD> m_ids;
    std::vector<std::wstring> m_files;
};

std::string Gbk(const wchar_t* text);
