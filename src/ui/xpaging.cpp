// XPaging: builds the paging bar, rebuilds its page buttons from the list size
// and moves the window of page buttons as pages are chosen.
#include "ui/xpaging.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/ele_props.h"
#include "ui/slot_block.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/xdirpath.h"

namespace {
// List workers rebuild a bar while the UI thread handles its clicks: one lock
// for every bar guards the Page tables. Workers wait for it; the UI thread only
// tries it and drops a click that meets a rebuild (its button is going away),
// so the UI thread never blocks behind a worker that waits for the UI thread.
SRWLOCK g_pagingLock = SRWLOCK_INIT;

constexpr COLORREF kGreen = Color_Rgb(0, 128, 0);

struct LockGuard {
    explicit LockGuard(bool tryOnly)
    {
        held = tryOnly ? TryAcquireSRWLockExclusive(&g_pagingLock) != 0
                       : (AcquireSRWLockExclusive(&g_pagingLock), true);
    }
    ~LockGuard() { Release(); }
    void Release()
    {
        if (held) ReleaseSRWLockExclusive(&g_pagingLock);
        held = false;
    }
    bool held;
};

HELE Paging_NewButton(HELE bar, const wchar_t* text, const wchar_t* bkm, int cursor, COLORREF color)
{
    HELE b = XBtn_Create(0, 0, 0, 26, text, bar);
    XEle_SetPadding(b, 10, 0, 10, 0);
    XEle_SetLayoutWidth(b, 2, 0);
    XEle_SetCursor(b, LoadCursorA(nullptr, MAKEINTRESOURCEA(cursor)));
    XEle_SetTextColor(b, color, 255);
    XEle_SetBkMagager(b, XRes_GetBkM(bkm));
    return b;
}

HELE Paging_NavButton(HELE bar, const wchar_t* text, void* handler)
{
    HELE b = Paging_NewButton(bar, text, L"翻页_bkInfo1", 32649, kGreen);
    XEle_ShowEle(b, FALSE);
    XEle_RegEventC1(b, XE_BNCLICK, handler);
    return b;
}

void Paging_SetLabel(HELE bar, const char* key, const std::wstring& text)
{
    XBtn_SetText(static_cast<HELE>(EleProp_Get(bar, key)), text.c_str());
}

void Paging_Relayout(HELE bar)
{
    HWINDOW w = XEle_GetHWINDOW(bar);
    XWnd_AdjustLayout(w);
    XWnd_RedrawWnd(w, FALSE);
}

// The bar of a button, 0 while the bar is busy loading.
HELE Paging_ActiveBar(HELE button)
{
    HELE bar = static_cast<HELE>(XEle_GetParent(button));
    if (!bar || XPaging_Disable(bar)) return 0;
    return bar;
}

// Pages the owner took (UI thread only): tells a navigation button whether its click
// went through.
unsigned g_pagesTaken = 0;

// Home and Ends name the page of the button they click; when the owner refuses that
// page, the button gets its own page back, so the table keeps saying what it shows.
void Paging_ClickButton(HELE bar, int position, intptr_t pageForSlot, bool setPage)
{
    HELE target = 0;
    void* table = nullptr;
    intptr_t before = 0;
    {
        LockGuard lock(true);
        if (!lock.held) return;
        table = reinterpret_cast<void*>(EleProp_Get(bar, "Page"));
        int n = static_cast<int>(Mem_ReadSlot(table, 1));
        if (position < 1 || position > n) return;
        before = Mem_ReadSlot(table, 2 * position + 2);
        if (setPage) Mem_WriteSlot(table, 2 * position + 2, pageForSlot);
        target = static_cast<HELE>(Mem_ReadSlot(table, 2 * position + 1));
    }
    // Outside the lock: the page click takes it again.
    const unsigned taken = g_pagesTaken;
    XEle_SendEvent(target, XE_BNCLICK, 0, 0);
    if (!setPage || g_pagesTaken != taken) return;
    LockGuard lock(true);
    // A table rebuilt meanwhile is whole as it stands.
    if (!lock.held || reinterpret_cast<void*>(EleProp_Get(bar, "Page")) != table) return;
    if (Mem_ReadSlot(table, 2 * position + 2) == pageForSlot) Mem_WriteSlot(table, 2 * position + 2, before);
}
}  // namespace

int Paging_PageCount(int itemCount, int limit)
{
    if (itemCount <= 0 || limit <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(itemCount) + limit - 1) / limit);
}

std::wstring Paging_PageLabel(int64_t page, int64_t pageCount)
{
    return std::to_wstring(page) + L"/" + std::to_wstring(pageCount);
}
std::wstring Paging_ItemLabel(int64_t first, int64_t last)
{
    return L"从" + std::to_wstring(first) + L"-" + std::to_wstring(last) + L"条";
}
std::wstring Paging_TotalLabel(int64_t itemCount) { return L"共" + std::to_wstring(itemCount) + L"条数据"; }

HELE XPaging_Create(HXCGUI parent, PagingChangeFn onPage)
{
    HELE bar = XLayout_CreateEx(parent);
    if (!bar) return 0;
    XEle_SetLayoutWidth(bar, 2, 0);
    XEle_SetLayoutHeight(bar, 2, 0);
    XLayout_SetHorizon(bar, TRUE);
    XLayout_SetSpace(bar, -1);
    XEle_RegEventC1(bar, XE_DESTROY, XPaging_OnDestroy);

    HELE home = Paging_NavButton(bar, L"首页", reinterpret_cast<void*>(XPaging_OnHome));
    HELE prev = Paging_NavButton(bar, L"上一页", reinterpret_cast<void*>(XPaging_OnPrev));
    HELE one = Paging_NewButton(bar, L"1", L"翻页_bkInfo2", 32649, kGreen);
    XEle_Enable(one, FALSE);
    XEle_SetUserData(one, 1);
    HELE next = Paging_NavButton(bar, L"下一页", reinterpret_cast<void*>(XPaging_OnNext));
    HELE ends = Paging_NavButton(bar, L"尾页", reinterpret_cast<void*>(XPaging_OnEnds));
    HELE pageLabel = Paging_NewButton(bar, L"1/0", L"翻页_bkInfo3", 32513, kGreen);
    HELE itemLabel = Paging_NewButton(bar, L"从1-0条", L"翻页_bkInfo3", 32513, kGreen);
    HELE total = Paging_NewButton(bar, L"共0条数据", L"翻页_bkInfo3", 32513, Color_Rgb(80, 80, 80));

    const intptr_t slots[] = {1, 1, one, 1};
    void* table = Mem_PackArray(slots, 4);
    // No other thread knows the bar before it is returned, so its table needs no lock here:
    // the tools page builds a bar on the UI thread while another page's worker may hold the
    // lock and wait for the UI thread to remove its old buttons.
    EleProp_Set(bar, "Home", home);
    EleProp_Set(bar, "Last", prev);
    EleProp_Set(bar, "Next", next);
    EleProp_Set(bar, "Ends", ends);
    EleProp_Set(bar, "PageProgress", pageLabel);
    EleProp_Set(bar, "ItemProgress", itemLabel);
    EleProp_Set(bar, "Total", total);
    EleProp_Set(bar, "Page", reinterpret_cast<intptr_t>(table));
    EleProp_SetFn(bar, "lpfn", onPage);
    return bar;
}

void XPaging_SetData(HELE bar, int itemCount, int limit, int buttonCount)
{
    if (!bar) return;
    // A negative count from the server means an empty list.
    itemCount = std::max(itemCount, 0);
    limit = std::max(limit, 0);
    const int pageCount = Paging_PageCount(itemCount, limit);
    {
        LockGuard lock(false);
        EleProp_Set(bar, "PageCount", pageCount);
        EleProp_Set(bar, "limit", limit);
        EleProp_Set(bar, "ItemCount", itemCount);
        HELE prev = static_cast<HELE>(EleProp_Get(bar, "Last"));
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Home")), FALSE);
        XEle_ShowEle(prev, FALSE);
        const int prevZ = XEle_GetZOrder(prev);

        void* old = reinterpret_cast<void*>(EleProp_Get(bar, "Page"));
        const int oldN = static_cast<int>(Mem_ReadSlot(old, 1));
        for (int k = 1; k <= oldN; ++k) XEle_Destroy(static_cast<HELE>(Mem_ReadSlot(old, 2 * k + 1)));
        Mem_LocalFree(&old);
        EleProp_Set(bar, "Page", 0);

        buttonCount = std::max(buttonCount, 3);
        const int n = pageCount == 0 ? 1 : std::min(buttonCount, pageCount);
        std::vector<intptr_t> slots(2 + 2 * static_cast<size_t>(n), 0);
        slots[0] = n;
        slots[1] = 1;
        for (int k = 1; k <= n; ++k) {
            HELE b = Paging_NewButton(bar, std::to_wstring(k).c_str(), L"翻页_bkInfo2", 32649, kGreen);
            XEle_SetZOrder(b, prevZ + k);
            XEle_SetUserData(b, k);
            XEle_RegEventC1(b, XE_BNCLICK, XPaging_OnPageClick);
            slots[2 * k] = b;
            slots[2 * k + 1] = k;
        }
        void* table = Mem_PackArray(slots.data(), static_cast<int>(slots.size()));
        EleProp_Set(bar, "Page", reinterpret_cast<intptr_t>(table));
        XEle_Enable(static_cast<HELE>(slots[2]), FALSE);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Next")), n > 1);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Ends")), n > 1);
        Paging_SetLabel(bar, "PageProgress", Paging_PageLabel(1, pageCount));
        Paging_SetLabel(bar, "ItemProgress", Paging_ItemLabel(1, n > 1 ? limit : itemCount));
        Paging_SetLabel(bar, "Total", Paging_TotalLabel(itemCount));
    }
    Paging_Relayout(bar);
}

bool XPaging_Disable(HELE bar, bool value) { return EleProp_Set(bar, "bDisable", value ? 1 : 0) >= 0; }
bool XPaging_Disable(HELE bar) { return EleProp_Get(bar, "bDisable") == 1; }

int XC_CALL XPaging_OnPageClick(HELE button, BOOL*)
{
    HELE bar = Paging_ActiveBar(button);
    if (!bar) return 0;
    {
        LockGuard lock(true);
        if (!lock.held) return 0;
        void* table = reinterpret_cast<void*>(EleProp_Get(bar, "Page"));
        const int n = static_cast<int>(Mem_ReadSlot(table, 1));
        const int k = static_cast<int>(XEle_GetUserData(button));
        // A button of a table already replaced does nothing.
        if (k < 1 || k > n || Mem_ReadSlot(table, 2 * k + 1) != button) return 0;
        const int64_t m = Mem_ReadSlot(table, 2 * k + 2);
        // The owner answers first: a page it cannot load now (a load still runs) must not
        // show on the bar, or the bar would name a page its list does not show. It answers
        // inside the lock, so no rebuild comes between its yes and the move.
        PagingChangeFn onPage = EleProp_GetFn<PagingChangeFn>(bar, "lpfn");
        if (!onPage || !onPage(bar, static_cast<int>(m))) return 0;
        ++g_pagesTaken;
        const int64_t pageCount = EleProp_Get(bar, "PageCount");
        const int64_t limit = EleProp_Get(bar, "limit");
        const int64_t itemCount = EleProp_Get(bar, "ItemCount");
        for (int i = 1; i <= n; ++i) XEle_Enable(static_cast<HELE>(Mem_ReadSlot(table, 2 * i + 1)), TRUE);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Home")), m != 1);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Last")), m != 1);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Next")), m != pageCount);
        XEle_ShowEle(static_cast<HELE>(EleProp_Get(bar, "Ends")), m != pageCount);

        const double half = n / 2.0;
        bool moveWindow = true;
        int64_t t = 0;
        if (k <= 2) {
            t = m > 2 ? std::max<int64_t>(0, static_cast<int64_t>(std::trunc(m - half))) : 0;
        } else if (k > n - 2) {
            t = m + 2 > pageCount ? pageCount - n
                                  : std::min<int64_t>(static_cast<int64_t>(std::trunc(m - half)), pageCount - n);
        } else {
            moveWindow = false;
            XEle_Enable(button, FALSE);
            Mem_WriteSlot(table, 2, k);
        }
        if (moveWindow) {
            for (int i = 1; i <= n; ++i) {
                HELE b = static_cast<HELE>(Mem_ReadSlot(table, 2 * i + 1));
                Btn_SetTextA(b, std::to_string(t + i));
                Mem_WriteSlot(table, 2 * i + 2, static_cast<intptr_t>(t + i));
                if (t + i == m) {
                    XEle_Enable(b, FALSE);
                    Mem_WriteSlot(table, 2, i);
                }
            }
        }
        Paging_SetLabel(bar, "PageProgress", Paging_PageLabel(m, pageCount));
        Paging_SetLabel(bar, "ItemProgress",
                        Paging_ItemLabel((m - 1) * limit + 1, m == pageCount ? itemCount : m * limit));
    }
    Paging_Relayout(bar);
    return 0;
}

int XC_CALL XPaging_OnHome(HELE button, BOOL*)
{
    if (HELE bar = Paging_ActiveBar(button)) Paging_ClickButton(bar, 1, 1, true);
    return 0;
}

int XC_CALL XPaging_OnPrev(HELE button, BOOL*)
{
    HELE bar = Paging_ActiveBar(button);
    if (!bar) return 0;
    int c = 0;
    {
        LockGuard lock(true);
        if (!lock.held) return 0;
        c = static_cast<int>(Mem_ReadSlot(reinterpret_cast<void*>(EleProp_Get(bar, "Page")), 2));
    }
    if (c > 1) Paging_ClickButton(bar, c - 1, 0, false);
    return 0;
}

int XC_CALL XPaging_OnNext(HELE button, BOOL*)
{
    HELE bar = Paging_ActiveBar(button);
    if (!bar) return 0;
    int c = 0, n = 0;
    {
        LockGuard lock(true);
        if (!lock.held) return 0;
        void* table = reinterpret_cast<void*>(EleProp_Get(bar, "Page"));
        c = static_cast<int>(Mem_ReadSlot(table, 2));
        n = static_cast<int>(Mem_ReadSlot(table, 1));
    }
    if (c < n) Paging_ClickButton(bar, c + 1, 0, false);
    return 0;
}

int XC_CALL XPaging_OnEnds(HELE button, BOOL*)
{
    HELE bar = Paging_ActiveBar(button);
    if (!bar) return 0;
    int n = 0;
    {
        LockGuard lock(true);
        if (!lock.held) return 0;
        n = static_cast<int>(Mem_ReadSlot(reinterpret_cast<void*>(EleProp_Get(bar, "Page")), 1));
    }
    Paging_ClickButton(bar, n, EleProp_Get(bar, "PageCount"), true);
    return 0;
}

int XC_CALL XPaging_OnDestroy(HELE bar, BOOL*)
{
    // The UI thread never waits long for a worker's rebuild: should one keep
    // the lock for a second, the table is left behind rather than freed under it.
    LockGuard lock(true);
    for (int i = 0; i < 200 && !lock.held; ++i) {
        Sleep(5);
        lock.held = TryAcquireSRWLockExclusive(&g_pagingLock) != 0;
    }
    if (lock.held) {
        void* table = reinterpret_cast<void*>(EleProp_Get(bar, "Page"));
        Mem_LocalFree(&table);
    }
    EleProp_Release(bar);
    return 0;
}
