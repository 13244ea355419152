// Threads: workers changing elements while the UI thread pumps, XC_CallUiThread (also around a
// whole modal window), SendEvent from a worker running on the owner thread, a modal window owned
// by a worker, boxes over boxes, the main loop ending with the last window, a window style set
// from a worker, and paint handlers that take away what is being painted.
#include "kit_fixture.h"

#include <atomic>
#include <vector>

#include "shot.h"

namespace {
// Set in SetUp to the thread running the tests. OnUi counts any call that runs elsewhere.
DWORD g_mainThread = 0;
std::atomic<int> g_uiCalls{0}, g_wrongThread{0};

// Counts each XC_CallUiThread call and flags calls made off the main thread. Returning data * 2
// lets a caller check that its value made the round trip.
intptr_t XC_CALL OnUi(intptr_t data)
{
    if (GetCurrentThreadId() != g_mainThread) ++g_wrongThread;
    ++g_uiCalls;
    return data * 2;
}

// The ws array lives on the test's stack. It outlives the workers because the test waits for all
// of them.
struct Worker {
    HWINDOW win;
    int index;
};

// Each of 200 rounds creates a button in @t:row, sets and reads back its text, toggles @t:hidden,
// lays out, redraws and destroys the button, so the row's child count ends where it began.
DWORD WINAPI Hammer(LPVOID p)
{
    Worker* w = static_cast<Worker*>(p);
    HELE row = XC_GetObjectByName(L"@t:row");
    wchar_t text[32];
    for (int i = 0; i < 200; ++i) {
        HELE b = XBtn_Create(0, 0, 20, 20, L"w", row);
        swprintf(text, 32, L"%d-%d", w->index, i);
        XBtn_SetText(b, text);
        // A text read back unlike the one just set counts as a fault, the same as a wrong-thread
        // call.
        if (wcscmp(XBtn_GetText(b), text) != 0) ++g_wrongThread;
        // i % 2 alternates hide and show, and all six workers act on this one element.
        XEle_ShowEle(XC_GetObjectByName(L"@t:hidden"), i % 2);
        XWnd_AdjustLayout(w->win);
        XWnd_RedrawWnd(w->win, FALSE);
        // Rounds 0, 20, …, 180 make 10 calls per worker, which is 60 across six workers.
        if (i % 20 == 0 && XC_CallUiThread(OnUi, i) != i * 2) ++g_wrongThread;
        XEle_Destroy(b);
    }
    return 0;
}

// A polling predicate for XTest_WaitFor. The zero timeout never blocks, and with bWaitAll TRUE the
// wait returns WAIT_OBJECT_0 only when every handle is signalled.
BOOL XC_CALL Threads_Done(intptr_t d)
{
    std::vector<HANDLE>* hs = reinterpret_cast<std::vector<HANDLE>*>(d);
    return WaitForMultipleObjects((DWORD)hs->size(), hs->data(), TRUE, 0) == WAIT_OBJECT_0;
}

DWORD g_handlerThread = 0;
// Records which thread ran the click handler.
int XC_CALL OnClickThread(HELE, BOOL*)
{
    g_handlerThread = GetCurrentThreadId();
    return 0;
}
}  // namespace

class KitThreads : public ::testing::Test {
protected:
    void SetUp() override { g_mainThread = GetCurrentThreadId(); }
    void TearDown() override { Kit_CloseAll(); }
};

TEST_F(KitThreads, WorkersChangeElementsWhileTheUiThreadPumps)
{
    HWINDOW win = Kit_Load(L"layout\\test.nested.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    int before = XEle_GetChildCount(XC_GetObjectByName(L"@t:row"));
    g_uiCalls = 0;
    g_wrongThread = 0;
    std::vector<HANDLE> hs;
    Worker ws[6];
    for (int i = 0; i < 6; ++i) {
        ws[i] = Worker{win, i};
        hs.push_back(CreateThread(nullptr, 0, Hammer, &ws[i], 0, nullptr));
    }
    // The test thread waits in XTest_WaitFor rather than blocking. The workers' XC_CallUiThread
    // calls are served meanwhile, otherwise the wait times out and is reported as a deadlock.
    EXPECT_TRUE(XTest_WaitFor(Threads_Done, (intptr_t)&hs, 60000)) << "workers deadlocked";
    for (HANDLE h : hs) CloseHandle(h);
    EXPECT_EQ(0, g_wrongThread.load());
    // Ten calls from each of six workers.
    EXPECT_EQ(60, g_uiCalls.load());
    EXPECT_EQ(before, XEle_GetChildCount(XC_GetObjectByName(L"@t:row")));
    EXPECT_EQ(2, XC_CallUiThread(OnUi, 1)) << "from the UI thread itself it calls directly";
}

namespace {
// Shared between the threads of one modal test. win is polled by Job_Window from other threads.
struct ModalJob {
    int result = 0;
    HWINDOW win = 0;
    DWORD ownerThread = 0;
};
ModalJob g_job;

// Runs on the UI thread. It loads the box, publishes its handle, runs the modal loop and returns
// the box's result, which becomes XC_CallUiThread's return value.
intptr_t XC_CALL ModalOnUi(intptr_t)
{
    HWINDOW m = Kit_Load(L"layout\\test.tabs.xml");
    g_job.win = m;
    return XModalWnd_DoModal(m);
}

// This worker stays inside XC_CallUiThread for the box's whole lifetime.
DWORD WINAPI CallModal(LPVOID)
{
    g_job.result = (int)XC_CallUiThread(ModalOnUi, 0);
    return 0;
}

// Loads a box owned by owner on this worker and finds it in the window list to record its owner
// thread. It then runs the modal loop on this worker.
DWORD WINAPI ModalOnWorker(LPVOID p)
{
    HWINDOW owner = (HWINDOW)(intptr_t)p;
    HWINDOW m = Kit_Load(L"layout\\test.tabs.xml", owner);
    g_job.win = m;
    XTEST_WINDOW_INFO info[8];
    int n = XTest_ListWindows(info, 8);
    // n may exceed the 8 entries given, so the index is bounded by both.
    for (int i = 0; i < n && i < 8; ++i)
        if (info[i].hWindow == m) g_job.ownerThread = info[i].ownerThreadId;
    g_job.result = XModalWnd_DoModal(m);
    return 0;
}

// True once a box exists and its native window is visible.
BOOL XC_CALL Job_Window(intptr_t) { return g_job.win != 0 && IsWindowVisible(XWnd_GetHWND(g_job.win)); }
BOOL XC_CALL Thread_Done(intptr_t h) { return WaitForSingleObject((HANDLE)h, 0) == WAIT_OBJECT_0; }

HANDLE g_caller;
bool g_callerWaited;
// Waits up to 5 s (500 × 10 ms) for the box, then checks that the caller has still not returned
// after another 200 ms, then ends the box with 5.
DWORD WINAPI End_Job(LPVOID)
{
    for (int i = 0; i < 500 && !Job_Window(0); ++i) Sleep(10);
    // WAIT_TIMEOUT means CallModal was still blocked in XC_CallUiThread.
    g_callerWaited = WaitForSingleObject(g_caller, 200) == WAIT_TIMEOUT;
    XModalWnd_EndModal(g_job.win, 5);
    return 0;
}
}  // namespace

TEST_F(KitThreads, CallUiThreadWaitsAcrossAWholeModalWindow)
{
    // Reset so that Job_Window cannot see a window left from an earlier test.
    g_job = ModalJob{};
    HANDLE t = CreateThread(nullptr, 0, CallModal, nullptr, 0, nullptr);
    // The box runs its loop on this thread (inside the wait below), so a third thread ends it.
    g_caller = t;
    g_callerWaited = false;
    HANDLE ender = CreateThread(nullptr, 0, End_Job, nullptr, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)t, 10000));
    WaitForSingleObject(ender, 5000);
    CloseHandle(ender);
    CloseHandle(t);
    EXPECT_TRUE(g_callerWaited) << "the caller waits while the box is open";
    EXPECT_EQ(5, g_job.result);
    // Ending the modal loop destroyed the box.
    EXPECT_FALSE(XC_IsHWINDOW(g_job.win));
}

TEST_F(KitThreads, ModalWindowOnAWorkerDisablesItsOwnerAndEndsOnEsc)
{
    HWINDOW owner = Kit_Load(L"layout\\test.nested.xml");
    XWnd_ShowWindow(owner, SW_SHOW);
    g_job = ModalJob{};
    HANDLE t = CreateThread(nullptr, 0, ModalOnWorker, (LPVOID)owner, 0, nullptr);
    // Waits until the worker's box is visible before inspecting its owner.
    ASSERT_TRUE(XTest_WaitFor(Job_Window, 0, 10000));
    EXPECT_NE(GetCurrentThreadId(), g_job.ownerThread);
    EXPECT_FALSE(IsWindowEnabled(XWnd_GetHWND(owner)));
    // Esc on an element of the box ends it with XC_MODAL_CLOSED.
    XTest_Key(XC_GetObjectByName(L"@tab:push"), VK_ESCAPE, 0);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)t, 10000));
    CloseHandle(t);
    EXPECT_EQ(XC_MODAL_CLOSED, g_job.result);
    EXPECT_TRUE(IsWindowEnabled(XWnd_GetHWND(owner)));
}

namespace {
DWORD WINAPI SendFromWorker(LPVOID p)
{
    XEle_SendEvent((HELE)(intptr_t)p, XE_BNCLICK, 0, 0);
    return 0;
}
}  // namespace

TEST_F(KitThreads, SendEventFromAWorkerRunsOnTheOwnerThreadAndWaits)
{
    HWINDOW win = Kit_Load(L"layout\\test.tabs.xml");
    ASSERT_NE(0, win);
    HELE c = XC_GetObjectByName(L"@tab:c");
    XEle_RegEventC1(c, XE_BNCLICK, OnClickThread);
    g_handlerThread = 0;
    HANDLE t = CreateThread(nullptr, 0, SendFromWorker, (LPVOID)c, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)t, 10000));
    CloseHandle(t);
    // The worker sent the event, but the handler ran on the test thread.
    EXPECT_EQ(GetCurrentThreadId(), g_handlerThread);
    EXPECT_TRUE(XBtn_IsCheck(c)) << "the default processing ran before SendEvent returned";
}

namespace {
// Atomic because CloseLater reads it from another thread.
std::atomic<int> g_ticks{0};
int XC_CALL OnTick(HELE h, UINT_PTR id, BOOL*)
{
    // StartTimer uses the element handle as the timer id, so only that timer counts. At the third
    // tick it is killed, so a fourth tick would show as 4.
    if (id == (UINT_PTR)h && ++g_ticks == 3) XEle_KillXCTimer(h, id);
    return 0;
}
DWORD WINAPI StartTimer(LPVOID p)
{
    // The period is 20 ms, and the id is the element handle itself.
    XEle_SetXCTimer((HELE)(intptr_t)p, (UINT_PTR)p, 20);
    return 0;
}
// Closes the window once the timer has had its three ticks (a loaded machine may
// take longer than their 60 ms), and a little after, when a fourth would come.
DWORD WINAPI CloseLater(LPVOID p)
{
    // Unsigned tick subtraction stays correct across wraparound. The loop gives up after 4 s.
    for (DWORD t0 = GetTickCount(); g_ticks < 3 && GetTickCount() - t0 < 4000;) Sleep(5);
    Sleep(100);
    XWnd_CloseWindow((HWINDOW)(intptr_t)p);
    return 0;
}
}  // namespace

TEST_F(KitThreads, RunLoopEndsWhenTheLastWindowClosesEvenFromAWorker)
{
    HWINDOW win = Kit_Load(L"layout\\test.nested.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    // a helper pop-up (no task-bar style) does not keep the loop alive
    HWINDOW tip = XWnd_Create(10, 10, 50, 30, L"", XWnd_GetHWND(win), 47);
    ASSERT_NE(0, tip);
    XWnd_ShowWindow(tip, SW_SHOWNA);
    // a timer started from a worker ticks on the owner thread, with the element as its id
    HELE w1 = XC_GetObjectByName(L"@t:w1");
    XEle_RegEventC1(w1, XE_XC_TIMER, OnTick);
    g_ticks = 0;
    HANDLE starter = CreateThread(nullptr, 0, StartTimer, (LPVOID)w1, 0, nullptr);
    HANDLE closer = CreateThread(nullptr, 0, CloseLater, (LPVOID)win, 0, nullptr);
    DWORD start = GetTickCount();
    XRunXCGUI();
    // 5 s covers CloseLater's 4 s limit plus its 100 ms pause.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_FALSE(XC_IsHWINDOW(win));
    // Exactly three ticks: none arrived after the kill.
    EXPECT_EQ(3, g_ticks);
    WaitForSingleObject(starter, 2000);
    WaitForSingleObject(closer, 2000);
    CloseHandle(starter);
    CloseHandle(closer);
    // The tip outlived the loop and is closed here.
    XWnd_CloseWindow(tip);
}

namespace {
// One per box. win is written on the UI thread, and result on that box's caller thread.
struct Box {
    HWINDOW win = 0;
    int result = 0;
};
Box g_boxes[2];

// i indexes g_boxes. With Esc close turned off, only EndModal ends the box.
intptr_t XC_CALL BoxOnUi(intptr_t i)
{
    HWINDOW m = Kit_Load(L"layout\\test.tabs.xml");
    XModalWnd_EnableEscClose(m, FALSE);
    g_boxes[i].win = m;
    return XModalWnd_DoModal(m);
}

DWORD WINAPI BoxCaller(LPVOID p)
{
    intptr_t i = (intptr_t)p;
    g_boxes[i].result = (int)XC_CallUiThread(BoxOnUi, i);
    return 0;
}

BOOL XC_CALL Box_Open(intptr_t i)
{
    return g_boxes[i].win != 0 && IsWindowVisible(XWnd_GetHWND(g_boxes[i].win));
}

HANDLE g_boxThreads[2];
// Opens the first box, then a second one over it, each from a worker of its own.
void Open_Two_Boxes()
{
    // The second caller starts only once the first box is visible (or after 5 s), so box 1 opens
    // over box 0 and its loop nests inside box 0's on the UI thread.
    for (intptr_t b = 0; b < 2; ++b) {
        g_boxThreads[b] = CreateThread(nullptr, 0, BoxCaller, (LPVOID)b, 0, nullptr);
        for (int i = 0; i < 500 && !Box_Open(b); ++i) Sleep(10);
    }
}

DWORD WINAPI Box_Driver(LPVOID)
{
    // end the newer first, then the older
    Open_Two_Boxes();
    // Ends the newer box and waits for its caller before ending the older one.
    XModalWnd_EndModal(g_boxes[1].win, 6);
    WaitForSingleObject(g_boxThreads[1], 5000);
    XModalWnd_EndModal(g_boxes[0].win, 5);
    WaitForSingleObject(g_boxThreads[0], 5000);
    return 0;
}
}  // namespace

TEST_F(KitThreads, TwoBoxesFromTwoWorkersAtOnce)
{
    g_boxes[0] = Box{};
    g_boxes[1] = Box{};
    HANDLE d = CreateThread(nullptr, 0, Box_Driver, nullptr, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)d, 20000));
    CloseHandle(d);
    for (HANDLE h : g_boxThreads) CloseHandle(h);
    // Each result is the code its own EndModal gave.
    EXPECT_EQ(5, g_boxes[0].result);
    EXPECT_EQ(6, g_boxes[1].result);
    EXPECT_FALSE(XC_IsHWINDOW(g_boxes[0].win));
    EXPECT_FALSE(XC_IsHWINDOW(g_boxes[1].win));
}

namespace {
HWINDOW g_orphan = 0;
DWORD WINAPI MakeAndLeave(LPVOID)
{
    // Loaded and shown on this worker, which then returns.
    g_orphan = Kit_Load(L"layout\\test.nested.xml");
    XWnd_ShowWindow(g_orphan, SW_SHOW);
    return 0;  // the thread ends with its window still open
}
}  // namespace

TEST_F(KitThreads, AWindowWhoseThreadEndedIsNoWindowAnyMore)
{
    HANDLE t = CreateThread(nullptr, 0, MakeAndLeave, nullptr, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)t, 10000));
    CloseHandle(t);
    ASSERT_NE(0, g_orphan);
    EXPECT_FALSE(XC_IsHWINDOW(g_orphan));
    XWnd_CloseWindow(g_orphan);  // harmless
    XRunXCGUI();                 // no live window: returns at once
}

namespace {
// Filled in by the driver thread and read by the test only after that thread has finished.
bool g_outerGone = false, g_innerStill = false, g_outerWaits = false;
DWORD WINAPI Box_OuterFirst(LPVOID)
{
    Open_Two_Boxes();
    // The older box's loop runs under the newer one's: ending it closes its window at once.
    XModalWnd_EndModal(g_boxes[0].win, 5);
    // Polls up to 3 s for box 0's window to be destroyed.
    for (int i = 0; i < 300 && XC_IsHWINDOW(g_boxes[0].win); ++i) Sleep(10);
    g_outerGone = !XC_IsHWINDOW(g_boxes[0].win);
    g_innerStill = Box_Open(1);
    // Box 0's caller is still blocked: its loop can only return after box 1's nested loop has.
    g_outerWaits = WaitForSingleObject(g_boxThreads[0], 0) == WAIT_TIMEOUT;
    XModalWnd_EndModal(g_boxes[1].win, 6);
    WaitForSingleObject(g_boxThreads[1], 5000);
    // Box 0's caller returns only after box 1's does, so it is waited for last.
    WaitForSingleObject(g_boxThreads[0], 5000);
    return 0;
}
}  // namespace

TEST_F(KitThreads, EndingTheOuterOfTwoBoxesClosesItAtOnce)
{
    g_boxes[0] = Box{};
    g_boxes[1] = Box{};
    HANDLE d = CreateThread(nullptr, 0, Box_OuterFirst, nullptr, 0, nullptr);
    ASSERT_TRUE(XTest_WaitFor(Thread_Done, (intptr_t)d, 20000));
    CloseHandle(d);
    for (HANDLE h : g_boxThreads) CloseHandle(h);
    EXPECT_TRUE(g_outerGone) << "the ended box left the screen while the other was open";
    EXPECT_TRUE(g_innerStill);
    EXPECT_TRUE(g_outerWaits) << "its loop returns once the one inside it has";
    EXPECT_EQ(5, g_boxes[0].result);
    EXPECT_EQ(6, g_boxes[1].result);
}

namespace {
HWINDOW g_shaded = 0;
std::atomic<bool> g_shadeDone{false};
// Switches the window 300 times between shadow and no transparency.
DWORD WINAPI Toggle_Shade(LPVOID)
{
    for (int i = 0; i < 300; ++i)
        XWnd_SetTransparentType(g_shaded, (i & 1) ? window_transparent_shadow : window_transparent_false);
    g_shadeDone = true;
    return 0;
}
}  // namespace

TEST_F(KitThreads, ATransparentTypeSetFromAWorkerWhileTheUiThreadCallsTheKit)
{
    g_shaded = XWnd_Create(80, 80, 200, 120, L"shade", nullptr, 0);
    HELE b = XBtn_Create(10, 10, 80, 30, L"按钮", g_shaded);
    XWnd_ShowWindow(g_shaded, SW_SHOW);
    g_shadeDone = false;
    HANDLE t = CreateThread(nullptr, 0, Toggle_Shade, nullptr, 0, nullptr);
    // The style change reaches this thread as a message while this thread keeps calling the kit:
    // the worker must not hold the kit lock through it.
    DWORD start = GetTickCount();
    // No kit loop runs here, so this loop dispatches messages by hand, including the style changes
    // the worker causes. The 60 s limit stops a deadlock from hanging the test.
    while (!g_shadeDone && GetTickCount() - start < 60000) {
        // Kit calls from this thread, interleaved with the worker's style changes.
        XEle_GetWidth(b);
        XEle_RedrawEle(b, FALSE);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    EXPECT_TRUE(g_shadeDone.load());
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    XWnd_CloseWindow(g_shaded);
}

namespace {
int g_drawCalls = 0, g_drawAction = 0;  // action 1: close the window, 2: destroy the list box
HWINDOW g_painted = 0;
// On the first draw call it takes away the window (action 1) or the list box (any other action).
// Later calls only count.
int XC_CALL OnDrawAndTakeAway(HELE box, HDRAW, XC_LISTBOX_ITEM*, BOOL*)
{
    if (++g_drawCalls == 1) {
        if (g_drawAction == 1) XWnd_CloseWindow(g_painted);
        else XEle_Destroy(box);
    }
    return 0;
}
}  // namespace

TEST_F(KitThreads, DrawHandlersThatTakeAwayWhatIsPaintedStopThePainterThere)
{
    for (int action : {1, 2}) {
        SCOPED_TRACE(action);
        g_drawCalls = 0;
        g_drawAction = action;
        g_painted = XWnd_Create(60, 60, 300, 240, L"paint", nullptr, 0);
        HELE box = XListBox_Create(10, 10, 200, 200, g_painted);
        HELE after = XBtn_Create(220, 10, 60, 30, L"后", g_painted);  // painted after the list box
        XListBox_SetItemTemplateXMLFromString(box, L"<xc_template_listBox><shapeText content=\"{binding field=name}\" "
                                                   L"layout.width=\"fill\" layout.height=\"fill\"/></xc_template_listBox>");
        XListBox_CreateAdapter(box);
        // Thirty rows, so more than one row would be drawn if painting went on.
        for (int i = 0; i < 30; ++i) XListBox_AddItemText(box, L"行");
        XEle_RegEventC1(box, XE_LISTBOX_DRAWITEM, OnDrawAndTakeAway);
        XWnd_ShowWindow(g_painted, SW_SHOW);
        XWnd_RedrawWnd(g_painted, TRUE);
        ASSERT_TRUE(XTest_WaitIdle(3000));
        EXPECT_EQ(1, g_drawCalls) << "nothing more was drawn of what went";
        if (action == 1) {
            EXPECT_FALSE(XC_IsHWINDOW(g_painted));
        } else {
            EXPECT_FALSE(XC_IsHELE(box));
            EXPECT_TRUE(XC_IsHELE(after));
            EXPECT_TRUE(XTest_Screenshot(g_painted, Shot_Path(L"kit_paint_after_destroy").c_str()));
        }
        // For action 1 the window is already gone, and the call is on a handle that is no longer a
        // window, as in AWindowWhoseThreadEndedIsNoWindowAnyMore.
        XWnd_CloseWindow(g_painted);
    }
}
