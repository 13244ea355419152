// kit_input.cpp: the mouse and the keyboard of kit windows, routed to elements (hover with enter
// and leave, buttons, scroll bars, the wheel, keys), the activation and enabling of a window
// (focus lost and regained, hover, tooltips and menus let go), and the input of the test
// interface, which takes the same path as real input.
#include "kit_rows.h"

namespace kit {

bool g_testInUse = false;

bool Wnd_Driven(Window* w) { return g_testInUse && w && !w->realInput; }

void Test_Drive(Window* w)
{
    g_testInUse = true;
    if (w) w->realInput = false;
}

void Focus_Set(intptr_t hw, intptr_t he)
{
    intptr_t old = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        if (he && !Ele_Get(he)) return;
        if (w->focus == he) return;
        old = w->focusAway ? 0 : w->focus;  // lost with the activation: its 32 has been fired
        w->focus = he;
        w->focusAway = false;
        if (Node* o = Ele_Get(old)) Node_Invalidate(o);
        if (Node* n = Ele_Get(he)) Node_Invalidate(n);
    }
    if (old) Event_Fire(old, XE_KILLFOCUS, 0, 0, nullptr);
    if (he) Event_Fire(he, XE_SETFOCUS, 0, 0, nullptr);
}

namespace {
// The native window of this thread that asked for the real cursor's leave. The system follows
// one window at a time: when another asks, the first one is told the cursor left it.
thread_local HWND t_tracked = nullptr;

// The kinds that a left press gives the keyboard focus: the edit, every kind of list (their keys
// move the selection) and the buttons (Space and Enter click them). A press on any other kind
// (plain and layout elements, scroll views, progress and scroll bars) leaves the focus where it is,
// unless the element lies inside one of these, such as an object of a list's row.
bool Takes_Focus(int kind)
{
    switch (kind) {
    case XC_BUTTON:
    case XC_TEXTLINK:
    case XC_RICHEDIT:
    case XC_LIST:
    case XC_LISTBOX:
    case XC_TREE:
    case XC_LISTVIEW: return true;
    default: return false;
    }
}

// A left press moves the focus to the pressed element or to the nearest one around it that takes
// it, whatever the press's handlers made of the press: they decide what the element does with it,
// not where the keyboard goes (a press on a list whose rows the program selects itself still takes
// the focus from the edit the user left).
void Focus_Press(intptr_t hw, intptr_t he)
{
    intptr_t to = 0;
    {
        Guard g;
        for (Node* n = Ele_Get(he); n && !to; n = Ele_Get(n->parent))
            if (Takes_Focus(n->kind)) to = n->h;
    }
    if (to) Focus_Set(hw, to);
}

void Hover_Set(intptr_t hw, intptr_t he)
{
    intptr_t old = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w || w->hover == he) return;
        old = w->hover;
        w->hover = he;
        if (Node* o = Ele_Get(old)) Node_Invalidate(o);
        if (Node* n = Ele_Get(he)) Node_Invalidate(n);
    }
    Tip_Hover(he);
    if (old) Event_Fire(old, XE_MOUSELEAVE, 0, 0, nullptr);
    if (he) {
        POINT p{0, 0};
        Event_Fire(he, XE_MOUSESTAY, 0, (intptr_t)&p, nullptr);
    }
}

// The mouse is no longer over the window's elements: hover and the rows it marked let go.
void Pointer_Gone(intptr_t hw)
{
    Hover_Set(hw, 0);
    Rows_MouseStay(hw, POINT{-1, -1});
}

// Fires a mouse event with the point in the element's own coordinates.
bool Mouse_Fire(intptr_t he, int ev, UINT flags, POINT client)
{
    {
        Guard g;
        Node* n = Ele_Get(he);
        if (!n) return false;
        client.x -= n->rc.left;
        client.y -= n->rc.top;
    }
    bool handled = false;
    Event_Fire(he, ev, flags, (intptr_t)&client, &handled);
    return handled;
}

bool Chain_Enabled(Node* n)
{
    for (Node* p = n; p; p = Ele_Get(p->parent))
        if (!p->enabled) return false;
    return n != nullptr;
}

// What the mouse is over: the element, or the scrolling element whose bar lies there (part set).
intptr_t Mouse_Target(intptr_t hw, POINT pt, bool* enabled, int* part, bool* horz)
{
    intptr_t he = Hit_At(hw, pt, enabled);
    *part = BAR_NONE;
    if (!he) return 0;
    if (intptr_t view = Scroll_BarAt(he, pt, part, horz)) {
        Guard g;
        *enabled = Chain_Enabled(Ele_Get(view));
        return view;
    }
    return he;
}

void On_Move(HWND hWnd, intptr_t hw, WPARAM wp, POINT pt, bool test)
{
    bool bar = false, track = false;
    intptr_t pressed = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        w->lastMouse = pt;
        bar = w->barView != 0;
        pressed = w->pressed;
        // Every real move asks for the leave of the real cursor, whatever lies under it (a window
        // of shapes and pictures only has no element to hover).
        track = !test && !w->tracking;
        if (track) w->tracking = true;
    }
    if (track) {
        if (t_tracked && t_tracked != hWnd && IsWindow(t_tracked)) PostMessageW(t_tracked, WM_MOUSELEAVE, 0, 0);
        t_tracked = hWnd;
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hWnd, 0};
        TrackMouseEvent(&t);
    }
    if (bar) {  // a held bar keeps the mouse until the button comes up
        Scroll_BarMove(hw, pt);
        return;
    }
    bool enabled = false;
    int part;
    bool horz;
    intptr_t he = Mouse_Target(hw, pt, &enabled, &part, &horz);
    Hover_Set(hw, he);
    if (he && part == BAR_NONE) Mouse_Fire(he, XE_MOUSEMOVE, (UINT)wp, pt);
    Rows_MouseStay(hw, pt);
    if (pressed && (wp & MK_LBUTTON)) Kind_Mouse(pressed, WM_MOUSEMOVE, wp, pt);
}

void On_LeftDown(HWND hWnd, intptr_t hw, UINT msg, WPARAM wp, POINT pt)
{
    Menu_ClickElsewhere(hw);
    bool enabled = false;
    int part;
    bool horz;
    intptr_t he = Mouse_Target(hw, pt, &enabled, &part, &horz);
    Hover_Set(hw, he);
    if (part != BAR_NONE) {  // the bar's: the element under it hears nothing of the click
        if (enabled) Scroll_BarDown(hw, he, part, horz, pt);
        return;
    }
    if (!he || !enabled) {
        int cap = 0;
        {
            Guard g;
            if (Window* w = Wnd_Get(hw)) cap = w->captionHeight;
        }
        // Only a real held button drags (messages posted by tests do not).
        if (!he && pt.y < cap && (GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
            ReleaseCapture();
            SendMessageW(hWnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return;
    }
    // The second press of a double click is the double click alone, as the system sends it: a
    // handler that acts on each press (opens a branch, starts a load) acts once per double click.
    const int ev = msg == WM_LBUTTONDBLCLK ? XE_LBUTTONDBCLICK : XE_LBUTTONDOWN;
    const bool handled = Mouse_Fire(he, ev, (UINT)wp, pt);
    const intptr_t list = ListBox_Bubble(he, ev, (UINT)wp, pt);
    Focus_Press(hw, he);
    if (list) Kind_Mouse(list, msg, wp, pt);
    // a handled press or double click is the handler's: the element does nothing of its own with it
    if (handled) return;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        w->pressed = he;
        if (Node* n = Ele_Get(he)) Node_Invalidate(n);
    }
    SetCapture(hWnd);
    Kind_Mouse(he, msg, wp, pt);
}

void On_LeftUp(HWND hWnd, intptr_t hw, WPARAM wp, POINT pt)
{
    if (Scroll_BarUp(hw)) {
        if (GetCapture() == hWnd) ReleaseCapture();
        return;
    }
    intptr_t pressed = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        pressed = w->pressed;
        w->pressed = 0;
        if (Node* n = Ele_Get(pressed)) Node_Invalidate(n);
    }
    if (GetCapture() == hWnd) ReleaseCapture();
    if (pressed) Kind_Mouse(pressed, WM_LBUTTONUP, wp, pt);
    bool enabled = false;
    intptr_t he = Hit_At(hw, pt, &enabled);
    if (pressed && he == pressed && enabled) {
        bool button;
        {
            Guard g;
            Node* n = Ele_Get(he);
            button = n && Kind_IsButton(n->kind);
        }
        if (button) Event_Send(he, XE_BNCLICK, 0, 0);
    }
}

// Another window took the capture (a modal loop, a drag of the caption): what the press started
// ends where the mouse was last seen, and no click follows.
void On_CaptureLost(intptr_t hw)
{
    Scroll_BarUp(hw);
    intptr_t pressed = 0;
    POINT last{};
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        pressed = w->pressed;
        w->pressed = 0;
        last = w->lastMouse;
        if (Node* n = Ele_Get(pressed)) Node_Invalidate(n);
    }
    if (pressed) Kind_Mouse(pressed, WM_LBUTTONUP, 0, last);
}

void On_RightDown(intptr_t hw, WPARAM wp, POINT pt)
{
    Menu_ClickElsewhere(hw);
    bool enabled = false;
    int part;
    bool horz;
    intptr_t he = Mouse_Target(hw, pt, &enabled, &part, &horz);
    if (he && enabled && part == BAR_NONE) {
        Mouse_Fire(he, XE_RBUTTONDOWN, (UINT)wp, pt);
        ListBox_Bubble(he, XE_RBUTTONDOWN, (UINT)wp, pt);
    }
}

void On_KeyDown(intptr_t hw, WPARAM wp, LPARAM lp)
{
    bool esc = false;
    intptr_t focus = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        esc = wp == VK_ESCAPE && w->escClose && Modal_Running(hw);
        focus = w->focus;
    }
    if (Menu_Key((UINT)wp)) return;
    if (esc) {
        Modal_End(hw, XC_MODAL_CLOSED);
        return;
    }
    if (!focus) return;
    bool handled = false;
    Event_Fire(focus, XE_KEYDOWN, (intptr_t)wp, (intptr_t)lp, &handled);
    if (!handled) Event_Default(focus, XE_KEYDOWN, wp, lp);
    if (!handled && (wp == VK_SPACE || wp == VK_RETURN)) {
        bool button;
        {
            Guard g;
            Node* n = Ele_Get(focus);
            button = n && Kind_IsButton(n->kind) && n->enabled;
        }
        if (button) Event_Send(focus, XE_BNCLICK, 0, 0);
    }
}

void On_Char(intptr_t hw, WPARAM wp, LPARAM lp)
{
    intptr_t focus = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (w) focus = w->focus;
    }
    bool handled = false;
    if (focus) Event_Fire(focus, XE_CHAR, (intptr_t)wp, (intptr_t)lp, &handled);
    if (focus && !handled) Event_Default(focus, XE_CHAR, wp, lp);
}

// Another window took the activation: the focused element loses the focus (32) until the window
// has it back, and the mouse's hover, tooltip and this thread's menus go, as the user has left.
void On_Deactivate(intptr_t hw)
{
    intptr_t focus = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (w) w->active = false;
        if (!w || Wnd_Driven(w)) return;
        if (!w->focusAway && Ele_Get(w->focus)) {
            focus = w->focus;
            w->focusAway = true;
            Node_Invalidate(Ele_Get(focus));
        }
    }
    Pointer_Gone(hw);
    Menu_CloseFor(hw, true);
    if (focus) Event_Fire(focus, XE_KILLFOCUS, 0, 0, nullptr);
}

void On_Activate(intptr_t hw)
{
    intptr_t focus = 0;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (w) w->active = true;
        if (!w || !w->focusAway) return;
        w->focusAway = false;
        if (Node* n = Ele_Get(w->focus)) {
            focus = n->h;
            Node_Invalidate(n);
        }
    }
    if (focus) Event_Fire(focus, XE_SETFOCUS, 0, 0, nullptr);
}
}  // namespace

bool Input_RealLeave(HWND hWnd, intptr_t hw)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!w) return false;
    bool was = w->tracking;
    w->tracking = false;
    if (t_tracked == hWnd) t_tracked = nullptr;
    // Taken only once per leave asked for, and not by a window the test interface drives: the
    // real cursor is not its mouse.
    return was && !Wnd_Driven(w);
}

bool Input_Handle(HWND hWnd, intptr_t hw, UINT msg, WPARAM wp, LPARAM lp, bool test)
{
    bool mouse = (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) && msg != WM_MOUSEWHEEL;
    bool input = mouse || msg == WM_MOUSEWHEEL || msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_SYSKEYDOWN;
    if (input) {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return true;
        if (!test) {
            w->realInput = true;  // a person's hand: the window is theirs again
            ++w->realInputs;
        }
    }
    POINT pt{(short)LOWORD(lp), (short)HIWORD(lp)};
    switch (msg) {
    case WM_MOUSEMOVE:
        On_Move(hWnd, hw, wp, pt, test);
        return true;
    case WM_MOUSELEAVE: {
        {
            Guard g;
            if (Window* w = Wnd_Get(hw)) w->lastMouse = POINT{-1, -1};
        }
        Pointer_Gone(hw);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        On_LeftDown(hWnd, hw, msg, wp, pt);
        return true;
    case WM_LBUTTONUP:
        On_LeftUp(hWnd, hw, wp, pt);
        return true;
    case WM_CAPTURECHANGED:
        if ((HWND)lp != hWnd) On_CaptureLost(hw);
        return true;
    case WM_RBUTTONDOWN:
        On_RightDown(hw, wp, pt);
        return true;
    case WM_MOUSEWHEEL: {
        POINT sp = pt;
        ScreenToClient(hWnd, &sp);
        bool enabled = false;
        intptr_t he = Hit_At(hw, sp, &enabled);
        if (he && enabled && !Mouse_Fire(he, XE_MOUSEWHEEL, (UINT)wp, sp)) Scroll_Wheel(he, (short)HIWORD(wp));
        return true;
    }
    case WM_KEYDOWN:
        On_KeyDown(hw, wp, lp);
        return true;
    case WM_CHAR:
        On_Char(hw, wp, lp);
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) On_Deactivate(hw);
        else On_Activate(hw);
        return false;  // the default gives the native window the keyboard focus
    case WM_ENABLE:
        if (!wp) {  // a modal window opened over this one: nothing here is under the mouse now
            Pointer_Gone(hw);
            Menu_CloseFor(hw, false);
        }
        return false;
    default:
        return false;
    }
}

}  // namespace kit
