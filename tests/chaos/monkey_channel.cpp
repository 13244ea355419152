// The channel client of the monkey and the readers of its "windows" and "elements" replies.
#include "monkey_channel.h"

#include <windows.h>

#include <cstdlib>

namespace {
struct Winsock {
    Winsock()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
};
// Winsock is started once per process, by the first MonkeyChannel constructed.
void Need_Winsock() { static Winsock once; }

// A JSON string at *p (which points at its opening quote); *p moves past it.
bool Read_String(const char** p, std::string* out)
{
    const char* s = *p;
    if (*s != '"') return false;
    out->clear();
    for (++s; *s && *s != '"'; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            if (*s == 'u' && s[1] && s[2] && s[3] && s[4]) {
                *out += (char)strtol(std::string(s + 1, 4).c_str(), nullptr, 16);  // the channel escapes controls only
                s += 4;
                continue;
            }
        }
        *out += *s;
    }
    if (*s != '"') return false;
    *p = s + 1;
    return true;
}

// strtoll skips leading whitespace and accepts a sign. It fails only when it reads no digit, and
// then *p is left as it was.
bool Read_Number(const char** p, long long* out)
{
    char* end = nullptr;
    *out = strtoll(*p, &end, 10);
    if (end == *p) return false;
    *p = end;
    return true;
}

// Only spaces are skipped. On a mismatch *p has still moved past them, which is harmless, since
// the callers then give up.
bool Skip(const char** p, char c)
{
    while (**p == ' ') ++*p;
    if (**p != c) return false;
    ++*p;
    return true;
}

// A plain substring test. It needs no space after the colon, so a member that is absent or false
// both read as false.
bool Flag_In(const std::string& chunk, const char* member)
{
    return chunk.find(std::string("\"") + member + "\":true") != std::string::npos;
}
}  // namespace

MonkeyChannel::MonkeyChannel() { Need_Winsock(); }

// Tries the loopback port every 100 ms until timeoutMs has passed. stillRunning, called with ctx,
// ends the wait early once the program is gone. The tick difference is taken as unsigned, so it
// holds across a wrap of GetTickCount.
bool MonkeyChannel::Connect(int port, int timeoutMs, bool (*stillRunning)(void*), void* ctx)
{
    Close();
    for (DWORD start = GetTickCount(); (int)(GetTickCount() - start) < timeoutMs; Sleep(100)) {
        if (stillRunning && !stillRunning(ctx)) return false;
        SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((u_short)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
            m_socket = c;
            return true;
        }
        closesocket(c);
    }
    return false;
}

void MonkeyChannel::Close()
{
    if (m_socket == INVALID_SOCKET) return;
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    // Buffered bytes are dropped so that a later connection never reads a reply from an earlier
    // one.
    m_pending.clear();
}

bool MonkeyChannel::Ask(const std::string& command, std::string* reply, int timeoutMs)
{
    reply->clear();
    if (m_socket == INVALID_SOCKET) return false;
    std::string line = command + "\n";
    // The whole line must go out in one send, or Ask fails.
    if (send(m_socket, line.data(), (int)line.size(), 0) != (int)line.size()) return false;
    DWORD start = GetTickCount();
    for (;;) {
        // A line already buffered by an earlier recv is answered before anything more is read. The
        // bytes after the newline stay in m_pending for the next Ask.
        size_t nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            *reply = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return true;
        }
        int left = timeoutMs - (int)(GetTickCount() - start);
        if (left <= 0) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_socket, &set);
        // The remaining time becomes the select timeout: with timeoutMs 3000 and 1200 elapsed,
        // left is 1800 and tv is {1, 800000}.
        timeval tv{left / 1000, (left % 1000) * 1000};
        if (select(0, &set, nullptr, nullptr, &tv) <= 0) return false;
        char chunk[8192];
        int n = recv(m_socket, chunk, sizeof chunk, 0);
        // A closed connection (0) or a receive error ends Ask with false.
        if (n <= 0) return false;
        m_pending.append(chunk, (size_t)n);
    }
}

// A prefix test: the reply must begin with exactly {"ok":true.
bool Monkey_ReplyOk(const std::string& reply) { return reply.rfind("{\"ok\":true", 0) == 0; }

bool Monkey_ParseWindows(const std::string& reply, std::vector<MonkeyWindow>* out)
{
    out->clear();
    if (!Monkey_ReplyOk(reply) || reply.find("\"windows\":[") == std::string::npos) return false;
    // Splits the reply at each {"h": and each chunk runs to the next one. A malformed window
    // returns false, but out keeps the windows already pushed.
    for (size_t at = reply.find("{\"h\":"); at != std::string::npos;) {
        size_t next = reply.find("{\"h\":", at + 1);
        std::string chunk = reply.substr(at, next == std::string::npos ? std::string::npos : next - at);
        MonkeyWindow w;
        // The offsets skip the matched keys: {"h": is 5 characters, "hwnd": 7, "layout": 9 and
        // "title": 8.
        const char* p = chunk.c_str() + 5;
        if (!Read_Number(&p, &w.h)) return false;
        size_t hw = chunk.find("\"hwnd\":"), lay = chunk.find("\"layout\":"), title = chunk.find("\"title\":");
        if (hw == std::string::npos || lay == std::string::npos || title == std::string::npos) return false;
        p = chunk.c_str() + hw + 7;
        if (!Read_Number(&p, &w.hwnd)) return false;
        p = chunk.c_str() + lay + 9;
        if (!Read_String(&p, &w.layout)) return false;
        p = chunk.c_str() + title + 8;
        if (!Read_String(&p, &w.title)) return false;
        // "thread" is optional and leaves 0 when it is missing or has no number; hwnd, layout and
        // title are required.
        size_t th = chunk.find("\"thread\":");
        long long tid = 0;
        if (th != std::string::npos) {
            p = chunk.c_str() + th + 9;
            if (Read_Number(&p, &tid)) w.thread = (unsigned long)tid;
        }
        w.visible = Flag_In(chunk, "visible");
        w.enabled = Flag_In(chunk, "enabled");
        w.modal = Flag_In(chunk, "modal");
        out->push_back(w);
        at = next;
    }
    return true;
}

// Each element is [h, kind, "name", then eight numbers]. An empty array [] succeeds with no
// elements.
bool Monkey_ParseElements(const std::string& reply, std::vector<MonkeyElement>* out)
{
    out->clear();
    size_t at = reply.find("\"elements\":[");
    if (!Monkey_ReplyOk(reply) || at == std::string::npos) return false;
    const char* p = reply.c_str() + at + 12;
    if (Skip(&p, ']')) return true;
    for (;;) {
        MonkeyElement e;
        long long v[10];
        if (!Skip(&p, '[') || !Read_Number(&p, &e.h) || !Skip(&p, ',') || !Read_Number(&p, &v[0]) || !Skip(&p, ',') ||
            !Read_String(&p, &e.name))
            return false;
        // These are the eight numbers after the name, v[1] to v[8], mapped below to enabled,
        // close, the view rectangle and the own origin.
        for (int i = 1; i < 9; ++i)
            if (!Skip(&p, ',') || !Read_Number(&p, &v[i])) return false;
        if (!Skip(&p, ']')) return false;
        e.kind = (int)v[0];
        e.enabled = v[1] != 0;
        e.close = v[2] != 0;
        e.left = (int)v[3];
        e.top = (int)v[4];
        e.right = (int)v[5];
        e.bottom = (int)v[6];
        e.ownLeft = (int)v[7];
        e.ownTop = (int)v[8];
        out->push_back(e);
        // After each element a ] ends the list and a comma goes on to the next one; anything else
        // fails.
        if (Skip(&p, ']')) return true;
        if (!Skip(&p, ',')) return false;
    }
}

bool Monkey_ParseMenu(const std::string& reply, std::vector<MonkeyMenuItem>* out)
{
    out->clear();
    if (!Monkey_ReplyOk(reply)) return false;
    size_t at = reply.find("\"items\":[");
    // With no items array the reply succeeds only when it says "menu":0, meaning no menu is open,
    // and out is left empty.
    if (at == std::string::npos) return reply.find("\"menu\":0") != std::string::npos;
    const char* p = reply.c_str() + at + 9;
    if (Skip(&p, ']')) return true;
    for (;;) {
        MonkeyMenuItem item;
        long long flags = 0, r = 0;
        if (!Skip(&p, '[') || !Read_Number(&p, &item.id) || !Skip(&p, ',') || !Read_String(&p, &item.text) ||
            !Skip(&p, ',') || !Read_Number(&p, &flags) || !Skip(&p, ',') || !Skip(&p, '['))
            return false;
        for (int i = 0; i < 4; ++i)
            if ((i && !Skip(&p, ',')) || !Read_Number(&p, &r)) return false;
        // Closes the rectangle first, then the item.
        if (!Skip(&p, ']') || !Skip(&p, ']')) return false;
        item.flags = (int)flags;
        out->push_back(item);
        if (Skip(&p, ']')) return true;
        if (!Skip(&p, ',')) return false;
    }
}
