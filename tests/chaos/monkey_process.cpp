// The program as a debuggee: the debug loop reports its unhandled exceptions (a second
// chance), checks every process it or its children start, and keeps the exit code.
#include "monkey_process.h"

#include <shellapi.h>
#include <winhttp.h>
#include <winternl.h>

#include <cwctype>

#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s) c = (wchar_t)towlower(c);
    return s;
}

std::wstring Base_Name(const std::wstring& path)
{
    size_t at = path.find_last_of(L"\\/");
    return Lower(at == std::wstring::npos ? path : path.substr(at + 1));
}

std::string Narrow(const std::wstring& w) { return Text_FromWide(w, CP_UTF8); }

std::wstring Image_Of(HANDLE process)
{
    wchar_t buf[MAX_PATH * 2] = {};
    DWORD n = MAX_PATH * 2;
    return QueryFullProcessImageNameW(process, 0, buf, &n) ? std::wstring(buf, n) : std::wstring();
}
}  // namespace

bool Monkey_IsWebLink(const std::wstring& commandLine)
{
    // The browser is started as `winebrowser.exe "ADDRESS"`: one argument, the address.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (!argv) return false;
    const std::wstring address = argc == 2 ? argv[1] : L"";
    LocalFree(argv);
    if (address.empty()) return false;
    URL_COMPONENTS url{};
    url.dwStructSize = sizeof url;
    url.dwHostNameLength = (DWORD)-1;
    url.dwUrlPathLength = (DWORD)-1;
    if (!WinHttpCrackUrl(address.c_str(), (DWORD)address.size(), 0, &url)) return false;
    return (url.nScheme == INTERNET_SCHEME_HTTP || url.nScheme == INTERNET_SCHEME_HTTPS) && url.dwHostNameLength > 0;
}

std::wstring Monkey_CommandLineOf(HANDLE process)
{
    PROCESS_BASIC_INFORMATION pbi{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &pbi, sizeof pbi, nullptr) != 0) return L"";
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS params{};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, pbi.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got))
        return L"";
    std::wstring line(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (line.empty() ||
        !ReadProcessMemory(process, params.CommandLine.Buffer, &line[0], params.CommandLine.Length, &got))
        return L"";
    return line;
}

MonkeyProcess::~MonkeyProcess() { Kill(); }

bool MonkeyProcess::Start(int channelPort)
{
    Kill();
    m_started = m_ended = m_failedStart = false;
    m_pid = m_mainThread = 0;
    // The system's desktop up first, started for this process: else the program's first
    // window starts its process, which a 32-bit monkey cannot tell from a foreign one (it
    // cannot read the command line of that 64-bit process).
    GetDesktopWindow();
    SetEnvironmentVariableW(L"XCGUI_TEST_PORT", std::to_wstring(channelPort).c_str());
    std::wstring exe = App_ProgramDirectory() + L"\\tarvomi.exe";
    m_thread = std::thread(&MonkeyProcess::Loop, this, exe, L"\"" + exe + L"\"");
    while (!m_started && !m_failedStart) Sleep(10);
    SetEnvironmentVariableW(L"XCGUI_TEST_PORT", nullptr);
    return m_started;
}

// Debug events must be taken on the thread that started the debuggee.
void MonkeyProcess::Loop(std::wstring exe, std::wstring cmd)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Started from another directory, as a user's shortcut would; its children are debugged too.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr, L"C:\\", &si, &pi)) {
        m_failedStart = true;
        return;
    }
    CloseHandle(pi.hThread);
    m_mainThread = pi.dwThreadId;
    m_pid = pi.dwProcessId;
    m_started = true;
    for (;;) {
        DEBUG_EVENT ev{};
        if (!WaitForDebugEvent(&ev, 200)) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 && m_ended) break;
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.dwProcessId != pi.dwProcessId) Note_Child(ev);
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& r = ev.u.Exception.ExceptionRecord;
            if (r.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            if (!ev.u.Exception.dwFirstChance) {
                char b[160];
                snprintf(b, sizeof b, "unhandled exception 0x%08lX at %p in process %lu (thread %lu)",
                         (unsigned long)r.ExceptionCode, r.ExceptionAddress, (unsigned long)ev.dwProcessId,
                         (unsigned long)ev.dwThreadId);
                Problem(b);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (ev.dwProcessId == pi.dwProcessId) {
                m_exitCode = ev.u.ExitProcess.dwExitCode;
                m_ended = true;
            }
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        // A child is seen once, then let go: debugged children end with this thread, and the
        // system's desktop process must outlive the program that happened to start it.
        if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && ev.dwProcessId != pi.dwProcessId)
            DebugActiveProcessStop(ev.dwProcessId);
        if (m_ended && ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT && ev.dwProcessId == pi.dwProcessId) break;
    }
    CloseHandle(pi.hProcess);
}

void MonkeyProcess::Note_Child(const DEBUG_EVENT& ev)
{
    HANDLE h = ev.u.CreateProcessInfo.hProcess;
    std::wstring image = Image_Of(h), line = Monkey_CommandLineOf(h), name = Base_Name(image);
    std::wstring tools = Lower(App_ProgramDirectory() + L"\\bin\\");
    // The phone tools in bin, and the command prompt the tools page opens there (running nothing).
    std::wstring args = Lower(line);
    args = args.substr(args.find(L".exe") == std::wstring::npos ? 0 : args.find(L".exe") + 4);
    if (!args.empty() && args[0] == L'"') args.erase(0, 1);
    bool prompt = name == L"cmd.exe" && args.find_first_not_of(L' ') == std::wstring::npos;
    bool ownTool = prompt || ((name == L"adb.exe" || name == L"fastboot.exe") && Lower(image).rfind(tools, 0) == 0);
    // The system's own helpers: the console host of a console tool, the desktop window's process.
    bool system = name == L"conhost.exe" || (name == L"explorer.exe" && Lower(line).find(L" /desktop") != std::wstring::npos);
    bool browser = name == L"winebrowser.exe";
    {
        std::lock_guard<std::mutex> g(m_guard);
        m_children.push_back(Narrow(image + L"  " + line));
    }
    if (browser) {
        // A link handed to the browser: it must be a web address; nothing opens for real.
        if (!Monkey_IsWebLink(line)) Problem("a link that is no web address was opened: " + Narrow(line));
        TerminateProcess(h, 0);
    } else if (!ownTool && !system) {
        Problem("a process other than the program's own tools was started: " + Narrow(image + L" " + line));
        TerminateProcess(h, 0);
    } else if (prompt) {
        TerminateProcess(h, 0);  // a person would close it; nothing runs in it here
    }
}

void MonkeyProcess::Problem(const std::string& text)
{
    std::lock_guard<std::mutex> g(m_guard);
    m_problems.push_back(text);
}

std::vector<std::string> MonkeyProcess::TakeProblems()
{
    std::lock_guard<std::mutex> g(m_guard);
    std::vector<std::string> out;
    out.swap(m_problems);
    return out;
}

std::vector<std::string> MonkeyProcess::Children()
{
    std::lock_guard<std::mutex> g(m_guard);
    return m_children;
}

bool MonkeyProcess::WaitExit(int timeoutMs, DWORD* exitCode)
{
    for (DWORD start = GetTickCount(); !m_ended;) {
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        Sleep(20);
    }
    if (m_thread.joinable()) m_thread.join();
    if (exitCode) *exitCode = m_exitCode;
    return true;
}

void MonkeyProcess::Kill()
{
    if (m_started && !m_ended) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, m_pid);
        if (h) {
            TerminateProcess(h, 99);
            CloseHandle(h);
        }
        WaitExit(10000, nullptr);
    }
    if (m_thread.joinable()) m_thread.join();
}
