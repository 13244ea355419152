// kit_thread.cpp: the UI thread, its hidden helper window, calls marshalled to a window's owner
// thread, XC_CallUiThread, and the kit's start, loop and end.
#include "kit_core.h"

namespace kit {

// Holds the thread id of the last XInitXCGUI caller. While it is 0, XC_CallUiThread runs calls in
// place.
DWORD g_uiThread = 0;
// True while XRunXCGUI's loop runs; only the outermost call clears it.
bool g_inRunLoop = false;
static HWND g_helper = nullptr;      // message-only window of the UI thread; not a kit window
// Set by XExitXCGUI so that the next XInitXCGUI initializes again instead of returning early.
static bool g_exited = false;

namespace {
// Lives on the caller's stack for the length of the blocking send; the helper writes result back
// into it.
struct UiCall {
    XC_UI_CALL fn;
    intptr_t data;
    intptr_t result;
};

// Runs on the thread that created the helper. Each private message carries a function pointer or
// record in wParam or lParam.
LRESULT CALLBACK Helper_Proc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_KIT_CALL:
        // wp is the function and lp its argument, as packed by Thread_RunOn.
        reinterpret_cast<void (*)(void*)>(wp)(reinterpret_cast<void*>(lp));
        return 0;
    case WM_KIT_UICALL: {
        UiCall* c = reinterpret_cast<UiCall*>(lp);
        c->result = c->fn(c->data);
        return 0;
    }
    // Sets the event whose handle arrives in lp.
    case WM_KIT_PING:
        SetEvent(reinterpret_cast<HANDLE>(lp));
        return 0;
    default:
        return DefWindowProcW(hWnd, msg, wp, lp);
    }
}
}  // namespace

HWND Thread_Helper() { return g_helper; }

// Runs fn in place when no owner thread is known, the caller is the owner, or the window is null
// or gone. Otherwise it sends WM_KIT_CALL to hWnd and blocks until the send returns.
void Thread_RunOn(HWND hWnd, DWORD tid, void (*fn)(void*), void* arg)
{
    if (tid == 0 || tid == GetCurrentThreadId() || !hWnd || !IsWindow(hWnd)) {
        fn(arg);
        return;
    }
    Unguard u;  // the owner thread may need the lock to get to our message
    DWORD_PTR res = 0;
    // SendMessage semantics: while we wait, messages sent to this thread are still handled.
    SendMessageTimeoutW(hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(fn), reinterpret_cast<LPARAM>(arg),
                        SMTO_NORMAL, 0x7FFFFFFF, &res);
}

// A heap copy of an event. Ownership travels with WM_KIT_POSTEVENT and Thread_RunPosted frees it.
struct Posted {
    intptr_t h;
    int ev;
    WPARAM wp;
    LPARAM lp;
};

void Thread_PostEvent(HWND hWnd, intptr_t h, int ev, WPARAM wp, LPARAM lp)
{
    Posted* p = new Posted{h, ev, wp, lp};
    // If the post fails, no receiver will ever see p, so it is freed here.
    if (!PostMessageW(hWnd, WM_KIT_POSTEVENT, 0, reinterpret_cast<LPARAM>(p))) delete p;
}

// The receiving side of WM_KIT_POSTEVENT: it sends the event, then deletes the record.
void Thread_RunPosted(LPARAM lp)
{
    Posted* p = reinterpret_cast<Posted*>(lp);
    Event_Send(p->h, p->ev, p->wp, p->lp);
    delete p;
}

void Window_RegisterClasses();
void Channel_FromEnvironment();

}  // namespace kit

using namespace kit;

extern "C" {

// Returns TRUE at once while already initialized. After XExitXCGUI it sets everything up again,
// and the calling thread becomes the UI thread. The string argument is ignored.
XC_API BOOL XC_CALL XInitXCGUI(WSTR)
{
    Guard g;
    if (g_helper && !g_exited) return TRUE;
    g_exited = false;
    g_uiThread = GetCurrentThreadId();
    Paint_Startup();
    Window_RegisterClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Helper_Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"XCGUI_Helper";
    // Registering the class a second time fails; the result is not checked, so the class from the
    // first registration stays in use.
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window that is never shown.
    g_helper = CreateWindowExW(0, L"XCGUI_Helper", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    Channel_FromEnvironment();
    return g_helper != nullptr;
}

XC_API void XC_CALL XRunXCGUI(void)
{
    // With no live windows it returns at once instead of waiting on the queue.
    if (Wnd_LiveCount() == 0) return;
    // Only the outermost loop resets g_inRunLoop, so a nested run leaves it set for its caller.
    bool outer = !g_inRunLoop;
    g_inRunLoop = true;
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (outer) g_inRunLoop = false;
}

XC_API void XC_CALL XExitXCGUI(void)
{
    // Windows of this thread go; workers that still call in find their handles stale.
    std::vector<intptr_t> wins = Wnd_List();
    for (intptr_t w : wins) {
        DWORD tid = 0;
        {
            Guard g;
            Window* p = Wnd_Get(w);
            if (p) tid = p->tid;
        }
        // Only windows owned by the calling thread are closed here.
        if (tid == GetCurrentThreadId()) Wnd_Close(w);
    }
    Guard g;
    // The helper is destroyed only on the UI thread, because DestroyWindow works only on the
    // thread that created the window. g_exited is set either way.
    if (g_helper && GetCurrentThreadId() == g_uiThread) {
        DestroyWindow(g_helper);
        g_helper = nullptr;
    }
    g_exited = true;
}

// Runs pCall on the UI thread and returns its result. It returns 0 when pCall is null, the helper
// is gone or the send fails.
XC_API intptr_t XC_CALL XC_CallUiThread(XC_UI_CALL pCall, intptr_t data)
{
    if (!pCall) return 0;
    if (GetCurrentThreadId() == g_uiThread || g_uiThread == 0) return pCall(data);
    HWND helper;
    {
        Guard g;
        helper = g_helper;
    }
    if (!helper) return 0;
    UiCall c{pCall, data, 0};
    // Releases every level of the kit lock this thread holds, so the UI thread can take it while
    // pCall runs. The same depth is taken back afterwards.
    int depth = Lock_ReleaseAll();
    DWORD_PTR res = 0;
    BOOL ok = (BOOL)SendMessageTimeoutW(helper, WM_KIT_UICALL, 0, reinterpret_cast<LPARAM>(&c), SMTO_NORMAL,
                                        0x7FFFFFFF, &res);
    Lock_Reacquire(depth);
    return ok ? c.result : 0;
}

// On the UI thread it queues WM_QUIT directly; from another thread it posts WM_QUIT to the UI
// thread. Before initialization it does nothing.
XC_API void XC_CALL XC_PostQuitMessage(int nExitCode)
{
    if (GetCurrentThreadId() == g_uiThread)
        PostQuitMessage(nExitCode);
    else if (g_uiThread)
        PostThreadMessageW(g_uiThread, WM_QUIT, (WPARAM)nExitCode, 0);
}

}  // extern "C"
