// kit_richedit_draw.cpp: the rich edit's layout (runs of fonts, word wrap, visual lines), the
// scroll position kept in view of the caret, hit tests of points and the painting.
#include "kit_richedit.h"
#include <imm.h>
#include <algorithm>

namespace kit {
namespace re {

// ---- measuring ----
RECT Text_Area(Node* n)
{
    RECT r = n->rc;
    r.left += n->padding.left + n->border.left + kCaretMargin;
    r.top += n->padding.top + n->border.top;
    r.right -= n->padding.right + n->border.right + kCaretMargin;
    r.bottom -= n->padding.bottom + n->border.bottom;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

HFONT Attr_Font(Node* n, const Attr& a)
{
    if (Font* f = Font_Get(a.font)) return f->hFont;
    return Node_Font(n);
}

struct FontMetrics {
    int h, ascent;
};
FontMetrics Metrics(HDC dc, HFONT f)
{
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    return FontMetrics{(int)tm.tmHeight, (int)tm.tmAscent};
}

wchar_t Shown(const Edit* e, int i) { return e->password ? L'*' : e->text[(size_t)i]; }

// Advance widths and metrics of the fonts one layout meets, each asked of the system once: a
// long text is then laid out by arithmetic, where asking for every line (a font selected, the
// extents and metrics read) costs several system calls a line.
class FontWidths {
public:
    explicit FontWidths(HDC dc) : m_dc(dc) {}
    FontMetrics Metrics_Of(HFONT f) { return Entry(f).metrics; }
    // The widths of the units [i, j) of the shown text into w, all in one font.
    void Measure(HFONT f, const Edit* e, int i, int j, int* w)
    {
        Font& font = Entry(f);
        bool simple = true;
        std::wstring missing;
        for (int k = i; k < j && simple; ++k) {
            wchar_t c = Shown(e, k);
            // Surrogates, combining marks and the scripts the system may shape are measured as
            // a run, as before; every other unit has its own advance.
            if ((c >= 0x0300 && c < 0x0370) || (c >= 0x0590 && c < 0x1100) || (c >= 0xD800 && c < 0xE000) ||
                (c >= 0xFE20 && c < 0xFE30)) {
                simple = false;
            } else if (font.width[c] < 0) {
                font.width[c] = -2;  // asked for below, once however often it occurs
                missing.push_back(c);
            }
        }
        if (simple && !missing.empty()) Ask(f, missing, &font);
        if (simple) {
            for (int k = i; k < j; ++k) w[k - i] = font.width[Shown(e, k)];
            return;
        }
        std::wstring run;
        for (int k = i; k < j; ++k) run.push_back(Shown(e, k));
        std::vector<int> dx(run.size());
        SIZE sz;
        int fit = 0;
        HGDIOBJ old = SelectObject(m_dc, f);
        GetTextExtentExPointW(m_dc, run.c_str(), (int)run.size(), 0, &fit, dx.data(), &sz);
        SelectObject(m_dc, old);
        for (int k = 0; k < j - i; ++k) w[k] = dx[(size_t)k] - (k ? dx[(size_t)k - 1] : 0);
        for (wchar_t c : missing) font.width[c] = -1;
    }

private:
    struct Font {
        HFONT f = nullptr;
        FontMetrics metrics{};
        std::vector<int> width;  // per UTF-16 unit, -1 unknown
    };
    Font& Entry(HFONT f)
    {
        for (Font& x : m_fonts)
            if (x.f == f) return x;
        Font x;
        x.f = f;
        x.metrics = Metrics(m_dc, f);
        x.width.assign(0x10000, -1);
        m_fonts.push_back(std::move(x));
        return m_fonts.back();
    }
    void Ask(HFONT f, const std::wstring& chars, Font* font)
    {
        std::vector<int> dx(chars.size());
        SIZE sz;
        int fit = 0;
        HGDIOBJ old = SelectObject(m_dc, f);
        BOOL ok = GetTextExtentExPointW(m_dc, chars.c_str(), (int)chars.size(), 0, &fit, dx.data(), &sz);
        SelectObject(m_dc, old);
        for (size_t k = 0; k < chars.size(); ++k) font->width[chars[k]] = ok ? dx[k] - (k ? dx[k - 1] : 0) : 0;
    }
    HDC m_dc;
    std::vector<Font> m_fonts;  // the few fonts of one text
};

// Visual lines of the text at a width (0 = no wrapping).
std::vector<VLine> Lay_Out_Now(HDC dc, Node* n, Edit* e, int width)
{
    Paint_CountMeasure(n);
    std::vector<VLine> out;
    const int len = (int)e->text.size();
    int y = 0;
    FontWidths fonts(dc);
    FontMetrics base = fonts.Metrics_Of(Node_Font(n));
    int ls = 0;
    while (true) {
        int le = ls;
        while (le < len && e->text[(size_t)le] != L'\n') ++le;
        // widths of every unit of the logical line, measured run by run
        std::vector<int> w((size_t)(le - ls), 0);
        for (int i = ls; i < le;) {
            int j = i + 1;
            while (j < le && e->attrs[(size_t)j].font == e->attrs[(size_t)i].font) ++j;
            fonts.Measure(Attr_Font(n, e->attrs[(size_t)i]), e, i, j, w.data() + (i - ls));
            i = j;
        }
        int s = ls;
        do {
            int e2 = s, acc = 0, lastSpace = -1;
            while (e2 < le) {
                int cw = w[(size_t)(e2 - ls)];
                if (width > 0 && acc + cw > width && e2 > s) break;
                if (e->text[(size_t)e2] == L' ') lastSpace = e2;
                acc += cw;
                ++e2;
            }
            // Latin words break after a space; CJK text breaks between any two characters.
            auto latin = [&](int k) { return e->text[(size_t)k] < 0x2E80 && !iswspace(e->text[(size_t)k]); };
            if (e2 < le && lastSpace >= s && lastSpace + 1 < e2 && latin(e2) && latin(e2 - 1)) e2 = lastSpace + 1;
            VLine v;
            v.start = s;
            v.end = e2;
            v.h = base.h;
            v.ascent = base.ascent;
            for (int k = s; k < e2; ++k) {
                if (k > s && e->attrs[(size_t)k].font == e->attrs[(size_t)k - 1].font) continue;
                FontMetrics m = fonts.Metrics_Of(Attr_Font(n, e->attrs[(size_t)k]));
                v.ascent = std::max(v.ascent, m.ascent);
                v.h = std::max(v.h, v.ascent + (m.h - m.ascent));
            }
            v.x.reserve((size_t)(e2 - s) + 1);
            v.x.push_back(0);
            int x = 0;
            for (int k = s; k < e2; ++k) v.x.push_back(x += w[(size_t)(k - ls)]);
            v.y = y;
            y += v.h;
            out.push_back(std::move(v));
            s = e2;
        } while (s < le);
        if (le >= len) break;
        ls = le + 1;
    }
    return out;
}

// Whether a layout was made from the text and fonts as they are now.
bool Laid_From(const Layout& l, const Edit* e, intptr_t base)
{
    return l.base == base && l.shape == e->shape && l.length == e->text.size();
}

// The visual lines at a width, measured afresh only when the text or a font changed since the
// lines of that width were made.
const std::vector<VLine>& Lay_Out(HDC dc, Node* n, Edit* e, int width)
{
    const size_t kWidths = 2;
    const intptr_t base = Node_FontHandle(n);
    for (Layout& l : e->laid)
        if (l.width == width && Laid_From(l, e, base)) return l.lines;
    Layout key;
    key.base = base;
    key.width = width;
    key.shape = e->shape;
    key.length = e->text.size();
    key.lines = Lay_Out_Now(dc, n, e, width);
    if (e->laid.size() >= kWidths) e->laid.erase(e->laid.begin());
    e->laid.push_back(std::move(key));
    return e->laid.back().lines;
}

int Line_Of(const std::vector<VLine>& lines, const Edit* e, int idx)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const VLine& v = lines[i];
        if (idx < v.start) continue;
        if (idx < v.end) return (int)i;
        if (idx == v.end && (idx >= (int)e->text.size() || e->text[(size_t)idx] == L'\n')) return (int)i;
    }
    return lines.empty() ? 0 : (int)lines.size() - 1;
}

struct Geometry {
    RECT area;
    int width;   // wrapping width, 0 for none
    const std::vector<VLine>* laid = nullptr;  // the edit's cached lines: valid until its next layout
    const std::vector<VLine>& lines() const { return *laid; }
    int height;
};

// The text laid out in the element, with the scroll state updated; kit lock held.
Geometry Measure(HDC dc, Node* n, Edit* e)
{
    Geometry g;
    g.area = Text_Area(n);
    ScrollState* sc = n->scroll.get();
    int aw = g.area.right - g.area.left, ah = g.area.bottom - g.area.top;
    bool wrap = e->multiLine && e->autoWrap;
    g.width = wrap ? std::max(aw, 1) : 0;
    const bool barFits = wrap && sc && sc->showV && aw > sc->barSize;
    // Every line is at least the element font's height: a text of more lines than the view holds
    // needs the bar at any width, so it is laid out once, beside the bar.
    if (barFits && ((long long)std::count(e->text.begin(), e->text.end(), L'\n') + 1) * Metrics(dc, Node_Font(n)).h > ah)
        g.width = aw - sc->barSize;
    g.laid = &Lay_Out(dc, n, e, g.width);
    g.height = g.lines().empty() ? 0 : g.lines().back().y + g.lines().back().h;
    if (barFits && g.width == aw && g.height > ah) {
        g.width = aw - sc->barSize;  // room for the bar
        g.laid = &Lay_Out(dc, n, e, g.width);
        g.height = g.lines().empty() ? 0 : g.lines().back().y + g.lines().back().h;
    }
    if (sc) {
        sc->contentH = e->multiLine ? g.height : ah;
        sc->contentW = aw;
        int maxY = std::max(0, sc->contentH - ah);
        if (e->revealCaret && e->multiLine && !g.lines().empty()) {
            const VLine& v = g.lines()[(size_t)Line_Of(g.lines(), e, e->caret)];
            if (v.y < sc->posY) sc->posY = v.y;
            if (v.y + v.h > sc->posY + ah) sc->posY = v.y + v.h - ah;
        }
        sc->posY = std::clamp(sc->posY, 0, maxY);
    }
    if (!e->multiLine && !g.lines().empty()) {
        const VLine& v = g.lines()[0];
        int cx = v.x[(size_t)std::clamp(e->caret - v.start, 0, (int)v.x.size() - 1)];
        if (e->revealCaret) {
            if (cx - e->scrollX > aw) e->scrollX = cx - aw;
            if (cx < e->scrollX) e->scrollX = cx;
        }
        int maxX = std::max(0, v.x.back() - aw);
        e->scrollX = std::clamp(e->scrollX, 0, maxX);
    } else {
        e->scrollX = 0;
    }
    e->revealCaret = false;
    return g;
}

// Top of the text in window-client coordinates.
POINT Origin(Node* n, Edit* e, const Geometry& g)
{
    POINT o{g.area.left - e->scrollX, g.area.top};
    if (e->multiLine) {
        o.y -= n->scroll ? n->scroll->posY : 0;
    } else if (!g.lines().empty()) {
        o.y += ((g.area.bottom - g.area.top) - g.lines()[0].h) / 2;  // one line sits in the middle
    }
    return o;
}

int Index_At(HDC dc, Node* n, Edit* e, POINT pt)
{
    Geometry g = Measure(dc, n, e);
    if (g.lines().empty()) return 0;
    POINT o = Origin(n, e, g);
    int y = pt.y - o.y, x = pt.x - o.x;
    size_t li = 0;
    while (li + 1 < g.lines().size() && y >= g.lines()[li].y + g.lines()[li].h) ++li;
    if (y < 0) li = 0;
    const VLine& v = g.lines()[li];
    int best = v.start;
    for (size_t k = 0; k < v.x.size(); ++k) {
        int bound = v.x[k];
        int next = k + 1 < v.x.size() ? v.x[k + 1] : bound;
        best = v.start + (int)k;
        if (x < (bound + next) / 2 || k + 1 == v.x.size()) break;
    }
    // a wrapped line's end is the next line's start
    if (best == v.end && li + 1 < g.lines().size() && g.lines()[li + 1].start == v.end && v.end > v.start)
        best = v.end - (e->text[(size_t)v.end - 1] == L' ' ? 0 : 1);
    return best;
}


// ---- painting ----
void Edit_Paint(Window* w, HDC dc, Node* n, int state)
{
    Edit* e = Edit_Of(n);
    if (!e) return;
    e->repaintAsked = false;
    if (!n->bkTransparent && n->bk.empty() && !n->bkm) {
        HBRUSH b = CreateSolidBrush(state == element_state_disable ? RGB(244, 244, 244) : RGB(255, 255, 255));
        FillRect(dc, &n->rc, b);
        DeleteObject(b);
        HBRUSH f = CreateSolidBrush(w->focus == n->h && !w->focusAway ? RGB(0, 120, 215) : RGB(171, 173, 179));
        FrameRect(dc, &n->rc, f);
        DeleteObject(f);
    }
    Geometry g = Measure(dc, n, e);
    POINT o = Origin(n, e, g);
    int saved = SaveDC(dc);
    IntersectClipRect(dc, g.area.left - kCaretMargin, g.area.top, g.area.right + kCaretMargin, g.area.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    bool focused = w->focus == n->h && !w->focusAway;  // no caret while the window is not active
    int s0 = Sel_Min(e), s1 = Sel_Max(e);
    COLORREF base = n->hasTextColor ? n->textColor : RGB(0, 0, 0);
    if (state == element_state_disable) base = RGB(160, 160, 160);
    for (const VLine& v : g.lines()) {
        int top = o.y + v.y;
        if (top > g.area.bottom || top + v.h < g.area.top) continue;
        // selection under the text; a selected line break shows as a little space
        int a = std::max(s0, v.start), b = std::min(s1, v.end);
        if (a < b || (s0 <= v.end && v.end < s1)) {
            int x0 = o.x + v.x[(size_t)(std::max(a, v.start) - v.start)];
            int x1 = o.x + v.x[(size_t)(std::min(std::max(b, a), v.end) - v.start)];
            if (v.end < s1 && v.end >= s0 && v.end < (int)e->text.size()) x1 += 6;
            RECT sr{x0, top, x1, top + v.h};
            HBRUSH sb = CreateSolidBrush(focused ? RGB(173, 214, 255) : RGB(220, 220, 220));
            FillRect(dc, &sr, sb);
            DeleteObject(sb);
        }
        for (int i = v.start; i < v.end;) {
            int j = i + 1;
            while (j < v.end && e->attrs[(size_t)j] == e->attrs[(size_t)i]) ++j;
            const Attr& at = e->attrs[(size_t)i];
            HGDIOBJ old = SelectObject(dc, Attr_Font(n, at));
            SetTextColor(dc, at.hasColor && state != element_state_disable ? at.color : base);
            std::wstring run;
            for (int k = i; k < j; ++k) run.push_back(Shown(e, k));
            TextOutW(dc, o.x + v.x[(size_t)(i - v.start)], top + v.ascent, run.c_str(), (int)run.size());
            SelectObject(dc, old);
            i = j;
        }
    }
    if (focused && !g.lines().empty()) {
        const VLine& v = g.lines()[(size_t)Line_Of(g.lines(), e, e->caret)];
        int cx = o.x + v.x[(size_t)std::clamp(e->caret - v.start, 0, (int)v.x.size() - 1)];
        RECT cr{cx, o.y + v.y, cx + 1, o.y + v.y + v.h};
        HBRUSH cb = CreateSolidBrush(base);
        FillRect(dc, &cr, cb);
        DeleteObject(cb);
        // the input method composes at the caret, in the native window's own context
        if (HIMC imc = w->hWnd ? ImmGetContext(w->hWnd) : nullptr) {
            COMPOSITIONFORM cf{};
            cf.dwStyle = CFS_POINT;
            cf.ptCurrentPos = POINT{cx, o.y + v.y};
            ImmSetCompositionWindow(imc, &cf);
            ImmReleaseContext(w->hWnd, imc);
        }
    }
    RestoreDC(dc, saved);
}

}  // namespace re
}  // namespace kit
