// kit_richedit.cpp: the rich edit: text with per-character colour and font, one-line and
// multi-line with word wrap, caret and selection by mouse and keyboard, editing keys, the system
// clipboard, read-only and password modes, the change event, and the XRichEdit_* exports; the
// layout and painting are in kit_richedit_draw.cpp.
#include "kit_richedit.h"
#include <algorithm>

namespace kit {
namespace re {

// Returns the edit state of a rich edit node, creating it on first use. It also re-reads the
// node's text whenever that text has changed elsewhere since the last sync.
Edit* Edit_Of(Node* n)
{
    if (!n || n->kind != XC_RICHEDIT) return nullptr;
    if (n->ext) {
        // the text set on the node by other parts of the kit (template bindings) replaces ours
        Edit* e = static_cast<Edit*>(n->ext.get());
        // On a changed serial all per-character formatting is lost, the caret goes to the end, and
        // mirrored = -1 makes the next Invalidate rewrite the node text in full.
        if (e->textSerial != n->textSerial) {
            e->text.clear();
            for (wchar_t c : n->text)
                if (c != L'\r') e->text.push_back(e->multiLine || c != L'\n' ? c : L' ');
            e->attrs.assign(e->text.size(), Attr{});
            e->caret = e->anchor = (int)e->text.size();
            e->textSerial = n->textSerial;
            e->mirrored = -1;
            Reshaped(e);
        }
    }
    if (!n->ext) {
        Edit* e = new Edit();
        // Only "true" or "1" count as set.
        auto flag = [&](const char* k) {
            auto it = n->attrs.find(k);
            return it != n->attrs.end() && (it->second == "true" || it->second == "1");
        };
        e->readOnly = flag("readOnly");
        e->multiLine = flag("multiLine");
        e->autoWrap = flag("autoWrap") || flag("wrap") || n->wrap;
        e->password = flag("password");
        e->changeEvent = flag("changeEvent");
        for (wchar_t c : n->text) {
            if (c == L'\r') continue;
            e->text.push_back(c);
        }
        e->attrs.assign(e->text.size(), Attr{});
        e->caret = e->anchor = (int)e->text.size();
        e->textSerial = n->textSerial;
        // The I-beam cursor is set only when the node has no cursor of its own.
        if (!n->cursor) n->cursor = LoadCursorW(nullptr, (LPCWSTR)IDC_IBEAM);
        n->ext.reset(e);
        if (!n->scroll) n->scroll.reset(new ScrollState());
        n->scroll->showH = false;
    }
    return static_cast<Edit*>(n->ext.get());
}

Edit* Edit_Get(intptr_t h, Node** out = nullptr)
{
    Node* n = Ele_GetKind(h, XC_RICHEDIT);
    if (out) *out = n;
    return Edit_Of(n);
}

// Converts outside text to the inner form. Example: "a\r\nb" becomes "a\nb" when multi-line.
// One-line, the '\r' before '\n' is skipped and the '\n' dropped, giving "ab". A lone '\r' becomes
// '\n' or a space.
std::wstring To_Inner(const wchar_t* s, bool multiLine)
{
    std::wstring out;
    if (!s) return out;
    for (; *s; ++s) {
        if (*s == L'\r') {
            if (s[1] != L'\n') out.push_back(multiLine ? L'\n' : L' ');
            continue;
        }
        if (*s == L'\n' && !multiLine) continue;
        out.push_back(*s);
    }
    return out;
}

// Each '\n' in [from, to) becomes "\r\n". The caller keeps from and to within the text.
std::wstring To_Outer(const std::wstring& s, int from, int to)
{
    std::wstring out;
    for (int i = from; i < to; ++i) {
        if (s[(size_t)i] == L'\n') out.push_back(L'\r');
        out.push_back(s[(size_t)i]);
    }
    return out;
}

int Outer_Len(const std::wstring& s)
{
    // Length after To_Outer: "a\nb" is 3 inner characters plus 1 for the added '\r', so 4.
    return (int)s.size() + (int)std::count(s.begin(), s.end(), L'\n');
}

// (row, column) of the logical lines <-> index
int Index_Of(const Edit* e, int row, int col)
{
    // Walks to the start of the wanted row. A row past the last gives the text length, a negative
    // row acts as row 0, and the column is clamped into the line. Example: "ab\ncd" row 1 col 5
    // gives i = 3, lineEnd = 5, so 5.
    int i = 0, r = 0;
    int n = (int)e->text.size();
    while (r < row && i < n) {
        if (e->text[(size_t)i] == L'\n') ++r;
        ++i;
    }
    if (r < row) return n;
    int lineEnd = i;
    while (lineEnd < n && e->text[(size_t)lineEnd] != L'\n') ++lineEnd;
    if (col < 0) col = 0;
    return std::min(i + col, lineEnd);
}

XC_POS Pos_Of(const Edit* e, int idx)
{
    XC_POS p{0, 0};
    int start = 0;
    // Counts newlines before idx. Example: "ab\ncd" idx 4 gives row 1, column 1.
    for (int i = 0; i < idx && i < (int)e->text.size(); ++i)
        if (e->text[(size_t)i] == L'\n') {
            ++p.iRow;
            start = i + 1;
        }
    p.iColumn = idx - start;
    return p;
}

// Selection bounds regardless of which end the caret is at.
int Sel_Min(const Edit* e) { return std::min(e->caret, e->anchor); }
int Sel_Max(const Edit* e) { return std::max(e->caret, e->anchor); }

// Keeps caret and anchor within [0, size] before they are used to index the text.
void Clamp(Edit* e)
{
    int n = (int)e->text.size();
    e->caret = std::clamp(e->caret, 0, n);
    e->anchor = std::clamp(e->anchor, 0, n);
}

void Replace(Edit* e, int from, int to, const std::wstring& s, const Attr& a)
{
    // Text before `mirrored` has already been copied to the node. Only an edit starting before
    // that point forces the next Invalidate to rewrite the node text in full instead of appending.
    if (from < e->mirrored) e->mirrored = -1;
    e->text.replace((size_t)from, (size_t)(to - from), s);
    // attrs is kept the same length as text; the inserted characters all get attribute a.
    e->attrs.erase(e->attrs.begin() + from, e->attrs.begin() + to);
    e->attrs.insert(e->attrs.begin() + from, s.size(), a);
    // The selection collapses to just after the inserted text.
    e->caret = e->anchor = from + (int)s.size();
    e->revealCaret = true;
    Reshaped(e);
}

// ---- editing with the keyboard and the mouse ----
struct Change {
    intptr_t h = 0;
    bool fire = false;
};

// Repaints after a change; the node's own text follows the edit so that name lookups and the
// test interface read the current text. Text added at the end is only appended there, so a
// text built up piece by piece costs in proportion to the pieces, not to the whole.
void Invalidate(Node* n)
{
    if (Edit* e = Edit_Of(n)) {
        const int len = (int)e->text.size();
        // Example: mirrored 5 and length 8 appends the outer form of [5, 8). A mirrored past the
        // length, after text was removed, means a full rewrite.
        if (e->mirrored < 0 || e->mirrored > len)
            n->text = To_Outer(e->text, 0, len);
        else if (e->mirrored < len)
            n->text += To_Outer(e->text, e->mirrored, len);
        e->mirrored = len;
        // Only the first change requests a repaint until repaintAsked is cleared again.
        if (e->repaintAsked) return;
        e->repaintAsked = true;
    }
    Node_Invalidate(n);
}

bool Clip_Put(HWND owner, const std::wstring& s)
{
    // Opening is retried up to 20 times with 5 ms pauses, since another window may be holding the
    // clipboard open.
    for (int i = 0; i < 20; ++i) {
        if (OpenClipboard(owner)) {
            EmptyClipboard();
            HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * sizeof(wchar_t));
            bool ok = false;
            if (g) {
                memcpy(GlobalLock(g), s.c_str(), (s.size() + 1) * sizeof(wchar_t));
                GlobalUnlock(g);
                ok = SetClipboardData(CF_UNICODETEXT, g) != nullptr;
                // After a successful SetClipboardData the system owns the memory, so it is freed
                // here only on failure.
                if (!ok) GlobalFree(g);
            }
            CloseClipboard();
            return ok;
        }
        Sleep(5);
    }
    return false;
}

bool Clip_Get(HWND owner, std::wstring* out)
{
    for (int i = 0; i < 20; ++i) {
        // Same retries as Clip_Put; the text is copied up to its terminator while locked.
        if (OpenClipboard(owner)) {
            bool ok = false;
            if (HANDLE g = GetClipboardData(CF_UNICODETEXT)) {
                if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(g))) {
                    *out = p;
                    ok = true;
                    GlobalUnlock(g);
                }
            }
            CloseClipboard();
            return ok;
        }
        Sleep(5);
    }
    return false;
}

HWND Owner_Hwnd(Node* n)
{
    Window* w = Wnd_Of(n);
    return w ? w->hWnd : nullptr;
}

enum ClipOp { CLIP_COPY, CLIP_CUT, CLIP_PASTE };

// Runs a clipboard action; the clipboard itself is used without the kit lock.
bool Clipboard(intptr_t h, ClipOp op)
{
    std::wstring put;
    HWND owner = nullptr;
    {
        Guard g;
        Node* n;
        Edit* e = Edit_Get(h, &n);
        if (!e) return false;
        owner = Owner_Hwnd(n);
        if (op != CLIP_PASTE) {
            if (e->password || Sel_Min(e) == Sel_Max(e)) return false;  // a password is never copied out
            put = To_Outer(e->text, Sel_Min(e), Sel_Max(e));
        } else if (e->readOnly) {
            return false;
        }
    }
    if (op != CLIP_PASTE) {
        if (!Clip_Put(owner, put)) return false;
        if (op == CLIP_COPY) return false;
        Guard g;
        Node* n;
        Edit* e = Edit_Get(h, &n);
        if (!e || e->readOnly) return false;
        // Cut removes the selection as it is now, after the second lookup.
        Replace(e, Sel_Min(e), Sel_Max(e), L"", Attr{});
        Invalidate(n);
        return e->changeEvent;
    }
    std::wstring got;
    if (!Clip_Get(owner, &got)) return false;
    Guard g;
    Node* n;
    Edit* e = Edit_Get(h, &n);
    if (!e || e->readOnly) return false;
    std::wstring in = To_Inner(got.c_str(), e->multiLine);
    // Pasting empty text with no selection changes nothing.
    if (in.empty() && Sel_Min(e) == Sel_Max(e)) return false;
    Replace(e, Sel_Min(e), Sel_Max(e), in, Attr{});
    Invalidate(n);
    return e->changeEvent;
}

void Fire_Change(intptr_t h) { Event_Fire(h, XE_RICHEDIT_CHANGE, 0, 0, nullptr); }

// Moves back to just after the previous whitespace or newline. Example: "foo bar" from 6 gives 4.
int Word_Start(const Edit* e, int i)
{
    while (i > 0 && e->text[(size_t)i - 1] != L'\n' && !iswspace(e->text[(size_t)i - 1])) --i;
    return i;
}
int Word_End(const Edit* e, int i)
{
    int n = (int)e->text.size();
    while (i < n && e->text[(size_t)i] != L'\n' && !iswspace(e->text[(size_t)i])) ++i;
    return i;
}

// Key-down default; answers whether the text changed (and a change event is due).
bool Key_Down(intptr_t h, WPARAM vk)
{
    bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    // Clipboard keys are handled before this function's Guard is taken, because Clipboard does its
    // own locking.
    if (ctrl && (vk == 'C' || vk == VK_INSERT)) return Clipboard(h, CLIP_COPY);
    if (ctrl && vk == 'X') return Clipboard(h, CLIP_CUT);
    if ((ctrl && vk == 'V') || (shift && vk == VK_INSERT)) return Clipboard(h, CLIP_PASTE);
    Guard g;
    Node* n;
    Edit* e = Edit_Get(h, &n);
    if (!e) return false;
    Clamp(e);
    const int len = (int)e->text.size();
    bool sel = e->caret != e->anchor;
    int to = e->caret;
    bool move = true;
    switch (vk) {
    case 'A':
        // Ctrl+A selects everything but is not a text change.
        if (!ctrl) return false;
        e->anchor = 0;
        e->caret = len;
        Invalidate(n);
        return false;
    case VK_LEFT:
        // Without Shift, Left with a selection collapses it to its start. Ctrl jumps to a word
        // start instead, e.g. "foo bar" caret 7 gives Word_Start(6) = 4.
        to = (sel && !shift) ? Sel_Min(e) : std::max(0, e->caret - 1);
        if (ctrl) to = Word_Start(e, std::max(0, e->caret - 1));
        break;
    case VK_RIGHT:
        to = (sel && !shift) ? Sel_Max(e) : std::min(len, e->caret + 1);
        if (ctrl) to = Word_End(e, std::min(len, e->caret + 1));
        break;
    case VK_HOME: {
        XC_POS p = Pos_Of(e, e->caret);
        // Home goes to the start of the logical line; Ctrl+Home goes to the start of the text.
        to = ctrl ? 0 : Index_Of(e, p.iRow, 0);
        break;
    }
    case VK_END: {
        XC_POS p = Pos_Of(e, e->caret);
        // The huge column is clamped by Index_Of to the end of the line.
        to = ctrl ? len : Index_Of(e, p.iRow, 0x7FFFFFFF);
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        // A one-line edit ignores Up and Down entirely.
        if (!e->multiLine) return false;
        XC_POS p = Pos_Of(e, e->caret);
        if (vk == VK_UP && p.iRow == 0) {
            to = 0;
        } else {
            int row = p.iRow + (vk == VK_UP ? -1 : 1);
            // The column is clamped into the target row, so moving from column 5 onto a
            // 2-character line lands at its end. Down from the last row finds no such row and goes
            // to the end of the text.
            int idx = Index_Of(e, row, p.iColumn);
            to = (Pos_Of(e, idx).iRow == row) ? idx : len;
        }
        break;
    }
    default:
        move = false;
        break;
    }
    if (move) {
        e->caret = to;
        // With Shift the anchor stays, so the move extends the selection.
        if (!shift) e->anchor = to;
        e->revealCaret = true;
        Invalidate(n);
        return false;
    }
    // Only navigation is allowed past this point when read-only.
    if (e->readOnly) return false;
    if (vk == VK_BACK || vk == VK_DELETE) {
        int a = Sel_Min(e), b = Sel_Max(e);
        if (a == b) {
            // With no selection, Backspace takes the character before the caret and Delete the one
            // after. At the text edges nothing is removed and false is returned.
            if (vk == VK_BACK) a = std::max(0, a - 1);
            else b = std::min(len, b + 1);
        }
        if (a == b) return false;
        Replace(e, a, b, L"", Attr{});
        Invalidate(n);
        return e->changeEvent;
    }
    // Enter inserts a newline only in a multi-line edit, replacing any selection.
    if (vk == VK_RETURN && e->multiLine) {
        Replace(e, Sel_Min(e), Sel_Max(e), L"\n", Attr{});
        Invalidate(n);
        return e->changeEvent;
    }
    return false;
}

bool Char_In(intptr_t h, WPARAM ch)
{
    // Tab is dropped here as well, so it cannot be typed.
    if (ch < 0x20 || ch == 0x7F) return false;  // control characters come with their keys
    Guard g;
    Node* n;
    Edit* e = Edit_Get(h, &n);
    if (!e || e->readOnly) return false;
    Clamp(e);
    Replace(e, Sel_Min(e), Sel_Max(e), std::wstring(1, (wchar_t)ch), Attr{});
    Invalidate(n);
    return e->changeEvent;
}

// Dispatches key, character and focus events. Focus changes only repaint. The change event fires
// after Key_Down or Char_In has returned and released its lock.
void Edit_Event(intptr_t h, int ev, WPARAM wp, LPARAM)
{
    bool changed = false;
    if (ev == XE_KEYDOWN) changed = Key_Down(h, wp);
    else if (ev == XE_CHAR) changed = Char_In(h, wp);
    else if (ev == XE_SETFOCUS || ev == XE_KILLFOCUS) {
        Guard g;
        if (Node* n = Ele_GetKind(h, XC_RICHEDIT)) Invalidate(n);
    }
    if (changed) Fire_Change(h);
}

void Edit_Mouse(intptr_t h, UINT msg, WPARAM wp, POINT pt)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(h, &n);
    if (!e) return;
    Clamp(e);
    // Hit-testing the point to a text index needs a DC; a memory DC is enough.
    HDC dc = CreateCompatibleDC(nullptr);
    int idx = Index_At(dc, n, e, pt);
    DeleteDC(dc);
    if (msg == WM_LBUTTONDBLCLK) {
        // A double-click selects the word around the hit index, and the caret goes to its end.
        e->anchor = Word_Start(e, idx);
        e->caret = Word_End(e, idx);
        e->dragging = false;
    } else if (msg == WM_LBUTTONDOWN) {
        e->caret = idx;
        // Shift+click keeps the old anchor, extending the selection.
        if (!(wp & MK_SHIFT)) e->anchor = idx;
        e->dragging = true;
    } else if (msg == WM_MOUSEMOVE && e->dragging) {
        e->caret = idx;
        e->revealCaret = true;
    } else if (msg == WM_LBUTTONUP) {
        // Releasing the button ends any drag, placing the caret where it is released.
        if (e->dragging) e->caret = idx;
        e->dragging = false;
    }
    Invalidate(n);
}

struct Registrar {
    Registrar()
    {
        KindOps ops;
        ops.paint = Edit_Paint;
        ops.event = Edit_Event;
        ops.mouse = Edit_Mouse;
        Kind_Register(XC_RICHEDIT, ops);
    }
} g_registrar;

// With no buffer or len <= 0 it only returns the full length. Otherwise it copies at most len - 1
// characters plus a terminator and returns the count copied. Example: 10 characters with len 4
// copies 3 and returns 3.
int Copy_Out(const std::wstring& s, wchar_t* out, int len)
{
    if (!out || len <= 0) return (int)s.size();
    int n = std::min((int)s.size(), len - 1);
    memcpy(out, s.data(), (size_t)n * sizeof(wchar_t));
    out[n] = 0;
    return n;
}

}  // namespace re

using namespace re;

// Test interface helpers (kit_test_edit.cpp).
bool Edit_State(intptr_t h, std::wstring* text, XC_POS* caret, XC_POS* b, XC_POS* en,
                std::vector<XTEST_EDIT_RUN>* runs)
{
    Guard g;
    Edit* e = Edit_Get(h);
    if (!e) return false;
    Clamp(e);
    if (text) *text = To_Outer(e->text, 0, (int)e->text.size());
    if (caret) *caret = Pos_Of(e, e->caret);
    if (b) *b = Pos_Of(e, Sel_Min(e));
    if (en) *en = Pos_Of(e, Sel_Max(e));
    if (runs) {
        runs->clear();
        // Neighbouring characters with equal attributes form one run with an exclusive end.
        // Example: attrs A, A, B give runs [0, 2) and [2, 3). A destroyed font is reported as 0.
        for (int i = 0; i < (int)e->attrs.size();) {
            int j = i + 1;
            while (j < (int)e->attrs.size() && e->attrs[(size_t)j] == e->attrs[(size_t)i]) ++j;
            const Attr& a = e->attrs[(size_t)i];
            XTEST_EDIT_RUN r{};
            r.begin = Pos_Of(e, i);
            r.end = Pos_Of(e, j);
            r.bHasColor = a.hasColor;
            r.color = a.color;
            r.hFont = Font_Get(a.font) ? a.font : 0;
            runs->push_back(r);
            i = j;
        }
    }
    return true;
}

}  // namespace kit

using namespace kit;
using namespace kit::re;

extern "C" {

XC_API HELE XC_CALL XRichEdit_Create(int x, int y, int cx, int cy, HXCGUI hParent)
{
    Guard g;
    Node* n = Node_CreateAt(XC_RICHEDIT, x, y, cx, cy, hParent);
    if (!n) return 0;
    // Creates the edit state now so the node's flags and text are read at creation.
    Edit_Of(n);
    return n->h;
}

XC_API void XC_CALL XRichEdit_SetText(HELE hEle, WSTR pString)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    // Read-only does not block this, and it fires no change event. All formatting is reset.
    e->text = To_Inner(pString, e->multiLine);
    e->mirrored = -1;
    Reshaped(e);
    e->attrs.assign(e->text.size(), Attr{});
    e->caret = e->anchor = (int)e->text.size();
    e->revealCaret = true;
    // A one-line edit scrolls back to the top.
    if (n->scroll && !e->multiLine) n->scroll->posY = 0;
    Invalidate(n);
}

XC_API int XC_CALL XRichEdit_GetText(HELE hEle, wchar_t* pOut, int len)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    if (!e) {
        // On a bad handle the buffer is given an empty string.
        if (pOut && len > 0) pOut[0] = 0;
        return 0;
    }
    return Copy_Out(To_Outer(e->text, 0, (int)e->text.size()), pOut, len);
}

XC_API int XC_CALL XRichEdit_GetTextLength(HELE hEle)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    // Counts each line break as two characters, matching XRichEdit_GetText.
    return e ? Outer_Len(e->text) : 0;
}

XC_API void XC_CALL XRichEdit_InsertString(HELE hEle, WSTR pString, HFNT hFont)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e || !pString) return;
    Clamp(e);
    Attr a;
    // A handle that is not a live font gives attribute font 0. Read-only does not block this
    // insert.
    a.font = Font_Get(hFont) ? hFont : 0;
    Replace(e, Sel_Min(e), Sel_Max(e), To_Inner(pString, e->multiLine), a);
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_DeleteAll(HELE hEle)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    // Read-only does not block this; both scroll offsets are also reset.
    e->text.clear();
    e->attrs.clear();
    e->mirrored = -1;
    Reshaped(e);
    e->caret = e->anchor = 0;
    e->scrollX = 0;
    if (n->scroll) n->scroll->posY = 0;
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_DeleteSelect(HELE hEle)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e || e->readOnly) return;
    Clamp(e);
    if (e->caret == e->anchor) return;
    Replace(e, Sel_Min(e), Sel_Max(e), L"", Attr{});
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_SelectAll(HELE hEle)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    e->anchor = 0;
    e->caret = (int)e->text.size();
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_SetSelect(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    // Start and end are not reordered, so an end before the start gives a backward selection with
    // the caret at the earlier point.
    e->anchor = Index_Of(e, iStartRow, iStartCol);
    e->caret = Index_Of(e, iEndRow, iEndCol);
    e->revealCaret = true;
    Invalidate(n);
}

XC_API BOOL XC_CALL XRichEdit_GetSelectPosition(HELE hEle, XC_POS* pBegin, XC_POS* pEnd)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    if (!e) return FALSE;
    Clamp(e);
    if (pBegin) *pBegin = Pos_Of(e, Sel_Min(e));
    if (pEnd) *pEnd = Pos_Of(e, Sel_Max(e));
    // The positions are filled even when the selection is empty; only the return value tells.
    return e->caret != e->anchor;
}

XC_API int XC_CALL XRichEdit_GetSelectText(HELE hEle, wchar_t* pOut, int len)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    if (!e) {
        if (pOut && len > 0) pOut[0] = 0;
        return 0;
    }
    Clamp(e);
    return Copy_Out(To_Outer(e->text, Sel_Min(e), Sel_Max(e)), pOut, len);
}

XC_API void XC_CALL XRichEdit_SetCurrentPos(HELE hEle, int iRow, int iColumn)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    // Moving the caret also collapses the selection there.
    e->caret = e->anchor = Index_Of(e, iRow, iColumn);
    e->revealCaret = true;
    Invalidate(n);
}

XC_API int XC_CALL XRichEdit_GetCurrentColumn(HELE hEle)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    if (!e) return 0;
    Clamp(e);
    return Pos_Of(e, e->caret).iColumn;
}

XC_API BOOL XC_CALL XRichEdit_IsEmpty(HELE hEle)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    return e && e->text.empty();  // not a rich edit: FALSE, as every call on a bad handle
}

XC_API BOOL XC_CALL XRichEdit_IsPassword(HELE hEle)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    return e && e->password;
}

XC_API void XC_CALL XRichEdit_EnableReadOnly(HELE hEle, BOOL bEnable)
{
    Guard g;
    if (Edit* e = Edit_Get(hEle)) e->readOnly = bEnable != FALSE;
}

XC_API BOOL XC_CALL XRichEdit_IsReadOnly(HELE hEle)
{
    Guard g;
    Edit* e = Edit_Get(hEle);
    return e && e->readOnly;
}

XC_API void XC_CALL XRichEdit_EnableMultiLine(HELE hEle, BOOL bEnable)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    e->multiLine = bEnable != FALSE;
    // Turning multi-line back on does not bring the old line breaks back.
    if (!e->multiLine) {  // a one-line field keeps its lines joined
        std::replace(e->text.begin(), e->text.end(), L'\n', L' ');
        e->mirrored = -1;
        Reshaped(e);
    }
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_EnableAutoWrap(HELE hEle, BOOL bEnable)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    e->autoWrap = bEnable != FALSE;
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(HELE hEle, BOOL bEnable)
{
    Guard g;
    if (Edit* e = Edit_Get(hEle)) e->changeEvent = bEnable != FALSE;
}

XC_API void XC_CALL XRichEdit_SetItemColorEx(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol,
                                             COLORREF color, BYTE alpha)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    // The ends may come in either order, and the end is exclusive. Out-of-range rows clamp to the
    // text end.
    int a = Index_Of(e, iStartRow, iStartCol), b = Index_Of(e, iEndRow, iEndCol);
    if (a > b) std::swap(a, b);
    for (int i = a; i < b; ++i) {
        e->attrs[(size_t)i].color = color;
        e->attrs[(size_t)i].alpha = alpha;
        e->attrs[(size_t)i].hasColor = true;
    }
    Invalidate(n);
}

XC_API void XC_CALL XRichEdit_SetItemFontEx(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol,
                                            HFNT hFont)
{
    Guard g;
    Node* n;
    Edit* e = Edit_Get(hEle, &n);
    if (!e) return;
    intptr_t f = Font_Get(hFont) ? hFont : 0;
    int a = Index_Of(e, iStartRow, iStartCol), b = Index_Of(e, iEndRow, iEndCol);
    if (a > b) std::swap(a, b);
    // Unlike the colour setter this calls Reshaped, since a font change alters glyph sizes.
    for (int i = a; i < b; ++i) e->attrs[(size_t)i].font = f;
    Reshaped(e);
    Invalidate(n);
}

// Like XRichEdit_DeleteSelect, a cut by the program fires no change event: its caller sends one
// (the user's Ctrl+X does fire it).
XC_API void XC_CALL XRichEdit_ClipboardCut(HELE hEle) { Clipboard(hEle, CLIP_CUT); }

// A copy never changes the text, so no event is fired.
XC_API void XC_CALL XRichEdit_ClipboardCopy(HELE hEle) { Clipboard(hEle, CLIP_COPY); }

XC_API void XC_CALL XRichEdit_ClipboardPaste(HELE hEle)
{
    // Unlike the cut export, a paste by the program fires the change event when it is enabled and
    // the text changed.
    if (Clipboard(hEle, CLIP_PASTE)) Fire_Change(hEle);
}

}  // extern "C"
