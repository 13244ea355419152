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
    // Nothing to remove when Install was never called; the file names are simply appended, so
    // m_bin must end with a backslash.
    if (m_bin.empty()) return;
    for (const wchar_t* name : {L"adb.exe", L"fastboot.exe", L"fake-devices.txt", L"fake-devices.log"})
        DeleteFileW((m_bin + name).c_str());
}

bool FakeDevices::Install(const std::wstring& binDir, const char* scenario)
{
    // m_bin is set first, so the destructor cleans up even when a copy below fails.
    m_bin = binDir;
    CreateDirectoryW(binDir.c_str(), nullptr);
    const std::wstring source = App_ProgramDirectory() + L"\\fake_devices.exe";
    for (const wchar_t* name : {L"adb.exe", L"fastboot.exe"}) {
        const std::wstring target = binDir + name;
        // An existing tool is kept rather than copied over, so a second Install into the same
        // directory only changes the scenario.
        if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            !CopyFileW(source.c_str(), target.c_str(), FALSE))
            return false;
    }
    return SetScenario(scenario);
}

bool FakeDevices::SetScenario(const char* scenario)
{
    // Deleting the log first is what makes Calls start empty after a new scenario.
    DeleteFileW((m_bin + L"fake-devices.log").c_str());
    const std::wstring script =
        App_ProgramDirectory() + L"\\fake-devices\\" + Text_ToWide(scenario) + L".txt";
    return CopyFileW(script.c_str(), (m_bin + L"fake-devices.txt").c_str(), FALSE) != FALSE;
}

bool FakeDevices::SetScript(const std::string& text)
{
    DeleteFileW((m_bin + L"fake-devices.log").c_str());
    // Binary and truncating, so the script file holds exactly the given text and nothing of an
    // earlier one.
    std::ofstream out(std::filesystem::path(m_bin + L"fake-devices.txt"), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::vector<std::string> FakeDevices::Calls() const
{
    std::vector<std::string> calls;
    std::ifstream in(std::filesystem::path(m_bin + L"fake-devices.log"), std::ios::binary);
    // A log that does not exist yet gives no calls; lines are split at '\n'.
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

int FakeDevices::CountOf(const std::string& command) const
{
    int n = 0;
    // Counts whole lines equal to the command, not ones that merely contain it.
    for (const std::string& c : Calls()) n += c == command;
    return n;
}

int Tools_RunningIn(const std::wstring& binDir)
{
    int n = 0;
    for (const char* exe : {"adb.exe", "fastboot.exe"}) {
        std::vector<DWORD> ids;
        Proc_FindByName(exe, true, nullptr, &ids);
        // A process counts only when its image path equals binDir + exe exactly, so same-named
        // tools elsewhere are not counted.
        for (DWORD id : ids) n += Proc_GetImagePathW(id) == binDir + Text_ToWide(exe);
    }
    return n;
}

HANDLE Tools_StartTalking(const std::wstring& exe, const wchar_t* arguments, std::string* first)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return nullptr;
    // Only the write end is inherited; the parent's copy is closed right after the start, so the
    // read below returns on the child's first write or fails once the child ends and no writer is
    // left.
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = w;
    si.hStdError = w;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &si, &pi);
    CloseHandle(w);
    char buffer[64];
    DWORD got = 0;
    // At most 64 bytes are taken; a failed read leaves got at 0, so *first is then empty.
    if (ok && !ReadFile(r, buffer, sizeof buffer, &got, nullptr)) got = 0;
    CloseHandle(r);
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    if (first) first->assign(buffer, got);
    return pi.hProcess;
}

HANDLE Tools_HoldPort(FakeDevices& tools, const std::wstring& binDir, int port)
{
    if (!tools.Install(binDir, "nodevice") || !tools.SetScript("= adb hold\nlisten " + std::to_string(port) + "\n"))
        return nullptr;
    std::string said;
    HANDLE process = Tools_StartTalking(binDir + L"adb.exe", L"hold", &said);
    // A start that does not open with "listening" means the port was taken and the process is
    // ended here, so nullptr comes back.
    if (process && said.rfind("listening", 0) != 0) {  // it could not bind the port, and ended
        TerminateProcess(process, 0);
        CloseHandle(process);
        process = nullptr;
    }
    return process;
}

namespace {
BOOL XC_CALL Cond_BoxShown(intptr_t)
{
    HXCGUI button = XTest_Find(L"@msgbox:button1");
    XTEST_OBJECT_INFO info{};
    // The box counts as shown only while its first button exists and is visible.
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
        // The content is read after the kit goes idle, so the text is the box's final one.
        XTest_GetInfo(XTest_Find(L"@msgbox:content"), &info);
        *content = info.text;
    }
    // button1 answers yes and button2 no; success also needs the box to disappear within 5 s.
    if (!XTest_Click(XTest_Find(yes ? L"@msgbox:button1" : L"@msgbox:button2"), 0, FALSE, -1, -1)) return false;
    return XTest_WaitFor(&Cond_BoxGone, 0, 5000) != FALSE;
}
