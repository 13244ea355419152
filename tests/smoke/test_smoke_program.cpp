// The built tarvomi.exe, started as its own process, reaches a fake service listening at
// the address the program was built with: the base of the tests that run the real program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fake_api.h"

namespace {
std::wstring ProgramPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    return dir.substr(0, dir.find_last_of(L'\\')) + L"\\tarvomi.exe";
}
}  // namespace

TEST(SmokeProgram, TheBuiltProgramAsksTheFakeAtItsOwnAddress)
{
    FakeApi api;
    if (!api.Ok()) GTEST_SKIP() << "the build's service address is not http on 127.0.0.1";
    std::wstring exe = ProgramPath();
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi));
    CloseHandle(pi.hThread);
    bool asked = false;
    for (DWORD start = GetTickCount(); !asked && GetTickCount() - start < 20000;) {
        Sleep(100);
        asked = api.LogJson().find("client/init.php") != std::string::npos;
    }
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(asked) << "tarvomi.exe sent no init request to " << api.Base();
}
