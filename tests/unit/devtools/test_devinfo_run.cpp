// The tool runner and the adb port: captured outputs and exit codes of the
// scripted tool, outputs far larger than a pipe holds, tools that cannot
// start or never end, and how the holders of a port are found and ended.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "devinfo_fakes.h"
#include "devinfo_procs.h"
#include "devtools/devinfo_run.h"

namespace {
std::string Quoted(const std::wstring& bin, const char* tool) { return "\"" + Gbk(bin.c_str()) + tool + ".exe\""; }

// Waits on a hanging tool until it has written what it writes: its call shows in
// the tools' log, its one write follows at once; a while after that the caller
// stops waiting. (A tool under Wine may take long to start on a busy machine.)
const FakeDevices* g_hanging = nullptr;
DWORD g_startedAt = 0, g_loggedAt = 0;
bool Keep_UntilItWrote()
{
    if (!g_loggedAt) {
        if (g_hanging->CountOf("fastboot getvar product") > 0) g_loggedAt = GetTickCount();
        return GetTickCount() - g_startedAt < 30000;
    }
    return GetTickCount() - g_loggedAt < 300;
}

// Starts "<exe> listen" and waits for its first line (the scripts below answer "idle").
HANDLE Start_Listener(const std::wstring& exe) { return Tools_StartTalking(exe, L"listen"); }
}  // namespace

class DevInfoRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
    void SetUp() override
    {
        m_bin = m_procs.Root() + L"bin\\";
        ASSERT_TRUE(m_tools.Install(m_bin, "vivo"));
    }
    FakeDevices m_tools;  // goes after the processes below have ended
    ToolProcs m_procs;
    std::wstring m_bin;
};

TEST_F(DevInfoRunTest, OutputsAndExitCodesAreCaptured)
{
    struct Case {
        const char* script;
        const char* arguments;
        std::string out, err;
        int exitCode;
    } cases[] = {
        // The tools end their lines with CR LF, as on Windows; each piece read
        // gets one more.
        {"= fastboot a\nerr (bootloader) X\\nOKAY [  0.001s]\\n\n", "a", "", "(bootloader) X\r\nOKAY [  0.001s]\r\n\r\n",
         0},
        {"= fastboot a\nout 1\\t2\\r\\n\nerr e\nexit 3\n", "a", "1\t2\r\n\r\n", "e\r\n", 3},
        {"= fastboot a\nout \\x00\\xff\\x81\\r\nexit 255\n", "a", std::string("\0\xff\x81\r\r\n", 6), "", 255},
        {"= fastboot a\n", "a", "", "", 0},
        {"= fastboot a\n", "unknown", "", "fake-devices: no answer for fastboot unknown\r\n\r\n", 1},
        {"newline lf\n= fastboot a\nerr (bootloader) X\\nOKAY\\n\n", "a", "", "(bootloader) X\nOKAY\n\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(m_tools.SetScript(c.script));
        std::string out = "old", err = "old";
        int code = -1;
        ASSERT_TRUE(Proc_RunCaptured(Quoted(m_bin, "fastboot") + " " + c.arguments, &out, &err, &code));
        EXPECT_EQ(c.out, out);
        EXPECT_EQ(c.err, err);
        EXPECT_EQ(c.exitCode, code);
    }
}

TEST_F(DevInfoRunTest, LongOutputsAreReadInPiecesAndCapped)
{
    // Both outputs at once, each far beyond a pipe's buffer: the tool must not
    // stall on either.
    ASSERT_TRUE(m_tools.SetScript("= adb big\ngarbage-out 300000\ngarbage-err 300000\nexit 7\n"
                                  "= adb small\ngarbage-out 2500\n"));
    std::string out, err;
    int code = 0;
    ASSERT_TRUE(Proc_RunCaptured(Quoted(m_bin, "adb") + " big", &out, &err, &code));
    EXPECT_EQ(7, code);
    const size_t capped = kProcCaptureLimit + (kProcCaptureLimit / 1024) * 2;
    EXPECT_EQ(capped, out.size());
    EXPECT_EQ(capped, err.size());
    ASSERT_TRUE(Proc_RunCaptured(Quoted(m_bin, "adb") + " small", &out, nullptr, nullptr));
    // 2500 bytes: two full pieces and the rest, each with CR LF behind it.
    ASSERT_EQ(2506u, out.size());
    EXPECT_EQ("\r\n", out.substr(1024, 2));
    EXPECT_EQ("\r\n", out.substr(2050, 2));
    EXPECT_EQ("\r\n", out.substr(2504, 2));
    EXPECT_EQ(std::string::npos, out.substr(0, 1024).find('\n')) << "the tool wrote no line end";
}

TEST_F(DevInfoRunTest, ToolsThatCannotRunOrNeverEnd)
{
    std::string out = "kept", err = "kept";
    int code = 9;
    EXPECT_FALSE(Proc_RunCaptured(Quoted(m_bin, "missing") + " devices", &out, &err, &code));
    EXPECT_EQ("kept", out) << "a tool that cannot start leaves the outputs";
    EXPECT_EQ(9, code);
    EXPECT_FALSE(Proc_RunCaptured("", &out, &err, &code));
    EXPECT_EQ("", out);
    EXPECT_EQ("", err);
    EXPECT_EQ(0, code);

    // A hanging tool ends once the caller stops waiting; what it wrote stays.
    ASSERT_TRUE(m_tools.SetScript("= fastboot getvar product\nerr < waiting for any device >\\n\nhang\n"));
    g_hanging = &m_tools;
    g_startedAt = GetTickCount();
    g_loggedAt = 0;
    ASSERT_TRUE(Proc_RunCaptured(Quoted(m_bin, "fastboot") + " getvar product", nullptr, &err, &code, &Keep_UntilItWrote));
    EXPECT_NE(0u, g_loggedAt) << "the tool ran";
    EXPECT_EQ("< waiting for any device >\r\n\r\n", err);
}

TEST_F(DevInfoRunTest, AToolRunsFromADirectoryOfAnyName)
{
    // Chinese, Korean and Thai: the last two have no GBK form at all.
    const std::wstring bin = m_procs.Root() + L"\u5237\u673A-\uD55C\uAE00-\u0E01\\bin\\";
    FakeDevices tools;
    CreateDirectoryW((m_procs.Root() + L"\u5237\u673A-\uD55C\uAE00-\u0E01").c_str(), nullptr);
    ASSERT_TRUE(tools.Install(bin, "vivo"));
    ASSERT_TRUE(tools.SetScript("= fastboot devices\nout 7c3f9a2e\\tfastboot\\n\n"));
    std::string out;
    int code = -1;
    ASSERT_TRUE(Proc_RunCaptured(L"\"" + bin + L"fastboot.exe\" devices", &out, nullptr, &code));
    EXPECT_EQ("7c3f9a2e\tfastboot\r\n\r\n", out);
    EXPECT_EQ(0, code);
    EXPECT_EQ(std::vector<std::string>{"fastboot devices"}, tools.Calls()) << "the tool found its own script";
}

namespace {
// A table as the system fills it: the count, then (state, local address, local
// port in network order, remote address, remote port, owner) per row.
struct OwnedRow {
    unsigned short port;
    DWORD owner;
    DWORD state = MIB_TCP_STATE_LISTEN;
};
std::vector<unsigned char> Tcp_Table(std::initializer_list<OwnedRow> rows, DWORD count)
{
    std::vector<DWORD> words{count};
    for (const OwnedRow& row : rows) {
        const DWORD field = static_cast<DWORD>(((row.port & 0xFF) << 8) | (row.port >> 8));
        const bool listens = row.state == MIB_TCP_STATE_LISTEN;
        words.insert(words.end(), {row.state, 0x0100007Fu, field, listens ? 0u : 0x0100007Fu, listens ? 0u : 0xA2C3u,
                                   row.owner});
    }
    std::vector<unsigned char> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}
}  // namespace

namespace {
// A table without owners: the count, then (state, local address, local port in
// network order, remote address, remote port) per row.
std::vector<unsigned char> Plain_Table(std::initializer_list<std::pair<unsigned short, DWORD>> rows, DWORD count)
{
    std::vector<DWORD> words{count};
    for (const auto& [port, state] : rows) {
        const DWORD field = static_cast<DWORD>(((port & 0xFF) << 8) | (port >> 8));
        words.insert(words.end(), {state, 0x0100007Fu, field, 0x0100007Fu, 0x5000u});
    }
    std::vector<unsigned char> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}
}  // namespace

TEST(DevInfoPortTest, OwnersAreAskedForOnlyWhenThePortIsInUse)
{
    const DWORD listen = MIB_TCP_STATE_LISTEN, established = MIB_TCP_STATE_ESTAB, timeWait = MIB_TCP_STATE_TIME_WAIT;
    struct Case {
        const char* name;
        std::vector<unsigned char> table;
        size_t size;  // 0: the whole table
        int rows;
        bool listenersOnly;
    } cases[] = {
        {"other ports only", Plain_Table({{80, listen}, {5038, established}}, 2), 0, 0, true},
        {"a listening server", Plain_Table({{80, listen}, {5037, listen}}, 2), 0, 1, true},
        {"a server with a client", Plain_Table({{5037, listen}, {5037, established}}, 2), 0, 2, false},
        // Left waiting after its close, a connection is the system's: it names no owner.
        {"a connection left waiting", Plain_Table({{5037, timeWait}}, 1), 0, 0, true},
        {"a server, its client and one left waiting",
         Plain_Table({{5037, listen}, {5037, established}, {5037, timeWait}}, 3), 0, 2, false},
        {"a server and one left waiting", Plain_Table({{5037, listen}, {5037, timeWait}}, 2), 0, 1, true},
        {"5037 in host order is another port", Plain_Table({{44307, listen}}, 1), 0, 0, true},
        {"a count beyond the rows", Plain_Table({{5037, listen}}, 1000), 0, 1, true},
        {"a table cut short", Plain_Table({{5037, listen}, {5037, established}}, 2), 4 + 20 + 10, 1, true},
        {"no room for the count", Plain_Table({}, 0), 2, 0, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TcpPortUse use = Tcp_PortUse(c.table.data(), c.size ? c.size : c.table.size(), 5037);
        EXPECT_EQ(c.rows, use.rows);
        EXPECT_EQ(c.listenersOnly, use.listenersOnly);
    }
}

TEST(DevInfoPortTest, OwnersOfThePortAreReadFromTheTable)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> table;
        size_t size;  // 0: the whole table
        std::vector<DWORD> owners;
    } cases[] = {
        {"the adb port, twice by one owner", Tcp_Table({{5037, 40}, {80, 41}, {5037, 40}, {5037, 42}}, 4), 0, {40, 42}},
        // Whatever the state of the row: a server, its clients, what is left of a closed one.
        {"every state",
         Tcp_Table({{5037, 70, MIB_TCP_STATE_ESTAB}, {5037, 71, MIB_TCP_STATE_TIME_WAIT},
                    {5037, 72, MIB_TCP_STATE_CLOSE_WAIT}, {5037, 73, MIB_TCP_STATE_SYN_SENT},
                    {5037, 74}, {5038, 75, MIB_TCP_STATE_ESTAB}},
                   6),
         0, {70, 71, 72, 73, 74}},
        {"5037 in host order is another port", Tcp_Table({{44307, 50}}, 1), 0, {}},
        {"owner 0 is nobody", Tcp_Table({{5037, 0}}, 1), 0, {}},
        {"a count beyond the rows", Tcp_Table({{5037, 60}}, 1000), 0, {60}},
        {"a table cut short", Tcp_Table({{5037, 60}, {5037, 61}}, 2), 4 + 24 + 10, {60}},
        {"no room for the count", Tcp_Table({}, 0), 2, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.owners, Tcp_PortOwners(c.table.data(), c.size ? c.size : c.table.size(), 5037));
    }
}

TEST_F(DevInfoRunTest, EveryOwnerOfThePortIsEndedWhateverItsName)
{
    // The system answers the owners; under Wine it answers 0 for every row, so the
    // owners are given here as it would give them: the bin directory's adb, an
    // adb.exe of another directory and a program of another name.
    FakeDevices foreignTools;
    const std::wstring foreignDir = m_procs.Root() + L"other\\";
    ASSERT_TRUE(foreignTools.Install(foreignDir, "vivo"));
    const std::wstring server = foreignDir + L"server.exe";
    ASSERT_TRUE(CopyFileW((foreignDir + L"adb.exe").c_str(), server.c_str(), FALSE));
    const char idle[] = "= adb listen\nout idle\\n\nhang\n= server listen\nout idle\\n\nhang\n";
    ASSERT_TRUE(m_tools.SetScript(idle));
    ASSERT_TRUE(foreignTools.SetScript(idle));
    std::vector<HANDLE> holders{Start_Listener(m_bin + L"adb.exe"), Start_Listener(foreignDir + L"adb.exe"),
                                Start_Listener(server)};
    std::vector<DWORD> ids;
    for (HANDLE h : holders) {
        ASSERT_NE(nullptr, h);
        ids.push_back(GetProcessId(h));
    }
    EXPECT_EQ(3, Proc_KillAll(ids));
    for (HANDLE h : holders) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 3000));
        DWORD code = 9;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(h);
    }
    EXPECT_EQ(0, Proc_KillAll({0})) << "nobody";
    DeleteFileW(server.c_str());
}

// A list that names the program itself and the system's ids beside a real owner ends
// the owner alone. The list is ended from a copy of this test run as a child: had it
// ended itself, its end (exit code 0) would look like a pass, which the child's own
// report tells apart.
TEST_F(DevInfoRunTest, TheProgramItselfAndTheSystemsIdsAreNeverEnded)
{
    char neighbour[16] = {};
    if (GetEnvironmentVariableA("TARVOMI_SPARED_PROBE", neighbour, sizeof neighbour)) {
        const DWORD self = GetCurrentProcessId();
        EXPECT_TRUE(Proc_IsSpared(self));
        const int ended = Proc_KillAll({self, 0, 1, 2, 3, 4, static_cast<DWORD>(atoi(neighbour)), self});
        printf("probe: alive, %d ended\n", ended);
        EXPECT_EQ(1, ended);
        return;
    }
    ASSERT_TRUE(m_tools.SetScript("= adb listen\nout idle\\n\nhang\n"));
    HANDLE owner = Start_Listener(m_bin + L"adb.exe");
    ASSERT_NE(nullptr, owner);
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::wstring line = L"\"" + std::wstring(self) +
                              L"\" --gtest_filter=DevInfoRunTest.TheProgramItselfAndTheSystemsIdsAreNeverEnded";
    SetEnvironmentVariableA("TARVOMI_SPARED_PROBE", std::to_string(GetProcessId(owner)).c_str());
    std::string out, err;
    int code = -1;
    const bool ran = Proc_RunCaptured(std::wstring_view(line), &out, &err, &code);
    SetEnvironmentVariableA("TARVOMI_SPARED_PROBE", nullptr);
    ASSERT_TRUE(ran);
    EXPECT_NE(std::string::npos, out.find("probe: alive, 1 ended")) << out << err;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test.")) << out << err;
    EXPECT_EQ(0, code);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(owner, 10000)) << "the real owner was ended";
    EXPECT_TRUE(Proc_IsSpared(0) && Proc_IsSpared(4) && !Proc_IsSpared(8));
    CloseHandle(owner);
}
