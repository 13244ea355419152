// XDirPath: builds the path bar and keeps its row of folder links in step with
// the user's navigation.
#include "ui/xdirpath.h"

#include <windows.h>

#include <string>

#include "ui/ele_props.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

// With a null instance and MAKEINTRESOURCEA the id selects a predefined system cursor.
void Ele_SetCursor(HELE element, int cursorId)
{
    XEle_SetCursor(element, LoadCursorA(nullptr, MAKEINTRESOURCEA(cursorId)));
}

namespace {
// The link row lives in the bar's "hDir" property; callers below treat 0 as a bar with no row.
HELE DirPath_Container(HELE bar) { return static_cast<HELE>(EleProp_Get(bar, "hDir")); }

// Each new link is appended as the row's last child, so a link's child index is its depth in the
// path, the root at 0.
HELE DirPath_NewLink(HELE bar, const std::wstring& text)
{
    HELE link = XTextLink_Create(0, 0, 0, 0, text.c_str(), DirPath_Container(bar));
    XEle_SetLayoutWidth(link, 2, 0);
    XEle_SetLayoutHeight(link, 1, 0);
    XEle_SetTextColor(link, Color_Rgb(87, 87, 87), 255);
    XTextLink_SetTextColorStay(link, Color_Rgb(74, 102, 200), 255);
    XTextLink_EnableUnderlineStay(link, FALSE);
    XTextLink_EnableUnderlineLeave(link, FALSE);
    XEle_EnableBkTransparent(link, TRUE);
    XEle_SetPadding(link, 5, 0, 15, 0);
    Ele_SetCursor(link, 32649);
    XEle_SetBkMagager(link, XRes_GetBkM(L"XDirPath_Link"));
    return link;
}

// Destroys the links from the last one down to child index `from`.
void DirPath_DropLinksFrom(HELE dir, int from)
{
    // Walks downward so that destroying a child does not shift the indices still to be visited:
    // with 4 links and from 2, indices 3 then 2 go.
    for (int i = XEle_GetChildCount(dir) - 1; i >= from && i >= 0; --i) XEle_Destroy(XEle_GetChildByIndex(dir, i));
}

HELE DirPath_NewButton(HELE bar, const wchar_t* bkm, void* onClick)
{
    HELE b = XBtn_Create(0, 0, 0, 0, L"", bar);
    XEle_SetLayoutWidth(b, 0, 34);
    XEle_SetLayoutHeight(b, 1, 0);
    XEle_SetBkMagager(b, XRes_GetBkM(bkm));
    Ele_SetCursor(b, 32649);
    XEle_RegEventC1(b, XE_BNCLICK, onClick);
    // The button keeps its bar in an element value, which the click handlers read back to find the
    // bar.
    EleVal_Set(b, EleVal_Key(g_keyDirPath), bar);
    return b;
}
}  // namespace

HELE XDirPath_Create(HXCGUI parent, DirPathNavigateFn onNavigate)
{
    HELE bar = XLayout_CreateEx(parent);
    if (!bar) return 0;
    XEle_SetLayoutWidth(bar, 3, 0);
    XEle_SetLayoutHeight(bar, 0, 28);
    XLayout_SetHorizon(bar, TRUE);
    // The back button, then the link row, then the refresh button are created in that order, so
    // the links sit between the two buttons.
    XLayout_SetSpace(bar, -1);
    XEle_RegEventC1(bar, XE_DESTROY, XDirPath_OnDestroy);
    DirPath_NewButton(bar, L"XDirPath_GoBack", reinterpret_cast<void*>(XDirPath_OnGoBack));
    HELE dir = XLayout_CreateEx(bar);
    XLayout_SetHorizon(dir, TRUE);
    XEle_SetLayoutWidth(dir, 3, 0);
    XEle_SetLayoutHeight(dir, 1, 0);
    XEle_SetBkMagager(dir, XRes_GetBkM(L"XDirPath_bkInfo"));
    DirPath_NewButton(bar, L"XDirPath_Refresh", reinterpret_cast<void*>(XDirPath_OnRefresh));
    EleProp_Set(bar, "hDir", dir);
    // Stored as a pointer-sized property and read back with its own type in XDirPath_OnLinkClick;
    // nullptr is kept as is.
    EleProp_SetFn(bar, "lpfn", onNavigate);
    return bar;
}

HELE XDirPath_AddLink(HELE bar, std::string_view text, int folderId)
{
    // A bar without a link row gets no link and 0.
    if (!DirPath_Container(bar)) return 0;
    HELE link = DirPath_NewLink(bar, Text_ToWide(text));
    XEle_RegEventC1(link, XE_BNCLICK, XDirPath_OnLinkClick);
    EleVal_Set(link, EleVal_Key(g_keyLinkId), folderId);
    EleVal_Set(link, EleVal_Key(g_keyDirPath), bar);
    return link;
}

void XDirPath_OpenLink(HELE bar, std::string_view text, int folderId)
{
    HELE link = XDirPath_AddLink(bar, text, folderId);
    // The synthetic click runs XDirPath_OnLinkClick at once: the new link is already last, so
    // nothing is dropped, and the callback navigates to folderId. With id 0 the link is only
    // appended.
    if (link && folderId != 0 && EleProp_Get(bar, "lpfn")) XEle_SendEvent(link, XE_BNCLICK, 0, 0);
}

void XDirPath_ClearLinks(HELE bar)
{
    // Child 0, the root link, stays.
    if (HELE dir = DirPath_Container(bar)) DirPath_DropLinksFrom(dir, 1);
}

void XDirPath_ShowSearch(HELE bar, std::string_view keyword)
{
    HELE dir = DirPath_Container(bar);
    if (!dir) return;
    DirPath_DropLinksFrom(dir, 1);
    // The search link is disabled and has no click handler, so it never navigates; going back from
    // it destroys it and clicks the root.
    HELE link = DirPath_NewLink(bar, L"搜索：" + Text_ToWide(keyword));
    XEle_Enable(link, FALSE);
}

int XC_CALL XDirPath_OnLinkClick(HELE link, BOOL*)
{
    HELE bar = static_cast<HELE>(EleVal_Get(link, EleVal_Key(g_keyDirPath)));
    HELE dir = DirPath_Container(bar);
    if (!dir) return 0;
    // The link's z-order is used as its index in the row; dropping from the next index makes it
    // the last link. With root, A, B and a click on A, B is destroyed.
    DirPath_DropLinksFrom(dir, XEle_GetZOrder(link) + 1);
    // The callback runs after the row is trimmed, so it sees the bar already matching the folder.
    if (auto fn = EleProp_GetFn<DirPathNavigateFn>(bar, "lpfn"))
        fn(bar, static_cast<int>(EleVal_Get(link, EleVal_Key(g_keyLinkId))));
    return 0;
}

int XC_CALL XDirPath_OnGoBack(HELE button, BOOL*)
{
    HELE bar = static_cast<HELE>(EleVal_Get(button, EleVal_Key(g_keyDirPath)));
    HELE dir = DirPath_Container(bar);
    const int n = XEle_GetChildCount(dir);
    // Only the root left means there is nothing to go back to. Otherwise the last link goes and
    // the new last one is clicked: with 3 links, index 2 is destroyed and index 1 navigates.
    if (!dir || n < 2) return 0;
    XEle_Destroy(XEle_GetChildByIndex(dir, n - 1));
    XEle_SendEvent(static_cast<HELE>(XEle_GetChildByIndex(dir, n - 2)), XE_BNCLICK, 0, 0);
    return 0;
}

int XC_CALL XDirPath_OnRefresh(HELE button, BOOL*)
{
    HELE bar = static_cast<HELE>(EleVal_Get(button, EleVal_Key(g_keyDirPath)));
    HELE dir = DirPath_Container(bar);
    const int n = XEle_GetChildCount(dir);
    // Re-clicks the last link, so the current folder is navigated again and the row stays
    // unchanged; without a callback nothing happens.
    if (!dir || n < 1 || !EleProp_Get(bar, "lpfn")) return 0;
    XEle_SendEvent(static_cast<HELE>(XEle_GetChildByIndex(dir, n - 1)), XE_BNCLICK, 0, 0);
    return 0;
}

int XC_CALL XDirPath_OnDestroy(HELE bar, BOOL*)
{
    // Runs when the bar is destroyed, letting EleProp_Release drop the bar's properties such as
    // "hDir" and "lpfn".
    EleProp_Release(bar);
    return 0;
}
