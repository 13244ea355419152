// kit_tooltip.cpp: tooltips: after the mouse stays a moment on an element with a tooltip text, a
// small non-activating pop-up shows the text under the element; it hides when the mouse leaves,
// when the element's window goes disabled (a modal window over it) or loses the activation.
#include "kit_core.h"

namespace kit {

namespace {
const wchar_t kTipClass[] = L"XCGUI_ToolTip";
const UINT_PTR kShowTimer = 1, kCheckTimer = 2;
const UINT kDelayMs = 400;

// One tip window per thread that owns kit windows; the tip belongs to that thread's hover.
struct TipState {
    HWND hWnd = nullptr;
    intptr_t ele = 0;          // element waiting or shown
    std::wstring text;
    bool shown = false;
};
thread_local TipState t_tip;
std::wstring* g_shownText;     // the text on screen, for the test interface; kit lock

HFONT Tip_Font()
{
    Font* f = Font_Default();
    return f ? f->hFont : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

SIZE Tip_Size(const std::wstring& text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Tip_Font());
    RECT r{0, 0, 320, 0};
    DrawTextW(dc, text.c_str(), (int)text.size(), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{r.right + 12, r.bottom + 8};
}

void Tip_Hide()
{
    if (t_tip.hWnd) {
        KillTimer(t_tip.hWnd, kShowTimer);
        KillTimer(t_tip.hWnd, kCheckTimer);
        if (t_tip.shown) ShowWindow(t_tip.hWnd, SW_HIDE);
    }
    if (t_tip.shown) {
        Guard g;
        if (g_shownText) g_shownText->clear();
    }
    t_tip.shown = false;
    t_tip.ele = 0;
}

void Tip_Show()
{
    RECT rc;
    HWND owner = nullptr;
    {
        Guard g;
        Node* n = Ele_Get(t_tip.ele);
        Window* w = Wnd_Of(n);
        // as with any window's tooltips: not over a window that another one has taken the
        // activation from (the test interface's windows do not compete for it)
        if (!n || !w || !w->hWnd || n->toolTip.empty() || w->hover != n->h || !IsWindowEnabled(w->hWnd) ||
            !(w->active || Wnd_Driven(w)))
            return;
        t_tip.text = n->toolTip;
        rc = n->rc;
        owner = w->hWnd;
    }
    MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    SIZE s = Tip_Size(t_tip.text);
    SetWindowPos(t_tip.hWnd, HWND_TOPMOST, rc.left, rc.bottom + 4, s.cx, s.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(t_tip.hWnd, nullptr, TRUE);
    t_tip.shown = true;
    SetTimer(t_tip.hWnd, kCheckTimer, 200, nullptr);  // its element may go without a leave
    Guard g;
    if (!g_shownText) g_shownText = new std::wstring();
    *g_shownText = t_tip.text;
}

LRESULT CALLBACK Tip_Proc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER:
        if (wp == kShowTimer) {
            KillTimer(hWnd, kShowTimer);
            Tip_Show();
        } else if (wp == kCheckTimer) {
            bool keep;
            {
                Guard g;
                Node* n = Ele_Get(t_tip.ele);
                Window* w = Wnd_Of(n);
                // a modal window over the element's window disables it: the tip goes with the mouse
                keep = n && w && w->hover == n->h && Node_IsVisible(n) && IsWindowEnabled(w->hWnd);
            }
            if (!keep) Tip_Hide();
        }
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        RECT r;
        GetClientRect(hWnd, &r);
        HBRUSH fill = CreateSolidBrush(RGB(255, 255, 255)), edge = CreateSolidBrush(RGB(160, 160, 160));
        FillRect(dc, &r, fill);
        FrameRect(dc, &r, edge);
        DeleteObject(fill);
        DeleteObject(edge);
        HGDIOBJ old = SelectObject(dc, Tip_Font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(80, 80, 80));
        InflateRect(&r, -6, -4);
        DrawTextW(dc, t_tip.text.c_str(), (int)t_tip.text.size(), &r, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(hWnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hWnd, msg, wp, lp);
    }
}

bool Tip_Window()
{
    if (t_tip.hWnd && IsWindow(t_tip.hWnd)) return true;
    static bool registered = false;  // first use is on a kit thread under no race worth a lock
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Tip_Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTipClass;
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        RegisterClassW(&wc);
        registered = true;
    }
    t_tip.hWnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTipClass, L"", WS_POPUP, 0, 0, 10,
                                 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return t_tip.hWnd != nullptr;
}
}  // namespace

void Tip_Hover(intptr_t he)
{
    bool want = false;
    {
        Guard g;
        Node* n = Ele_Get(he);
        want = n && !n->toolTip.empty();
    }
    if (he == t_tip.ele && (t_tip.shown || want)) return;
    Tip_Hide();
    if (!want || !Tip_Window()) return;
    t_tip.ele = he;
    SetTimer(t_tip.hWnd, kShowTimer, kDelayMs, nullptr);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API int XC_CALL XTest_GetShownToolTip(wchar_t* pOut, int nLen)
{
    Guard g;
    std::wstring s = g_shownText ? *g_shownText : std::wstring();
    if (pOut && nLen > 0) {
        int n = (int)s.size() < nLen - 1 ? (int)s.size() : nLen - 1;
        s.copy(pOut, (size_t)n);
        pOut[n] = 0;
    }
    return (int)s.size();
}

}  // extern "C"
