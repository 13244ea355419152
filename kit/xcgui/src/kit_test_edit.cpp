// kit_test_edit.cpp: the test interface's second part: rich-edit state, scroll positions, live
// timers, and mouse drags, wheel turns and leaving driven as real messages.
#include "kit_core.h"
#include <cstdio>

namespace kit {
bool Edit_State(intptr_t h, std::wstring* text, XC_POS* caret, XC_POS* b, XC_POS* e,
                std::vector<XTEST_EDIT_RUN>* runs);
}  // namespace kit

using namespace kit;

namespace {
struct Spot {
    HWND hWnd = nullptr;
    POINT pt{};
};

// The element's window and a point in its client, with the window's mouse handed to the tests.
bool Spot_Of(intptr_t h, int x, int y, Spot* s)
{
    Guard g;
    Node* n = Ele_Get(h);
    Window* w = Wnd_Of(n);
    if (!n || !w || !w->hWnd) return false;
    if (w->layoutDirty) Layout_Window(w);
    s->hWnd = w->hWnd;
    s->pt.x = x >= 0 ? n->rc.left + x : (n->rc.left + n->rc.right) / 2;
    s->pt.y = y >= 0 ? n->rc.top + y : (n->rc.top + n->rc.bottom) / 2;
    Test_Drive(w);
    return true;
}

// The heap MSG goes with the post and is deleted here only when posting fails; lParam passes as
// given, so the wheel can carry screen coordinates.
void Post(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
{
    MSG* m = new MSG{};
    m->hwnd = hWnd;
    m->message = msg;
    m->wParam = wp;
    m->lParam = lp;
    if (!PostMessageW(hWnd, WM_KIT_INPUT, 1, reinterpret_cast<LPARAM>(m))) delete m;
}
}  // namespace

extern "C" {

XC_API BOOL XC_CALL XTest_GetEdit(HELE hEle, XTEST_EDIT_INFO* pOut)
{
    if (!pOut) return FALSE;
    *pOut = XTEST_EDIT_INFO{};
    std::wstring text;
    std::vector<XTEST_EDIT_RUN> runs;
    if (!Edit_State(hEle, &text, &pOut->caret, &pOut->selBegin, &pOut->selEnd, &runs)) return FALSE;
    // At most 1023 units are copied, plus the terminator. nRuns is the full count, while only the
    // first 32 runs are copied: 40 runs report nRuns 40 with runs[0..31] filled.
    size_t n = text.size() < 1023 ? text.size() : 1023;
    text.copy(pOut->text, n);
    pOut->text[n] = 0;
    pOut->nRuns = (int)runs.size();
    for (size_t i = 0; i < runs.size() && i < 32; ++i) pOut->runs[i] = runs[i];
    return TRUE;
}

// Counts every timer of every live window, even past nMax or with a null pOut, so a call with null
// sizes the array; each entry holds owner, id, interval and the window's thread.
XC_API int XC_CALL XTest_ListTimers(XTEST_TIMER* pOut, int nMax)
{
    std::vector<intptr_t> wins = Wnd_List();
    Guard g;
    int count = 0;
    for (intptr_t hw : wins) {
        Window* w = Wnd_Get(hw);
        if (!w) continue;
        for (auto& t : w->timers) {
            if (pOut && count < nMax) pOut[count] = XTEST_TIMER{t.second.owner, t.second.id, t.second.ms, w->tid};
            ++count;
        }
    }
    return count;
}

XC_API BOOL XC_CALL XTest_Drag(HXCGUI hEle, int x0, int y0, int x1, int y1)
{
    Spot a, b;
    // Both ends are offsets in the same element, so every message goes to one window. A move to
    // the midpoint while the button is down lets handlers see motion during the drag.
    if (!Spot_Of(hEle, x0, y0, &a) || !Spot_Of(hEle, x1, y1, &b)) return FALSE;
    Post(a.hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(a.pt.x, a.pt.y));
    Post(a.hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.pt.x, a.pt.y));
    Post(a.hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((a.pt.x + b.pt.x) / 2, (a.pt.y + b.pt.y) / 2));
    Post(a.hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.pt.x, b.pt.y));
    Post(a.hWnd, WM_LBUTTONUP, 0, MAKELPARAM(b.pt.x, b.pt.y));
    return XTest_WaitIdle(5000);
}

XC_API BOOL XC_CALL XTest_Wheel(HXCGUI hEle, int nDelta)
{
    Spot s;
    if (!Spot_Of(hEle, -1, -1, &s)) return FALSE;
    POINT scr = s.pt;
    ClientToScreen(s.hWnd, &scr);
    Post(s.hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(s.pt.x, s.pt.y));
    // nDelta counts notches of WHEEL_DELTA (120): 2 gives 240 and -1 gives -120, carried as a
    // short in the high word. WM_MOUSEWHEEL takes screen coordinates, hence the conversion, and
    // the move before it puts the pointer over the element.
    Post(s.hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(nDelta * WHEEL_DELTA)), MAKELPARAM(scr.x, scr.y));
    return XTest_WaitIdle(5000);
}

XC_API BOOL XC_CALL XTest_MouseLeave(HWINDOW hWindow)
{
    HWND hWnd = nullptr;
    {
        Guard g;
        Window* w = Wnd_Get(hWindow);
        if (!w || !w->hWnd) return FALSE;
        Test_Drive(w);
        hWnd = w->hWnd;
    }
    Post(hWnd, WM_MOUSELEAVE, 0, 0);
    return XTest_WaitIdle(5000);
}

}  // extern "C"

namespace kit {
namespace {
std::string Json_W(const std::wstring& w)
{
    std::string s = WToUtf8(w.c_str()), out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if ((unsigned char)c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", (unsigned)(unsigned char)c);
            out += b;
            continue;
        }
        out += c;
    }
    return out + "\"";
}
std::string Num(long long v) { return std::to_string(v); }
// A position as the JSON pair [row, column].
std::string Pos(const XC_POS& p) { return "[" + Num(p.iRow) + "," + Num(p.iColumn) + "]"; }

// Every shown element of a window, depth first, with the part of its rectangle that its
// ancestors leave in view (what a person could point at). Row objects of lists are children
// of their list, so they are listed too.
void Elements_Walk(Node* n, RECT clip, bool enabled, std::string* out)
{
    // Each element adds [handle, kind, name, enabled, close button, visible left, top, right,
    // bottom, rc.left, rc.top] to one flat list. clip narrows at each level, so an element wholly
    // outside its ancestors is skipped along with its subtree, and a disabled ancestor makes its
    // descendants report 0.
    for (intptr_t c : n->children) {
        Node* e = Node_Get(c);
        if (!e || e->dead || !e->show) continue;
        RECT r;
        if (!IntersectRect(&r, &clip, &e->rc)) continue;
        bool on = enabled && e->enabled;
        // A comma goes in unless the list was just opened, since every entry ends in ']'.
        if (out->back() != '[') *out += ",";
        *out += "[" + Num(c) + "," + Num(e->kind) + "," + Json_W(e->name) + "," + (on ? "1" : "0") + "," +
                (Btn_Of(e) && Btn_Of(e)->closeButton ? "1" : "0") + "," + Num(r.left) + "," + Num(r.top) + "," + Num(r.right) + "," +
                Num(r.bottom) + "," + Num(e->rc.left) + "," + Num(e->rc.top) + "]";
        Elements_Walk(e, r, on, out);
    }
}

std::string Elements_Of(intptr_t h)
{
    Guard g;
    Window* w = Wnd_Get(h);
    if (!w || !w->hWnd) return "{\"ok\":false}";
    if (w->layoutDirty) Layout_Window(w);
    RECT client;
    GetClientRect(w->hWnd, &client);
    std::string out = "{\"ok\":true,\"elements\":[";
    // The walk starts from the client rectangle as its clip, with enabled set to true.
    Elements_Walk(w, client, true, &out);
    return out + "]}";
}
}  // namespace

bool Channel_More(const std::string& cmd, const std::string& args, std::string* answer)
{
    long long a = 0, b = 0;
    // Arguments are up to two integers, and got tells how many were read, so each command checks
    // it before it uses a or b.
    int got = sscanf(args.c_str(), "%lld %lld", &a, &b);
    if (cmd == "leave") {
        *answer = std::string("{\"ok\":") + (got >= 1 && XTest_MouseLeave((HWINDOW)a) ? "true" : "false") + "}";
    } else if (cmd == "wheel") {
        *answer = std::string("{\"ok\":") + (got == 2 && XTest_Wheel((HXCGUI)a, (int)b) ? "true" : "false") + "}";
    } else if (cmd == "edit") {
        std::wstring text;
        XC_POS caret, sb, se;
        std::vector<XTEST_EDIT_RUN> runs;
        if (got < 1 || !Edit_State((intptr_t)a, &text, &caret, &sb, &se, &runs)) {
            *answer = "{\"ok\":false}";
            return true;
        }
        std::string r = "{\"ok\":true,\"text\":" + Json_W(text) + ",\"caret\":" + Pos(caret) + ",\"select\":[" + Pos(sb) +
                        "," + Pos(se) + "],\"runs\":[";
        for (size_t i = 0; i < runs.size(); ++i) {
            const XTEST_EDIT_RUN& x = runs[i];
            // A run without its own colour writes null in the colour place.
            r += (i ? ",[" : "[") + Pos(x.begin) + "," + Pos(x.end) + "," + (x.bHasColor ? Num((long long)x.color) : "null") +
                 "," + Num((long long)x.hFont) + "]";
        }
        *answer = r + "]}";
    } else if (cmd == "elements") {
        *answer = got >= 1 ? Elements_Of((intptr_t)a) : "{\"ok\":false}";
    } else if (cmd == "timers") {
        int n = XTest_ListTimers(nullptr, 0);
        // The first call only counts; the vector holds at least one element, so data() is not null
        // when there are no timers.
        std::vector<XTEST_TIMER> t((size_t)(n > 0 ? n : 1));
        n = XTest_ListTimers(t.data(), n);
        std::string r = "{\"ok\":true,\"timers\":[";
        for (int i = 0; i < n; ++i)
            r += (i ? ",[" : "[") + Num(t[(size_t)i].hOwner) + "," + Num((long long)t[(size_t)i].id) + "," +
                 Num(t[(size_t)i].ms) + "," + Num(t[(size_t)i].threadId) + "]";
        *answer = r + "]}";
    } else {
        // For an unknown command answer is left untouched and false is returned; true means answer
        // holds the reply.
        return false;
    }
    return true;
}
}  // namespace kit
