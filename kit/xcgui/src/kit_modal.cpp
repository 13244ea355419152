// kit_modal.cpp: modal loops on the calling thread (a worker too), with the owner disabled, the
// Esc and close-element ends (an ended loop under another closes its window at once), and the
// activation of the top modal window.
#include "kit_core.h"
#include <algorithm>

namespace kit {

namespace {
struct ModalState {
    bool ended = false;
    int result = XC_MODAL_CLOSED;
    DWORD tid = 0;
    int level = 0;  // loops already running on its thread when it started
};
std::map<intptr_t, ModalState*>* g_modal;  // window -> its running DoModal; kit lock

// An ended loop with another running inside it returns only once that one has: its window goes
// at once, so the box the user ended does not stay on the screen meanwhile.
void Close_Ended(void* p)
{
    intptr_t hw = reinterpret_cast<intptr_t>(p);
    {
        Guard g;
        if (!g_modal) return;
        auto it = g_modal->find(hw);
        if (it == g_modal->end() || !it->second->ended) return;
    }
    Wnd_Close(hw);
}
}  // namespace

void Modal_End(intptr_t hw, int result)
{
    Guard g;
    if (!g_modal) return;
    auto it = g_modal->find(hw);
    if (it == g_modal->end() || it->second->ended) return;  // the first end gives the result
    ModalState* st = it->second;
    st->ended = true;
    st->result = result;
    bool inner = false;
    for (auto& m : *g_modal)
        if (m.second != st && m.second->tid == st->tid && m.second->level > st->level) inner = true;
    Window* w = Wnd_Get(hw);
    if (!w) return;
    if (inner) PostMessageW(w->hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(&Close_Ended), (LPARAM)hw);
    else PostMessageW(w->hWnd, WM_NULL, 0, 0);
}

bool Modal_Running(intptr_t hw)
{
    Guard g;
    return g_modal && g_modal->count(hw);
}

}  // namespace kit

using namespace kit;

namespace {
struct ModalArgs {
    intptr_t hw;
    int result;
};
void Modal_OnOwner(void* p)
{
    ModalArgs* a = static_cast<ModalArgs*>(p);
    ModalState st;
    HWND hWnd = nullptr, owner = nullptr;
    {
        Guard g;
        Window* w = Wnd_Get(a->hw);
        if (!w || !w->hWnd) return;
        if (!g_modal) g_modal = new std::map<intptr_t, ModalState*>();
        st.tid = GetCurrentThreadId();
        for (auto& m : *g_modal)
            if (m.second->tid == st.tid) st.level = std::max(st.level, m.second->level + 1);
        (*g_modal)[a->hw] = &st;
        w->modal = true;
        hWnd = w->hWnd;
        if (w->layoutDirty) Layout_Window(w);
    }
    owner = GetWindow(hWnd, GW_OWNER);
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(hWnd, SW_SHOW);
    UpdateWindow(hWnd);
    SetForegroundWindow(hWnd);
    MSG msg;
    bool quit = false;
    int quitCode = 0;
    while (IsWindow(hWnd)) {
        {
            Guard g;
            if (st.ended) break;
        }
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r <= 0) {
            quit = r == 0;
            quitCode = (int)msg.wParam;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    bool outer = false;
    {
        Guard g;
        g_modal->erase(a->hw);
        a->result = st.result;
        for (auto& m : *g_modal) outer = outer || m.second->tid == st.tid;
    }
    // The loop this one ran inside waits for a message of its own: it may have been ended meanwhile.
    if (outer) PostThreadMessageW(st.tid, WM_NULL, 0, 0);
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (owner && GetForegroundWindow() == hWnd) SetActiveWindow(owner);
    Wnd_Close(a->hw);
    if (quit) PostQuitMessage(quitCode);
}
}  // namespace

extern "C" {

XC_API int XC_CALL XModalWnd_DoModal(HWINDOW hWindow)
{
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w || !w->hWnd || (g_modal && g_modal->count(hWindow))) return XC_MODAL_CLOSED;
        hWnd = w->hWnd;
        tid = w->tid;
    }
    ModalArgs a{hWindow, XC_MODAL_CLOSED};
    int depth = Lock_ReleaseAll();  // the loop runs without the kit lock
    Thread_RunOn(hWnd, tid, Modal_OnOwner, &a);
    Lock_Reacquire(depth);
    return a.result;
}

XC_API void XC_CALL XModalWnd_EndModal(HWINDOW hWindow, int nResult) { Modal_End(hWindow, nResult); }

XC_API void XC_CALL XModalWnd_EnableEscClose(HWINDOW hWindow, BOOL bEnable)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (w) w->escClose = bEnable != FALSE;
}

XC_API void XC_CALL XC_SetActivateTopWindow(void)
{
    HWND top = nullptr;
    {
        Guard g;
        intptr_t best = 0;
        if (g_modal)
            for (auto& m : *g_modal)
                if (Wnd_Get(m.first) && m.first > best) best = m.first;
        Window* w = Wnd_Get(best);
        if (w) top = w->hWnd;
    }
    if (!top) return;
    SetForegroundWindow(top);
    BringWindowToTop(top);
    SetActiveWindow(top);
}

}  // extern "C"
