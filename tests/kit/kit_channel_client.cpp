// kit_channel_client.cpp: the channel client of the kit tests (one command line, one reply).
#include <winsock2.h>  // before windows.h

#include "kit_channel_client.h"

#include "loopback.h"

#include "xcgui.h"

namespace {
struct Session {
    int port = 0;
    const std::vector<std::string>* commands = nullptr;
    std::vector<std::string>* replies = nullptr;
    bool connected = false;
};

std::string Read_Line(SOCKET s)
{
    std::string out;
    char c;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') out += c;
    return out;
}

DWORD WINAPI Client(LPVOID p)
{
    Session* s = static_cast<Session*>(p);
    SOCKET c = Loopback_Connect(s->port);
    if (c == INVALID_SOCKET) return 1;
    s->connected = true;
    for (std::string cmd : *s->commands) {
        size_t at = cmd.find("$0");
        if (at != std::string::npos && !s->replies->empty()) {
            const std::string& r = s->replies->back();
            size_t h = r.find("\"h\":");
            cmd.replace(at, 2, h == std::string::npos ? "0" : r.substr(h + 4, r.find('}', h) - h - 4));
        }
        cmd += "\n";
        send(c, cmd.data(), (int)cmd.size(), 0);
        s->replies->push_back(Read_Line(c));
    }
    send(c, "quit\n", 5, 0);
    closesocket(c);
    return 0;
}

BOOL XC_CALL Thread_Done(intptr_t h) { return WaitForSingleObject((HANDLE)h, 0) == WAIT_OBJECT_0; }

}  // namespace

int Kit_FreePort() { return Loopback_FreePort(); }

bool Kit_ChannelRun(int port, const std::vector<std::string>& commands, std::vector<std::string>* replies)
{
    replies->clear();
    Session s;
    s.port = port;
    s.commands = &commands;
    s.replies = replies;
    HANDLE t = CreateThread(nullptr, 0, Client, &s, 0, nullptr);
    if (!t) return false;
    bool done = XTest_WaitFor(Thread_Done, (intptr_t)t, 20000);
    if (!done) WaitForSingleObject(t, INFINITE);  // the session lives on this stack
    CloseHandle(t);
    return done && s.connected;
}
