// XDirPath: the path bar (back button, folder links root first, refresh
// button) and its navigation callback.
#pragma once

#include <string_view>

#include "ui/ui_callbacks.h"
#include "xcgui.h"

// A system cursor (32649 hand, 32513 I-beam) for the element.
void Ele_SetCursor(HELE element, int cursorId);

// The bar inside parent; onNavigate may be nullptr (links then call nothing).
HELE XDirPath_Create(HXCGUI parent, DirPathNavigateFn onNavigate);
// Appends a link and, with a callback and an id other than 0, clicks it at once.
void XDirPath_OpenLink(HELE bar, std::string_view text, int folderId);
HELE XDirPath_AddLink(HELE bar, std::string_view text, int folderId);
void XDirPath_ClearLinks(HELE bar);
// Root link plus one disabled link "搜索：" + keyword.
void XDirPath_ShowSearch(HELE bar, std::string_view keyword);

int XC_CALL XDirPath_OnLinkClick(HELE link, BOOL* handled);
int XC_CALL XDirPath_OnGoBack(HELE button, BOOL* handled);
int XC_CALL XDirPath_OnRefresh(HELE button, BOOL* handled);
int XC_CALL XDirPath_OnDestroy(HELE bar, BOOL* handled);
