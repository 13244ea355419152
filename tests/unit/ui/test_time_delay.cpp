// Time_Delay: the full wait on a worker without windows, message pumping while
// the main window lives, and the early end once it is gone.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/main_wnd.h"
#include "ui/time_util.h"
#include "xcgui.h"

namespace {
double Elapsed_Ms(const std::function<void()>& f)
{
    LARGE_INTEGER a, b, freq;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&a);
    f();
    QueryPerformanceCounter(&b);
    return (b.QuadPart - a.QuadPart) * 1000.0 / freq.QuadPart;
}

LRESULT CALLBACK Count_Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND Counting_Window(int* counter)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Count_Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DelayCounter";
    RegisterClassW(&wc);
    HWND h = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counter));
    return h;
}
}  // namespace

TEST(TimeDelay, WorkerWithoutMainWindowWaitsTheFullTime)
{
    ASSERT_FALSE(XC_IsHWINDOW(g_hMainWnd));
    double ms = 0;
    std::thread worker([&] { ms = Elapsed_Ms([] { Time_Delay(50); }); });
    worker.join();
    EXPECT_GE(ms, 45.0);
    EXPECT_LT(ms, 1000.0);
}

TEST(TimeDelay, PumpsMessagesWhileTheMainWindowLivesAndEndsEarlyWithout)
{
    ASSERT_TRUE(XInitXCGUI(L""));
    g_hMainWnd = XWnd_Create(0, 0, 200, 100, L"main", nullptr, 0);
    ASSERT_TRUE(XC_IsHWINDOW(g_hMainWnd));
    int handled = 0;
    HWND counter = Counting_Window(&handled);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        for (int i = 0; i < 5 && !stop; ++i) {
            Sleep(10);
            PostMessageW(counter, WM_APP, 0, 0);
        }
    });
    // With the main window alive: the whole wait, with the messages dispatched inside it.
    double ms = Elapsed_Ms([] { Time_Delay(400); });
    poster.join();
    EXPECT_GE(ms, 390.0);
    EXPECT_EQ(5, handled) << "messages are dispatched during the wait";

    // Main window closed: the first message that arrives ends the wait.
    XWnd_CloseWindow(g_hMainWnd);
    // Any message ends that wait: let what the close set off (activation, repaints) settle
    // first, until the queue has stayed empty for a while.
    MSG m;
    for (DWORD t0 = GetTickCount(), quiet = GetTickCount(); GetTickCount() - quiet < 200 && GetTickCount() - t0 < 5000;) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
            quiet = GetTickCount();
        } else if (GetQueueStatus(QS_ALLINPUT) == 0) {
            Sleep(5);
        } else {
            quiet = GetTickCount();  // a sent message: the peek above takes it next time
        }
    }
    ASSERT_FALSE(XC_IsHWINDOW(g_hMainWnd));
    std::thread late([&] {
        Sleep(40);
        PostMessageW(counter, WM_APP, 0, 0);
    });
    ms = Elapsed_Ms([] { Time_Delay(5000); });
    late.join();
    EXPECT_GE(ms, 30.0);
    EXPECT_LT(ms, 2000.0) << "the delay ends early once the main window is gone";
    DestroyWindow(counter);
    XExitXCGUI();
}

TEST(TimeDelay, LeavesAQuitMessageForTheLoop)
{
    ASSERT_TRUE(XInitXCGUI(L""));
    g_hMainWnd = XWnd_Create(0, 0, 200, 100, L"main", nullptr, 0);
    PostQuitMessage(3);
    Time_Delay(30);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is not swallowed";
    EXPECT_EQ(3, static_cast<int>(m.wParam));
    XWnd_CloseWindow(g_hMainWnd);
    XExitXCGUI();
}
