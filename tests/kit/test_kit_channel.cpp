// The test interface over the loopback channel: a client on another thread finds, reads and
// clicks elements of a window that this thread owns and pumps; the channel hangs up on what is
// no command, keeps its port to itself on the loopback address, and stays closed in a process
// whose environment names no port.
#include <winsock2.h>  // before windows.h
#include <iphlpapi.h>

#include "kit_channel_client.h"
#include "kit_fixture.h"
#include "loopback.h"

#include <cstdio>
#include <string>
#include <vector>

TEST(KitChannel, ALoopbackClientDrivesTheWindowAsAPersonWould)
{
    HWINDOW win = Kit_Load(L"layout\\test.tabs.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    XEle_Enable(XC_GetObjectByName(L"@tab:other"), FALSE);
    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    const std::vector<std::string> commands = {"find @tab:b",       "click $0",
                                               "find @tab:pageB",   "get $0",
                                               "windows",           "find @tab:nothing",
                                               "wait window layout\\test.tabs.xml 2000",
                                               "find @tab:win",     "elements $0",
                                               "objects",           "bogus"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    ASSERT_EQ(commands.size(), replies.size());
    EXPECT_EQ("{\"ok\":true}", replies[1]) << "the click went through";
    EXPECT_TRUE(XBtn_IsCheck(XC_GetObjectByName(L"@tab:b")));
    EXPECT_NE(std::string::npos, replies[3].find("\"visible\":true")) << replies[3];
    EXPECT_NE(std::string::npos, replies[3].find("\"name\":\"@tab:pageB\""));
    EXPECT_NE(std::string::npos, replies[4].find("\"layout\":\"layout\\\\test.tabs.xml\"")) << replies[4];
    EXPECT_EQ("{\"ok\":true,\"h\":0}", replies[5]);
    EXPECT_EQ("{\"ok\":true}", replies[6]);
    // The live objects: the window's own at least, as the in-process count tells them.
    int objects = -1;
    EXPECT_EQ(1, sscanf(replies[9].c_str(), "{\"ok\":true,\"objects\":%d}", &objects)) << replies[9];
    EXPECT_GT(objects, 10);
    EXPECT_NEAR(XTest_LiveObjectCount(), objects, 2) << "a paint's drawing context may come and go meanwhile";
    EXPECT_NE(std::string::npos, replies[10].find("\"ok\":false"));
    // What a person could point at: shown elements with their state, not the hidden page.
    const std::string& all = replies[8];
    auto entry = [&](const char* name) {
        size_t at = all.find(std::string(",\"") + name + "\",");
        return at == std::string::npos ? std::string() : all.substr(at, all.find(']', at) - at);
    };
    EXPECT_EQ(0u, all.find("{\"ok\":true,\"elements\":[[")) << all;
    EXPECT_EQ(0u, entry("@tab:push").find(",\"@tab:push\",1,0,")) << all;
    EXPECT_EQ(0u, entry("@tab:close").find(",\"@tab:close\",1,1,")) << all;
    EXPECT_EQ(0u, entry("@tab:other").find(",\"@tab:other\",0,0,")) << all;
    EXPECT_NE("", entry("@tab:pageB"));
    EXPECT_EQ("", entry("@tab:pageA")) << "the unchecked tab's page is hidden";
    EXPECT_EQ("", entry("@tab:textA")) << "and so is what it holds";
    EXPECT_FALSE(XTest_OpenChannel(port)) << "one channel per process";
    XWnd_CloseWindow(win);
}

namespace {
HWINDOW g_keyOwner, g_keyModal;
int g_keyModalResult = -1;

// Enter on the element opens a modal window whose loop runs inside this handler.
int XC_CALL Key_OpensModal(HELE, WPARAM vk, LPARAM, BOOL*)
{
    if (vk != VK_RETURN) return 0;
    g_keyModal = Kit_Load(L"layout\\test.tabs.xml", g_keyOwner);
    g_keyModalResult = XModalWnd_DoModal(g_keyModal);
    return 0;
}

// Ends the modal window if nobody else did in time, so that a channel stuck behind it fails
// the test instead of hanging it.
DWORD WINAPI Modal_Watchdog(LPVOID)
{
    Sleep(15000);
    if (XC_IsHWINDOW(g_keyModal)) XModalWnd_EndModal(g_keyModal, 99);
    return 0;
}
}  // namespace

TEST(KitChannel, AKeyWhoseHandlerOpensAModalWindowIsAnsweredWhileTheWindowIsOpen)
{
    // A real key press is queued: whoever pressed it goes on while its handler runs. So the
    // channel answers a key at once and takes the next command, with which the modal window
    // the key opened is closed.
    g_keyOwner = Kit_Load(L"layout\\test.tabs.xml");
    ASSERT_NE(0, g_keyOwner);
    XWnd_ShowWindow(g_keyOwner, SW_SHOW);
    XEle_RegEventC1(XC_GetObjectByName(L"@tab:push"), XE_KEYDOWN, Key_OpensModal);
    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    HANDLE watchdog = CreateThread(nullptr, 0, Modal_Watchdog, nullptr, 0, nullptr);
    const std::vector<std::string> commands = {"find @tab:push", "key $0 13", "windows", "find @tab:close", "click $0"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    ASSERT_EQ(commands.size(), replies.size());
    EXPECT_EQ("{\"ok\":true}", replies[1]);
    // The key's window was open while the channel listed the windows, and the click closed it.
    int windows = 0;
    for (size_t at = replies[2].find("{\"h\":"); at != std::string::npos; at = replies[2].find("{\"h\":", at + 1))
        ++windows;
    EXPECT_EQ(2, windows) << replies[2];
    EXPECT_EQ("{\"ok\":true}", replies[4]);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !XC_IsHWINDOW(g_keyModal); }, 0, 5000));
    EXPECT_EQ(XC_MODAL_CLOSED, g_keyModalResult);
    WaitForSingleObject(watchdog, 20000);
    CloseHandle(watchdog);
    XWnd_CloseWindow(g_keyOwner);
}

namespace {
// A client of its own: sends the bytes, then reads what comes until the channel hangs up.
struct Raw {
    int port;
    std::string send, got;
    bool closed = false;
};
DWORD WINAPI Raw_Run(LPVOID p)
{
    Raw* r = static_cast<Raw*>(p);
    SOCKET c = Loopback_Connect(r->port);
    DWORD ms = 10000;
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
    if (c != INVALID_SOCKET) {
        for (size_t at = 0; at < r->send.size();) {
            int n = ::send(c, r->send.data() + at, (int)(r->send.size() - at), 0);
            if (n <= 0) break;
            at += (size_t)n;
        }
        char buf[512];
        int n;
        while ((n = recv(c, buf, sizeof(buf), 0)) > 0) r->got.append(buf, (size_t)n);
        r->closed = n == 0;  // an orderly hang-up, not the read timing out
    }
    closesocket(c);
    return 0;
}
BOOL XC_CALL Done(intptr_t h) { return WaitForSingleObject((HANDLE)h, 0) == WAIT_OBJECT_0; }

// The local addresses listening on a TCP port.
std::vector<DWORD> Listening_On(int port)
{
    std::vector<DWORD> out;
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_BASIC_LISTENER, 0);
    std::vector<char> buf(size + 4096);
    size = (DWORD)buf.size();
    if (GetExtendedTcpTable(buf.data(), &size, FALSE, AF_INET, TCP_TABLE_BASIC_LISTENER, 0) != NO_ERROR) return out;
    auto* t = reinterpret_cast<MIB_TCPTABLE*>(buf.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
        if (ntohs((u_short)t->table[i].dwLocalPort) == port) out.push_back(t->table[i].dwLocalAddr);
    return out;
}

// Runs kit_channel_host.exe with XCGUI_TEST_PORT set to port (0: not set). Once the kit is up in
// it, sends "windows" to that port (when set) and keeps the answer; answers the host's exit code.
int Host_Run(int port, std::string* answer)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self);
    exe = exe.substr(0, exe.find_last_of(L'\\')) + L"\\kit_channel_host.exe";
    std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(port);
    std::wstring ready = L"kit_host_ready_" + tag, quit = L"kit_host_quit_" + tag;
    HANDLE up = CreateEventW(nullptr, TRUE, FALSE, ready.c_str()), done = CreateEventW(nullptr, TRUE, FALSE, quit.c_str());
    // Our own environment less XCGUI_TEST_PORT, with the events and the port the host probes.
    std::wstring env;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* v = all; *v; v += wcslen(v) + 1)
        if (_wcsnicmp(v, L"XCGUI_TEST_PORT=", 16) != 0) env.append(v).push_back(L'\0');
    FreeEnvironmentStringsW(all);
    if (port) env.append(L"XCGUI_TEST_PORT=" + std::to_wstring(port)).push_back(L'\0');
    env.append(L"KIT_HOST_READY=" + ready).push_back(L'\0');
    env.append(L"KIT_HOST_QUIT=" + quit).push_back(L'\0');
    env.append(L"KIT_HOST_PROBE=" + std::to_wstring(Kit_FreePort())).push_back(L'\0');
    env.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\"";
    DWORD code = 1;
    // A host that never came up says why on stderr: its exit code alone would not.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                        nullptr, &si, &pi)) {
        std::fprintf(stderr, "host: not started, error %lu\n", GetLastError());
    } else {
        HANDLE both[2] = {up, pi.hProcess};
        DWORD woke = WaitForMultipleObjects(2, both, FALSE, 20000);
        if (woke != WAIT_OBJECT_0) {
            DWORD early = 0;
            GetExitCodeProcess(pi.hProcess, &early);
            std::fprintf(stderr, "host: not up (wait %lu, exit code %lu)\n", woke, early);
        }
        if (woke == WAIT_OBJECT_0 && port) {
            Raw r{port, "windows\nquit\n", std::string(), false};
            HANDLE t = CreateThread(nullptr, 0, Raw_Run, &r, 0, nullptr);
            WaitForSingleObject(t, 15000);
            CloseHandle(t);
            *answer = r.got;
        }
        SetEvent(done);
        if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(up);
    CloseHandle(done);
    return (int)code;
}
}  // namespace

TEST(KitChannel, AnHttpRequestOrALineTooLongEndsTheConnection)
{
    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    struct Case {
        const char* what;
        std::string send;
        int replies;  // lines answered before the hang-up
    } cases[] = {
        {"a web page's request", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nwindows\nfind @tab:b\n", 1},
        {"a command, then a line that is none", "windows\nGET /favicon.ico HTTP/1.1\nwindows\n", 2},
        {"a line without end", std::string(70 * 1024, 'w'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raw r{port, c.send, std::string(), false};
        HANDLE t = CreateThread(nullptr, 0, Raw_Run, &r, 0, nullptr);
        ASSERT_TRUE(XTest_WaitFor(Done, (intptr_t)t, 20000));
        CloseHandle(t);
        EXPECT_TRUE(r.closed) << "the channel hung up";
        int lines = 0;
        for (char ch : r.got) lines += ch == '\n';
        EXPECT_EQ(c.replies, lines) << r.got.substr(0, 200);
        if (c.replies) {
            EXPECT_NE(std::string::npos, r.got.rfind("\"error\":\"unknown command\""));
        }
    }
    // The port is the channel's alone, and only on the loopback address.
    for (u_long addr : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL one = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((u_short)port);
        a.sin_addr.s_addr = addr;
        EXPECT_NE(0, bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a))) << "bound beside the channel";
        closesocket(s);
    }
    EXPECT_EQ(std::vector<DWORD>{htonl(INADDR_LOOPBACK)}, Listening_On(port));
}

TEST(KitChannel, StaysClosedUnlessTheEnvironmentNamesAPort)
{
    // The kit started as the program starts it: with the port named, the channel answers there
    // (and the process's one channel is taken); without it, none was opened.
    const int port = Kit_FreePort();
    std::string answer;
    EXPECT_EQ(5, Host_Run(port, &answer));
    EXPECT_EQ(0u, answer.find("{\"ok\":true,\"windows\":[")) << answer;
    answer.clear();
    EXPECT_EQ(0, Host_Run(0, &answer));
    // This process too: its environment names no port, so its channel is still free.
    wchar_t v[16];
    ASSERT_EQ(0u, GetEnvironmentVariableW(L"XCGUI_TEST_PORT", v, 16));
    EXPECT_TRUE(XTest_OpenChannel(Kit_FreePort()));
}
