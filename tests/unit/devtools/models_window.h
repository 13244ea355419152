// Lookup windows opened for tests the way the tools page opens them (their
// button routines, modal loop on the test UI thread), a signed-in user from the
// fake service, message boxes answered as a user would, and the service's log.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "../ui/ui_host.h"
#include "fake_api.h"
#include "xcgui.h"

class LookupWindow {
public:
    // Runs open() on the UI thread and waits until a window of that layout shows.
    bool Open(UiHost* ui, void (*open)(), const wchar_t* layout);
    // Clicks the window's close button ("@<area>:close") and waits until open() returned.
    bool Close(const wchar_t* closeName);
    HWINDOW Window() const { return m_window; }
    ~LookupWindow();

private:
    std::thread m_thread;
    HWINDOW m_window = 0;
};

// Points the program at the harness's fake service with a clean state and empty globals.
bool Models_UseFakeApi(FakeApi& api);
// Signs a user in at the service and stores its answer as the program's user; the token.
std::string Models_SignIn(FakeApi& api);
void Models_SignOut();

// Loads the main window's layout (hidden) so that "@main:login" exists, and counts its clicks.
void Models_LoadMainLayout(UiHost* ui);
int Models_LoginClicks();

// Waits for a message box, reads it and presses its first button.
struct BoxSeen {
    bool shown = false;
    std::wstring content, title;
};
BoxSeen Models_AnswerBox(int timeoutMs = 8000);
// No message box appears within the time.
bool Models_NoBox(int timeoutMs);

// The logged requests to a path: their form bodies as sent.
std::vector<std::string> Models_Bodies(FakeApi& api, const char* path);
// Decodes %XX escapes (and '+' stays '+').
// Waits until the service has logged that many requests to the path.
bool Models_WaitRequests(FakeApi& api, const char* path, size_t count, int timeoutMs = 8000);
std::string Models_PercentDecode(const std::string& text);
std::string Models_FormValue(const std::string& body, const char* name);
std::string Models_Utf8(const std::wstring& text);

// Type text into a rich edit after clearing it (through the test interface).
void Models_Type(HELE edit, const std::wstring& text);
bool Models_WaitEnabled(HELE element, bool enabled, int timeoutMs = 8000);
bool Models_WaitRows(HELE listBox, int count, int timeoutMs = 8000);
XTEST_OBJECT_INFO Models_Info(HXCGUI object);
// Non-white pixels inside a rectangle of the window (client coordinates) as painted.
int Models_InkIn(HWINDOW window, const RECT& rc);
COLORREF Models_Pixel(HWINDOW window, int x, int y);
void Models_Shot(HWINDOW window, const wchar_t* name);
// Pixels to spare between a text cell's width and its text as drawn (the rich edit's
// runs in the bold highlight font measured as such); negative when the text is cut.
int Models_TextRoom(HXCGUI cell);
