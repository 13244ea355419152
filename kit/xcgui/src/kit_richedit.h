// kit_richedit.h: the rich edit's model shared by its files: text with per-unit attributes,
// caret and selection, and the layout, hit test and painting helpers.
#pragma once
#include "kit_core.h"

namespace kit {
namespace re {

struct Attr {
    COLORREF color = 0;
    BYTE alpha = 255;
    bool hasColor = false;
    intptr_t font = 0;  // 0: the element's font
    bool operator==(const Attr& o) const
    {
        return color == o.color && alpha == o.alpha && hasColor == o.hasColor && font == o.font;
    }
};

struct VLine {
    int start = 0, end = 0;  // [start, end) of the text; the line break itself is not in it
    int y = 0, h = 0, ascent = 0;
    std::vector<int> x;      // x of every boundary start..end, x[0] = 0
};

// Visual lines as laid out at one width, and what they were measured from: the text is laid out
// again only when the text, a font or the width changed.
struct Layout {
    unsigned shape = 0;   // the edit's count of changes to its text and fonts when laid out
    size_t length = 0;    // the text's length then
    intptr_t base = 0;    // the element's font
    int width = 0;
    std::vector<VLine> lines;
};

struct Edit : NodeExt {
    std::wstring text;       // line breaks are '\n' inside; CR LF outside
    std::vector<Attr> attrs; // one per unit of text
    int caret = 0, anchor = 0;
    bool readOnly = false, multiLine = false, autoWrap = false, password = false, changeEvent = false;
    int scrollX = 0;         // one-line fields scroll sideways to keep the caret visible
    bool revealCaret = false;
    bool dragging = false;
    unsigned textSerial = 0; // the node's text serial as this edit last took its text over
    // Counts the changes to the text and to the fonts of its units: lines laid out at one count
    // still fit while it holds (a copy of a long text and its fonts to compare every paint with
    // cost as much as laying it out). Every change of either goes through Reshaped.
    unsigned shape = 0;
    // The node's text is the outer form (CR LF breaks) of the first `mirrored` units of the
    // text, -1 when it is not: a change at the end only appends to it.
    int mirrored = -1;
    // A repaint was asked for and no paint has drawn the edit since: asking again (a system
    // call each time) adds nothing, so a run of inserts asks once.
    bool repaintAsked = false;
    std::vector<Layout> laid;  // a paint lays out at two widths when the bar comes or goes
};

const int kCaretMargin = 2;

inline void Reshaped(Edit* e) { ++e->shape; }

Edit* Edit_Of(Node* n);          // the state of a rich edit, made on first use
std::wstring To_Outer(const std::wstring& s, int from, int to);  // CR LF line breaks
int Sel_Min(const Edit* e);
int Sel_Max(const Edit* e);
RECT Text_Area(Node* n);         // the text's rectangle in the window's client
int Index_At(HDC dc, Node* n, Edit* e, POINT pt);  // text index at a window-client point
void Edit_Paint(Window* w, HDC dc, Node* n, int state);

}  // namespace re
}  // namespace kit
