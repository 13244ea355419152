// List and list-box text wrappers, archive item templates and keyword highlight.
#include "ui/list_helpers.h"

#include <cstring>

#include <windows.h>

#include "settings.h"
#include "ui/res_archive.h"
#include "ui/richedit_history.h"
#include "ui/text_spaces.h"
#include "ui/text_wide.h"

// Answers false when the template is not found, and the list box is then left as it was.
bool ListBox_LoadTemplate(HELE listBox, std::string_view fileName)
{
    const std::wstring name = Text_ToWide(fileName);
    HTMPL t = XTemp_LoadZipMem(2, Res_ArchiveData(), Res_ArchiveSize(), name.c_str(), Settings_ArchivePasswordW());
    return t && XListBox_SetItemTemplate(listBox, t);
}

bool List_LoadTemplate(HELE list, std::string_view fileName)
{
    const std::wstring name = Text_ToWide(fileName);
    HTMPL t = XTemp_LoadZipMem(4, Res_ArchiveData(), Res_ArchiveSize(), name.c_str(), Settings_ArchivePasswordW());
    return t && XList_SetItemTemplate(list, t);
}

int ListBox_AddItemEx(HELE listBox, std::string_view field, std::string_view text)
{
    // The converted temporaries live to the end of the full expression, so both c_str pointers
    // stay valid for the call.
    return XListBox_AddItemTextEx(listBox, Text_ToWide(field).c_str(), Text_ToWide(text).c_str());
}

bool ListBox_SetItemInt(HELE listBox, int item, std::string_view column, int value)
{
    return XListBox_SetItemIntEx(listBox, item, Text_ToWide(column).c_str(), value) != FALSE;
}

std::string ListBox_GetItemTextW(HELE listBox, int item, std::string_view column)
{
    const wchar_t* t = XListBox_GetItemTextEx(listBox, item, Text_ToWide(column).c_str());
    size_t n = t ? static_cast<size_t>(lstrlenW(t)) : 0;
    // Two bytes per UTF-16 unit plus two zero bytes: "ab" gives 6 bytes, and a missing text gives
    // 2 zero bytes.
    std::string bytes(2 * n + 2, '\0');
    if (n) memcpy(bytes.data(), t, 2 * n);
    return bytes;
}

COLORREF ListRow_StripedColor(int index, int state)
{
    if (state == 1) return RGB(229, 240, 251);
    // Row 0 is grey and row 1 white; state 1 overrides both.
    return index % 2 == 0 ? RGB(249, 249, 249) : RGB(255, 255, 255);
}

void ListRow_FillStriped(HDRAW draw, const XC_LISTBOX_ITEM* item)
{
    // A null item draws nothing.
    if (item) XDraw_FillRectColor(draw, &item->rcItem, ListRow_StripedColor(item->index, item->nState), 255);
}

void ScrollView_SlimBar(HELE view)
{
    XSView_SetScrollBarSize(view, 5);
    XSBar_ShowButton(XSView_GetScrollBarV(view), FALSE);
}

HELE ListBox_CreatePageList(HELE parent)
{
    HELE list = XListBox_Create(0, 0, 100, 100, parent);
    XEle_SetLayoutWidth(list, layout_size_fill, 0);
    XEle_SetLayoutHeight(list, layout_size_fill, 0);
    XEle_EnableBkTransparent(list, TRUE);
    XListBox_EnableMultiSel(list, FALSE);
    XListBox_SetRowSpace(list, 0);
    XListBox_SetItemHeightDefault(list, 30, 30);
    XSView_ShowSBarH(list, FALSE);
    ScrollView_SlimBar(list);
    return list;
}

int List_AddColumn(HELE list, int width, std::string_view title)
{
    return XList_AddColumnText(list, width, Text_ToWide(title).c_str());
}

int ListBox_AddItem(HELE listBox, std::string_view text)
{
    return XListBox_AddItemText(listBox, Text_ToWide(text).c_str());
}

bool ListBox_SetItemText(HELE listBox, int item, std::string_view column, std::string_view text)
{
    return XListBox_SetItemTextEx(listBox, item, Text_ToWide(column).c_str(), Text_ToWide(text).c_str()) != 0;
}

// The program's own conversion: list workers call these too, and the kit's
// answer buffer is per thread, so the text is converted at once.
std::string ListBox_GetItemText(HELE listBox, int item, std::string_view column)
{
    return Text_FromWide(XListBox_GetItemTextEx(listBox, item, Text_ToWide(column).c_str()));
}

std::string ListBox_GetItemTextAt(HELE listBox, int item, int column)
{
    return Text_FromWide(XListBox_GetItemText(listBox, item, column));
}

std::string Btn_GetTextBytes(HELE button)
{
    const wchar_t* text = XBtn_GetText(button);
    if (!text) text = L"";
    // The length counts the terminator: "ab" gives (2 + 1) * 2 = 6 bytes, and no text gives 2 zero
    // bytes.
    return std::string(reinterpret_cast<const char*>(text), (lstrlenW(text) + 1) * sizeof(wchar_t));
}

void RichEdit_SetFontAll(HELE edit, HFNT font)
{
    // The range runs from 0,0 to 0 and the text length.
    XRichEdit_SetItemFontEx(edit, 0, 0, 0, XRichEdit_GetTextLength(edit), font);
}

void RichEdit_SetColorAll(HELE edit, COLORREF color, int alpha)
{
    XRichEdit_SetItemColorEx(edit, 0, 0, 0, XRichEdit_GetTextLength(edit), color, static_cast<BYTE>(alpha));
}

namespace {
size_t Char_Length(std::string_view t, size_t d)
{
    // The last byte is always one character, even a lead byte, so a cut pair never reads past the
    // end.
    if (d + 1 >= t.size()) return 1;
    const unsigned char c = static_cast<unsigned char>(t[d]);
    // Bytes below 129 are single except a CR followed by LF; a byte of 129 or more takes the next
    // byte with it.
    if (c < 129 && !(c == '\r' && t[d + 1] == '\n')) return 1;
    return 2;
}

bool Char_EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Case is folded only for one-byte characters and only for A–Z, so "A" equals "a" while
        // two-byte characters must match exactly.
        if (a.size() == 1) {
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) return false;
    }
    return true;
}
}  // namespace

int Text_SplitChars(std::string_view text, std::vector<std::string>* out)
{
    if (out) out->clear();
    int count = 0;
    // Each step advances by at least one byte, so the loop ends. Without an out vector it only
    // counts.
    for (size_t d = 0; d < text.size(); ++count) {
        const size_t len = Char_Length(text, d);
        if (out) out->emplace_back(text.substr(d, len));
        d += len;
    }
    return count;
}

int Text_FindCharAfter(std::string_view text, std::string_view ch, int after)
{
    int position = 0;
    for (size_t d = 0; d < text.size(); ) {
        const size_t len = Char_Length(text, d);
        ++position;
        // Positions count characters, not bytes. For "aBc" and "b", after 0 gives 2 and after 2
        // gives 0.
        if (position > after && Char_EqualNoCase(text.substr(d, len), ch)) return position;
        d += len;
    }
    return 0;
}

void Text_MatchCharPositions(std::string_view text, std::string_view keyword, std::vector<int>* out)
{
    out->clear();
    std::vector<std::string> chars;
    Text_SplitChars(keyword, &chars);
    int at = 0;
    for (const std::string& c : chars) {
        // Each search starts past the previous match, so the positions rise strictly. For "hello",
        // "hl" gives {1, 3}, while "lh" finds no h after 3 and leaves the vector empty.
        at = Text_FindCharAfter(text, c, at);
        if (at == 0) {
            out->clear();
            return;
        }
        out->push_back(at);
    }
}

void RichEdit_HighlightKeyword(HELE edit, std::string_view keyword, HFNT font)
{
    std::vector<int> positions;
    // Spaces are dropped from the keyword first, so "h l" matches like "hl".
    Text_MatchCharPositions(RichEdit_GetTextA(edit), Text_RemoveSpaces(keyword), &positions);
    for (int p : positions) {
        // Position p is 1-based, so columns p-1 to p on row 0 cover that one character.
        XRichEdit_SetItemColorEx(edit, 0, p - 1, 0, p, RGB(255, 0, 0), 255);
        XRichEdit_SetItemFontEx(edit, 0, p - 1, 0, p, font);
    }
}
