// kit_test.cpp: the test interface (XTest_*): window list, object properties, real mouse and key
// messages, waiting until idle or until a condition holds, and screenshots.
#include "kit_core.h"
#include <memory>
#include <set>

using namespace kit;

namespace {
// Copies at most cap - 1 units and always writes the terminator, so a 200-unit title put into a
// 128-unit field keeps its first 127 units; cap must be at least 1.
void Copy(wchar_t* dst, size_t cap, const std::wstring& s)
{
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    s.copy(dst, n);
    dst[n] = 0;
}

// Pumps this thread's queue until it is empty.
void Pump_Own()
{
    MSG m;
    // At most 10000 messages are handled per call, so a handler that keeps posting to itself
    // cannot hold the caller here forever. A WM_QUIT taken off the queue is posted again and the
    // pump stops, so the thread's own message loop still sees it and ends.
    for (int i = 0; i < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits for an event while this thread keeps handling its own messages.
bool Wait_Pumping(HANDLE ev, DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    for (;;) {
        DWORD now = GetTickCount();
        // The deadline wraps with GetTickCount, and the signed difference keeps the time left
        // right across the wrap; once it is past, left is 0 and the wait only polls.
        DWORD left = (int)(end - now) > 0 ? end - now : 0;
        DWORD r = MsgWaitForMultipleObjects(1, &ev, FALSE, left, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        // WAIT_OBJECT_0 + 1 means input arrived for this thread: it is pumped and the wait goes on
        // with the time left, while a timeout or a failure returns false.
        if (r != WAIT_OBJECT_0 + 1) return false;
        Pump_Own();
    }
}

struct Target {
    HWND hWnd = nullptr;
    POINT pt{};
    POINT screen{};
    intptr_t hw = 0;
    DWORD tid = 0;
};

// Input of the test interface handed to the window synchronously, as the real one would reach it.
void Send_Input(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Sent with wParam 0 rather than posted: the MSG lives on this stack, which holds only because
    // SendMessageW returns after the window has handled it.
    MSG m{hWnd, msg, wp, lp, 0, {0, 0}};
    SendMessageW(hWnd, WM_KIT_INPUT, 0, reinterpret_cast<LPARAM>(&m));
}

struct KeyArgs {
    HWND hWnd;
    UINT vk;
    int mods;
    const wchar_t* text;  // XTest_Type: these units, each with the key that gives it
};

// Bits of mods: 1 Ctrl, 2 Shift, 4 Alt. Each marks both the generic and the left key as down (high
// bit 0x80) in a copy of the keyboard state.
void Mods_Down(BYTE* st, int mods)
{
    if (mods & 1) st[VK_CONTROL] = st[VK_LCONTROL] = 0x80;
    if (mods & 2) st[VK_SHIFT] = st[VK_LSHIFT] = 0x80;
    if (mods & 4) st[VK_MENU] = st[VK_LMENU] = 0x80;
}

// On the owner thread: the modifier keys read as held while the press and its character are
// handled, as a real press with them would be.
void Key_OnOwner(void* p)
{
    KeyArgs* a = static_cast<KeyArgs*>(p);
    BYTE saved[256], st[256];
    GetKeyboardState(saved);
    if (a->text) {
        for (const wchar_t* c = a->text; *c; ++c) {
            // A unit no key gives (CJK text) comes as the input method brings it: behind its own key.
            SHORT vks = VkKeyScanW(*c);
            // VkKeyScanW gives -1 when no key on the layout yields the unit, and its high byte
            // holds the shift state. Only a plain or Shift-only key counts as keyed; one needing
            // Ctrl or Alt goes as VK_PROCESSKEY. On a layout where 'A' is Shift plus 0x41, the
            // high byte is 1, so vk 0x41 goes with Shift held.
            bool keyed = vks != -1 && !(HIBYTE(vks) & ~1);
            UINT vk = keyed ? LOBYTE(vks) : VK_PROCESSKEY;
            // Each unit starts again from the saved state, so Shift held for one capital does not
            // stay down for the next unit.
            memcpy(st, saved, sizeof(st));
            if (keyed) Mods_Down(st, (HIBYTE(vks) & 1) ? 2 : 0);
            SetKeyboardState(st);
            // lParam 1 is a repeat count of one; 0xC0000001 on key-up sets the previous-state and
            // transition bits, as a real release reports them.
            Send_Input(a->hWnd, WM_KEYDOWN, vk, 1);
            Send_Input(a->hWnd, WM_CHAR, *c, 1);
            Send_Input(a->hWnd, WM_KEYUP, vk, (LPARAM)0xC0000001);
        }
        SetKeyboardState(saved);
        return;
    }
    memcpy(st, saved, sizeof(st));
    Mods_Down(st, a->mods);
    SetKeyboardState(st);
    // With Alt held, the press travels as WM_SYSKEYDOWN, WM_SYSCHAR and WM_SYSKEYUP, as Windows
    // delivers Alt combinations.
    bool alt = (a->mods & 4) != 0;
    Send_Input(a->hWnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, a->vk, 1);
    wchar_t ch[4];
    // The character comes from the modified state, so Shift changes what the key yields; a dead
    // key or a key without a character returns something other than 1, and no character message is
    // sent.
    int n = ToUnicode(a->vk, MapVirtualKeyW(a->vk, 0), st, ch, 4, 0);
    if (n == 1) Send_Input(a->hWnd, alt ? WM_SYSCHAR : WM_CHAR, ch[0], 1);
    Send_Input(a->hWnd, alt ? WM_SYSKEYUP : WM_KEYUP, a->vk, (LPARAM)0xC0000001);
    SetKeyboardState(saved);
}

// A press from another thread is queued to the window's thread, as real input is: the caller
// goes on while its handlers run, a message box or a modal window they open among them. (A
// press queued to a window that is destroyed first is dropped with the window's queue.)
struct QueuedKey {
    HWND hWnd;
    UINT vk;
    int mods;
    bool typed;
    // The text is copied because the caller's string may be gone by the time the owner thread runs
    // the press; typed keeps a null text apart from an empty one.
    std::wstring text;
};

void Key_Queued(void* p)
{
    // Frees the heap copy once the press has been handled on the owner thread.
    std::unique_ptr<QueuedKey> k(static_cast<QueuedKey*>(p));
    KeyArgs a{k->hWnd, k->vk, k->mods, k->typed ? k->text.c_str() : nullptr};
    Key_OnOwner(&a);
}

void Key_Deliver(HWND hWnd, DWORD tid, UINT vk, int mods, const wchar_t* text)
{
    // The press runs right here when the owner thread is unknown (0), is this thread, or the
    // window is gone.
    if (tid == 0 || tid == GetCurrentThreadId() || !IsWindow(hWnd)) {
        KeyArgs a{hWnd, vk, mods, text};
        Key_OnOwner(&a);
        return;
    }
    // The heap copy passes with the post and is freed here only when posting fails.
    QueuedKey* k = new QueuedKey{hWnd, vk, mods, text != nullptr, text ? text : L""};
    if (!PostMessageW(hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(&Key_Queued), reinterpret_cast<LPARAM>(k)))
        delete k;
}

void Post_Mouse(const Target& t, UINT msg, WPARAM wp)
{
    // Posted, so the caller is not blocked; the heap MSG goes with the post and is deleted here
    // only if posting fails. MAKELPARAM packs the client coordinates in 16 bits each.
    MSG* m = new MSG{};
    m->hwnd = t.hWnd;
    m->message = msg;
    m->wParam = wp;
    m->lParam = MAKELPARAM(t.pt.x, t.pt.y);
    if (!PostMessageW(t.hWnd, WM_KIT_INPUT, 1, reinterpret_cast<LPARAM>(m))) delete m;
}

bool Target_Of(intptr_t h, int x, int y, Target* t)
{
    Guard g;
    Node* n = Ele_Get(h);
    Window* w = Wnd_Of(n);
    if (!n || !w || !w->hWnd) return false;
    if (w->layoutDirty) Layout_Window(w);
    t->hWnd = w->hWnd;
    t->hw = w->h;
    t->tid = w->tid;
    // A negative x or y means the middle of the element: for rc {10,20,110,60}, x = -1 gives
    // (10+110)/2 = 60, and x = 5 gives 15. Layout is brought up to date first so that rc is
    // current.
    t->pt.x = x >= 0 ? n->rc.left + x : (n->rc.left + n->rc.right) / 2;
    t->pt.y = y >= 0 ? n->rc.top + y : (n->rc.top + n->rc.bottom) / 2;
    t->screen = t->pt;
    ClientToScreen(w->hWnd, &t->screen);
    Test_Drive(w);
    return true;
}
}  // namespace

extern "C" {

// Returns the number of live windows even when it exceeds nMax or pOut is null, so a first call
// with null sizes the array. Windows closed between Wnd_List and the lock are skipped and not
// counted.
XC_API int XC_CALL XTest_ListWindows(XTEST_WINDOW_INFO* pOut, int nMax)
{
    std::vector<intptr_t> wins = Wnd_List();
    Guard g;
    int i = 0;
    for (intptr_t h : wins) {
        Window* w = Wnd_Get(h);
        if (!w) continue;
        if (pOut && i < nMax) {
            XTEST_WINDOW_INFO& o = pOut[i];
            o = XTEST_WINDOW_INFO{};
            o.hWindow = h;
            o.hWnd = w->hWnd;
            Copy(o.layout, 128, w->layoutEntry);
            Copy(o.title, 128, w->title);
            if (w->hWnd) GetWindowRect(w->hWnd, &o.rcWindow);
            o.bVisible = w->hWnd && IsWindowVisible(w->hWnd);
            o.bEnabled = w->hWnd && IsWindowEnabled(w->hWnd);
            o.bModal = w->modal;
            o.ownerThreadId = w->tid;
            o.nRealInput = w->realInputs;
        }
        ++i;
    }
    return i;
}

XC_API HXCGUI XC_CALL XTest_Find(WSTR pName) { return pName ? Name_Find(pName) : 0; }

XC_API BOOL XC_CALL XTest_GetInfo(HXCGUI h, XTEST_OBJECT_INFO* pOut)
{
    if (!pOut) return FALSE;
    Guard g;
    Node* n = Node_Get(h);
    *pOut = XTEST_OBJECT_INFO{};
    if (!n) return FALSE;
    Window* w = Wnd_Of(n);
    if (w && w->layoutDirty) Layout_Window(w);
    pOut->nType = n->kind;
    Copy(pOut->name, 128, n->name);
    Copy(pOut->text, 512, n->text);
    Font* f = Font_Get(n->font);
    if (!f) f = Font_Default();
    if (f) {
        Copy(pOut->fontFace, 64, f->face);
        pOut->fontSize = f->size;
        pOut->fontBold = f->bold;
    }
    pOut->textColor = n->hasTextColor ? n->textColor : RGB(0, 0, 0);
    pOut->bVisible = Node_IsVisible(n);
    pOut->bShowFlag = n->show;
    pOut->bEnabled = n->enabled;
    Button* b = Btn_Of(n);
    pOut->bChecked = b && b->checked;
    pOut->userData = n->userData;
    pOut->bindData = n->bindData;
    // The stored handle when it still names a live element, otherwise a lookup of the bound name,
    // and 0 when there is neither.
    if (b) pOut->hBindEle = Ele_Get(b->bindEle) ? b->bindEle : (b->bindName.empty() ? 0 : Name_Find(b->bindName));
    pOut->rcClient = n->rc;
    pOut->rcScreen = n->rc;
    if (w && w->hWnd) {
        // Mapping two points converts both corners of the rectangle from client to screen
        // coordinates.
        MapWindowPoints(w->hWnd, nullptr, reinterpret_cast<POINT*>(&pOut->rcScreen), 2);
    }
    Copy(pOut->toolTip, 256, n->toolTip);
    pOut->hWindow = w ? w->h : 0;
    return TRUE;
}

XC_API BOOL XC_CALL XTest_MouseMove(HXCGUI hEle, int x, int y)
{
    Target t;
    if (!Target_Of(hEle, x, y, &t)) return FALSE;
    Post_Mouse(t, WM_MOUSEMOVE, 0);
    return XTest_WaitIdle(5000);
}

XC_API BOOL XC_CALL XTest_Click(HXCGUI hEle, int nButton, BOOL bDouble, int x, int y)
{
    Target t;
    if (!Target_Of(hEle, x, y, &t)) return FALSE;
    UINT down = nButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = nButton ? WM_RBUTTONUP : WM_LBUTTONUP;
    WPARAM flag = nButton ? MK_RBUTTON : MK_LBUTTON;
    Post_Mouse(t, WM_MOUSEMOVE, 0);
    Post_Mouse(t, down, flag);
    Post_Mouse(t, up, 0);
    // A double click follows the order Windows uses: down, up, double-click, up. An nButton of 0
    // is the left button, and any other value is the right.
    if (bDouble) {
        Post_Mouse(t, nButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, flag);
        Post_Mouse(t, up, 0);
    }
    return XTest_WaitIdle(5000);
}

XC_API BOOL XC_CALL XTest_Key(HXCGUI hEle, UINT vk, int nMods)
{
    Target t;
    if (!Target_Of(hEle, -1, -1, &t)) return FALSE;
    // Focus moves to the element first, so the key reaches it rather than the element that had
    // focus.
    XWnd_SetFocusEle(t.hw, hEle);
    Key_Deliver(t.hWnd, t.tid, vk, nMods, nullptr);
    return XTest_WaitIdle(5000);
}

XC_API BOOL XC_CALL XTest_Type(HXCGUI hEle, WSTR pText)
{
    Target t;
    if (!pText || !Target_Of(hEle, -1, -1, &t)) return FALSE;
    XWnd_SetFocusEle(t.hw, hEle);
    Key_Deliver(t.hWnd, t.tid, 0, 0, pText);
    return XTest_WaitIdle(5000);
}

// Waits until each thread owning a kit window, and the helper thread, has handled what was queued
// before. Other threads get a ping carrying an event, and this thread is pumped directly.
// nTimeoutMs counts from the start across all threads and both rounds.
XC_API BOOL XC_CALL XTest_WaitIdle(int nTimeoutMs)
{
    {
        Guard g;
        Test_Drive(nullptr);
    }
    DWORD start = GetTickCount();
    // Two rounds: handling one round's messages may post more.
    for (int round = 0; round < 2; ++round) {
        // Keyed by thread id, so a thread is pinged once however many windows it owns.
        std::map<DWORD, HWND> threads;
        {
            Guard g;
            for (intptr_t h : Wnd_List()) {
                Window* w = Wnd_Get(h);
                if (w && w->hWnd) threads[w->tid] = w->hWnd;
            }
            if (Thread_Helper()) threads[g_uiThread] = Thread_Helper();
        }
        for (auto& t : threads) {
            if (t.first == GetCurrentThreadId()) {
                Pump_Own();
                continue;
            }
            HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!PostMessageW(t.second, WM_KIT_PING, 0, (LPARAM)ev)) {
                CloseHandle(ev);
                continue;
            }
            bool ok = false, gone = false;
            while (!ok && !gone) {
                DWORD used = GetTickCount() - start;
                if ((int)used > nTimeoutMs) break;
                // Waiting in 20 ms slices while pumping keeps this thread answering what other
                // threads send it, and lets the window check run between slices.
                ok = Wait_Pumping(ev, 20);
                // a window destroyed with the ping in its queue never answers: its thread moved on
                gone = !ok && !IsWindow(t.second);
            }
            if (ok) CloseHandle(ev);  // a late ping would set a closed handle otherwise: keep it then
            // A thread that neither answers nor loses its window in time fails the whole wait; one
            // whose window went away is passed over.
            if (!ok && !gone) return FALSE;
        }
        Pump_Own();
    }
    return TRUE;
}

XC_API BOOL XC_CALL XTest_WaitFor(XTEST_COND pCond, intptr_t data, int nTimeoutMs)
{
    if (!pCond) return FALSE;
    {
        Guard g;
        Test_Drive(nullptr);
    }
    DWORD start = GetTickCount();
    for (;;) {
        Pump_Own();
        // The condition is tested after each pump and before the timeout check, so a timeout of 0
        // still tests it once. Between tests the thread sleeps up to 5 ms or until input arrives.
        if (pCond(data)) return TRUE;
        if ((int)(GetTickCount() - start) > nTimeoutMs) return FALSE;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

namespace {
struct TextCond {
    const wchar_t* name;
    const wchar_t* text;
    BOOL visible;
};
BOOL XC_CALL Cond_Text(intptr_t d)
{
    const TextCond* c = reinterpret_cast<const TextCond*>(d);
    Guard g;
    // The name is looked up on every test, so an element created during the wait is found.
    Node* n = Node_Get(Name_Find(c->name));
    return n && n->text == c->text;
}
BOOL XC_CALL Cond_Visible(intptr_t d)
{
    const TextCond* c = reinterpret_cast<const TextCond*>(d);
    Guard g;
    Node* n = Node_Get(Name_Find(c->name));
    // visible is compared as a truth value, so any nonzero bVisible means shown.
    return n && Node_IsVisible(n) == (c->visible != FALSE);
}
}  // namespace

XC_API BOOL XC_CALL XTest_WaitText(WSTR pName, WSTR pText, int nTimeoutMs)
{
    if (!pName || !pText) return FALSE;
    TextCond c{pName, pText, FALSE};
    return XTest_WaitFor(Cond_Text, (intptr_t)&c, nTimeoutMs);
}

XC_API BOOL XC_CALL XTest_WaitVisible(WSTR pName, BOOL bVisible, int nTimeoutMs)
{
    if (!pName) return FALSE;
    TextCond c{pName, nullptr, bVisible};
    return XTest_WaitFor(Cond_Visible, (intptr_t)&c, nTimeoutMs);
}

}  // extern "C"

namespace {
struct ShotArgs {
    intptr_t hw;
    const wchar_t* path;
    BOOL ok;
};
void Shot_OnOwner(void* p)
{
    ShotArgs* a = static_cast<ShotArgs*>(p);
    Paint_Prepare(a->hw);
    Guard g;
    Window* w = Wnd_Get(a->hw);
    a->ok = w && Paint_Screenshot(w, a->path);
}
}  // namespace

extern "C" {

// Painted on the owner thread, where the window's paint handlers run.
XC_API BOOL XC_CALL XTest_Screenshot(HWINDOW hWindow, WSTR pPngPath)
{
    if (!pPngPath) return FALSE;
    HWND hWnd = nullptr;
    DWORD tid = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w) return FALSE;
        hWnd = w->hWnd;
        tid = w->tid;
    }
    ShotArgs a{hWindow, pPngPath, FALSE};
    // a lives on this stack and a.ok is read right after, so this relies on the call finishing
    // before it returns.
    Thread_RunOn(hWnd, tid, Shot_OnOwner, &a);
    return a.ok;
}

}  // extern "C"

extern "C" {

// pOut may be null to reset only. With bReset the counters are cleared after they are read, so
// each call reports what happened since the previous reset.
XC_API BOOL XC_CALL XTest_GetPaintInfo(HWINDOW hWindow, BOOL bReset, XTEST_PAINT_INFO* pOut)
{
    Guard g;
    Window* w = Wnd_Get(hWindow);
    if (!w) return FALSE;
    if (pOut) {
        pOut->nPaints = w->paints;
        pOut->nDrawn = w->drawn;
        pOut->rcPainted = w->painted;
        pOut->nMeasures = w->measures;
    }
    if (bReset) {
        w->paints = w->drawn = w->measures = 0;
        w->painted = RECT{};
    }
    return TRUE;
}

}  // extern "C"
