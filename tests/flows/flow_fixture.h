// The one fixture of the program flows: the real program on a thread of this
// test process (App_Start's thread becomes the kit's UI thread) against the
// harness's fake service, driven through the kit's test interface.
//
// A flow test derives from FlowTest (tarvomi_add_gtest(... FAKE_API ...)):
//
//   TEST_F(MyFlow, Something) {
//       ASSERT_TRUE(Start("default"));            // main window up, start window gone
//       Click_Async(XTest_Find(L"@main:testpoint"));
//       Answer_Box(L"请先登录您的账号！", L"提示");  // checks its texts, presses OK
//       Expect_SignInOffered(0);                  // the click on "@main:login" came
//       ASSERT_TRUE(Sign_In());                   // a real sign-in answer of the service
//       ASSERT_TRUE(Wait_Requests("client/plugin/chat.testpoint.php", 1));
//   }
//
// SetUp gives every test a fresh run: the fake reset to "default" as the program's
// client API and relay, fresh page states, nobody signed in, no stored token, the
// agreement accepted. A test changes what it needs between SetUp and Start (a
// stored token, the marker, overrides). TearDown ends whatever the test started:
// every window (native ones too), the program (it must end with 0), and then the
// token, the marker and the shell recorder.
//
// Waits must be satisfied only by the step they follow: wait for the Nth request
// to a path (the fake logs a request as it starts to answer it), or for a state
// that only the new answer can set, never for a flag an earlier step left set.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_api.h"
#include "service/json_doc.h"
#include "xcgui.h"

extern const wchar_t kFlowInitLayout[];     // start window
extern const wchar_t kFlowMainLayout[];     // main window
extern const wchar_t kFlowLicenseLayout[];  // first-run agreement
extern const wchar_t kFlowViewerLayout[];   // agreement viewer
extern const wchar_t kFlowPanelLayout[];    // account panel
extern const wchar_t kFlowMsgBoxLayout[];   // message box
extern const wchar_t kFlowDloadLayout[];    // download-links window
extern const char kFlowAccepted[];          // the marker's 4 bytes once the agreement is accepted

// App_Start on a thread of its own.
class FlowApp {
public:
    FlowApp() = default;
    ~FlowApp();
    FlowApp(const FlowApp&) = delete;
    FlowApp& operator=(const FlowApp&) = delete;
    void Start();
    // Waits for App_Start to return: its result, -1 on time-out.
    int Join(int timeoutMs = 10000);
    bool Running() const;

private:
    struct Run;  // shared with the program's thread, which may outlive this object
    std::shared_ptr<Run> m_run;
};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (on that scenario first, if one is named) and waits for
    // its main window, alone; then counts the clicks on "@main:login". False (and
    // a failure) when it did not come: ASSERT_TRUE(Start(...)).
    [[nodiscard]] bool Start(const char* scenario = nullptr);
    // Starts the program without waiting for any window.
    void Launch() { app.Start(); }

    // Checks the open (or opening) box's content (nullptr: any) and title, presses
    // the button and waits for the box to go.
    void Answer_Box(const wchar_t* content, const wchar_t* title, const wchar_t* button = L"@msgbox:button1");
    // Waits until "@main:login" has been clicked more than `before` times, closing
    // the sign-in window that click opens; expects exactly one click more.
    void Expect_SignInOffered(int before);
    int LoginClicks() const;

    // Signs the user in with the answer the service issues for that account, applied
    // through the program's own sign-in code: ASSERT_TRUE(Sign_In()).
    [[nodiscard]] bool Sign_In(const char* uin = "10001");

    // Requests the service logged for a path ("client/init.php"), oldest first.
    struct Request {
        std::string method, target, query, body;
    };
    std::vector<Request> Requests(const char* path);
    int RequestCount(const char* path) { return static_cast<int>(Requests(path).size()); }
    // Waits until the service has logged at least n requests to the path.
    bool Wait_Requests(const char* path, int n, int timeoutMs = 10000);
    // Waits until the service's log has not grown for quietMs (timeoutMs at most).
    void Wait_ServiceQuiet(int quietMs, int timeoutMs);

    FakeApi api;
    FlowApp app;
    HWINDOW main = 0;
};

// ---- waits and reads through the kit's test interface ----

// Waits (pumping) until the condition holds; false on time-out. everyMs paces a
// condition that costs something (a request to the fake) to one look per period.
bool Flow_WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000, int everyMs = 0);
// The kit window built from that layout, once visible; 0 on time-out.
HWINDOW Flow_WaitWindow(const wchar_t* layout, int timeoutMs = 10000);
bool Flow_HasWindow(const wchar_t* layout);
int Flow_CountWindows(const wchar_t* layout);
int Flow_WindowCount();
// Waits until no window of that layout is left.
bool Flow_WaitGone(const wchar_t* layout, int timeoutMs = 10000);
// Waits until the named object is shown (or hidden), itself and its ancestors.
bool Flow_WaitShown(const wchar_t* name, bool shown, int timeoutMs = 10000);
// The object's info, zeroed when it does not exist.
XTEST_OBJECT_INFO Flow_Info(const wchar_t* name);
XTEST_OBJECT_INFO Flow_InfoOf(HXCGUI object);
std::wstring Flow_Text(const wchar_t* name);  // "(missing)" when it does not exist
// A click whose handler runs a modal loop (a box, the links window), sent from a
// thread of its own so that the test can answer what it opens.
void Click_Async(HXCGUI object);
// Saves a kit window to shots/<name>.png once the kit is idle.
bool Flow_Shot(HWINDOW window, const wchar_t* name);

// ---- memory ----

// What the process holds now, once the kit is idle: the kit's live objects and the
// process's private bytes (PrivateUsage, or where the system leaves that 0, the committed
// private pages it stands for).
struct FlowMemory {
    int objects = 0;
    SIZE_T privateBytes = 0;
};
FlowMemory Flow_Memory();
// Runs round(0) .. round(rounds - 1) (each answers false when it could not finish) and
// checks that memory stays flat: after the first warmUp rounds, neither the live objects
// nor the private bytes ever grow by more than the slack over what they were then. A
// bounded growth, not a timing; prints the figures.
void Flow_ExpectFlat(int rounds, int warmUp, int objectSlack, SIZE_T byteSlack, const std::function<bool(int)>& round);

// ---- what the program hands outside ----

// Every address the program opened through the shell since SetUp (or the last
// clear); the shell itself sees none of them.
std::vector<std::string> Flow_Opened();
void Flow_ClearOpened();

// ---- the program's files and registry ----

std::wstring Flow_MarkerPath();               // "Tarvomi.lic" in the program directory
void Flow_SetMarker(const std::string& bytes);  // exactly these bytes
void Flow_RemoveMarker();
std::string Flow_ReadMarker();  // "<missing>" when there is none
// HKEY_CURRENT_USER "Software\Tarvomi" value "ClientKeys".
bool Flow_ReadStoredValue(DWORD* type, std::string* bytes);
void Flow_WriteStoredValue(DWORD type, const std::string& bytes);
bool Flow_HasStoredToken();
void Flow_RemoveStoredToken();
// The protected value's clear text ("" when it does not decrypt).
std::string Flow_Unprotect(const std::string& blob);

// ---- the fake's logs, texts in GBK ----

// The relay's log: "visits" and "sign_ins".
JsonDoc Flow_RelayLog(FakeApi& api);
// UTF-8 literal to the program's GBK.
std::string Gbk(const char* utf8);

// ---- the sign-in window (a native one, class "QQLogin") ----

// Sends the click of "@main:login" without waiting for its handler.
void Flow_ClickLogin();
// The open sign-in window once there is one; nullptr on time-out.
HWND Flow_WaitSignInWindow(int timeoutMs = 10000);
// Waits until no sign-in window is left.
bool Flow_WaitSignInGone(int timeoutMs = 10000);
int Flow_SignInWindowCount();

// ---- windows outside the kit ----

// Posts WM_CLOSE to every visible top-level window of this process but `keep`
// (the sign-in window is a native one).
void Flow_CloseForeignWindows(HWINDOW keep);
// A plain window in front, so that a test can see another window come forward.
HWND Flow_TakeFront();
bool Flow_WaitForeground(HWND hwnd, int timeoutMs = 3000);
// The native handle the single-instance mapping publishes; nullptr without one.
HWND Flow_PublishedWindow(bool* mappingExists = nullptr);

// ---- the built tarvomi.exe as a process ----

// Starts it from another directory, as a shortcut would; its handle, or nullptr.
HANDLE Flow_StartProgram(DWORD* pid);
// Runs it to its end: its exit code, or -1 when it did not end in time (it is
// ended then). *shownWindow: whether a visible window of it was seen.
int Flow_RunSecondInstance(bool* shownWindow, int timeoutMs = 15000);

// Ends a started program when the test leaves, whichever way: one left running
// would hold the single-instance mapping and make every later start give way.
struct FlowProcessGuard {
    HANDLE process;
    explicit FlowProcessGuard(HANDLE p) : process(p) {}
    ~FlowProcessGuard();
    FlowProcessGuard(const FlowProcessGuard&) = delete;
    FlowProcessGuard& operator=(const FlowProcessGuard&) = delete;
};
