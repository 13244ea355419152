// The study page's rows and items: the hot-question ticker, the look and the
// links of hot rows, search rows and course items, and the first block's
// header template.
#include <windows.h>

#include <atomic>
#include <string>

#include "pages/study_page.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

namespace {
std::atomic<intptr_t> g_firstHeader{0};  // HTMPL of the first block's header

HXCGUI View_Object(HELE view, int group, int item, int id)
{
    return XListView_GetTemplateObject(view, group, item, id);
}

int Row_Int(HELE list, int row, const wchar_t* column)
{
    int value = 0;
    XListBox_GetItemIntEx(list, row, column, &value);
    return value;
}

// A link's colour from the server (-1 keeps the template's), its tooltip, the
// course id it opens and its click.
void Dress_Link(HXCGUI link, int id, int colour, const wchar_t* tooltip)
{
    if (!link) return;
    HELE ele = static_cast<HELE>(link);
    if (StudyPage_HasColour(colour)) {
        XEle_SetTextColor(ele, static_cast<COLORREF>(colour), 255);
        XTextLink_SetTextColorStay(ele, static_cast<COLORREF>(colour), 180);
    }
    XEle_SetToolTip(link, tooltip);
    XEle_SetUserData(link, id);
    XEle_RegEventC1(ele, XE_BNCLICK, &StudyPage_OnCourseClick);
}

std::wstring Own_Text(HXCGUI link)
{
    const wchar_t* t = link ? XBtn_GetText(static_cast<HELE>(link)) : nullptr;
    return t ? t : L"";
}
}  // namespace

void StudyPage_SetFirstHeader(HTMPL header) { g_firstHeader = header; }

int XC_CALL StudyPage_OnHotTimer(HELE list, UINT_PTR id, BOOL*)
{
    if (id == static_cast<UINT_PTR>(list)) StudyPage_HotTick(list);
    return 0;
}

void StudyPage_HotTick(HELE list)
{
    // The ticker rests while the mouse is on a row, so a row never moves away
    // under the pointer.
    if (XListBox_GetItemMouseStay(list) != -1) return;
    if (XListBox_GetCount_AD(list) < 1) return;
    int id = Row_Int(list, 0, L"id");
    int colour = Row_Int(list, 0, L"color");
    std::string title = ListBox_GetItemText(list, 0, "title");
    int row = ListBox_AddItem(list, "");
    ListBox_SetItemInt(list, row, "id", id);
    ListBox_SetItemText(list, row, "title", title);
    ListBox_SetItemInt(list, row, "color", colour);
    XListBox_VisibleItem(list, kStudyHotRowsShown - 1);
    XListBox_DeleteItem(list, 0);
    XEle_RedrawEle(list, FALSE);
}

int XC_CALL StudyPage_OnHotItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item || item->index < 0) return 0;
    HXCGUI link = XListBox_GetTemplateObject(list, item->index, 1);
    Dress_Link(link, Row_Int(list, item->index, L"id"), Row_Int(list, item->index, L"color"),
               Own_Text(link).c_str());
    // The wheel goes to the object under the mouse: the row's link swallows it too.
    if (link) XEle_RegEventC1(static_cast<HELE>(link), XE_MOUSEWHEEL, &StudyPage_OnSwallowMouse);
    return 0;
}

int XC_CALL StudyPage_OnSearchItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item || item->index < 0) return 0;
    const int row = item->index;
    std::string title = ListBox_GetItemTextW(list, row, "title");
    Dress_Link(XListBox_GetTemplateObject(list, row, 1), Row_Int(list, row, L"id"), -1,
               reinterpret_cast<const wchar_t*>(title.data()));
    for (int id : {2, 3})
        if (HXCGUI shape = XListBox_GetTemplateObject(list, row, id)) XShapeText_SetFont(shape, g_hFontYaHei11);
    if (HXCGUI edit = XListBox_GetTemplateObject(list, row, 4)) {
        RichEdit_SetFontAll(static_cast<HELE>(edit), g_hFontYaHei10);
        RichEdit_HighlightKeyword(static_cast<HELE>(edit), StudyPage_Keyword(), g_hFontYaHei10B);
    }
    return 0;
}

int XC_CALL StudyPage_OnViewItemCreate(HELE, XC_LISTVIEW_ITEM* item, HTMPL* out, BOOL*)
{
    if (!item || !out) return 0;
    HTMPL header = g_firstHeader;
    if (item->iGroup == 0 && item->iItem == -1 && header) *out = header;
    return 0;
}

int XC_CALL StudyPage_OnViewItemCreated(HELE view, XC_LISTVIEW_ITEM* item, BOOL*)
{
    if (!item || item->iItem < 0) return 0;
    HXCGUI link = View_Object(view, item->iGroup, item->iItem, 1);
    const wchar_t* idText = XListView_GetItemTextEx(view, item->iGroup, item->iItem, L"id");
    int id = idText ? _wtoi(idText) : 0;
    int colour = static_cast<int>(XListView_GetItemUserData(view, item->iGroup, item->iItem));
    Dress_Link(link, id, colour, Own_Text(link).c_str());
    return 0;
}

int XC_CALL StudyPage_OnCourseClick(HELE link, BOOL*)
{
    StudyPage_OpenCourse(static_cast<int>(XEle_GetUserData(link)));
    return 0;
}
