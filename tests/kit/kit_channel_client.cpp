// kit_channel_client.cpp: the channel client of the kit tests (one command line, one reply).
#include <winsock2.h>  // before windows.h

#include "kit_channel_client.h"

#include "loopback.h"

#include "xcgui.h"

namespace {
// State shared by Kit_ChannelRun and its client thread; it lives on the caller's stack, so the
// caller must not return before the thread ends.
struct Session {
    int port = 0;
    const std::vector<std::string>* commands = nullptr;
    std::vector<std::string>* replies = nullptr;
    bool connected = false;
};

// Reads one byte per recv until '\n', dropping it; on close, error or a receive timeout it returns
// what came so far, possibly "".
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
    // Each command is taken by value so that filling in "$0" leaves the caller's list unchanged.
    for (std::string cmd : *s->commands) {
        size_t at = cmd.find("$0");
        if (at != std::string::npos && !s->replies->empty()) {
            const std::string& r = s->replies->back();
            size_t h = r.find("\"h\":");
            // Only the first "$0" is replaced, by the text between "h": and the next '}' of the
            // last reply; e.g. {"ok":true,"h":42} gives "42", and a reply without "h" gives "0".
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

// Polls the thread handle without waiting: true once the client thread has returned.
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
    // Gives the client up to 20 s, checked through Thread_Done.
    bool done = XTest_WaitFor(Thread_Done, (intptr_t)t, 20000);
    if (!done) WaitForSingleObject(t, INFINITE);  // the session lives on this stack
    CloseHandle(t);
    return done && s.connected;
}

bool KitChannel::Connect(int port, void* process, int timeoutMs)
{
    Close();
    // Retries every 50 ms; the unsigned tick difference stays correct across a GetTickCount wrap.
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < static_cast<DWORD>(timeoutMs); Sleep(50)) {
        if (process && WaitForSingleObject(static_cast<HANDLE>(process), 0) == WAIT_OBJECT_0) return false;
        SOCKET s = Loopback_Connect(port);
        if (s == INVALID_SOCKET) continue;
        // Longer than any wait the kit is asked for: a program that stops answering
        // fails the test rather than hanging it.
        DWORD ms = 100000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
        m_socket = s;
        return true;
    }
    return false;
}

void KitChannel::Close()
{
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

bool KitChannel::Send(const std::string& command)
{
    if (m_socket == INVALID_SOCKET) return false;
    const std::string line = command + "\n";
    return send(m_socket, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size());
}

std::string KitChannel::Ask(const std::string& command)
{
    m_last = Send(command) ? Read_Line(m_socket) : std::string();
    return m_last;
}

// A prefix test: {"ok":true,"h":5} passes, {"ok":false} and "" fail.
bool KitChannel::Ok(const std::string& command) { return Ask(command).rfind("{\"ok\":true", 0) == 0; }

std::string KitChannel::Find(const std::string& name)
{
    const std::string reply = Ask("find " + name);
    const size_t at = reply.find("\"h\":");
    if (at == std::string::npos) return "";
    std::string h;
    // Takes only the digits after "h":, so {"h":17,...} gives "17"; a handle of 0 counts as none.
    for (size_t i = at + 4; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) h += reply[i];
    return h.empty() || h == "0" ? std::string() : h;
}

bool KitChannel::Click(const std::string& name, bool lastWords)
{
    const std::string h = Find(name);
    if (h.empty()) return false;
    // With lastWords only the send is checked, since no reply line will come.
    return lastWords ? Send("click " + h) : Ok("click " + h);
}
