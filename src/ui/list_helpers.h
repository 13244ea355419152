// Typed wrappers over the kit's list and list-box text calls (GBK in and out),
// item templates from the resource archive, and keyword highlighting in rich edits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xcgui.h"

// A list-box item template from the resource archive (its full name there, such
// as "layout\item\roms.listbox1.xml"), set on the list box.
bool ListBox_LoadTemplate(HELE listBox, std::string_view fileName);
int List_AddColumn(HELE list, int width, std::string_view title);
int ListBox_AddItem(HELE listBox, std::string_view text);
bool ListBox_SetItemText(HELE listBox, int item, std::string_view column, std::string_view text);
std::string ListBox_GetItemText(HELE listBox, int item, std::string_view column);
std::string ListBox_GetItemTextAt(HELE listBox, int item, int column);
// A row whose named field holds the text; the row index, -1 on failure.
int ListBox_AddItemEx(HELE listBox, std::string_view field, std::string_view text);
bool ListBox_SetItemInt(HELE listBox, int item, std::string_view column, int value);
// The item's text in that column as UTF-16 bytes with the two-byte terminator.
std::string ListBox_GetItemTextW(HELE listBox, int item, std::string_view column);
// A header-list template (type 4) from the resource archive, set on the list.
bool List_LoadTemplate(HELE list, std::string_view fileName);
// Rows the program paints: even rows RGB(249, 249, 249), odd rows white, the row
// under the mouse RGB(229, 240, 251).
COLORREF ListRow_StripedColor(int index, int state);
void ListRow_FillStriped(HDRAW draw, const XC_LISTBOX_ITEM* item);
// A scroll view's vertical bar 5 pixels wide, without arrow buttons.
void ScrollView_SlimBar(HELE view);
// The list box of a page's list: fill size, transparent, single selection, rows
// 30 high without spacing, no horizontal bar and the slim vertical bar.
HELE ListBox_CreatePageList(HELE parent);
// The button's text as UTF-16 bytes with the terminator.
std::string Btn_GetTextBytes(HELE button);

void RichEdit_SetFontAll(HELE edit, HFNT font);
void RichEdit_SetColorAll(HELE edit, COLORREF color, int alpha = 255);
void RichEdit_HighlightKeyword(HELE edit, std::string_view keyword, HFNT font);

// Characters of a GBK text (a lead byte of 129 or more and CR LF take two bytes).
int Text_SplitChars(std::string_view text, std::vector<std::string>* out);
// 1-based position of the first character after `after` equal to ch, ignoring
// letter case; 0 when none.
int Text_FindCharAfter(std::string_view text, std::string_view ch, int after);
// Positions of the keyword's characters found in order; empty when one is missing.
void Text_MatchCharPositions(std::string_view text, std::string_view keyword, std::vector<int>* out);
