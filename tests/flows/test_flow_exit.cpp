// The built tarvomi.exe closed while a page's list load waits for the service,
// round after round: the process must end with exit code 0 and Wine must log no
// fault (a worker left running must never meet objects that the exit destroyed).
#include <winsock2.h>  // before windows.h

#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../kit/kit_channel_client.h"
#include "fake_api.h"
#include "flow_fixture.h"
#include "service/json_doc.h"
#include "ui/app_base.h"

namespace {

// Ends what a faulting program left behind: the debugger Wine starts for it.
void End_Children(DWORD pid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        if (e.th32ParentProcessID != pid) continue;
        if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID)) {
            TerminateProcess(child, 1);
            CloseHandle(child);
        }
    }
    CloseHandle(snap);
}

std::string Read_File(const std::wstring& path)
{
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct PageCase {
    const char* name;
    const char* tab;    // the main window's tab button that builds the page
    const char* then;   // what is clicked next to start the load (nullptr: nothing)
    const char* path;   // the list request that is held back
    const char* reply;  // its answer, a variant held back by the service
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class ExitFlow : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override
    {
        if (!api.Ok()) GTEST_SKIP() << "the build's service address is not http on 127.0.0.1";
        ASSERT_TRUE(api.Reset());
        marker = App_ProgramDirectory() + L"\\Tarvomi.lic";
        std::ofstream(std::filesystem::path(marker), std::ios::binary) << std::string("\xE8\x37\x03\x00", 4);  // agreement accepted
        log = App_ProgramDirectory() + L"\\exit_flow_wine.log";
    }
    void TearDown() override
    {
        DeleteFileW(marker.c_str());
        DeleteFileW(log.c_str());
    }
    // The program started with its test channel on port and its output (Wine's
    // messages included) going to the log file.
    HANDLE Start(int port, DWORD* pid)
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return nullptr;
        SetEnvironmentVariableW(L"XCGUI_TEST_PORT", std::to_wstring(port).c_str());
        std::wstring exe = App_ProgramDirectory() + L"\\tarvomi.exe";
        std::wstring cmd = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = out;
        PROCESS_INFORMATION pi{};
        BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, L"C:\\", &si, &pi);
        SetEnvironmentVariableW(L"XCGUI_TEST_PORT", nullptr);
        CloseHandle(out);
        if (!ok) return nullptr;
        CloseHandle(pi.hThread);
        *pid = pi.dwProcessId;
        return pi.hProcess;
    }
    int Requests(const char* path)
    {
        JsonDoc entries;
        entries.Parse(api.LogJson().c_str());
        int n = 0;
        for (int i = 0; i < entries.GetCount(); ++i)
            if (entries.GetItem("", i).GetText("path") == path) ++n;
        return n;
    }

    FakeApi api;
    std::wstring marker, log;
};

}  // namespace

TEST_P(ExitFlow, ClosingTheProgramDuringADelayedListLoadEndsItCleanly)
{
    const PageCase& c = GetParam();
    // Closed as soon as the request is in, and just before its answer comes back
    // (the worker then wakes while the process ends).
    const int kAnswerMs = 700;
    for (int closeAfterMs : {0, kAnswerMs - 80, kAnswerMs - 20}) {
        SCOPED_TRACE("closed " + std::to_string(closeAfterMs) + " ms after the request");
        ASSERT_TRUE(api.ClearLog());
        std::string variant = std::string(c.reply);
        variant.insert(variant.size() - 1, ",\"delay_ms\":" + std::to_string(kAnswerMs));
        ASSERT_TRUE(api.OverrideJson(c.path, "[" + variant + "]"));
        const int port = Kit_FreePort();
        DWORD pid = 0;
        HANDLE process = Start(port, &pid);
        ASSERT_NE(nullptr, process);
        FlowProcessGuard guard(process);
        KitChannel channel;
        ASSERT_TRUE(channel.Connect(port, process, 20000)) << "no test channel";
        ASSERT_EQ("{\"ok\":true}", channel.Ask("wait window layout\\wd.main.xml 20000"));
        const std::string tab = channel.Find(c.tab), close = channel.Find("@main:close");
        ASSERT_FALSE(tab.empty());
        ASSERT_FALSE(close.empty());
        channel.Ask("click " + tab);
        if (c.then) {
            const std::string next = channel.Find(c.then);
            ASSERT_FALSE(next.empty());
            channel.Ask("click " + next);
        }
        DWORD t0 = GetTickCount();
        while (Requests(c.path) == 0 && GetTickCount() - t0 < 15000) Sleep(5);
        ASSERT_EQ(1, Requests(c.path)) << "the page asked for its list";
        Sleep(static_cast<DWORD>(closeAfterMs));
        channel.Ask("click " + close);
        const bool ended = WaitForSingleObject(process, 15000) == WAIT_OBJECT_0;
        if (!ended) End_Children(pid);
        DWORD code = 1234;
        GetExitCodeProcess(process, &code);
        const std::string wine = Read_File(log);
        EXPECT_TRUE(ended) << "the program did not end\n" << wine;
        EXPECT_EQ(0u, code) << wine;
        EXPECT_EQ(std::string::npos, wine.find("Unhandled")) << wine;
        EXPECT_EQ(std::string::npos, wine.find("err:seh")) << wine;
        EXPECT_EQ(std::string::npos, wine.find("terminate called")) << wine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ExitFlow,
    ::testing::Values(
        PageCase{"roms", "@main:roms", nullptr, "client/roms/init.php", R"({"dynamic":"roms.init","encrypt":true})"},
        PageCase{"tools", "@main:tools", "@tools:tabbar1", "client/tools/list.php", R"({"dynamic":"tools.list"})"},
        PageCase{"study", "@main:study", nullptr, "client/study/init.php", R"({"dynamic":"study.init","encrypt":true})"},
        PageCase{"market", "@main:market", nullptr, "client/market/init.php",
                 R"({"dynamic":"market.init","encrypt":true})"}),
    [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });
