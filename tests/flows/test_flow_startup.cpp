// Start-up flows of the real program in this process: start window, init check
// (against the fake service, with the agreement accepted), main window; a second
// instance against a first one; an archive that does not open.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "account/init_wnd.h"
#include "ui/res_archive.h"
#include "settings.h"
#include "xcgui.h"

namespace {

// What the init check saw when it started: the start window on screen, the
// current directory, and whether the single-instance mapping was there.
struct StartSeen {
    std::atomic<bool> started{false};
    bool startVisible = false;
    std::wstring currentDirectory;
    HWND published = nullptr;
    HWND startHwnd = nullptr;
    bool startMaximisable = true;
} g_seen;

DWORD WINAPI Observing_InitCheck(LPVOID startWindow)
{
    HWINDOW start = reinterpret_cast<HWINDOW>(startWindow);
    // The routine starts before the window is shown: wait for the show.
    for (int i = 0; i < 500 && !IsWindowVisible(XWnd_GetHWND(start)); ++i) Sleep(10);
    g_seen.startHwnd = XWnd_GetHWND(start);
    g_seen.startVisible = IsWindowVisible(g_seen.startHwnd) != FALSE;
    g_seen.startMaximisable = (GetWindowLongW(g_seen.startHwnd, GWL_STYLE) & WS_MAXIMIZEBOX) != 0;
    wchar_t dir[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, dir);
    g_seen.currentDirectory = dir;
    g_seen.published = Flow_PublishedWindow();
    Flow_Shot(start, L"flow_start_window");
    g_seen.started = true;
    return InitWnd_CheckThread(startWindow);
}

DWORD WINAPI Holding_InitCheck(LPVOID) { return 0; }  // the start window stays up

std::string Read_File(const wchar_t* path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class StartupFlow : public FlowTest {
protected:
    void TearDown() override
    {
        FlowTest::TearDown();
        Res_OverrideArchive(nullptr, 0);
    }
};

HWINDOW Main_Window()
{
    HWINDOW main = Flow_WaitWindow(kFlowMainLayout);
    EXPECT_NE(0, main) << "the main window did not appear";
    return main;
}
}  // namespace

TEST_F(StartupFlow, StartWindowLeadsToTheMainWindowWithItsFourTabs)
{
    App_SetInitCheckThread(&Observing_InitCheck);
    app.Start();
    HWINDOW main = Main_Window();
    ASSERT_NE(0, main);
    ASSERT_TRUE(g_seen.started);

    // The start window was on screen, in the program's directory, and published.
    EXPECT_TRUE(g_seen.startVisible);
    EXPECT_FALSE(g_seen.startMaximisable) << "the start window has the frame set-up";
    EXPECT_EQ(App_ProgramDirectory(), g_seen.currentDirectory) << "started from C:\\";
    EXPECT_NE(nullptr, g_seen.startHwnd);
    EXPECT_EQ(g_seen.startHwnd, g_seen.published);

    // The main window replaced it, everywhere.
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Flow_HasWindow(kFlowInitLayout); }, 0, 5000))
        << "the start window must close once the main window exists";
    EXPECT_EQ(1, Flow_WindowCount());
    EXPECT_EQ(main, g_hMainWnd);
    EXPECT_EQ(XWnd_GetHWND(main), Flow_PublishedWindow());
    LONG style = GetWindowLongW(XWnd_GetHWND(main), GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);

    // Four tab buttons, each bound to a page that shows once it is switched on.
    struct Tab {
        const wchar_t* name;
        const wchar_t* text;
    } tabs[] = {{L"@main:roms", L"ROM 下载"}, {L"@main:tools", L"工具箱"}, {L"@main:study", L"学习教程"},
                {L"@main:market", L"ROM 市场"}};
    for (const Tab& t : tabs) {
        XTEST_OBJECT_INFO info;
        HXCGUI h = XTest_Find(t.name);
        ASSERT_TRUE(XTest_GetInfo(h, &info)) << t.name;
        EXPECT_EQ(XC_BUTTON, info.nType);
        EXPECT_TRUE(info.bVisible);
        EXPECT_STREQ(t.text, info.text);
        EXPECT_EQ(main, info.hWindow);
        ASSERT_NE(0, info.hBindEle) << t.name << " has a page";
        XTEST_OBJECT_INFO page;
        ASSERT_TRUE(XTest_GetInfo(info.hBindEle, &page));
        // The window opens on its first tab, the others' pages hidden.
        const bool first = &t == &tabs[0];
        EXPECT_EQ(first, info.bChecked != FALSE) << t.name;
        EXPECT_EQ(first, page.bVisible != FALSE) << t.name;
    }
    for (const Tab& t : tabs) {
        HXCGUI h = XTest_Find(t.name);
        ASSERT_TRUE(XTest_Click(h, 0, FALSE, -1, -1));
        XTEST_OBJECT_INFO info, page;
        XTest_GetInfo(h, &info);
        EXPECT_TRUE(info.bChecked) << t.name;
        XTest_GetInfo(info.hBindEle, &page);
        EXPECT_TRUE(page.bVisible) << t.name;
    }

    // What the main window's wiring sets.
    XTEST_OBJECT_INFO info;
    ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:version"), &info));
    EXPECT_STREQ(L"V4.2.11008.3", info.text);
    ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:login"), &info));
    EXPECT_TRUE(info.bVisible);
    EXPECT_STREQ(L"微软雅黑", info.fontFace);
    EXPECT_EQ(10, info.fontSize);
    ASSERT_TRUE(XTest_GetInfo(XTest_Find(L"@main:loginpage"), &info));
    EXPECT_FALSE(info.bVisible) << "signed-out look at start";
    XTest_Click(XTest_Find(L"@main:roms"), 0, FALSE, -1, -1);
    EXPECT_TRUE(Flow_Shot(main, L"flow_main_window"));

    XWnd_CloseWindow(main);
    EXPECT_EQ(0, app.Join()) << "closing the main window ends the message loop";
    EXPECT_EQ(0, Flow_WindowCount());
}

TEST_F(StartupFlow, SecondInstanceBringsTheStartWindowToTheFront)
{
    App_SetInitCheckThread(&Holding_InitCheck);
    app.Start();
    HWINDOW start = Flow_WaitWindow(kFlowInitLayout);
    ASSERT_NE(0, start);
    HWND startHwnd = XWnd_GetHWND(start);
    ASSERT_EQ(startHwnd, Flow_PublishedWindow());
    // Something else holds the front first.
    HWND other = Flow_TakeFront();
    ASSERT_EQ(other, GetForegroundWindow());

    bool shown = true;
    EXPECT_EQ(0, Flow_RunSecondInstance(&shown));
    EXPECT_FALSE(shown) << "the second instance must show no window";
    EXPECT_TRUE(Flow_WaitForeground(startHwnd))
        << "the first instance's start window comes to the front";
    EXPECT_EQ(1, Flow_WindowCount()) << "the first instance keeps running";
    EXPECT_EQ(startHwnd, Flow_PublishedWindow());

    DestroyWindow(other);
    XWnd_CloseWindow(start);
    EXPECT_EQ(0, app.Join());
}

TEST_F(StartupFlow, SecondInstanceBringsTheMainWindowToTheFront)
{
    app.Start();
    HWINDOW main = Main_Window();
    ASSERT_NE(0, main);
    HWND mainHwnd = XWnd_GetHWND(main);
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Flow_HasWindow(kFlowInitLayout); }, 0, 5000));
    HWND other = Flow_TakeFront();
    ASSERT_EQ(other, GetForegroundWindow());

    bool shown = true;
    EXPECT_EQ(0, Flow_RunSecondInstance(&shown));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(Flow_WaitForeground(mainHwnd))
        << "the main window, not the closed start window, comes to the front";
    EXPECT_EQ(1, Flow_WindowCount());

    DestroyWindow(other);
    XWnd_CloseWindow(main);
    EXPECT_EQ(0, app.Join());
}

TEST_F(StartupFlow, ArchiveThatDoesNotOpenEndsWithoutWindowOrMapping)
{
    std::string real(static_cast<const char*>(Res_ArchiveData()), Res_ArchiveSize());
    ASSERT_GT(real.size(), 100u);
    std::string flipped = real;
    for (size_t i = 30; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", std::string(4096, 'x')},
        {"cut short", real.substr(0, real.size() / 2)},
        {"corrupted", flipped},
        {"another password", Read_File(FLOW_WRONG_PASSWORD_ZIP)},
    };
    ASSERT_GT(cases[3].bytes.size(), 100u);
    for (const Case& c : cases) {
        Res_OverrideArchive(c.bytes.data(), static_cast<int>(c.bytes.size()));
        FlowApp run;
        run.Start();
        EXPECT_EQ(0, run.Join()) << c.what;
        EXPECT_EQ(0, Flow_WindowCount()) << c.what;
        bool mapping = true;
        Flow_PublishedWindow(&mapping);
        EXPECT_FALSE(mapping) << c.what << ": the guard runs only after the start window loaded";
    }
}

TEST_F(StartupFlow, MissingMainAndMessageBoxLayoutsShowNothing)
{
    std::string stripped = Read_File(FLOW_NO_MAIN_LAYOUT_ZIP);
    ASSERT_GT(stripped.size(), 100u);
    Res_OverrideArchive(stripped.data(), static_cast<int>(stripped.size()));
    App_SetInitCheckThread(&Observing_InitCheck);
    app.Start();
    HWINDOW start = Flow_WaitWindow(kFlowInitLayout);
    ASSERT_NE(0, start);
    for (int i = 0; i < 300 && !g_seen.started; ++i) Sleep(10);
    ASSERT_TRUE(g_seen.started);
    XTest_WaitIdle(3000);
    // No main window: the start window stays, so the program does not end invisibly.
    EXPECT_FALSE(XC_IsHWINDOW(g_hMainWnd));
    EXPECT_EQ(1, Flow_WindowCount());
    EXPECT_TRUE(Flow_HasWindow(kFlowInitLayout));
    EXPECT_EQ(XWnd_GetHWND(start), Flow_PublishedWindow());
    // No message box layout: the call answers 0 (read as OK) at once and shows nothing.
    std::atomic<int> answer{-100};
    std::thread worker([&] { answer = MsgBox_Show(start, "x", "y", 32 + 4); });
    worker.join();
    EXPECT_EQ(0, answer);
    EXPECT_EQ(1, Flow_WindowCount());
    XWnd_CloseWindow(start);
    EXPECT_EQ(0, app.Join());
}

TEST_F(StartupFlow, MainWindowHandsClicksToItsMessageBoxAndClosesOnAltF4)
{
    app.Start();
    HWINDOW main = Main_Window();
    ASSERT_NE(0, main);
    HWND mainHwnd = XWnd_GetHWND(main);

    // A worker's message box over the main window.
    std::atomic<int> answer{-100};
    std::thread worker([&] { answer = MsgBox_Show(g_hMainWnd, "ok", "", 0); });
    HWINDOW box = Flow_WaitWindow(kFlowMsgBoxLayout);
    ASSERT_NE(0, box);
    HWND boxHwnd = XWnd_GetHWND(box);
    EXPECT_EQ(mainHwnd, GetWindow(boxHwnd, GW_OWNER)) << "the box belongs to the main window";
    HWND other = Flow_TakeFront();
    ASSERT_EQ(other, GetForegroundWindow());
    // The cursor message that precedes a click on the main window brings the box forward.
    SendMessageW(mainHwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(mainHwnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    EXPECT_TRUE(Flow_WaitForeground(boxHwnd));
    DestroyWindow(other);
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    worker.join();
    EXPECT_EQ(0, answer);

    // Alt+Space and Alt+letter are stopped; Alt+F4 closes the window and ends the program.
    // A recorder counts the window commands that the default processing would ask for
    // (and keeps a system menu from opening, should one be asked for).
    static std::atomic<int> keyMenus{0}, closes{0};
    XWnd_RegEventC1(main, WM_SYSCOMMAND, +[](HWINDOW, WPARAM wp, LPARAM, BOOL* handled) -> int {
        if ((wp & 0xFFF0) == SC_KEYMENU) {
            ++keyMenus;
            *handled = TRUE;
        }
        if ((wp & 0xFFF0) == SC_CLOSE) ++closes;
        return 0;
    });
    const LPARAM alt = 0x20000001;
    PostMessageW(mainHwnd, WM_SYSKEYDOWN, VK_SPACE, alt | (0x39 << 16));
    PostMessageW(mainHwnd, WM_SYSCHAR, ' ', alt | (0x39 << 16));
    PostMessageW(mainHwnd, WM_SYSKEYDOWN, 'F', alt | (0x21 << 16));
    PostMessageW(mainHwnd, WM_SYSCHAR, 'f', alt | (0x21 << 16));
    XTest_WaitIdle(2000);
    EXPECT_EQ(0, keyMenus) << "no system menu is asked for";
    EXPECT_TRUE(XC_IsHWINDOW(main));
    PostMessageW(mainHwnd, WM_SYSKEYDOWN, VK_F4, alt | (0x3E << 16));
    EXPECT_EQ(0, app.Join()) << "Alt+F4 closes the main window";
    EXPECT_EQ(1, closes);
    EXPECT_FALSE(XC_IsHWINDOW(main));
}

// The executable asks the built-in service address, where nothing answers in the
// tests: it stays on its start window, which shows the failure panel.
const int kStartWidth = 420;

TEST(ProgramFlow, TheExecutableOpensItsStartWindowAndExitsWithZero)
{
    DWORD pid = 0;
    HANDLE process = Flow_StartProgram(&pid);
    ASSERT_NE(nullptr, process);
    FlowProcessGuard guard(process);
    // The program publishes its start window.
    HWND main = nullptr;
    for (int i = 0; i < 1000 && !main; ++i) {
        HWND h = Flow_PublishedWindow();
        DWORD owner = 0;
        RECT r{};
        if (h && GetWindowThreadProcessId(h, &owner) && owner == pid && IsWindowVisible(h) && GetWindowRect(h, &r) &&
            r.right - r.left == kStartWidth)
            main = h;
        else
            Sleep(10);
    }
    ASSERT_NE(nullptr, main) << "no start window of the program was published";
    EXPECT_FALSE(GetWindowLongW(main, GWL_STYLE) & WS_MAXIMIZEBOX);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(0u, code);
    guard.process = nullptr;
    CloseHandle(process);
    bool mapping = true;
    Flow_PublishedWindow(&mapping);
    EXPECT_FALSE(mapping) << "the mapping goes with the process";
}

TEST(ProgramFlow, TwoStartsAtOnceLeaveOneProgram)
{
    DWORD pids[2] = {};
    HANDLE procs[2] = {Flow_StartProgram(&pids[0]), Flow_StartProgram(&pids[1])};
    FlowProcessGuard guard0(procs[0]), guard1(procs[1]);
    ASSERT_NE(nullptr, procs[0]);
    ASSERT_NE(nullptr, procs[1]);
    // One of them gives way with exit code 0; the other runs on with its start window.
    DWORD first = WaitForMultipleObjects(2, procs, FALSE, 15000);
    ASSERT_LT(first - WAIT_OBJECT_0, 2u) << "neither start gave way";
    int gone = static_cast<int>(first - WAIT_OBJECT_0), runs = 1 - gone;
    DWORD code = 99;
    GetExitCodeProcess(procs[gone], &code);
    EXPECT_EQ(0u, code);
    HWND main = nullptr;
    for (int i = 0; i < 1000 && !main; ++i) {
        HWND h = Flow_PublishedWindow();
        DWORD owner = 0;
        RECT r{};
        if (h && GetWindowThreadProcessId(h, &owner) && owner == pids[runs] && GetWindowRect(h, &r) &&
            r.right - r.left == kStartWidth)
            main = h;
        else
            Sleep(10);
    }
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(procs[runs], 0)) << "the other one keeps running";
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(procs[runs], 10000));
}
