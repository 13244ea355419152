// The program flows' fixture (see flow_fixture.h): the program on its UI thread,
// a fresh run per test and its end, waits on kit objects and on the fake's log,
// the shell-open recorder, the sign-in click counter, the program's files and
// registry value, and the built program as a process.
#include "flow_fixture.h"

#include <psapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "account/login.h"
#include "account/qq_login.h"
#include "account/token_store.h"
#include "pages/market_page.h"
#include "pages/roms_page.h"
#include "pages/study_page.h"
#include "pages/tools_page.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "shell/app.h"
#include "shot.h"
#include "ui/app_base.h"
#include "ui/main_wnd.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

const wchar_t kFlowInitLayout[] = L"layout\\wd.init.xml";
const wchar_t kFlowMainLayout[] = L"layout\\wd.main.xml";
const wchar_t kFlowLicenseLayout[] = L"layout\\wd.license1.xml";
const wchar_t kFlowViewerLayout[] = L"layout\\wd.license2.xml";
const wchar_t kFlowPanelLayout[] = L"layout\\wd.my.xml";
const wchar_t kFlowMsgBoxLayout[] = L"layout\\wd.msgbox.xml";
const wchar_t kFlowDloadLayout[] = L"layout\\wd.dload.xml";
// Four bytes, the last of them zero. SetUp passes the length 4 explicitly so that the zero byte is
// kept.
const char kFlowAccepted[] = "\xE8\x37\x03\x00";

namespace {
// What the shell was asked to open; written by the program's workers.
std::mutex g_openedLock;
// Guarded by g_openedLock: Record_Open appends, Flow_Opened copies and Flow_ClearOpened empties.
std::vector<std::string> g_opened;

void Record_Open(const char* file, const char*, const char*)
{
    std::lock_guard<std::mutex> g(g_openedLock);
    // A null file is recorded as an empty string, so every open request still counts once.
    g_opened.push_back(file ? file : "");
}

// Atomic because the click handler bumps it on the program's thread while the test thread reads
// and resets it.
std::atomic<int> g_loginClicks{0};

int XC_CALL Count_LoginClick(HELE, BOOL*)
{
    ++g_loginClicks;
    return 0;
}

// The intptr_t is the address of a std::function<bool()> owned by the caller, so that function has
// to outlive the whole XTest_WaitFor.
BOOL XC_CALL Call_Cond(intptr_t cond) { return (*reinterpret_cast<const std::function<bool()>*>(cond))() ? TRUE : FALSE; }

// Closes every kit window but `keep`; answers how many it closed.
int Close_KitWindows(HWINDOW keep)
{
    XTEST_WINDOW_INFO info[32];
    // Closes no more than the first 32 listed windows, and counts every window it asked to close,
    // whether or not the close took effect.
    int n = XTest_ListWindows(info, 32), closed = 0;
    for (int i = 0; i < n && i < 32; ++i) {
        if (info[i].hWindow == keep) continue;
        XWnd_CloseWindow(info[i].hWindow);
        ++closed;
    }
    return closed;
}

BOOL CALLBACK Close_IfForeign(HWND h, LPARAM keep)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(h) && h != reinterpret_cast<HWND>(keep))
        PostMessageW(h, WM_CLOSE, 0, 0);
    return TRUE;
}

BOOL CALLBACK Count_SignIn(HWND hwnd, LPARAM lp)
{
    char cls[32] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Counts this process's windows of class "QQLogin", visible or hidden. The 32-byte buffer is
    // enough for that exact name.
    if (pid == GetCurrentProcessId() && GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, "QQLogin"))
        ++*reinterpret_cast<int*>(lp);
    return TRUE;
}

struct ProcessWindows {
    DWORD pid;
    bool visible;
};

BOOL CALLBACK Enum_Visible(HWND hwnd, LPARAM lp)
{
    ProcessWindows* p = reinterpret_cast<ProcessWindows*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == p->pid && IsWindowVisible(hwnd)) p->visible = true;
    return TRUE;
}
}  // namespace

// ---- the program on its thread ----

namespace {
// Every run of the program in this process goes on one thread, as a program's
// runs would go on its one UI thread: what belongs to the thread that first used
// it (the web view's runtime) serves the later runs of a whole executable too.
// The thread lives as long as the process, so a hung run cannot hang its exit.
class ProgramThread {
public:
    static ProgramThread& Get()
    {
        // Created once and never deleted, so no destructor at process exit tears down the lock and
        // queue under the detached thread.
        static ProgramThread* thread = new ProgramThread;
        return *thread;
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Jobs go to the back and Loop takes them from the front, so they run one at a time in
            // posting order.
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    // The thread is detached at once and loops forever; nothing ever joins it.
    ProgramThread() { std::thread([this] { Loop(); }).detach(); }
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> l(m_lock);
                // The predicate form checks the queue again after every wake, so a spurious wake
                // does not pop an empty deque.
                m_wake.wait(l, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // The job runs with the lock released, so Post, even from inside a job, never waits
            // for a running job.
            job();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
};
}  // namespace

// Shared by the FlowApp and its posted job, so the job writes into its own Run whatever happens to
// the FlowApp that started it.
struct FlowApp::Run {
    std::atomic<bool> done{false};
    int result = -1;
};

// Nothing to join or detach: destroying a FlowApp drops only its share of the Run.
FlowApp::~FlowApp() = default;

void FlowApp::Start()
{
    auto run = std::make_shared<Run>();
    m_run = run;
    // Each Start makes a new Run, so an earlier run's done flag never answers for this one. Jobs
    // run in order on the one thread, so this App_Start begins only after any earlier run has
    // returned.
    ProgramThread::Get().Post([run] {
        run->result = App_Start();
        run->done = true;
    });
}

bool FlowApp::Running() const { return m_run && !m_run->done; }

int FlowApp::Join(int timeoutMs)
{
    // Without a Start this answers -1, the same value as a time-out.
    if (!m_run) return -1;
    DWORD start = GetTickCount();
    while (!m_run->done) {
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) return -1;
        Sleep(10);
    }
    return m_run->result;
}

// ---- the fixture ----

void FlowTest::SetUp()
{
    // Without the fake service there is nothing to run against, so the test stops here before
    // touching any program state.
    ASSERT_TRUE(api.Ok()) << "the harness gives the fake service's address (FAKE_API)";
    // The flows run as on the users' Chinese Windows: GBK is the system's own code page
    // there, for the clipboard's text, the ANSI calls and the file names.
    ASSERT_EQ(936u, GetACP()) << "the harness runs Wine under zh_CN.UTF-8";
    // Every test of this process runs the program again, so the globals, the documents and the
    // stored token are emptied first.
    App_CreateGlobals();
    g_jsonInit->Clear();
    g_jsonUser->Clear();
    TokenStore_Delete();
    // The service goes back to its default scenario before the program is pointed at it and at its
    // relay path.
    ASSERT_TRUE(api.Reset());
    Settings_SetApiBase(api.Base().c_str());
    Settings_SetLoginRelay((api.Base() + "relay").c_str());
    // Each run starts with the marker file holding kFlowAccepted.
    Flow_SetMarker(std::string(kFlowAccepted, 4));
    // Page state is static and would otherwise carry over from the previous test's run in this
    // process.
    RomsPage_ResetState();
    StudyPage_ResetState();
    MarketPage_ResetState();
    bToolsPageReady = 0;
    Flow_ClearOpened();
    // Shell open requests go to Record_Open, which Flow_Opened reads back, starting from an
    // emptied list.
    Shell_SetOpenHandler(&Record_Open);
    g_loginClicks = 0;
    // Started from elsewhere, as a shortcut would: the program makes its own
    // directory the current one.
    SetCurrentDirectoryW(L"C:\\");
}

void FlowTest::TearDown()
{
    // Only a run still going needs its windows closed, and the order of the closes matters.
    if (app.Running()) {
        // The sign-in window first: its end may open a box of its own.
        if (HWND w = QqLogin_Window()) PostMessageW(w, WM_CLOSE, 0, 0);
        // main may already be destroyed; XC_IsHWINDOW checks it before it is kept out of the
        // closes.
        HWINDOW keep = main && XC_IsHWINDOW(main) ? main : 0;
        // Kit windows are closed both before and after the sign-in window goes, so a box opened
        // while it ends is closed too.
        Close_KitWindows(keep);
        Flow_CloseForeignWindows(keep);
        Flow_WaitSignInGone(5000);
        Close_KitWindows(keep);
        // main goes last. After that, App_Start should return 0 within Join's default 10 s.
        if (keep) XWnd_CloseWindow(keep);
        EXPECT_EQ(0, app.Join()) << "the program ends once its windows are closed";
    }
    // The run's guard goes with it, as it would with its process: the next test
    // of this process starts a first instance.
    App_ReleaseSingleInstance();
    // Run whole, the next test of this process shares the fake service: the
    // workers this run left (they are never joined) send what they still send
    // first, so that the next test's log holds its own requests alone. Run
    // alone, as CTest runs each test, nothing follows.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) Wait_ServiceQuiet(1500, 10000);
    // Undoes SetUp's routing and settings so that nothing from this run reaches the next test.
    Shell_SetOpenHandler(nullptr);
    App_SetInitCheckThread(nullptr);
    TokenStore_Delete();
    Flow_RemoveMarker();
    Settings_SetApiBase(nullptr);
    Settings_SetLoginRelay(nullptr);
}

void FlowTest::Wait_ServiceQuiet(int quietMs, int timeoutMs)
{
    // Polls the log every 100 ms. The service counts as quiet once the log's size stays unchanged
    // for quietMs; the wait also ends at timeoutMs or at the first failed read.
    std::string last, now;
    DWORD start = GetTickCount(), still = start;
    api.Request("GET", "_control/log", "", &last);
    while (static_cast<int>(GetTickCount() - start) < timeoutMs &&
           static_cast<int>(GetTickCount() - still) < quietMs) {
        Sleep(100);
        if (api.Request("GET", "_control/log", "", &now) != 200) return;
        // Only the size is compared: any growth restarts the quiet clock. With 1500 ms, about 15
        // unchanged polls end the wait.
        if (now.size() != last.size()) still = GetTickCount();
        last.swap(now);
    }
}

bool FlowTest::Start(const char* scenario)
{
    // A null scenario keeps the default that SetUp's reset chose.
    if (scenario && !api.SetScenario(scenario)) {
        ADD_FAILURE() << "no scenario " << scenario;
        return false;
    }
    app.Start();
    main = Flow_WaitWindow(kFlowMainLayout, 15000);
    if (!main) {
        ADD_FAILURE() << "the main window did not come";
        return false;
    }
    // The start window has to be gone within 5 s of the main window showing, or the start fails.
    if (!Flow_WaitGone(kFlowInitLayout, 5000)) {
        ADD_FAILURE() << "the start window stayed beside the main window";
        return false;
    }
    // Registered after the main window exists. Expect_SignInOffered counts on this counter seeing
    // a click only after the program's own handler returns.
    XEle_RegEventC1(static_cast<HELE>(XTest_Find(L"@main:login")), XE_BNCLICK, &Count_LoginClick);
    return true;
}

void FlowTest::Answer_Box(const wchar_t* content, const wchar_t* title, const wchar_t* button)
{
    HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
    // A null content means any box text will do. The title is always checked.
    ASSERT_NE(0, box) << "a box: " << (content ? Text_FromWide(content) : std::string("(any text)"));
    if (content) {
        EXPECT_STREQ(content, Flow_Info(L"@msgbox:content").text);
    }
    EXPECT_STREQ(title, Flow_Info(L"@msgbox:title").text);
    XTest_Click(XTest_Find(button), 0, FALSE, -1, -1);
    // box is captured by value. The wait succeeds once that handle is no longer a kit window.
    EXPECT_TRUE(Flow_WaitUntil([box] { return !XC_IsHWINDOW(box); }, 5000)) << "the box goes";
}

int FlowTest::LoginClicks() const { return g_loginClicks; }

void FlowTest::Expect_SignInOffered(int before)
{
    // The program's own click handler runs the sign-in window's loop before the
    // counter sees the click: close that window as soon as it opens.
    DWORD t0 = GetTickCount();
    // The unsigned tick difference bounds the loop to 15 s even across a tick wrap.
    while (g_loginClicks == before && GetTickCount() - t0 < 15000) {
        // Each pass closes the sign-in window and other native windows so the program's handler
        // can return. It then waits up to 200 ms for either the count or a new window.
        if (HWND w = QqLogin_Window()) PostMessageW(w, WM_CLOSE, 0, 0);
        Flow_CloseForeignWindows(main);
        Flow_WaitUntil([before] { return g_loginClicks != before || QqLogin_Window() != nullptr; }, 200);
    }
    // Exactly one click counted: a missing click or a second one both fail.
    EXPECT_EQ(before + 1, g_loginClicks) << "the sign-in is offered once";
}

bool FlowTest::Sign_In(const char* uin)
{
    std::string body;
    // The same sign-in as Flow_SignInThroughService, but each way it can fail is reported as a
    // test failure with the service's body.
    if (api.Request("GET", (std::string("_control/login?uin=") + uin).c_str(), "", &body) != 200) {
        ADD_FAILURE() << "the service issued no sign-in for " << uin;
        return false;
    }
    JsonDoc d;
    // The service answers UTF-8; the program reads GBK.
    if (!d.Parse(Text_Utf8ToAnsi(body).c_str()) ||
        Login_ApplyAnswer(d.GetText("answer_text"), false) != LOGIN_SIGNED_IN) {
        ADD_FAILURE() << "the sign-in answer was not taken: " << body;
        return false;
    }
    return true;
}

std::vector<FlowTest::Request> FlowTest::Requests(const char* path)
{
    std::string log;
    std::vector<Request> out;
    // The service filters its log by path. Any status other than 200 gives an empty list.
    if (api.Request("GET", (std::string("_control/log?path=") + path).c_str(), "", &log) != 200) return out;
    JsonDoc doc;
    if (!doc.Parse(Text_Utf8ToAnsi(log).c_str())) return out;
    for (int i = 0; i < doc.GetCount(); ++i) {
        JsonDoc e = doc.GetItem("", i);
        // Each entry gives its method, target and query, and its body decoded from base64.
        out.push_back({e.GetText("method"), e.GetText("target"), e.GetText("query"),
                       FakeApi::Base64Decode(e.GetText("body_b64"))});
    }
    return out;
}

bool FlowTest::Wait_Requests(const char* path, int n, int timeoutMs)
{
    // Each check costs a request, so it is asked at most every 25 ms.
    return Flow_WaitUntil([&] { return RequestCount(path) >= n; }, timeoutMs, 25);
}

// ---- memory ----

namespace {
// The committed private pages of the address space: what PrivateUsage counts on Windows.
SIZE_T Private_Committed()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    // Walks every region from address 0 upward, adding the committed private ones, until
    // VirtualQuery fails.
    for (const char* p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi;) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
        const char* next = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize;
        // Stops if the next address wraps around at the top of the address space, which would
        // otherwise restart the walk.
        if (next <= p) break;
        p = next;
    }
    return total;
}
}  // namespace

FlowMemory Flow_Memory()
{
    // Waits up to 2 s for the kit to go idle first, so the counts are not read mid-update.
    XTest_WaitIdle(2000);
    FlowMemory m;
    m.objects = XTest_LiveObjectCount();
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    // The EX struct is passed as its base type, with cb and the size set to the EX size, so that
    // PrivateUsage gets filled.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
        m.privateBytes = pmc.PrivateUsage;
    // Wine fills PrivateUsage from the swap alone (0 here): count the pages it would sum.
    if (m.privateBytes == 0) m.privateBytes = Private_Committed();
    return m;
}

void Flow_ExpectFlat(int rounds, int warmUp, int objectSlack, SIZE_T byteSlack, const std::function<bool(int)>& round)
{
    FlowMemory start = Flow_Memory(), base{}, peak{};
    for (int i = 0; i < rounds; ++i) {
        if (!round(i) || ::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "round " << i << " did not finish";
            return;
        }
        FlowMemory now = Flow_Memory();
        // Example: rounds 10, warmUp 3. base is taken after index 2, and peak is the highest over
        // indexes 3 to 9, the 7 rounds after. A warmUp of 0 never sets base, so the private-bytes
        // check then fails.
        if (i + 1 == warmUp) {
            base = peak = now;
        } else if (i + 1 > warmUp) {
            peak.objects = std::max(peak.objects, now.objects);
            peak.privateBytes = std::max(peak.privateBytes, now.privateBytes);
        }
    }
    const double mb = 1024.0 * 1024.0;
    printf("memory: start %d objects, %.1f MB; after %d warm-up rounds %d objects, %.1f MB; "
           "highest of the %d rounds after: %d objects, %.1f MB\n",
           start.objects, start.privateBytes / mb, warmUp, base.objects, base.privateBytes / mb, rounds - warmUp,
           peak.objects, peak.privateBytes / mb);
    EXPECT_GT(base.privateBytes, 0u) << "the private bytes can be read";
    // peak starts equal to base and only grows, so these unsigned differences do not go below
    // zero.
    EXPECT_LE(peak.objects - base.objects, objectSlack) << "the kit's live objects grow with the rounds";
    EXPECT_LE(peak.privateBytes - base.privateBytes, byteSlack) << "the private bytes grow with the rounds";
}

// ---- waits and reads ----

bool Flow_WaitUntil(const std::function<bool()>& cond, int timeoutMs, int everyMs)
{
    // With everyMs 0 or less, the condition is asked at the kit's own pace.
    if (everyMs <= 0) return XTest_WaitFor(&Call_Cond, reinterpret_cast<intptr_t>(&cond), timeoutMs) != FALSE;
    // The kit asks every few milliseconds; a condition that costs a request asks less often.
    DWORD last = GetTickCount() - static_cast<DWORD>(everyMs);
    std::function<bool()> paced = [&] {
        if (static_cast<int>(GetTickCount() - last) < everyMs) return false;
        last = GetTickCount();
        return cond();
    };
    if (XTest_WaitFor(&Call_Cond, reinterpret_cast<intptr_t>(&paced), timeoutMs)) return true;
    return cond();  // one last look at the deadline
}

HWINDOW Flow_WaitWindow(const wchar_t* layout, int timeoutMs)
{
    HWINDOW found = 0;
    Flow_WaitUntil(
        [&] {
            XTEST_WINDOW_INFO info[32];
            int n = XTest_ListWindows(info, 32);
            for (int i = 0; i < n && i < 32; ++i) {
                if (wcscmp(info[i].layout, layout) == 0 && info[i].bVisible) {
                    // The first visible window of the layout is kept in found; a time-out leaves
                    // 0.
                    found = info[i].hWindow;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

int Flow_CountWindows(const wchar_t* layout)
{
    XTEST_WINDOW_INFO info[32];
    int n = XTest_ListWindows(info, 32), count = 0;
    for (int i = 0; i < n && i < 32; ++i)
        if (wcscmp(info[i].layout, layout) == 0) ++count;
    return count;
}

bool Flow_HasWindow(const wchar_t* layout) { return Flow_CountWindows(layout) > 0; }

int Flow_WindowCount() { return XTest_ListWindows(nullptr, 0); }

bool Flow_WaitGone(const wchar_t* layout, int timeoutMs)
{
    return Flow_WaitUntil([layout] { return Flow_CountWindows(layout) == 0; }, timeoutMs);
}

bool Flow_WaitShown(const wchar_t* name, bool shown, int timeoutMs)
{
    return XTest_WaitVisible(name, shown ? TRUE : FALSE, timeoutMs) != FALSE;
}

XTEST_OBJECT_INFO Flow_InfoOf(HXCGUI object)
{
    XTEST_OBJECT_INFO info{};
    if (!XTest_GetInfo(object, &info)) info = XTEST_OBJECT_INFO{};
    return info;
}

XTEST_OBJECT_INFO Flow_Info(const wchar_t* name) { return Flow_InfoOf(XTest_Find(name)); }

std::wstring Flow_Text(const wchar_t* name)
{
    XTEST_OBJECT_INFO info{};
    // A missing object answers "(missing)" rather than an empty text.
    return XTest_GetInfo(XTest_Find(name), &info) ? info.text : L"(missing)";
}

void Click_Async(HXCGUI object)
{
    // Clicks from a detached thread, so a click that opens a modal loop does not block the caller.
    // The object has to stay valid until the click happens.
    std::thread([object] { XTest_Click(object, 0, FALSE, -1, -1); }).detach();
}

bool Flow_Shot(HWINDOW window, const wchar_t* name)
{
    XTest_WaitIdle(3000);
    return XTest_Screenshot(window, Shot_Path(name).c_str()) != FALSE;
}

// ---- the shell recorder ----

std::vector<std::string> Flow_Opened()
{
    std::lock_guard<std::mutex> g(g_openedLock);
    // Returns a copy made under the lock, so the caller can use it while workers keep appending.
    return g_opened;
}

void Flow_ClearOpened()
{
    std::lock_guard<std::mutex> g(g_openedLock);
    g_opened.clear();
}

// ---- files and registry ----

std::wstring Flow_MarkerPath() { return App_ProgramDirectory() + L"\\Tarvomi.lic"; }

void Flow_SetMarker(const std::string& bytes)
{
    std::ofstream f(std::filesystem::path(Flow_MarkerPath()), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Flow_RemoveMarker() { DeleteFileW(Flow_MarkerPath().c_str()); }

std::string Flow_ReadMarker()
{
    std::ifstream f(std::filesystem::path(Flow_MarkerPath()), std::ios::binary);
    if (!f) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Flow_ReadStoredValue(DWORD* type, std::string* bytes)
{
    BYTE buffer[8192];
    DWORD size = sizeof buffer;
    // RRF_NOEXPAND keeps expandable strings as stored. Values larger than 8192 bytes fail and
    // answer false.
    if (RegGetValueA(HKEY_CURRENT_USER, kTokenStoreKey, kTokenStoreValue, RRF_RT_ANY | RRF_NOEXPAND, type, buffer,
                     &size) != ERROR_SUCCESS)
        return false;
    // size now holds the number of bytes actually read.
    bytes->assign(reinterpret_cast<char*>(buffer), size);
    return true;
}

void Flow_WriteStoredValue(DWORD type, const std::string& bytes)
{
    HKEY key = nullptr;
    // An ASSERT in a void function returns from it, so a key that cannot be created writes
    // nothing.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kTokenStoreKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, kTokenStoreValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

bool Flow_HasStoredToken()
{
    DWORD type = 0;
    std::string bytes;
    return Flow_ReadStoredValue(&type, &bytes);
}

// Removes the token through the program's own store, as SetUp and TearDown do.
void Flow_RemoveStoredToken() { TokenStore_Delete(); }

std::string Flow_Unprotect(const std::string& blob)
{
    // DATA_BLOB takes non-const pointers; the input is only read.
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    // The entropy is the bytes of the app id without its terminator. It has to match what the data
    // was protected with, or the call fails.
    DATA_BLOB entropy{static_cast<DWORD>(strlen(Settings_AppId())),
                      reinterpret_cast<BYTE*>(const_cast<char*>(Settings_AppId()))};
    DATA_BLOB out{};
    // No prompt is allowed. Any failure gives an empty string.
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    // The output buffer comes from CryptUnprotectData and is freed with LocalFree once copied.
    LocalFree(out.pbData);
    return plain;
}

// ---- the fake's logs ----

JsonDoc Flow_RelayLog(FakeApi& api)
{
    std::string body;
    api.Request("GET", "_control/relay", "", &body);
    JsonDoc doc;
    // The parse result is not checked: an unreadable reply gives an unparsed document.
    doc.Parse(Text_Utf8ToAnsi(body).c_str());
    return doc;
}

// Turns a UTF-8 literal into the ANSI code page (936, checked in SetUp) so it can be compared with
// the program's text.
std::string Gbk(const char* utf8) { return Text_Utf8ToAnsi(utf8); }

// ---- the sign-in window ----

void Flow_ClickLogin() { XEle_PostEvent(reinterpret_cast<HELE>(MainWnd_GetLogin()), XE_BNCLICK, 0, 0); }

HWND Flow_WaitSignInWindow(int timeoutMs)
{
    // Looks again after the wait, so a time-out gives nullptr.
    Flow_WaitUntil([] { return QqLogin_Window() != nullptr; }, timeoutMs);
    return QqLogin_Window();
}

bool Flow_WaitSignInGone(int timeoutMs)
{
    // Both the program's own handle and every QQLogin-class window have to be gone.
    return Flow_WaitUntil([] { return QqLogin_Window() == nullptr && Flow_SignInWindowCount() == 0; }, timeoutMs);
}

int Flow_SignInWindowCount()
{
    int n = 0;
    EnumWindows(&Count_SignIn, reinterpret_cast<LPARAM>(&n));
    return n;
}

// ---- windows outside the kit ----

void Flow_CloseForeignWindows(HWINDOW keep)
{
    // A null keep posts WM_CLOSE to every visible top-level window of this process.
    EnumWindows(&Close_IfForeign, reinterpret_cast<LPARAM>(keep ? XWnd_GetHWND(keep) : nullptr));
}

HWND Flow_TakeFront()
{
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 600, 500, 120, 60, nullptr, nullptr,
                                 nullptr, nullptr);
    SetForegroundWindow(other);
    return other;
}

bool Flow_WaitForeground(HWND hwnd, int timeoutMs)
{
    return Flow_WaitUntil([hwnd] { return GetForegroundWindow() == hwnd; }, timeoutMs);
}

HWND Flow_PublishedWindow(bool* mappingExists)
{
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, "tarvomi.exe");
    if (mappingExists) *mappingExists = m != nullptr;
    if (!m) return nullptr;
    HWND h = nullptr;
    if (const LONG* v = static_cast<const LONG*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, sizeof(LONG)))) {
        h = static_cast<HWND>(LongToHandle(*v));
        UnmapViewOfFile(v);
    }
    CloseHandle(m);
    return h;
}

// ---- the built program as a process ----

HANDLE Flow_StartProgram(DWORD* pid)
{
    std::wstring exe = App_ProgramDirectory() + L"\\tarvomi.exe";
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

int Flow_RunSecondInstance(bool* shownWindow, int timeoutMs)
{
    PROCESS_INFORMATION pi{};
    pi.hProcess = Flow_StartProgram(&pi.dwProcessId);
    if (!pi.hProcess) return -2;
    ProcessWindows seen{pi.dwProcessId, false};
    DWORD start = GetTickCount();
    int code = -1;
    for (;;) {
        EnumWindows(&Enum_Visible, reinterpret_cast<LPARAM>(&seen));
        if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            GetExitCodeProcess(pi.hProcess, &exitCode);
            code = static_cast<int>(exitCode);
            break;
        }
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) {
            TerminateProcess(pi.hProcess, 99);
            // Waits up to 5 s for the killed process to end before its handle is closed.
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
        // Keep this (first) instance's windows answering while the other one runs.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CloseHandle(pi.hProcess);
    if (shownWindow) *shownWindow = seen.visible;
    return code;
}

FlowProcessGuard::~FlowProcessGuard()
{
    if (!process) return;
    // A process that has already ended only has its handle closed; a running one is killed first.
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}
