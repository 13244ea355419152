// The study page's frame: the one-time set-up with every handler, the init and
// list panels, the class buttons' handlers, refresh, search and back, and the
// page state (query texts and the busy mark) shared with the page's workers.
#include "pages/study_page.h"

#include <cmath>
#include <mutex>

#include "settings.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/res_archive.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui/xsbox.h"

// Set when the tab is first checked, so the set-up and the first init run only once;
// StudyPage_ResetState clears it.
int bStudyInit = 0;
// Set by StudyPage_Setup and read by the workers, which run on their own threads.
std::atomic<HELE> hStudyHotList{0};
std::atomic<HELE> hStudySearchList{0};
std::atomic<HELE> hStudyCourseView{0};

namespace {
// The busy mark and the two query texts: written by the UI thread and by the
// workers, read by both, so every access goes through this lock.
std::mutex g_studyLock;
std::string lpStudyKeyword;
std::string lpStudyClass;
// 0 means idle; -1 is an init waiting for its first load, with no handle behind it; any other
// value is the handle of the latest load thread, owned by the mark.
intptr_t hStudyThread = 0;
DWORD dwStudyThreadId = 0;  // the thread whose handle the mark holds

HELE El(const char* name) { return static_cast<HELE>(Ui_GetElement(name)); }

void Add_Columns(HADAPT adapter, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* n : names) XAdTable_AddColumn(adapter, n);
}
}  // namespace

// ---- state ----

std::string StudyPage_Keyword()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    return lpStudyKeyword;
}

std::string StudyPage_Class()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    return lpStudyClass;
}

// The copies are made outside the lock, and the two swaps inside it replace class and keyword
// together, so a worker never reads one new and one old. A class button sets (class, "") and a
// search sets ("", keyword).
void StudyPage_SetQuery(std::string_view className, std::string_view keyword)
{
    std::string c(className), k(keyword);
    std::lock_guard<std::mutex> g(g_studyLock);
    lpStudyClass.swap(c);
    lpStudyKeyword.swap(k);
}

intptr_t StudyPage_BusyMark()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    return hStudyThread;
}

bool StudyPage_IsBusy() { return StudyPage_BusyMark() != 0; }

// The thread starts suspended so the mark and the id are recorded before it runs; a load that ends
// at once still finds its own id in StudyPage_LoadDone. A failed start drops the init placeholder,
// which would otherwise keep StudyPage_IsBusy true and the init's wait spinning.
bool StudyPage_StartLoad()
{
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, &StudyPage_LoadListThread, nullptr, CREATE_SUSPENDED, &tid);
    if (!thread) {
        StudyPage_DropInitPending();
        return false;
    }
    intptr_t older = 0;
    {
        std::lock_guard<std::mutex> g(g_studyLock);
        older = hStudyThread;
        hStudyThread = reinterpret_cast<intptr_t>(thread);
        dwStudyThreadId = tid;
    }
    // Whoever takes a handle out of the mark closes it; -1 is no handle.
    if (older != 0 && older != -1) CloseHandle(reinterpret_cast<HANDLE>(older));
    ResumeThread(thread);
    return true;
}

void StudyPage_LoadDone()
{
    intptr_t own = 0;
    {
        std::lock_guard<std::mutex> g(g_studyLock);
        // A load that a newer one has replaced returns here and leaves the newer mark alone;
        // StudyPage_StartLoad already closed its handle.
        if (dwStudyThreadId != GetCurrentThreadId()) return;
        own = hStudyThread;
        hStudyThread = 0;
        dwStudyThreadId = 0;
    }
    if (own != 0 && own != -1) CloseHandle(reinterpret_cast<HANDLE>(own));
}

// The -1 placeholder keeps the page busy between the init posting its click and the check handler
// calling StudyPage_StartLoad, which overwrites it; any existing mark makes this fail.
bool StudyPage_MarkInitPending()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    if (hStudyThread != 0) return false;
    hStudyThread = -1;
    dwStudyThreadId = 0;
    return true;
}

void StudyPage_DropInitPending()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    // Only the placeholder is cleared, never a real load's handle.
    if (hStudyThread == -1) hStudyThread = 0;
}

bool StudyPage_Alive() { return XC_IsHWINDOW(g_hMainWnd) != FALSE; }

void StudyPage_ResetState()
{
    std::lock_guard<std::mutex> g(g_studyLock);
    lpStudyKeyword.clear();
    lpStudyClass.clear();
    // A load still running keeps its handle; only the mark is forgotten.
    hStudyThread = 0;
    dwStudyThreadId = 0;
    bStudyInit = 0;
}

// n counts from 1. With a block size of 10, items 1 to 10 fall in block 0 and item 11 in block 1;
// zero or less gives -1.
int StudyPage_BlockOf(int n) { return n < 1 ? -1 : (n - 1) / kStudyBlockSize; }

bool StudyPage_OpensBlock(int n)
{
    // True for the first item of a block, where n mod the block size is 1: with size 10 that is n
    // = 1, 11, 21; the tolerance absorbs the double arithmetic.
    return n >= 1 && std::fabs(std::fmod(static_cast<double>(n), kStudyBlockSize) - 1.0) < 1e-7;
}

// A colour of -1 from the server keeps the template's own colour.
bool StudyPage_HasColour(int colour) { return colour != -1; }

// ---- frame ----

int XC_CALL StudyPage_OnTabCheck(HELE, BOOL checked, BOOL*)
{
    // Unchecking, or any check after the first set-up, does nothing.
    if (!checked || bStudyInit) return 0;
    StudyPage_Setup();
    HELE refresh = El("@study.init:refresh");
    XEle_RegEventC1(refresh, XE_BNCLICK, &StudyPage_StartInit);
    // Runs once the set-up has returned.
    XEle_PostEvent(refresh, XE_BNCLICK, 0, 0);
    bStudyInit = 1;
    return 0;
}

void StudyPage_Setup()
{
    Loader_Create(El("@study.init:loader"));
    Loader_Create(El("@study:loader"));
    XShapeText_SetFont(Ui_GetElement("@study:hotask"), g_hFontYaHei11);
    XEle_RegEventC1(El("@study:refresh"), XE_BNCLICK, &StudyPage_OnRefreshClick);
    XEle_RegEventC1(El("@study:search-return"), XE_BNCLICK, &StudyPage_OnSearchReturn);
    XSBox_Create(El("@study:search"), &StudyPage_OnSearch, nullptr);

    // The hot list is single-select with rows of height 30; its timer drives the ticker, its wheel
    // is swallowed, and its adapter columns match the fields Fill_Init and the ticker write.
    HELE hot = El("@study:listbox1");
    hStudyHotList = hot;
    XListBox_EnableMultiSel(hot, FALSE);
    XListBox_SetRowSpace(hot, 0);
    XListBox_SetItemHeightDefault(hot, 30, 30);
    XListBox_SetDrawItemBkFlags(hot, 0);
    XEle_RegEventC1(hot, XE_XC_TIMER, &StudyPage_OnHotTimer);
    XEle_RegEventC1(hot, XE_MOUSEWHEEL, &StudyPage_OnSwallowMouse);
    XEle_RegEventC1(hot, XE_LISTBOX_TEMP_CREATE_END, &StudyPage_OnHotItemCreated);
    ListBox_LoadTemplate(hot, "layout\\item\\study.listbox1.xml");
    Add_Columns(XListBox_CreateAdapter(hot), {L"id", L"title", L"color"});

    // Search rows are 60 high; the columns id, class, title and time are the ones Fill_Search
    // fills.
    HELE search = El("@study:listbox2");
    hStudySearchList = search;
    XListBox_SetRowSpace(search, 0);
    XListBox_SetItemHeightDefault(search, 60, 60);
    ScrollView_SlimBar(search);
    XListBox_SetDrawItemBkFlags(search, 0);
    XEle_RegEventC1(search, XE_LISTBOX_TEMP_CREATE_END, &StudyPage_OnSearchItemCreated);
    ListBox_LoadTemplate(search, "layout\\item\\study.listbox2.xml");
    Add_Columns(XListBox_CreateAdapter(search), {L"id", L"class", L"title", L"time"});

    HELE view = El("@study:listview");
    hStudyCourseView = view;
    XListView_SetRowSpace(view, 5);
    XListView_SetColumnSpace(view, 0);
    XListView_SetAlignSize(view, 0, 0, 0, 0);
    XListView_SetGroupHeight(view, 10);
    XListView_SetItemSize(view, 345, 25);
    ScrollView_SlimBar(view);
    XListView_SetDrawItemBkFlags(view, 0);
    const std::wstring items = Text_ToWide("layout\\item\\study.listview1.xml");
    const std::wstring header = Text_ToWide("layout\\item\\study.listview2.xml");
    HTMPL group = 0, item = 0;
    // One template file gives both the group and the item template; they are set only if the load
    // succeeds.
    if (XTemp_LoadZipMemEx(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, Res_ArchiveData(), Res_ArchiveSize(), items.c_str(),
                           Settings_ArchivePasswordW(), &group, &item)) {
        XListView_SetItemTemplate(view, group);
        XListView_SetItemTemplate(view, item);
    }
    // The second file's group template is kept as the first block's header, which
    // StudyPage_OnViewItemCreate returns for group 0; its item template is not used.
    HTMPL first = 0, unused = 0;
    if (XTemp_LoadZipMemEx(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, Res_ArchiveData(), Res_ArchiveSize(),
                           header.c_str(), Settings_ArchivePasswordW(), &first, &unused))
        StudyPage_SetFirstHeader(first);
    // Double clicks on the course view are swallowed.
    XEle_RegEventC1(view, XE_LBUTTONDBCLICK, &StudyPage_OnSwallowMouse);
    XEle_RegEventC1(view, XE_LISTVIEW_TEMP_CREATE, &StudyPage_OnViewItemCreate);
    XEle_RegEventC1(view, XE_LISTVIEW_TEMP_CREATE_END, &StudyPage_OnViewItemCreated);
    HADAPT adapter = XListView_CreateAdapter(view);
    XAdListView_Group_AddColumn(adapter, L"Group");
    for (const wchar_t* n : {L"id", L"title", L"color", L"time"}) XAdListView_Item_AddColumn(adapter, n);
}

void StudyPage_SetInitState(int state)
{
    // Exactly one panel shows for a known state; any other value hides all three.
    XEle_ShowEle(El("@study.init:show"), state == STUDY_INIT_SHOW);
    XEle_ShowEle(El("@study.init:loader"), state == STUDY_INIT_LOADER);
    XEle_ShowEle(El("@study.init:error"), state == STUDY_INIT_ERROR);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

void StudyPage_SetListState(int state)
{
    XEle_ShowEle(El("@study:listview"), state == STUDY_LIST_VIEW);
    XEle_ShowEle(El("@study:listbox2"), state == STUDY_LIST_SEARCH);
    XEle_ShowEle(El("@study:loader"), state == STUDY_LIST_LOADER);
    XEle_ShowEle(El("@study:error"), state == STUDY_LIST_ERROR);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

int XC_CALL StudyPage_OnRefreshClick(HELE, BOOL*)
{
    // A refresh during a load does nothing. Otherwise the checked class's check handler runs again
    // and reloads it; with no class checked nothing happens.
    if (StudyPage_IsBusy()) return 0;
    HELE classes = El("@study:class");
    int n = XEle_GetChildCount(classes);
    for (int i = 0; i < n; ++i) {
        HELE button = static_cast<HELE>(XEle_GetChildByIndex(classes, i));
        if (XBtn_IsCheck(button)) return StudyPage_OnClassCheck(button, TRUE, nullptr);
    }
    return 0;
}

void StudyPage_OnSearch(HELE, const char* keyword)
{
    // A null keyword is ignored. The class is cleared, so the load thread sees a keyword and fills
    // the search list instead of the course view.
    if (StudyPage_IsBusy() || !keyword) return;
    XEle_ShowEle(El("@study:class-show"), FALSE);
    XEle_ShowEle(El("@study:search-show"), TRUE);
    StudyPage_SetQuery("", keyword);
    StudyPage_StartLoad();
}

int XC_CALL StudyPage_OnSearchReturn(HELE, BOOL*)
{
    XEle_ShowEle(El("@study:class-show"), TRUE);
    XEle_ShowEle(El("@study:search-show"), FALSE);
    // Nothing is reloaded: the course view returns if it still holds groups, otherwise the error
    // panel takes its place.
    StudyPage_SetListState(XListView_Group_GetCount(hStudyCourseView) > 0 ? STUDY_LIST_VIEW : STUDY_LIST_ERROR);
    return 0;
}

int XC_CALL StudyPage_OnClassMouseDown(HELE, UINT, POINT*, BOOL* handled)
{
    // While a load runs the press is swallowed, so the checked class cannot change under it.
    if (StudyPage_IsBusy()) *handled = TRUE;
    return 0;
}

int XC_CALL StudyPage_OnClassCheck(HELE button, BOOL checked, BOOL*)
{
    // Only a check starts a load; the empty keyword makes that load fill the course view.
    if (!checked) return 0;
    const wchar_t* text = XBtn_GetText(button);
    StudyPage_SetQuery(Text_FromWide(text ? text : L""), "");
    StudyPage_StartLoad();
    return 0;
}

int XC_CALL StudyPage_OnSwallowMouse(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = TRUE;
    return 0;
}
