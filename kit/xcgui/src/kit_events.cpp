// kit_events.cpp: handler registration and dispatch for elements and windows, the kit's default
// processing of element events, and the event trace of the test interface.
#include "kit_core.h"
#include <mutex>

namespace kit {

namespace {
// The test interface's trace; guarded by the kit lock.
bool g_traceOn = false;
// Made on the first traced event and then kept; Trace_Add trims it and XTest_TraceEvents empties
// it.
std::vector<XTEST_EVENT>* g_trace;

// Arguments between the element and the handled flag, per event.
int Event_ArgCount(int ev)
{
    // The count decides which of Fn0 to Fn3 Call_Handler casts the stored pointer to. Any event
    // not listed gets two arguments, so an XE_PAINT handler is called as fn(h, a, &handled) and an
    // unlisted event's handler as fn(h, a, b, &handled).
    switch (ev) {
    case XE_MOUSELEAVE: case XE_SETFOCUS: case XE_KILLFOCUS: case XE_DESTROY: case XE_BNCLICK:
    case XE_MENU_EXIT:
        return 0;
    case XE_PAINT: case XE_XC_TIMER: case XE_BUTTON_CHECK: case XE_MENU_SELECT:
    case XE_LISTBOX_TEMP_CHOOSE: case XE_LISTBOX_TEMP_CREATE_END: case XE_LISTBOX_SELECT:
    case XE_LIST_HEADER_TEMP_CREATE_END: case XE_TREE_TEMP_CREATE_END: case XE_TREE_SELECT:
    case XE_LISTVIEW_TEMP_CREATE_END: case XE_RICHEDIT_CHANGE:
        return 1;
    case XE_MENU_POPUP_WND:
        return 3;
    default:
        return 2;
    }
}

// Handler signatures by argument count: the element, then n intptr_t values, then the handled
// flag. FnAll also takes the event code, and FnRaw takes the raw window message.
typedef int (XC_CALL* Fn0)(intptr_t, BOOL*);
typedef int (XC_CALL* Fn1)(intptr_t, intptr_t, BOOL*);
typedef int (XC_CALL* Fn2)(intptr_t, intptr_t, intptr_t, BOOL*);
typedef int (XC_CALL* Fn3)(intptr_t, intptr_t, intptr_t, intptr_t, BOOL*);
typedef int (XC_CALL* FnAll)(intptr_t, int, intptr_t, intptr_t, BOOL*);
typedef LRESULT (XC_CALL* FnRaw)(intptr_t, UINT, WPARAM, LPARAM, BOOL*);

// Counts above 2 fall to the default case and use Fn3, so XE_MENU_POPUP_WND's count of 3 passes a,
// b and c.
int Call_Handler(void* fn, intptr_t h, int n, intptr_t a, intptr_t b, intptr_t c, BOOL* handled)
{
    switch (n) {
    case 0: return reinterpret_cast<Fn0>(fn)(h, handled);
    case 1: return reinterpret_cast<Fn1>(fn)(h, a, handled);
    case 2: return reinterpret_cast<Fn2>(fn)(h, a, b, handled);
    default: return reinterpret_cast<Fn3>(fn)(h, a, b, c, handled);
    }
}
}  // namespace

// Records one dispatched event, but only while tracing is on. Past 20000 entries the oldest 10000
// go first: at 20001 entries the erase leaves 10001 and the push makes 10002.
void Trace_Add(intptr_t h, int ev, WPARAM wp, LPARAM lp, bool handled)
{
    Guard g;
    if (!g_traceOn) return;
    if (!g_trace) g_trace = new std::vector<XTEST_EVENT>();
    if (g_trace->size() > 20000) g_trace->erase(g_trace->begin(), g_trace->begin() + 10000);
    g_trace->push_back(XTEST_EVENT{h, ev, wp, lp, handled ? TRUE : FALSE, GetCurrentThreadId()});
}

// Handlers are copied under the lock and the loop walks that copy, so registrations a handler
// makes take effect from the next event.
intptr_t Event_Fire(intptr_t h, int ev, intptr_t a, intptr_t b, bool* handledOut)
{
    std::vector<Handler> hs;
    {
        Guard g;
        Node* n = Node_Get(h);
        if (!n) {
            if (handledOut) *handledOut = false;
            return 0;
        }
        // XE_ALL handlers come first in registration order, then those for this event. The ev !=
        // XE_ALL test keeps a fired XE_ALL from calling each XE_ALL handler twice.
        for (const Handler& x : n->handlers)
            if (x.event == XE_ALL) hs.push_back(x);
        for (const Handler& x : n->handlers)
            if (x.event == ev && ev != XE_ALL) hs.push_back(x);
    }
    BOOL handled = FALSE;
    intptr_t result = 0;
    // Menu creation carries three values; a/b/c come from the caller's record.
    intptr_t c = 0;
    // For XE_MENU_POPUP_WND, b points at two intptr_t values that become b and c. A null b leaves
    // b as it is and c at zero.
    if (ev == XE_MENU_POPUP_WND && b) {
        const intptr_t* rec = reinterpret_cast<const intptr_t*>(b);
        b = rec[0];
        c = rec[1];
    }
    {
        Unguard u;
        // Every handler runs even after one sets handled, and all of them share the same flag. The
        // result is the last handler's return value.
        for (const Handler& x : hs) {
            if (x.event == XE_ALL)
                result = reinterpret_cast<FnAll>(x.fn)(h, ev, a, b, &handled);
            else
                result = Call_Handler(x.fn, h, Event_ArgCount(ev), a, b, c, &handled);
        }
    }
    // For menu popups the trace records the unpacked b.
    Trace_Add(h, ev, (WPARAM)a, (LPARAM)b, handled != FALSE);
    if (handledOut) *handledOut = handled != FALSE;
    return result;
}

// Default processing runs only when no handler set the flag. The answer is still the handlers'
// result, which is 0 when there are none.
intptr_t Event_Send(intptr_t h, int ev, WPARAM wp, LPARAM lp)
{
    bool handled = false;
    intptr_t r = Event_Fire(h, ev, (intptr_t)wp, (intptr_t)lp, &handled);
    if (!handled) Event_Default(h, ev, wp, lp);
    return r;
}

void Event_Default(intptr_t h, int ev, WPARAM wp, LPARAM lp)
{
    // Every event but XE_BNCLICK goes to the kind's ops. A missing or disabled element leaves kind
    // at 0, and that kind's ops are looked up like any other.
    if (ev != XE_BNCLICK) {
        int kind = 0;
        {
            Guard g;
            Node* n = Ele_Get(h);
            if (n && n->enabled) kind = n->kind;
        }
        const KindOps* o = Kind_Ops(kind);
        if (o && o->event) o->event(h, ev, wp, lp);
        return;
    }
    // A click on an enabled button closes the window if it is a close button, checks a radio
    // button and toggles a check button. Other buttons get nothing here.
    bool close = false;
    intptr_t hw = 0;
    {
        Guard g;
        Button* n = Btn_Get(h);
        if (!n || !n->enabled) return;
        if (n->closeButton) {
            close = true;
            hw = n->window;
        } else if (n->btnType == button_type_radio) {
            Radio_Check(h, true);
        } else if (n->btnType == button_type_check) {
            Btn_SetCheck(h, !n->checked, true);
        }
    }
    // The HWND is looked up under a fresh lock, and WM_CLOSE is sent only after that lock is left.
    if (close) {
        HWND hWnd = nullptr;
        {
            Guard g;
            Window* w = Wnd_Get(hw);
            if (w) hWnd = w->hWnd;
        }
        if (hWnd) SendMessageW(hWnd, WM_CLOSE, 0, 0);
    }
}

// Only XWM_WINDPROC handlers see the raw message. handledOut must be non-null; it is left
// unchanged when the window is gone and set false when there are no handlers.
LRESULT Event_WndRaw(intptr_t hw, UINT msg, WPARAM wp, LPARAM lp, bool* handledOut)
{
    std::vector<Handler> hs;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return 0;
        for (const Handler& x : w->wndHandlers)
            if (x.event == XWM_WINDPROC) hs.push_back(x);
    }
    if (hs.empty()) {
        *handledOut = false;
        return 0;
    }
    BOOL handled = FALSE;
    LRESULT r = 0;
    {
        Unguard u;
        for (const Handler& x : hs) {
            BOOL one = FALSE;
            LRESULT v = reinterpret_cast<FnRaw>(x.fn)(hw, msg, wp, lp, &one);
            // Each handler gets a fresh flag, so one that leaves it unset cannot overwrite an
            // earlier handler's answer. r ends as the value of the last handler that set its flag.
            if (one) {
                handled = TRUE;
                r = v;
            }
        }
    }
    *handledOut = handled != FALSE;
    return r;
}

bool Event_WndMsg(intptr_t hw, UINT msg, WPARAM wp, LPARAM lp)
{
    // These two codes have their own paths, Event_WndRaw and Event_WndTimer, so they are not
    // dispatched here.
    if (msg == XWM_WINDPROC || msg == XWM_XC_TIMER) return false;
    std::vector<Handler> hs;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return false;
        for (const Handler& x : w->wndHandlers)
            if ((UINT)x.event == msg) hs.push_back(x);
    }
    if (hs.empty()) return false;
    BOOL handled = FALSE;
    {
        Unguard u;
        // All matching handlers get wp and lp and share one handled flag.
        for (const Handler& x : hs) reinterpret_cast<Fn2>(x.fn)(hw, (intptr_t)wp, (intptr_t)lp, &handled);
    }
    Trace_Add(hw, (int)msg, wp, lp, handled != FALSE);
    return handled != FALSE;
}

// Calls each XWM_XC_TIMER handler with the timer id and traces the call. It answers 0 in every
// case.
int Event_WndTimer(intptr_t hw, UINT_PTR id)
{
    std::vector<Handler> hs;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return 0;
        for (const Handler& x : w->wndHandlers)
            if (x.event == XWM_XC_TIMER) hs.push_back(x);
    }
    BOOL handled = FALSE;
    {
        Unguard u;
        for (const Handler& x : hs) reinterpret_cast<Fn1>(x.fn)(hw, (intptr_t)id, &handled);
    }
    Trace_Add(hw, XWM_XC_TIMER, id, 0, handled != FALSE);
    return 0;
}

}  // namespace kit

using namespace kit;

extern "C" {

// Handlers are appended, so handlers for one event run in registration order, and a function
// registered twice runs twice.
XC_API BOOL XC_CALL XEle_RegEventC1(HELE hEle, int nEvent, void* pFun)
{
    Guard g;
    Node* n = Ele_Get(hEle);
    if (!n || !pFun) return FALSE;
    n->handlers.push_back(Handler{nEvent, pFun});
    return TRUE;
}

// Same as for elements; the message code is stored as an int and compared back as UINT.
XC_API BOOL XC_CALL XWnd_RegEventC1(HWINDOW hWindow, UINT nEvent, void* pFun)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w || !pFun) return FALSE;
    w->wndHandlers.push_back(Handler{(int)nEvent, pFun});
    return TRUE;
}

namespace {
// Carries the call to the window's thread and brings the result back.
struct SendArgs {
    intptr_t h;
    int ev;
    WPARAM wp;
    LPARAM lp;
    intptr_t result;
};
void Send_OnOwner(void* p)
{
    SendArgs* a = static_cast<SendArgs*>(p);
    a->result = Event_Send(a->h, a->ev, a->wp, a->lp);
}
}  // namespace

// Runs Event_Send through Thread_RunOn with the window's HWND and thread id, which are both zero
// when the element has no window. a lives on this stack, and its result is read after Thread_RunOn
// returns.
XC_API intptr_t XC_CALL XEle_SendEvent(HELE hEle, int nEvent, WPARAM wParam, LPARAM lParam)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Node* n = Ele_Get(hEle);
        if (!n) return 0;
        Window* w = Wnd_Of(n);
        if (w) {
            hWnd = w->hWnd;
            tid = w->tid;
        }
    }
    SendArgs a{hEle, nEvent, wParam, lParam, 0};
    Thread_RunOn(hWnd, tid, Send_OnOwner, &a);
    return a.result;
}

// Unlike sending, posting needs a window: an element without one gets FALSE.
XC_API BOOL XC_CALL XEle_PostEvent(HELE hEle, int nEvent, WPARAM wParam, LPARAM lParam)
{
    HWND hWnd = nullptr;
    {
        Guard g;
        Node* n = Ele_Get(hEle);
        if (!n) return FALSE;
        Window* w = Wnd_Of(n);
        if (w) hWnd = w->hWnd;
    }
    if (!hWnd) return FALSE;
    Thread_PostEvent(hWnd, hEle, nEvent, wParam, lParam);
    return TRUE;
}

// Switching tracing either on or off empties the kept trace.
XC_API void XC_CALL XTest_TraceEvents(BOOL bOn)
{
    Guard g;
    g_traceOn = bOn != FALSE;
    if (g_trace) g_trace->clear();
}

// Copies at most nMax entries but answers the full count, so a call with a null pOut gives the
// size the buffer needs.
XC_API int XC_CALL XTest_GetTrace(XTEST_EVENT* pOut, int nMax)
{
    Guard g;
    if (!g_trace) return 0;
    int n = (int)g_trace->size();
    if (pOut)
        for (int i = 0; i < n && i < nMax; ++i) pOut[i] = (*g_trace)[(size_t)i];
    return n;
}

}  // extern "C"
