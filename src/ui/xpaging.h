// XPaging: the paging bar of the server-side lists (first, previous, numbered,
// next and last buttons, page and item labels) and its paging callback.
#pragma once

#include <cstdint>
#include <string>

#include "ui/ui_callbacks.h"
#include "xcgui.h"

// The bar inside parent; onPage (required) runs on the UI thread with each chosen page
// and answers whether it took it: a page it refuses (a load still runs) leaves the bar as
// it was. It runs under the bars' lock, so it must not rebuild a bar itself.
HELE XPaging_Create(HXCGUI parent, PagingChangeFn onPage);
// Sets the list size, rebuilds the page buttons and shows page 1. Safe from workers.
void XPaging_SetData(HELE bar, int itemCount, int limit, int buttonCount);
// Busy mark while the owner loads a page: every button ignores clicks meanwhile.
bool XPaging_Disable(HELE bar, bool value);
bool XPaging_Disable(HELE bar);

// Pages of a list: 0 when either number is not positive.
int Paging_PageCount(int itemCount, int limit);
// Label texts.
std::wstring Paging_PageLabel(int64_t page, int64_t pageCount);
std::wstring Paging_ItemLabel(int64_t first, int64_t last);
std::wstring Paging_TotalLabel(int64_t itemCount);

int XC_CALL XPaging_OnPageClick(HELE button, BOOL* handled);
int XC_CALL XPaging_OnHome(HELE button, BOOL* handled);
int XC_CALL XPaging_OnPrev(HELE button, BOOL* handled);
int XC_CALL XPaging_OnNext(HELE button, BOOL* handled);
int XC_CALL XPaging_OnEnds(HELE button, BOOL* handled);
int XC_CALL XPaging_OnDestroy(HELE bar, BOOL* handled);
