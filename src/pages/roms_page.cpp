// The ROM search page's frame: the one-time set-up with every handler, the
// panels, the page history behind the back button, the refresh button, and
// the page state that the UI thread and the page's workers share.
#include "pages/roms_page.h"

#include <mutex>

#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/richedit_history.h"
#include "ui/ui_helpers.h"

// Set once the first checked tab event has run the set-up; ResetState clears it, so the next check
// sets the page up again.
int bRomsPageReady = 0;

namespace {
// One small lock for the page texts and the busy mark: the workers replace the
// history and clear the mark while the back button or a panel switch reads
// them on the UI thread.
std::mutex g_romsLock;
// The page history: a stack of panel numbers, one char each, with the main panel at the bottom and
// the shown panel last.
std::string pRomsHistory(1, static_cast<char>(ROMS_PANEL_MAIN));
std::string szRomsKeyword;
std::string szRomsHighlight;
int iRomsSelectedId = 0;
// hRomsThread: the handle of the worker started last and its thread id, so a
// worker can tell its own mark from a newer one.
HANDLE hRomsThread = nullptr;
// Zero when no worker holds the mark; WorkerDone compares it with the calling thread's id.
DWORD dwRomsThreadId = 0;

HELE El(const char* name) { return Ui_GetElement(name); }

// The row height serves as both the item height and the scroll line size, so one scroll step moves
// one row.
void SetUp_SuggestList(HELE list, int rowHeight, void* onMouseDown, void* onSelect, void* onDraw, void* onCreated)
{
    XListBox_SetRowSpace(list, 0);
    XListBox_EnableMultiSel(list, FALSE);
    XListBox_SetItemHeightDefault(list, rowHeight, rowHeight);
    XSView_SetLineSize(list, rowHeight, rowHeight);
    XListBox_SetDrawItemBkFlags(list, 0);
    ListBox_LoadTemplate(list, "layout\\item\\roms.listbox1.xml");
    XEle_RegEventC1(list, XE_LBUTTONDOWN, onMouseDown);
    XEle_RegEventC1(list, XE_LISTBOX_SELECT, onSelect);
    XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, onDraw);
    XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, onCreated);
    XListBox_CreateAdapter(list);
}

// The change handler is registered and then its event is switched on for the box.
void SetUp_Input(HELE edit, void* onFocus, void* onBlur, void* onKey, void* onChange)
{
    EditHistory_Attach(edit);
    XEle_RegEventC1(edit, XE_SETFOCUS, onFocus);
    XEle_RegEventC1(edit, XE_KILLFOCUS, onBlur);
    XEle_RegEventC1(edit, XE_KEYDOWN, onKey);
    XEle_RegEventC1(edit, XE_RICHEDIT_CHANGE, onChange);
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(edit, TRUE);
}

}  // namespace

// The column names of the show list's table adapter, added in this order by Init. ListThread sets
// each row's texts by these names in its own order, so the two orders need not match.
const char* const kRomsItemFields[12] = {"id",     "brands", "device", "hardware", "software", "field1",
                                         "field2", "field3", "field4", "field5",   "tips",     "study"};

// ---- state ----

std::string RomsPage_History()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    return pRomsHistory;
}

// The main panel is never pushed, since it stays at the bottom, and values above 255 do not fit a
// char. Pushing the panel already on top changes nothing. Otherwise any earlier copy is dropped
// before appending, so each panel is listed once: [main, result, show] plus result gives [main,
// show, result].
void RomsPage_HistoryPush(int panel)
{
    if (panel <= ROMS_PANEL_MAIN || panel > 255) return;
    const char p = static_cast<char>(panel);
    std::lock_guard<std::mutex> g(g_romsLock);
    if (!pRomsHistory.empty() && pRomsHistory.back() == p) return;
    std::string kept;
    for (char c : pRomsHistory)
        if (c != p) kept += c;
    kept += p;
    pRomsHistory = kept;
}

int RomsPage_HistoryBack()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    // The bottom entry is never popped, so back always ends on the main panel; 0 only if the
    // history is empty.
    if (pRomsHistory.size() > 1) pRomsHistory.pop_back();
    return pRomsHistory.empty() ? 0 : static_cast<unsigned char>(pRomsHistory.back());
}

int RomsPage_HistoryLast()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    return pRomsHistory.empty() ? 0 : static_cast<unsigned char>(pRomsHistory.back());
}

std::string RomsPage_Keyword()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    return szRomsKeyword;
}

void RomsPage_SetKeyword(std::string_view keyword)
{
    // The copy is made before the lock is taken, so only the swap runs under it.
    std::string copy(keyword);
    std::lock_guard<std::mutex> g(g_romsLock);
    szRomsKeyword.swap(copy);
}

std::string RomsPage_Highlight()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    return szRomsHighlight;
}

void RomsPage_SetHighlight(std::string_view keyword)
{
    std::string copy(keyword);
    std::lock_guard<std::mutex> g(g_romsLock);
    szRomsHighlight.swap(copy);
}

int RomsPage_SelectedId()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    return iRomsSelectedId;
}

void RomsPage_SetSelectedId(int id)
{
    std::lock_guard<std::mutex> g(g_romsLock);
    iRomsSelectedId = id;
}

void RomsPage_ResetState()
{
    std::lock_guard<std::mutex> g(g_romsLock);
    pRomsHistory = std::string(1, static_cast<char>(ROMS_PANEL_MAIN));
    szRomsKeyword.clear();
    szRomsHighlight.clear();
    iRomsSelectedId = 0;
    // Cleared under the same lock as the texts.
    bRomsPageReady = 0;
}

// ---- workers ----

bool RomsPage_StartWorker(LPTHREAD_START_ROUTINE worker)
{
    DWORD tid = 0;
    // Created suspended so that its handle and id are in the mark before it runs. A worker that
    // finished first would find another id in the mark, leave its own handle there and keep the
    // page busy.
    HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, CREATE_SUSPENDED, &tid);
    if (!thread) return false;
    HANDLE older = nullptr;
    {
        std::lock_guard<std::mutex> g(g_romsLock);
        older = hRomsThread;
        hRomsThread = thread;
        dwRomsThreadId = tid;
    }
    // Whoever takes a handle out of the mark closes it: here the older worker's,
    // which keeps running (it only loses its mark).
    if (older) CloseHandle(older);
    ResumeThread(thread);
    return true;
}

void RomsPage_WorkerDone()
{
    HANDLE own = nullptr;
    {
        std::lock_guard<std::mutex> g(g_romsLock);
        if (dwRomsThreadId != GetCurrentThreadId()) return;
        own = hRomsThread;
        hRomsThread = nullptr;
        dwRomsThreadId = 0;
    }
    if (own) CloseHandle(own);
}

bool RomsPage_IsBusy()
{
    // Busy from a worker's start until that same worker calls WorkerDone.
    std::lock_guard<std::mutex> g(g_romsLock);
    return hRomsThread != nullptr;
}

// Workers check this after each wait, since the main window may have been destroyed meanwhile.
bool RomsPage_Alive() { return XC_IsHWINDOW(g_hMainWnd) != FALSE; }

// ---- frame ----

int XC_CALL RomsPage_OnTabCheck(HELE, BOOL checked, BOOL*)
{
    // Unchecking, or checking again after the set-up, does nothing.
    if (!checked || bRomsPageReady) return 0;
    RomsPage_Init();
    // Runs once the set-up has returned: with the history [1] it fills the cache.
    XEle_PostEvent(El("@roms:refresh"), XE_BNCLICK, 0, 0);
    bRomsPageReady = 1;
    return 0;
}

void RomsPage_Init()
{
    {
        std::lock_guard<std::mutex> g(g_romsLock);
        pRomsHistory = std::string(1, static_cast<char>(ROMS_PANEL_MAIN));
    }
    XEle_RegEventC1(El("@roms:goback"), XE_BNCLICK, &RomsPage_OnGoBack);
    XEle_RegEventC1(El("@roms:refresh"), XE_BNCLICK, &RomsPage_OnRefresh);
    XEle_SetFont(El("@roms:main.ver"), g_hFontYaHei10);

    HELE mainInput = El("@roms:main.input");
    XEle_SetFont(mainInput, g_hFontYaHei11);
    SetUp_Input(mainInput, reinterpret_cast<void*>(&RomsPage_OnMainInputFocus),
                reinterpret_cast<void*>(&RomsPage_OnMainInputBlur), reinterpret_cast<void*>(&RomsPage_OnMainInputKey),
                reinterpret_cast<void*>(&RomsPage_OnMainInputChange));
    XEle_RegEventC1(El("@roms:main.send"), XE_BNCLICK, &RomsPage_OnMainSend);
    SetUp_SuggestList(El("@roms:main.listbox"), 30, reinterpret_cast<void*>(&RomsPage_OnSuggestMouseDown),
                      reinterpret_cast<void*>(&RomsPage_OnSuggestSelect),
                      reinterpret_cast<void*>(&RomsPage_OnSuggestDrawItem),
                      reinterpret_cast<void*>(&RomsPage_OnSuggestItemCreated));
    XEle_RegEventC1(El("@roms:main.study"), XE_BNCLICK, &RomsPage_OnStudyClick);

    HELE result = El("@roms:result.listbox");
    XListBox_SetRowSpace(result, 0);
    XListBox_EnableMultiSel(result, FALSE);
    XListBox_SetItemHeightDefault(result, 60, 60);
    ScrollView_SlimBar(result);
    XListBox_SetDrawItemBkFlags(result, 0);
    XEle_RegEventC1(result, XE_LISTBOX_TEMP_CREATE_END, &RomsPage_OnResultItemCreated);
    ListBox_LoadTemplate(result, "layout\\item\\roms.listbox2.xml");
    XListBox_CreateAdapter(result);

    HELE show = El("@roms:show.listbox");
    XListBox_EnableMultiSel(show, FALSE);
    XListBox_SetRowSpace(show, 0);
    XListBox_SetItemHeightDefault(show, 30, 30);
    ScrollView_SlimBar(show);
    XListBox_SetDrawItemBkFlags(show, 0);
    XEle_RegEventC1(show, XE_LBUTTONDOWN, &RomsPage_OnShowMouseDown);
    XEle_RegEventC1(show, XE_RBUTTONDOWN, &RomsPage_OnShowMouseDown);
    XEle_RegEventC1(show, XE_LISTBOX_DRAWITEM, &RomsPage_OnShowDrawItem);
    XEle_RegEventC1(show, XE_LISTBOX_TEMP_CREATE_END, &RomsPage_OnShowItemCreated);
    HADAPT table = XListBox_CreateAdapter(show);
    for (const char* field : kRomsItemFields) {
        wchar_t name[16] = {};
        // Each name is widened byte by byte (ASCII only), with at most 15 characters so the 16th
        // stays the terminating zero.
        for (int i = 0; field[i] && i < 15; ++i) name[i] = static_cast<wchar_t>(field[i]);
        XAdTable_AddColumn(table, name);
    }
    // OnShowItemCreated reads the column count and widths from this header element.
    _XC_BindData(show, El("@roms:show.list"));

    HELE searchInput = El("@roms:search.input");
    SetUp_Input(searchInput, reinterpret_cast<void*>(&RomsPage_OnSearchInputFocus),
                reinterpret_cast<void*>(&RomsPage_OnSearchInputBlur),
                reinterpret_cast<void*>(&RomsPage_OnSearchInputKey),
                reinterpret_cast<void*>(&RomsPage_OnSearchInputChange));
    XEle_RegEventC1(El("@roms:search.send"), XE_BNCLICK, &RomsPage_OnSearchSend);
    SetUp_SuggestList(El("@roms:search.listbox"), 25, reinterpret_cast<void*>(&RomsPage_OnSearchListMouseDown),
                      reinterpret_cast<void*>(&RomsPage_OnSearchListSelect),
                      reinterpret_cast<void*>(&RomsPage_OnSearchListDrawItem),
                      reinterpret_cast<void*>(&RomsPage_OnSearchListItemCreated));

    Loader_Create(El("@roms:loader"));
}

// Exactly one of the five panels is shown. The search bar follows the top of the history, not the
// panel argument: ListThread pushes show before showing the loader, so the bar stays visible while
// it loads.
void RomsPage_SetPanel(int panel)
{
    XEle_ShowEle(El("@roms:main"), panel == ROMS_PANEL_MAIN);
    XEle_ShowEle(El("@roms:result"), panel == ROMS_PANEL_RESULT);
    XEle_ShowEle(El("@roms:show"), panel == ROMS_PANEL_SHOW);
    XEle_ShowEle(El("@roms:loader"), panel == ROMS_PANEL_LOADER);
    XEle_ShowEle(El("@roms:error"), panel == ROMS_PANEL_ERROR);
    int last = RomsPage_HistoryLast();
    XEle_ShowEle(El("@roms:search"), last == ROMS_PANEL_RESULT || last == ROMS_PANEL_SHOW);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

int XC_CALL RomsPage_OnGoBack(HELE, BOOL*)
{
    // With only the main panel in the history, back has nowhere to go.
    if (RomsPage_History().size() <= 1) return 0;
    RomsPage_SetPanel(RomsPage_HistoryBack());
    return 0;
}

int XC_CALL RomsPage_OnRefresh(HELE, BOOL*)
{
    // Refresh restarts the worker of the panel on top of the history.
    switch (RomsPage_HistoryLast()) {
    case ROMS_PANEL_MAIN:
        // The main input is emptied before the worker starts.
        XRichEdit_DeleteAll(El("@roms:main.input"));
        RomsPage_StartWorker(&RomsPage_InitThread);
        break;
    case ROMS_PANEL_RESULT:
        // Emptying the box fires its change event, which takes the box's (empty)
        // text as the highlight; the keyword's highlight is set after it.
        XRichEdit_DeleteAll(El("@roms:search.input"));
        RomsPage_SetHighlight(RomsPage_Keyword());
        RomsPage_StartWorker(&RomsPage_SearchThread);
        break;
    case ROMS_PANEL_SHOW:
        XRichEdit_DeleteAll(El("@roms:search.input"));
        // The list worker reads the selected id again and reloads the same device's ROMs.
        RomsPage_StartWorker(&RomsPage_ListThread);
        break;
    default:
        break;
    }
    return 0;
}

int XC_CALL RomsPage_OnStudyClick(HELE, BOOL*)
{
    // Forwarded as a click to the main window's study button.
    XEle_SendEvent(MainWnd_GetStudy(), XE_BNCLICK, 0, 0);
    return 0;
}
