// The scripted phone tools for device-info tests: copies of the fake tool as
// adb.exe and fastboot.exe in a private bin directory, a scenario script
// beside them, the command lines they were run with, and the reboot question.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class FakeDevices {
public:
    FakeDevices() = default;
    ~FakeDevices();  // removes the tools, the script and the log it put there
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;
    // Puts the fake tools (when missing) and the scenario script into binDir
    // (ends with a backslash) and forgets earlier calls.
    bool Install(const std::wstring& binDir, const char* scenario);
    bool SetScenario(const char* scenario);
    // A script of the test's own in place of a scenario.
    bool SetScript(const std::string& text);
    // The command lines run since the last Install or SetScenario, in order,
    // as "<tool> <arguments>".
    std::vector<std::string> Calls() const;
    int CountOf(const std::string& command) const;

private:
    std::wstring m_bin;
};

// How many adb.exe and fastboot.exe processes run from that directory (ends
// with a backslash).
int Tools_RunningIn(const std::wstring& binDir);

// Starts "<exe> <arguments>" hidden, with its outputs on a pipe, and waits for
// its first write (or its end), which goes to *first when asked. Its process,
// which the caller ends; nullptr when it cannot be started.
HANDLE Tools_StartTalking(const std::wstring& exe, const wchar_t* arguments, std::string* first = nullptr);

// Another program's server on a local TCP port, as another phone tool's adb
// server holds adb's: the fake tool installed in binDir (ends with a backslash),
// run with a script that listens on 127.0.0.1:port. Its process once it
// listens; nullptr when it could not take the port. The caller ends it.
HANDLE Tools_HoldPort(FakeDevices& tools, const std::wstring& binDir, int port);

// Waits for the message box and clicks "是" (yes) or "否"; the box's content in
// *content. False when no box came.
bool MsgBox_Answer(bool yes, int timeoutMs, std::wstring* content = nullptr);
bool MsgBox_Shown();
