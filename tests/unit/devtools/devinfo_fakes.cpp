// FakeDevices: the fake tool installed under the phone tools' names.
#include "devinfo_fakes.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "devtools/devinfo_proc.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"
#include "xcgui.h"

FakeDevices::~FakeDevices()
{
    if (m_bin.empty()) return;
    for (const wchar_t* name : {L"adb.exe", L"fastboot.exe", L"fake-devices.txt", L"fake-devices.log"})
        DeleteFileW((m_bin + name).c_str());
}

bool FakeDevices::Install(const std::wstring& binDir, const char* scenario)
{
    m_bin = binDir;
    CreateDirectoryW(binDir.c_str(), nullptr);
    const std::wstring source = App_ProgramDirectory() + L"\\fake_devices.exe";
    for (const wchar_t* name : {L"adb.exe", L"fastboot.exe"}) {
        const std::wstring target = binDir + name;
        if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            !CopyFileW(source.c_str(), target.c_str(), FALSE))
            return false;
    }
    return SetScenario(scenario);
}

bool FakeDevices::SetScenario(const char* scenario)
{
    DeleteFileW((m_bin + L"fake-devices.log").c_str());
    const std::wstring script =
        App_ProgramDirectory() + L"\\fake-devices\\" + Text_ToWide(scenario) + L".txt";
    return CopyFileW(script.c_str(), (m_bin + L"fake-devices.txt").c_str(), FALSE) != FALSE;
}

bool FakeDevices::SetScript(const std::string& text)
{
    DeleteFileW((m_bin + L"fake-devices.log").c_str());
    std::ofstream out(std::filesystem::path(m_bin + L"fake-devices.txt"), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::vector<std::string> FakeDevices::Calls() const
{
    std::vector<std::string> calls;
    std::ifstream in(std::filesystem::path(m_bin + L"fake-devices.log"), std::ios::binary);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

int FakeDevices::CountOf(const std::string& command) const
{
    int n = 0;
    for (const std::string& c : Calls()) n += c == command;
    return n;
}

int Tools_RunningIn(const std::wstring& binDir)
{
    int n = 0;
    for (const char* exe : {"adb.exe", "fastboot.exe"}) {
        std::vector<DWORD> ids;
        Proc_FindByName(exe, true, nullptr, &ids);
        for (DWORD id : ids) n += Proc_GetImagePathW(id) == binDir + Text_ToWide(exe);
    }
    return n;
}

namespace {
BOOL XC_CALL Cond_BoxShown(intptr_t)
{
    HXCGUI button = XTest_Find(L"@msgbox:button1");
    XTEST_OBJECT_INFO info{};
    return button && XTest_GetInfo(button, &info) && info.bVisible;
}
BOOL XC_CALL Cond_BoxGone(intptr_t) { return !Cond_BoxShown(0); }
}  // namespace

bool MsgBox_Shown() { return Cond_BoxShown(0) != FALSE; }

bool MsgBox_Answer(bool yes, int timeoutMs, std::wstring* content)
{
    if (!XTest_WaitFor(&Cond_BoxShown, 0, timeoutMs)) return false;
    XTest_WaitIdle(2000);
    if (content) {
        XTEST_OBJECT_INFO info{};
        XTest_GetInfo(XTest_Find(L"@msgbox:content"), &info);
        *content = info.text;
    }
    if (!XTest_Click(XTest_Find(yes ? L"@msgbox:button1" : L"@msgbox:button2"), 0, FALSE, -1, -1)) return false;
    return XTest_WaitFor(&Cond_BoxGone, 0, 5000) != FALSE;
}
