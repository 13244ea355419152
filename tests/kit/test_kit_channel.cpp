// The test interface over the loopback channel: a client on another thread finds, reads and
// clicks elements of a window that this thread owns and pumps.
#include <winsock2.h>  // before windows.h

#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
int Free_Port()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

struct Session {
    int port;
    std::vector<std::string> commands;
    std::vector<std::string> replies;
    bool connected = false;
};

std::string Line(SOCKET s)
{
    std::string out;
    char c;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') out += c;
    return out;
}

DWORD WINAPI Client(LPVOID p)
{
    Session* s = static_cast<Session*>(p);
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)s->port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return 1;
    s->connected = true;
    for (std::string cmd : s->commands) {
        // "$0" stands for the handle of the previous "find"
        size_t at = cmd.find("$0");
        if (at != std::string::npos && !s->replies.empty()) {
            const std::string& r = s->replies.back();
            size_t h = r.find("\"h\":");
            std::string num = h == std::string::npos ? "0" : r.substr(h + 4, r.find('}', h) - h - 4);
            cmd.replace(at, 2, num);
        }
        std::string line = cmd + "\n";
        send(c, line.data(), (int)line.size(), 0);
        s->replies.push_back(Line(c));
    }
    send(c, "quit\n", 5, 0);
    closesocket(c);
    return 0;
}

BOOL XC_CALL Done(intptr_t h) { return WaitForSingleObject((HANDLE)h, 0) == WAIT_OBJECT_0; }
}  // namespace

TEST(KitChannel, ALoopbackClientDrivesTheWindowAsAPersonWould)
{
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    HWINDOW win = Kit_Load(L"layout\\test.tabs.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    Session s;
    s.port = Free_Port();
    ASSERT_TRUE(XTest_OpenChannel(s.port));
    s.commands = {"find @tab:b", "click $0", "find @tab:pageB", "get $0", "windows", "find @tab:nothing",
                  "wait window layout\\test.tabs.xml 2000", "bogus"};
    HANDLE t = CreateThread(nullptr, 0, Client, &s, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Done, (intptr_t)t, 20000));
    CloseHandle(t);
    ASSERT_TRUE(s.connected);
    ASSERT_EQ(s.commands.size(), s.replies.size());
    EXPECT_EQ("{\"ok\":true}", s.replies[1]) << "the click went through";
    EXPECT_TRUE(XBtn_IsCheck(XC_GetObjectByName(L"@tab:b")));
    EXPECT_NE(std::string::npos, s.replies[3].find("\"visible\":true")) << s.replies[3];
    EXPECT_NE(std::string::npos, s.replies[3].find("\"name\":\"@tab:pageB\""));
    EXPECT_NE(std::string::npos, s.replies[4].find("\"layout\":\"layout\\\\test.tabs.xml\"")) << s.replies[4];
    EXPECT_EQ("{\"ok\":true,\"h\":0}", s.replies[5]);
    EXPECT_EQ("{\"ok\":true}", s.replies[6]);
    EXPECT_NE(std::string::npos, s.replies[7].find("\"ok\":false"));
    EXPECT_FALSE(XTest_OpenChannel(s.port)) << "one channel per process";
    XWnd_CloseWindow(win);
}
