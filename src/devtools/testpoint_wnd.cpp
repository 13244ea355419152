// The test-point browser window: set-up, panels, the list and picture workers
// with their busy mark, the search box with its suggestions, the tree's events
// and the close hook.
#include "devtools/testpoint_wnd.h"

#include <memory>
#include <mutex>
#include <vector>

#include "account/session.h"
#include "devtools/testpoint_data.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/app_globals.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/res_archive.h"
#include "ui/richedit_history.h"
#include "ui/step_lock.h"
#include "ui/text_spaces.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"

// The handles are atomic because the workers read them off the UI thread. All of them are set back
// to 0 once the modal loop returns.
std::atomic<HWINDOW> g_hTestPointWnd{0};
std::atomic<HELE> g_hTestPointInput{0};
std::atomic<HXCGUI> g_hTestPointIcon{0};
std::atomic<HELE> g_hTestPointClear{0};
std::atomic<HELE> g_hTestPointTree{0};
std::atomic<HELE> g_hTestPointSuggest{0};
// The worker's thread handle is also the busy mark: it is non-null from a won Worker_Start until
// Worker_Done or Worker_Release.
std::atomic<HANDLE> g_hTestPointThread{nullptr};

namespace {
// GBK texts of the boxes.
const char kSignInFirst[] = "请先登录您的账号！";
const char kNotice[] = "提示";

// The suggestion box grows to at most this many rows; any further rows scroll.
constexpr int kSuggestRows = 10;

std::mutex g_keywordLock;  // guards g_szTestPointKeyword: set by the UI thread, read when rows are built
std::string g_szTestPointKeyword;
// The thread id of the worker that owns the busy mark; 0 once the window
// closed and took the mark back, which tells the worker to touch nothing more.
std::atomic<DWORD> g_workerThreadId{0};
// Held by the worker for each step that touches the window and by the UI thread
// while it takes the mark back: once the close has it, no step of the worker
// reaches the window.
StepLock g_steps;

// The lookup goes by element name only, not through the window handle.
HXCGUI El(const char* name) { return Ui_GetElement(name); }
HWINDOW Wnd() { return g_hTestPointWnd.load(); }

void Relayout()
{
    XWnd_AdjustLayout(Wnd());
    XWnd_RedrawWnd(Wnd(), FALSE);
}

// State 1 shows the content, 2 the loader and 3 the error; any other value hides all three.
void Show_State(const char* content, const char* loader, const char* error, int state)
{
    XEle_ShowEle(El(content), state == 1);
    XEle_ShowEle(El(loader), state == 2);
    XEle_ShowEle(El(error), state == 3);
    Relayout();
}

// Whether the calling worker may still touch the window.
bool Worker_Alive() { return g_workerThreadId.load() == GetCurrentThreadId() && XC_IsHWINDOW(Wnd()); }

// A step of the worker: false (and nothing held) when the window is no longer its own.
bool Worker_StepBegin()
{
    // The lock is taken before the check, so a close cannot take the mark back between the check
    // and the step's element calls.
    g_steps.Lock();
    if (Worker_Alive()) return true;
    g_steps.Unlock();
    return false;
}

void Worker_StepEnd() { g_steps.Unlock(); }

// Clears the busy mark when it is the caller's own.
void Worker_Done()
{
    DWORD own = GetCurrentThreadId();
    // The mark is cleared only if it still holds this thread's id. After Worker_Release has set it
    // to 0, this fails, and the handle that Release already closed is not closed again.
    if (!g_workerThreadId.compare_exchange_strong(own, 0)) return;
    if (HANDLE h = g_hTestPointThread.exchange(nullptr)) CloseHandle(h);
}

// Takes the mark back from a running worker: it ends on its own, touching no
// element, and the window can close at once.
void Worker_Release()
{
    // Taking the step lock waits out any step in progress. Once it is unlocked, every later
    // Worker_StepBegin fails its check on the thread id.
    g_steps.Lock();
    g_workerThreadId = 0;
    if (HANDLE h = g_hTestPointThread.exchange(nullptr)) CloseHandle(h);
    g_steps.Unlock();
}

// 1: started and marked; 0: no thread was made (the block stays the caller's);
// -1: the thread lost the mark to another start and ends at once (it frees the block).
int Worker_Start(LPTHREAD_START_ROUTINE routine, void* block)
{
    // While a worker runs, a start returns 0 without creating a thread.
    if (g_hTestPointThread.load()) return 0;
    DWORD tid = 0;
    // The thread is created suspended, so the mark is set before its first Worker_StepBegin looks
    // at it.
    HANDLE thread = CreateThread(nullptr, 0, routine, block, CREATE_SUSPENDED, &tid);
    if (!thread) return 0;
    HANDLE expected = nullptr;
    // Two starts can both pass the check above. The compare-exchange lets only one of them store
    // its handle.
    const bool won = g_hTestPointThread.compare_exchange_strong(expected, thread);
    if (won) g_workerThreadId = tid;
    // A start that lost the moment to another runs too, but finds the mark not
    // its own and ends before its first step.
    ResumeThread(thread);
    // The losing handle is closed here because nothing else keeps it; its thread still runs, finds
    // the mark not its own and returns.
    if (!won) CloseHandle(thread);
    return won ? 1 : -1;
}

// The token is read from a snapshot of the user document and is empty when no user is loaded.
std::string User_Token() { return g_jsonUser ? g_jsonUser->Snapshot().GetText("data.token") : std::string(); }

// The refusals of either request: 401/402 sign out; others tell the message
// (the picture side shows none).
void Report_Refusal(int status, const std::string& msg, bool tellOthers)
{
    // When the session handler takes the status, nothing more is shown.
    if (Session_HandleRejectedToken(status, msg, g_hMainWnd)) return;
    if (tellOthers) MsgBox_Show(Wnd(), msg, kNotice, MSGBOX_ICON_ERROR);
}

// Categories hang from the root; devices from a category.
bool Is_Category(HELE tree, int item) { return item > 0 && XTree_GetParentItem(tree, item) == XC_TREE_ROOT; }
// A device's parent is itself a positive item, that is, a category. Items of 0 or below never
// count.
bool Is_Device(HELE tree, int item) { return item > 0 && XTree_GetParentItem(tree, item) > 0; }

// A job is allocated by TestPoint_StartPicture and freed by the picture thread whenever that
// thread was created.
struct PictureJob {
    std::string id;
    std::string time;
};
}  // namespace

std::string TestPoint_Keyword()
{
    // The keyword is returned as a copy, made under the lock.
    std::lock_guard<std::mutex> g(g_keywordLock);
    return g_szTestPointKeyword;
}

void TestPoint_SetKeyword(std::string_view keyword)
{
    // The copy is made before the lock, so the lock covers only the swap.
    std::string copy(keyword);
    std::lock_guard<std::mutex> g(g_keywordLock);
    g_szTestPointKeyword.swap(copy);
}

bool TestPoint_IsBusy() { return g_hTestPointThread.load() != nullptr; }

// ---- opening ----

int XC_CALL TestPoint_OnButton(HELE, BOOL*)
{
    // Without a session, the user is warned and the login button's click is sent, which opens
    // sign-in instead of the browser.
    if (!Session_IsSignedIn()) {
        MsgBox_Show(g_hMainWnd, kSignInFirst, kNotice, MSGBOX_ICON_WARNING);
        XEle_SendEvent(MainWnd_GetLogin(), XE_BNCLICK, 0, 0);
        return 0;
    }
    TestPointWnd_Open();
    return 0;
}

int XC_CALL TestPoint_OnButtonStub(HELE button, BOOL* handled) { return TestPoint_OnButton(button, handled); }

void TestPointWnd_Open()
{
    // One browser at a time: a second click while it is open does nothing.
    if (XC_IsHWINDOW(Wnd())) return;
    HWINDOW window = Layout_LoadWindow("layout\\plugin\\testpoint.window.xml", g_hMainWnd);
    if (!XC_IsHWINDOW(window)) return;
    // The handle is stored before set-up and the first refresh, so Wnd(), which Relayout and the
    // workers use, names this window.
    g_hTestPointWnd = window;
    TestPointWnd_Setup(window);
    // The click is posted, not sent, so the first list load starts from the message loop that
    // DoModal runs.
    XEle_PostEvent(El("@testpoint:init.refresh"), XE_BNCLICK, 0, 0);
    Wnd_SetupFrame(window);
    // The window procedure hook is what takes the mark back on WM_CLOSE.
    XWnd_RegEventC1(window, XWM_WINDPROC, &TestPointWnd_OnWndProc);
    XWnd_AdjustLayout(window);
    // This call blocks until the window is closed.
    XModalWnd_DoModal(window);
    // Closed some other way than WM_CLOSE (its owner went): no worker keeps it.
    Worker_Release();
    // Clearing the handle lets the next Open pass its XC_IsHWINDOW check and load a new window.
    g_hTestPointWnd = 0;
    g_hTestPointInput = 0;
    g_hTestPointIcon = 0;
    g_hTestPointClear = 0;
    g_hTestPointTree = 0;
    g_hTestPointSuggest = 0;
}

void TestPointWnd_Setup(HWINDOW)
{
    XShapeText_SetFont(El("@testpoint:title"), g_hFontYaHei10);
    Loader_Create(El("@testpoint:init.loader"));
    XEle_RegEventC1(El("@testpoint:init.refresh"), XE_BNCLICK, &TestPoint_StartListThread);

    HELE input = El("@testpoint:input");
    g_hTestPointInput = input;
    EditHistory_Attach(input);
    // Change events are enabled on the edit so that the XE_RICHEDIT_CHANGE handler below receives
    // them.
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(input, TRUE);
    XEle_RegEventC1(input, XE_SETFOCUS, &TestPoint_OnInputFocus);
    XEle_RegEventC1(input, XE_KILLFOCUS, &TestPoint_OnInputBlur);
    XEle_RegEventC1(input, XE_KEYDOWN, &TestPoint_OnInputKey);
    XEle_RegEventC1(input, XE_RICHEDIT_CHANGE, &TestPoint_OnInputChange);
    g_hTestPointIcon = El("@testpoint:icon");
    g_hTestPointClear = El("@testpoint:clear");
    XEle_RegEventC1(g_hTestPointClear.load(), XE_BNCLICK, &TestPoint_OnClear);
    Ele_SetFocus(input, false);

    HELE tree = El("@testpoint:tree");
    g_hTestPointTree = tree;
    XTree_SetRowSpace(tree, 0);
    XTree_SetItemHeightDefault(tree, 30, 30);
    XSBar_ShowButton(XSView_GetScrollBarV(tree), FALSE);
    XSView_SetScrollBarSize(tree, 5);
    XTree_SetDrawItemBkFlags(tree, 0);
    Tree_LoadTemplate(tree, "layout\\plugin\\testpoint.tree.xml");
    XEle_RegEventC1(tree, XE_TREE_TEMP_CREATE_END, &TestPoint_OnTreeItemCreated);
    XEle_RegEventC1(tree, XE_TREE_DRAWITEM, &TestPoint_OnTreeDrawItem);
    XEle_RegEventC1(tree, XE_LBUTTONDOWN, &TestPoint_OnTreeMouseDown);
    // Right clicks and double clicks on the tree are swallowed by TestPoint_OnTreeIgnore.
    XEle_RegEventC1(tree, XE_RBUTTONDOWN, &TestPoint_OnTreeIgnore);
    XEle_RegEventC1(tree, XE_LBUTTONDBCLICK, &TestPoint_OnTreeIgnore);
    XEle_RegEventC1(tree, XE_TREE_SELECT, &TestPoint_OnTreeSelect);
    // The adapter and its columns exist before any worker inserts items.
    TestPoint_ResetTree(tree);

    Loader_Create(El("@testpoint:loader"));
    XEle_RegEventC1(El("@testpoint:refresh"), XE_BNCLICK, &TestPoint_OnPictureRefresh);

    HELE list = El("@testpoint:listbox");
    g_hTestPointSuggest = list;
    XListBox_SetRowSpace(list, 0);
    XListBox_EnableMultiSel(list, FALSE);
    XListBox_SetItemHeightDefault(list, 25, 25);
    // The line size equals the item height, so one scroll step moves exactly one row.
    XSView_SetLineSize(list, 25, 25);
    XListBox_SetDrawItemBkFlags(list, 0);
    ListBox_LoadTemplate(list, "layout\\plugin\\testpoint.listbox.xml");
    XEle_RegEventC1(list, XE_LBUTTONDOWN, &TestPoint_OnSuggestMouseDown);
    XEle_RegEventC1(list, XE_LISTBOX_SELECT, &TestPoint_OnSuggestSelect);
    XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, &TestPoint_OnSuggestDrawItem);
    XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, &TestPoint_OnSuggestItemCreated);
    XListBox_CreateAdapter(list);
}

void TestPoint_SetListState(int state)
{
    Show_State("@testpoint:init.show", "@testpoint:init.loader", "@testpoint:init.error", state);
}

void TestPoint_SetPictureState(int state)
{
    Show_State("@testpoint:show", "@testpoint:loader", "@testpoint:error", state);
}

// ---- workers ----

int XC_CALL TestPoint_StartListThread(HELE, BOOL*)
{
    // The start's result is dropped: while a worker runs, a refresh click does nothing.
    Worker_Start(&TestPoint_ListThread, nullptr);
    return 0;
}

bool TestPoint_StartPicture(std::string_view id, std::string_view time)
{
    auto* job = new PictureJob{std::string(id), std::string(time)};
    const int started = Worker_Start(&TestPoint_PictureThread, job);
    // The job is deleted here only when no thread was created. On -1 the losing thread frees it.
    if (started == 0) delete job;
    return started == 1;
}

bool TestPoint_StartPictureOfItem(int item)
{
    HELE tree = g_hTestPointTree.load();
    // Categories and invalid items start nothing.
    if (!Is_Device(tree, item)) return false;
    return TestPoint_StartPicture(Tree_GetItemText(tree, item, "id"), Tree_GetItemText(tree, item, "time"));
}

DWORD WINAPI TestPoint_ListThread(LPVOID)
{
    if (!Worker_StepBegin()) return 0;
    TestPoint_SetListState(2);
    Worker_StepEnd();
    // After the pause, the mark is checked again without the lock, because only the request
    // follows and it touches no element.
    Time_Delay(50);
    if (!Worker_Alive()) return 0;
    std::vector<TestPointCategory> categories;
    int status = 0;
    std::string msg;
    // The request runs outside any step, so the window can close while it waits.
    const int outcome = TestPoint_FetchList(User_Token(), &categories, &status, &msg);
    if (outcome != TP_LIST_OK) {
        if (!Worker_StepBegin()) return 0;
        TestPoint_SetListState(3);
        Worker_StepEnd();
        // The refusal is reported after the step has ended, so a close is not held up while the
        // box is open.
        if (outcome == TP_LIST_REFUSED) Report_Refusal(status, msg, true);
        // The mark is cleared only after the box, so a tree click or a refresh in the meantime
        // starts nothing.
        Worker_Done();
        return 0;
    }
    // One step per category, so that a close waits for no more than that.
    if (!Worker_StepBegin()) return 0;
    HELE tree = g_hTestPointTree.load();
    // A reload starts from an empty tree, so that each device stands in it
    // once and matches its cache row.
    TestPoint_ResetTree(tree);
    Worker_StepEnd();
    std::vector<TestPointSearchRow> rows;
    for (const TestPointCategory& category : categories) {
        if (!Worker_StepBegin()) return 0;
        // The category item goes at the end of the root, with its name in the "title" column.
        const int parent = Tree_InsertItemEx(tree, "title", category.name, XC_TREE_ROOT, XC_TREE_POS_END);
        for (const TestPointDevice& device : category.devices) {
            const int item = Tree_InsertItem(tree, "", parent, XC_TREE_POS_END);
            Tree_SetItemText(tree, item, "id", device.id);
            Tree_SetItemText(tree, item, "title", device.title);
            Tree_SetItemText(tree, item, "time", device.time);
            // The row keeps the tree item id, which TestPoint_ChooseDevice selects later.
            rows.push_back({item, TestPoint_ShowList(category.name, device.title)});
        }
        Worker_StepEnd();
    }
    // The cache is rebuilt only for a tree that was filled to its end.
    if (!Worker_StepBegin()) return 0;
    // The rebuild runs inside the step, so a close waits for it as well. Its result is not
    // checked, and the list is shown either way.
    TestPointSearch_Rebuild(g_dbTestPointSearch, rows);
    TestPoint_SetListState(1);
    // The mark is cleared inside the final step, so a close cannot come between showing the list
    // and freeing the mark.
    Worker_Done();
    Worker_StepEnd();
    return 0;
}

DWORD WINAPI TestPoint_PictureThread(LPVOID block)
{
    // The unique_ptr takes the job at once, so every return frees it, including the return of a
    // losing start.
    std::unique_ptr<PictureJob> job(static_cast<PictureJob*>(block));
    if (!Worker_StepBegin()) return 0;
    TestPoint_SetPictureState(2);
    Worker_StepEnd();
    Time_Delay(50);
    if (!Worker_Alive() || !job) return 0;
    HIMG image = 0;
    int status = 0;
    std::string msg;
    // The request runs outside the step lock.
    const int outcome = TestPoint_GetPicture(job->id, job->time, User_Token(), &image, &status, &msg);
    if (!Worker_StepBegin()) return 0;
    HXCGUI shape = El("@testpoint:img");
    const bool shown = outcome == TP_PIC_CACHED || outcome == TP_PIC_FETCHED;
    // Outcomes other than cached or fetched set 0, which clears any earlier picture.
    XShapePic_SetImage(shape, shown ? image : 0);
    Worker_Done();
    TestPoint_SetPictureState(shown ? 1 : 3);
    Worker_StepEnd();
    // A refused picture goes only to the session handler; no message box is shown.
    if (outcome == TP_PIC_REFUSED) Report_Refusal(status, msg, false);
    return 0;
}

// ---- search box and suggestions ----

void TestPoint_FillSuggestions(HELE list, std::string_view keyword, int limit)
{
    // The old rows go first, so a keyword with no match leaves the box empty and hidden.
    XListBox_DeleteItemAll(list);
    std::vector<TestPointSearchRow> rows;
    // Suggest takes the search lock and can wait here while a Rebuild runs on a worker.
    TestPointSearch_Suggest(g_dbTestPointSearch, keyword, &rows);
    for (const TestPointSearchRow& row : rows) {
        const int item = ListBox_AddItemEx(list, "name", row.showlist);
        // Each row's item data is its tree item id, read back when the row is chosen.
        XListBox_SetItemData(list, item, row.nID);
    }
    XListBox_RefreshData(list);
    const int count = XListBox_GetCount_AD(list);
    if (count > 0) {
        XEle_ShowEle(list, TRUE);
        const int space = XListBox_GetRowSpace(list);
        int height = 0, selected = 0;
        XListBox_GetItemHeightDefault(list, &height, &selected);
        const int shown = count < limit ? count : limit;
        // For example, with space 0, height 25 and a limit of 10: 13 rows give 0 + 10 × 25 + 10 =
        // 260, and 3 rows give 85.
        XEle_SetHeight(list, space + shown * (height + space) + 10);
        // The first row is preselected, so Return picks it without any arrow key.
        XListBox_SetSelectItem(list, 0);
        XListBox_VisibleItem(list, 0);
    } else {
        XEle_ShowEle(list, FALSE);
    }
    Relayout();
}

void TestPoint_ChooseDevice(int item)
{
    HELE tree = g_hTestPointTree.load();
    XTree_SetSelectItem(tree, item);
    XTree_ExpandItem(tree, XTree_GetParentItem(tree, item), TRUE);
    XEle_RedrawEle(tree, TRUE);
    XTree_VisibleItem(tree, item);
    // The select event is posted, so TestPoint_OnTreeSelect runs later and starts the picture when
    // no worker is busy.
    XEle_PostEvent(tree, XE_TREE_SELECT, static_cast<WPARAM>(item), 0);
    XWnd_RedrawWnd(Wnd(), FALSE);
}

int XC_CALL TestPoint_OnInputChange(HELE edit, WPARAM, BOOL*)
{
    const std::string text = RichEdit_GetTextA(edit);
    HELE list = g_hTestPointSuggest.load();
    // An empty box brings the icon back and hides the clear button and the suggestions.
    if (text.empty()) {
        XEle_ShowEle(g_hTestPointIcon.load(), TRUE);
        XEle_ShowEle(g_hTestPointClear.load(), FALSE);
        XEle_ShowEle(list, FALSE);
        Relayout();
        return 0;
    }
    XEle_ShowEle(g_hTestPointIcon.load(), FALSE);
    XEle_ShowEle(g_hTestPointClear.load(), TRUE);
    // Text made only of spaces shows the clear button, stores an empty keyword and leaves the
    // suggestion list as it was.
    const std::string keyword = Text_TrimSpaces(text);
    // The keyword is stored before the list is filled, so TestPoint_OnSuggestItemCreated
    // highlights this keyword as the rows are created.
    TestPoint_SetKeyword(keyword);
    if (!keyword.empty()) {
        TestPoint_FillSuggestions(list, keyword, kSuggestRows);
    } else {
        Relayout();
    }
    return 0;
}

int XC_CALL TestPoint_OnInputFocus(HELE edit, BOOL*)
{
    HELE list = g_hTestPointSuggest.load();
    // The list reappears on focus only when the box holds a keyword and earlier rows remain.
    if (!Text_TrimSpaces(RichEdit_GetTextA(edit)).empty() && XListBox_GetCount_AD(list) > 0) {
        XEle_ShowEle(list, TRUE);
        Relayout();
    }
    return 0;
}

int XC_CALL TestPoint_OnInputBlur(HELE, BOOL*)
{
    XEle_ShowEle(g_hTestPointSuggest.load(), FALSE);
    Relayout();
    return 0;
}

int XC_CALL TestPoint_OnInputKey(HELE, WPARAM key, LPARAM lParam, BOOL*)
{
    HELE list = g_hTestPointSuggest.load();
    if (key == VK_UP || key == VK_DOWN) {
        // The arrow keys are forwarded to the list, so the selection moves while the focus stays
        // in the edit.
        XEle_PostEvent(list, XE_KEYDOWN, key, lParam);
    } else if (key == VK_RETURN) {
        const int selected = XListBox_GetSelectItem(list);
        // Return acts only on a selected row. The focus is dropped first, which hides the list
        // through the blur handler, and then the device is chosen.
        if (selected != -1 && XListBox_GetCount_AD(list) > 0) {
            XWnd_SetFocusEle(Wnd(), 0);
            XEle_ShowEle(list, FALSE);
            TestPoint_ChooseDevice(static_cast<int>(XListBox_GetItemData(list, selected)));
        }
    }
    return 0;
}

int XC_CALL TestPoint_OnClear(HELE, BOOL*)
{
    HELE input = g_hTestPointInput.load();
    XRichEdit_DeleteAll(input);
    // The change is sent synchronously, so the icon, the clear button and the list are reset
    // before the focus returns.
    XEle_SendEvent(input, XE_RICHEDIT_CHANGE, 0, 0);
    Ele_SetFocus(input, false);
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_IBEAM)));
    return 0;
}

int XC_CALL TestPoint_OnSuggestMouseDown(HELE list, UINT, POINT*, BOOL* handled)
{
    const int row = XListBox_GetItemMouseStay(list);
    // A click on empty list space is swallowed and chooses nothing.
    if (row == -1) {
        *handled = TRUE;
        return 0;
    }
    XEle_ShowEle(list, FALSE);
    TestPoint_ChooseDevice(static_cast<int>(XListBox_GetItemData(list, row)));
    return 0;
}

int XC_CALL TestPoint_OnSuggestSelect(HELE list, int, BOOL*)
{
    // Refreshing the data recreates the rows, so TestPoint_OnSuggestItemCreated recolours the
    // selected row's text.
    XListBox_RefreshData(list);
    XEle_RedrawEle(list, FALSE);
    return 0;
}

int XC_CALL TestPoint_OnSuggestDrawItem(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    // Items in state 1 and state 2 get different fills; any other state is not filled.
    if (item->nState == 1) XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(245, 245, 245), 255);
    if (item->nState == 2) XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(0, 170, 255), 255);
    return 0;
}

int XC_CALL TestPoint_OnSuggestItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL*)
{
    if (!item) return 0;
    // Template object 1 is the row's text. Only a rich edit gets the colour and the highlight.
    HXCGUI text = XListBox_GetTemplateObject(list, item->index, 1);
    if (!XC_IsHXCGUI(text, XC_RICHEDIT)) return 0;
    if (item->nState == 2) RichEdit_SetColorAll(text, Color_Rgb(255, 255, 255));
    const std::string keyword = TestPoint_Keyword();
    // The keyword is marked in the bold font inside the row's text.
    if (!keyword.empty()) RichEdit_HighlightKeyword(text, keyword, g_hFontYaHei9B);
    return 0;
}

// ---- tree ----

int XC_CALL TestPoint_OnTreeItemCreated(HELE tree, XC_TREE_ITEM* item, BOOL*)
{
    if (!item) return 0;
    // Only categories get the folder picture; every item gets the font.
    if (Is_Category(tree, item->nID))
        XShapePic_SetImage(XTree_GetTemplateObject(tree, item->nID, 1), Res_GetImage("folder.png"));
    XShapeText_SetFont(XTree_GetTemplateObject(tree, item->nID, 2), g_hFontNSimSun9);
    return 0;
}

int XC_CALL TestPoint_OnTreeDrawItem(HELE, HDRAW draw, XC_TREE_ITEM* item, BOOL*)
{
    if (!item) return 0;
    if (item->nState == 1) XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(229, 240, 251), 255);
    if (item->nState == 2) XDraw_FillRectColor(draw, &item->rcItem, Color_Rgb(204, 232, 255), 255);
    return 0;
}

int XC_CALL TestPoint_OnTreeMouseDown(HELE tree, UINT, POINT* point, BOOL* handled)
{
    // While a worker runs, clicks are swallowed, so the selection cannot change under it.
    if (TestPoint_IsBusy() || !point) {
        *handled = TRUE;
        return 0;
    }
    POINT pt = *point;
    const int item = XTree_HitTestOffset(tree, &pt);
    // A click on no item is swallowed.
    if (item <= 0) {
        *handled = TRUE;
        return 0;
    }
    if (Is_Category(tree, item)) {
        // A single click toggles a category. The event is marked handled so the tree does not act
        // on it as well.
        XTree_ExpandItem(tree, item, !XTree_IsExpand(tree, item));
        XEle_RedrawEle(tree, FALSE);
        *handled = TRUE;
    }
    return 0;
}

int XC_CALL TestPoint_OnTreeIgnore(HELE, UINT, POINT*, BOOL* handled)
{
    *handled = TRUE;
    return 0;
}

int XC_CALL TestPoint_OnTreeSelect(HELE tree, int item, BOOL*)
{
    // A selected category only expands. A device starts its picture when no worker is busy.
    if (Is_Category(tree, item)) {
        XTree_ExpandItem(tree, item, TRUE);
        return 0;
    }
    if (!TestPoint_IsBusy()) TestPoint_StartPictureOfItem(item);
    return 0;
}

int XC_CALL TestPoint_OnPictureRefresh(HELE, BOOL*)
{
    // A refresh reloads the selected device's picture. A category or no selection starts nothing,
    // because TestPoint_StartPictureOfItem accepts devices only.
    if (!TestPoint_IsBusy()) TestPoint_StartPictureOfItem(XTree_GetSelectItem(g_hTestPointTree.load()));
    return 0;
}

LRESULT XC_CALL TestPointWnd_OnWndProc(HWINDOW, UINT message, WPARAM, LPARAM, BOOL*)
{
    // Only WM_CLOSE is acted on: the mark is taken back before the window goes, so a worker in the
    // middle of a request ends without touching it.
    if (message == WM_CLOSE) Worker_Release();
    return 0;
}
