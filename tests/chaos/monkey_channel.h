// The monkey's side of the kit's test channel in another process: one command line out,
// one JSON line back, with a deadline; and the few reply shapes it reads.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

class MonkeyChannel {
public:
    MonkeyChannel();
    ~MonkeyChannel() { Close(); }
    // Connects to the channel of a program that is starting; false when it never opened.
    bool Connect(int port, int timeoutMs, bool (*stillRunning)(void*), void* ctx);
    void Close();
    // Sends the command and waits for its reply line; false when none came in time.
    bool Ask(const std::string& command, std::string* reply, int timeoutMs);

private:
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_pending;  // bytes after the last reply line
};

struct MonkeyWindow {
    long long h = 0, hwnd = 0;
    std::string layout, title;
    bool visible = false, enabled = false, modal = false;
    unsigned long thread = 0;  // the thread that owns the window
};
struct MonkeyElement {
    long long h = 0;
    int kind = 0;
    std::string name;
    bool enabled = false, close = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // the part in view, window client
    int ownLeft = 0, ownTop = 0;                   // click points count from here
};

struct MonkeyMenuItem {
    long long id = 0;
    std::string text;
    int flags = 0;
};

// Reads the replies of "windows" and "elements H"; false when the reply is not of that shape.
bool Monkey_ParseWindows(const std::string& reply, std::vector<MonkeyWindow>* out);
bool Monkey_ParseElements(const std::string& reply, std::vector<MonkeyElement>* out);
// Reads the reply of "menu": the open pop-up menu's items, each [id,"text",flags,[rect]];
// none when no menu is open. False when the reply is not of that shape.
bool Monkey_ParseMenu(const std::string& reply, std::vector<MonkeyMenuItem>* out);
// Whether a reply says {"ok":true...}.
bool Monkey_ReplyOk(const std::string& reply);
