// kit_channel.cpp: the test interface out of process: a loopback TCP channel that takes one
// command per line and answers one JSON line, so a test can drive a running program as a person
// would. It opens only when XCGUI_TEST_PORT names a port (or a test calls XTest_OpenChannel),
// binds that port on 127.0.0.1 alone and for itself, and hangs up on a line too long or one that
// is not a command (a web page that reaches the port speaks HTTP first).
#include <winsock2.h>  // before windows.h, which kit_core.h brings in
#include <ws2tcpip.h>
#include "kit_core.h"
#include <cstdio>
#include <sstream>

namespace kit {

namespace {
SOCKET g_listen = INVALID_SOCKET;  // set once by Channel_Open; the server thread owns it afterwards
// If an unfinished line grows past this size, the connection ends.
const size_t kMaxLine = 64 * 1024;
// Also serves as a sentinel: Channel_Thread compares each reply to this exact text to decide
// whether to hang up.
const char kUnknown[] = "{\"ok\":false,\"error\":\"unknown command\"}";

std::string Json_Str(const std::wstring& w)
{
    std::string s = WToUtf8(w.c_str()), out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string Json_Rect(const RECT& r)
{
    char b[96];
    snprintf(b, sizeof(b), "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
    return b;
}

std::string B(BOOL v) { return v ? "true" : "false"; }
std::string N(long long v) { return std::to_string(v); }

// Splits off the next space-separated word; the rest stays in `line`.
std::string Word(std::string* line)
{
    size_t s = line->find_first_not_of(' ');
    if (s == std::string::npos) {
        line->clear();
        return std::string();
    }
    size_t e = line->find(' ', s);
    std::string w = line->substr(s, e == std::string::npos ? std::string::npos : e - s);
    *line = e == std::string::npos ? std::string() : line->substr(e + 1);
    return w;
}

// Base 0 accepts decimal, 0x hex or a leading-0 octal handle. A word that is not a number gives 0.
intptr_t Handle_Arg(std::string* line) { return (intptr_t)_strtoi64(Word(line).c_str(), nullptr, 0); }

std::string Cmd_Windows()
{
    XTEST_WINDOW_INFO w[64];
    int n = XTest_ListWindows(w, 64);
    std::string out = "{\"ok\":true,\"windows\":[";
    // The count is capped at the 64 slots on the stack, even if more windows are reported.
    for (int i = 0; i < n && i < 64; ++i) {
        if (i) out += ",";
        out += "{\"h\":" + N(w[i].hWindow) + ",\"hwnd\":" + N((intptr_t)w[i].hWnd) + ",\"layout\":" + Json_Str(w[i].layout) +
               ",\"title\":" + Json_Str(w[i].title) + ",\"rect\":" + Json_Rect(w[i].rcWindow) + ",\"visible\":" +
               B(w[i].bVisible) + ",\"enabled\":" + B(w[i].bEnabled) + ",\"modal\":" + B(w[i].bModal) +
               ",\"thread\":" + N(w[i].ownerThreadId) + "}";
    }
    return out + "]}";
}

std::string Cmd_Get(intptr_t h)
{
    XTEST_OBJECT_INFO i;
    if (!XTest_GetInfo(h, &i)) return "{\"ok\":false}";
    return "{\"ok\":true,\"type\":" + N(i.nType) + ",\"name\":" + Json_Str(i.name) + ",\"text\":" + Json_Str(i.text) +
           ",\"font\":" + Json_Str(i.fontFace) + ",\"fontSize\":" + N(i.fontSize) + ",\"bold\":" + B(i.fontBold) +
           ",\"color\":" + N(i.textColor) + ",\"visible\":" + B(i.bVisible) + ",\"show\":" + B(i.bShowFlag) +
           ",\"enabled\":" + B(i.bEnabled) + ",\"checked\":" + B(i.bChecked) + ",\"user\":" + N(i.userData) +
           ",\"bind\":" + N(i.bindData) + ",\"bindEle\":" + N(i.hBindEle) + ",\"rect\":" + Json_Rect(i.rcClient) +
           ",\"screen\":" + Json_Rect(i.rcScreen) + ",\"tooltip\":" + Json_Str(i.toolTip) + ",\"window\":" +
           N(i.hWindow) + "}";
}

std::string Cmd_Stubs()
{
    // Two passes: a null buffer asks for the length, and the second call fills n characters plus a
    // terminator. The text is then trimmed back to n and split on newlines, with empty lines
    // skipped.
    int n = XTest_GetStubsCalled(nullptr, 0);
    std::wstring all((size_t)n + 1, L'\0');
    XTest_GetStubsCalled(&all[0], n + 1);
    all.resize((size_t)n);
    std::string out = "{\"ok\":true,\"stubs\":[";
    std::wistringstream in(all);
    std::wstring line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        out += (first ? "" : ",") + Json_Str(line);
        first = false;
    }
    return out + "]}";
}

std::string Cmd_Trace()
{
    int n = XTest_GetTrace(nullptr, 0);
    // Sized to at least 1, so that data() points to real storage when there are no events.
    std::vector<XTEST_EVENT> ev((size_t)(n > 0 ? n : 1));
    n = XTest_GetTrace(ev.data(), n);
    std::string out = "{\"ok\":true,\"events\":[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += "[" + N(ev[(size_t)i].hObject) + "," + N(ev[(size_t)i].nEvent) + "," + N((long long)ev[(size_t)i].wParam) +
               "," + N((long long)ev[(size_t)i].lParam) + "," + B(ev[(size_t)i].bHandled) + "]";
    }
    return out + "]}";
}

// Condition callback for XTest_WaitFor. d points to the name local to Run, which lives for the
// whole wait. A match needs a case-insensitive layout name and a visible window.
BOOL XC_CALL Cond_Layout(intptr_t d)
{
    const std::wstring* want = reinterpret_cast<const std::wstring*>(d);
    XTEST_WINDOW_INFO w[64];
    int n = XTest_ListWindows(w, 64);
    for (int i = 0; i < n && i < 64; ++i)
        if (_wcsicmp(w[i].layout, want->c_str()) == 0 && w[i].bVisible) return TRUE;
    return FALSE;
}

std::string Run(std::string line)
{
    // The first word picks the command, and each later Word call consumes one argument from line.
    std::string cmd = Word(&line);
    if (cmd == "windows") return Cmd_Windows();
    if (cmd == "find") return "{\"ok\":true,\"h\":" + N(XTest_Find(Utf8ToW(Word(&line).c_str()).c_str())) + "}";
    if (cmd == "get") return Cmd_Get(Handle_Arg(&line));
    if (cmd == "click" || cmd == "dblclick" || cmd == "rclick" || cmd == "hover") {
        intptr_t h = Handle_Arg(&line);
        std::string xs = Word(&line), ys = Word(&line);
        // Coordinates that are left out are passed on as -1.
        int x = xs.empty() ? -1 : atoi(xs.c_str()), y = ys.empty() ? -1 : atoi(ys.c_str());
        BOOL ok = cmd == "hover" ? XTest_MouseMove(h, x, y)
                                 : XTest_Click(h, cmd == "rclick" ? 1 : 0, cmd == "dblclick", x, y);
        return "{\"ok\":" + B(ok) + "}";
    }
    if (cmd == "type") {
        intptr_t h = Handle_Arg(&line);
        // Everything after the handle's separating space is the text, including any further
        // spaces.
        return "{\"ok\":" + B(XTest_Type(h, Utf8ToW(line.c_str()).c_str())) + "}";
    }
    if (cmd == "key") {
        intptr_t h = Handle_Arg(&line);
        // The key code is read with base 0, so "0x0D" works. Modifiers are decimal.
        UINT vk = (UINT)strtoul(Word(&line).c_str(), nullptr, 0);
        int mods = atoi(Word(&line).c_str());
        return "{\"ok\":" + B(XTest_Key(h, vk, mods)) + "}";
    }
    if (cmd == "wait") {
        std::string what = Word(&line);
        if (what == "idle") {
            std::string ms = Word(&line);
            // Without a time, the idle wait uses 5000 ms.
            return "{\"ok\":" + B(XTest_WaitIdle(ms.empty() ? 5000 : atoi(ms.c_str()))) + "}";
        }
        // The name and time are read before the kind is checked. For text, the rest of the line is
        // the expected text. For example, "wait text status 2000 Done" waits up to 2000 ms for
        // "Done".
        std::wstring name = Utf8ToW(Word(&line).c_str());
        int ms = atoi(Word(&line).c_str());
        if (what == "text") return "{\"ok\":" + B(XTest_WaitText(name.c_str(), Utf8ToW(line.c_str()).c_str(), ms)) + "}";
        if (what == "visible") return "{\"ok\":" + B(XTest_WaitVisible(name.c_str(), TRUE, ms)) + "}";
        if (what == "hidden") return "{\"ok\":" + B(XTest_WaitVisible(name.c_str(), FALSE, ms)) + "}";
        if (what == "window") return "{\"ok\":" + B(XTest_WaitFor(Cond_Layout, (intptr_t)&name, ms)) + "}";
        // This error is not kUnknown, so the connection stays open.
        return "{\"ok\":false,\"error\":\"wait idle|text|visible|hidden|window\"}";
    }
    if (cmd == "shot") {
        intptr_t h = Handle_Arg(&line);
        return "{\"ok\":" + B(XTest_Screenshot(h, Utf8ToW(line.c_str()).c_str())) + "}";
    }
    if (cmd == "stubs") return Cmd_Stubs();
    if (cmd == "objects") return "{\"ok\":true,\"objects\":" + N(XTest_LiveObjectCount()) + "}";
    if (cmd == "events") {
        XTest_TraceEvents(Word(&line) == "on");
        return "{\"ok\":true}";
    }
    if (cmd == "trace") return Cmd_Trace();
    std::string more;
    // Commands not handled above go to Channel_More and then Channel_Lists. Only when both decline
    // is kUnknown returned.
    if (Channel_More(cmd, line, &more)) return more;  // input and element state
    if (Channel_Lists(cmd, line, &more)) return more;
    return kUnknown;
}

DWORD WINAPI Channel_Thread(LPVOID)
{
    for (;;) {
        // Serves one client at a time. When accept fails, the thread ends.
        SOCKET c = accept(g_listen, nullptr, nullptr);
        if (c == INVALID_SOCKET) return 0;
        std::string buf;
        char chunk[4096];
        bool done = false;
        while (!done) {
            int n = recv(c, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            buf.append(chunk, (size_t)n);
            size_t nl;
            // Several lines that arrive in one recv are answered in order. A trailing carriage
            // return is dropped, so CRLF clients work.
            while (!done && (nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // quit ends the session without sending a reply.
                if (line == "quit") {
                    done = true;
                    break;
                }
                std::string reply = Run(line);
                done = reply == kUnknown;  // not a command: whoever this is, no more lines of theirs
                reply += "\n";
                send(c, reply.data(), (int)reply.size(), 0);
            }
            // Checked after complete lines are taken out, so only an unterminated remainder longer
            // than kMaxLine ends the session.
            if (buf.size() > kMaxLine) done = true;
        }
        // Hung up: what the peer still sends is read and dropped for a moment, so that it gets the
        // last answer rather than a reset.
        shutdown(c, SD_SEND);
        // The drain stops after 500 ms of silence or about 1 MiB read, whichever comes first.
        DWORD ms = 500;
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
        for (int drained = 0; drained < 1 << 20;) {
            int n = recv(c, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            drained += n;
        }
        closesocket(c);
    }
}
}  // namespace

bool Channel_Open(int port)
{
    // Allows one channel per process: once g_listen is set, every later call fails. Ports outside
    // 1 to 65535 are refused.
    if (g_listen != INVALID_SOCKET || port <= 0 || port > 65535) return false;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    BOOL one = TRUE;  // nobody binds the port beside us, not even with SO_REUSEADDR
    if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof(one)) != 0) {
        closesocket(s);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    // A backlog of 1 matches the one-client-at-a-time loop in Channel_Thread.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s, 1) != 0) {
        closesocket(s);
        return false;
    }
    // Set before the thread starts, so Channel_Thread's first accept sees the socket.
    g_listen = s;
    {
        Guard g;
        Test_Drive(nullptr);
    }
    HANDLE t = CreateThread(nullptr, 0, Channel_Thread, nullptr, 0, nullptr);
    // The thread runs detached. The result reports only whether it was created.
    if (t) CloseHandle(t);
    return t != nullptr;
}

void Channel_FromEnvironment()
{
    wchar_t v[16];
    // A value of 16 characters or more makes n 16 or larger and is skipped. Text that is not a
    // number gives 0, which Channel_Open refuses.
    DWORD n = GetEnvironmentVariableW(L"XCGUI_TEST_PORT", v, 16);
    if (n > 0 && n < 16) Channel_Open(_wtoi(v));
}

}  // namespace kit

// The exported entry point for tests, which goes through the same checks as the environment path.
extern "C" XC_API BOOL XC_CALL XTest_OpenChannel(int nPort) { return kit::Channel_Open(nPort); }
