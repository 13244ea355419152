// The program under the monkey: bin\tarvomi.exe started as a debuggee, so that an
// unhandled exception in it, and every process it starts, is seen as it happens.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MonkeyProcess {
public:
    MonkeyProcess() = default;
    ~MonkeyProcess();
    MonkeyProcess(const MonkeyProcess&) = delete;
    MonkeyProcess& operator=(const MonkeyProcess&) = delete;

    // Starts the program with the kit's test channel on that port; false when it did not start.
    bool Start(int channelPort);
    bool Running() const { return m_started && !m_ended; }
    // Waits for the end; false on time-out. *exitCode holds the process's exit code.
    bool WaitExit(int timeoutMs, DWORD* exitCode);
    // Ends it by force (the test's own clean-up), then waits for the debug loop.
    void Kill();
    DWORD Pid() const { return m_pid; }
    // The program's first thread, which runs its UI.
    DWORD MainThread() const { return m_mainThread; }

    // What went wrong so far: unhandled exceptions, processes other than the program's own
    // tools, links other than web addresses. Taken (and cleared) by the caller.
    std::vector<std::string> TakeProblems();
    // Every process started and link opened so far, for the report.
    std::vector<std::string> Children();

private:
    void Loop(std::wstring exe, std::wstring cmd);
    void Note_Child(const DEBUG_EVENT& ev);
    void Problem(const std::string& text);

    std::thread m_thread;
    std::atomic<bool> m_started{false}, m_ended{false}, m_failedStart{false};
    std::atomic<DWORD> m_pid{0}, m_mainThread{0}, m_exitCode{0};
    std::mutex m_guard;  // guards m_problems and m_children: the debug loop adds, the test reads
    std::vector<std::string> m_problems, m_children;
};

// Whether a browser's command line opens a web address: its one argument parses as a URL with
// the scheme http or https and a host.
bool Monkey_IsWebLink(const std::wstring& commandLine);
// The command line of another process (read from its process parameters); "" when unreadable.
std::wstring Monkey_CommandLineOf(HANDLE process);
