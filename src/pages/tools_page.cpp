// The tools page's wiring, the construction of a file-browser tab page, its
// state in element properties, and the worker that loads one page of a
// folder or of a search.
#include "pages/tools_page.h"

#include <string>

#include "pages/tools_plugins.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/template_build.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"
#include "ui/xdirpath.h"
#include "ui/xpaging.h"
#include "ui/xsbox.h"

int bToolsPageReady = 0;

namespace {
// Looks up a named element of the loaded layout; these names are fixed at set-up, while a tab
// page's own parts are reached through Prop.
HELE El(const char* name) { return Ui_GetElement(name); }
// Reads an element handle that ToolsPage_CreateTabPage stored as a property of the tab page.
HELE Prop(HELE page, const char* name) { return static_cast<HELE>(EleProp_Get(page, name)); }

// Creates a layout element under parent and sets its width and height policy; e.g.
// layout_size_fixed with 45 gives a bar 45 pixels high.
HELE Layout_In(HXCGUI parent, int widthType, int width, int heightType, int height)
{
    HELE l = XLayout_CreateEx(parent);
    XEle_SetLayoutWidth(l, widthType, width);
    XEle_SetLayoutHeight(l, heightType, height);
    return l;
}

// Builds one of the hidden, filling layers that centre their content; the loader and the error
// picture each sit in one and overlap the list layer inside the same host.
HELE Centred_In(HXCGUI parent)
{
    HELE l = Layout_In(parent, layout_size_fill, 0, layout_size_fill, 0);
    XLayout_SetAlignH(l, layout_align_center);
    XLayout_SetAlignV(l, layout_align_center);
    XEle_ShowEle(l, FALSE);
    return l;
}

// Applies a background manager from the resources by name.
void Set_BkM(HELE element, const wchar_t* name) { XEle_SetBkMagager(element, XRes_GetBkM(name)); }

// The page's copy of its search keyword: a heap text owned by the property.
void Keyword_Set(HELE page, const std::string* keyword)
{
    // Frees the previous heap copy before replacing it, so the property always owns at most one
    // string; a null keyword stores 0, which ToolsPage_Keyword reads back as "".
    delete reinterpret_cast<std::string*>(EleProp_Get(page, "lpString"));
    EleProp_Set(page, "lpString", keyword ? reinterpret_cast<intptr_t>(new std::string(*keyword)) : 0);
}

// Runs when a tab page is destroyed; it only frees the keyword when no worker mark is set in
// "hThread".
int XC_CALL Page_OnDestroy(HELE page, BOOL*)
{
    // A load still running reads the keyword at its start; leave it to the
    // process's end rather than free it under the worker.
    if (EleProp_Get(page, "hThread") == 0) Keyword_Set(page, nullptr);
    return 0;
}

// Records the worker as the page's busy mark before it runs; the worker clears
// the mark and closes its handle when it ends. The paging bar is busy from here
// on, not only once the worker has begun: a click meanwhile changes nothing.
bool Start_Load(HELE page)
{
    // The thread starts suspended so that "hThread" holds its handle before ToolsPage_ListThread
    // can run and clear it; without this, a worker that ended at once would find no mark and leave
    // a stale handle behind.
    HANDLE thread = CreateThread(nullptr, 0, &ToolsPage_ListThread, reinterpret_cast<LPVOID>(page), CREATE_SUSPENDED,
                                 nullptr);
    // On failure no mark is set and the paging bar is left as it was.
    if (!thread) return false;
    EleProp_Set(page, "hThread", reinterpret_cast<intptr_t>(thread));
    XPaging_Disable(Prop(page, "hPaging"), true);
    ResumeThread(thread);
    return true;
}

// A page is busy from Start_Load until its worker clears "hThread" at its end; the navigate,
// search and page-change handlers all return early while it is set.
bool Page_Busy(HELE page) { return EleProp_Get(page, "hThread") != 0; }
}  // namespace

std::string ToolsPage_Keyword(HELE page)
{
    // The property holds 0 in folder mode and after destruction has freed it.
    const std::string* k = reinterpret_cast<const std::string*>(EleProp_Get(page, "lpString"));
    return k ? *k : std::string();
}

int XC_CALL ToolsPage_Setup(HELE, BOOL checked, BOOL*)
{
    // Only the first check of the page wires it up; later checks, or an uncheck, do nothing.
    if (!checked || bToolsPageReady) return 0;
    XShapeText_SetFont(El("@tools:plugin"), g_hFontYaHei11);
    XEle_SetFont(El("@tools:lite"), g_hFontYaHei10);
    ToolsPlugins_Wire();
    XEle_RegEventC1(El("@tools:adb"), XE_BNCLICK, &ToolsPage_OpenAdbShell);
    XShapeText_SetFont(El("@tools:list"), g_hFontYaHei11);
    const char* tabs[] = {"@tools:tabbar1", "@tools:tabbar2", "@tools:tabbar3"};
    // Each tab button keeps its tab id, 1 to 3, as user data; ToolsPage_OnTabClick passes it to
    // ToolsPage_CreateTabPage, where it becomes both the page's "i" and its root folder id.
    for (int i = 0; i < 3; ++i) {
        HELE tab = El(tabs[i]);
        XEle_SetFont(tab, g_hFontYaHei10);
        XEle_SetUserData(tab, i + 1);
        XEle_RegEventC1(tab, XE_BNCLICK, &ToolsPage_OnTabClick);
    }
    // The file browser opens on its first tab, built and checked by that tab's
    // own click.
    XEle_SendEvent(El("@tools:tabbar1"), XE_BNCLICK, 0, 0);
    bToolsPageReady = 1;
    return 0;
}

int XC_CALL ToolsPage_OpenAdbShell(HELE, BOOL*)
{
    Shell_Open("cmd.exe", nullptr, "bin", "open", SW_SHOWNORMAL);
    return 0;
}

int XC_CALL ToolsPage_OnTabClick(HELE button, BOOL*)
{
    // A tab whose page was already built keeps its page; the page is created only on that tab's
    // first click.
    if (XBtn_GetBindEle(button)) return 0;
    ToolsPage_CreateTabPage(button, static_cast<int>(XEle_GetUserData(button)));
    return 0;
}

HELE ToolsPage_CreateTabPage(HELE tabButton, int tabId)
{
    // The tab page is a vertical stack: path and search bar, column header, content host, paging
    // bar, in the order they are added below.
    HELE page = Layout_In(El("@tools:right"), layout_size_fill, 0, layout_size_fill, 0);
    XLayout_SetHorizon(page, FALSE);
    XLayout_SetPadding(page, 0, 0, 1, 0);
    // Binding the page to the tab button is what marks the tab as built for ToolsPage_OnTabClick.
    XBtn_SetBindEle(tabButton, page);
    XEle_RegEventC1(page, XE_DESTROY, &Page_OnDestroy);

    HELE bar = Layout_In(page, layout_size_fill, 0, layout_size_fixed, 45);
    XLayout_SetHorizon(bar, TRUE);
    XLayout_SetPadding(bar, 10, 0, 10, 0);
    XLayout_SetSpace(bar, 10);
    Set_BkM(bar, L"bkInfo_Line");
    HELE pathHost = Layout_In(bar, layout_size_weight, 1, layout_size_fill, 0);
    XLayout_SetAlignV(pathHost, layout_align_center);
    HELE dirPath = XDirPath_Create(pathHost, &ToolsPage_OnNavigate);
    HELE boxHost = Layout_In(bar, layout_size_auto, 0, layout_size_fill, 0);
    XLayout_SetAlignH(boxHost, layout_align_right);
    XLayout_SetAlignV(boxHost, layout_align_center);
    HELE sbox = XSBox_Create(boxHost, &ToolsPage_OnSearch, nullptr);

    HELE header = ToolsPage_CreateListHeader(page);

    HELE content = Layout_In(page, layout_size_fill, 0, layout_size_weight, 1);
    // The content host holds three overlapping layers, the list, the loader and the error picture;
    // ToolsPage_SetListState shows exactly one of them.
    HELE show = Layout_In(content, layout_size_fill, 0, layout_size_fill, 0);
    XLayout_SetHorizon(show, FALSE);
    XEle_ShowEle(show, FALSE);
    HELE listBox = ToolsPage_CreateListBox(show);
    HELE loader = Centred_In(content);
    Loader_Create(loader);
    HELE error = Centred_In(content);
    XShapePic_SetImage(XShapePic_Create(0, 0, 250, 150, error), Res_GetImage("bkg_error.png"));

    HELE pagingHost = Layout_In(page, layout_size_fill, 0, layout_size_fixed, 45);
    XLayout_SetHorizon(pagingHost, TRUE);
    XLayout_SetPadding(pagingHost, 10, 0, 10, 0);
    XLayout_SetAlignH(pagingHost, layout_align_right);
    XLayout_SetAlignV(pagingHost, layout_align_center);
    Set_BkM(pagingHost, L"bkInfo_Paging");
    HELE paging = XPaging_Create(pagingHost, &ToolsPage_OnPageChange);

    // All later handlers and the worker find the page's parts through these properties rather than
    // through element names, since three tab pages share the same structure.
    EleProp_Set(page, "hShow", show);
    EleProp_Set(page, "hLoader", loader);
    EleProp_Set(page, "hError", error);
    EleProp_Set(page, "hDirPath", dirPath);
    EleProp_Set(page, "hSBox", sbox);
    EleProp_Set(page, "hList", header);
    EleProp_Set(page, "hListBox", listBox);
    EleProp_Set(page, "hPaging", paging);
    // "i" is the tab id, reused as the root folder for searches; "p" is the current page number,
    // starting at 1.
    EleProp_Set(page, "i", tabId);
    EleProp_Set(page, "p", 1);
    // Each part that raises callbacks gets the page bound as its data, which is how
    // ToolsPage_OnNavigate, ToolsPage_OnSearch, ToolsPage_OnPageChange and the row handlers find
    // their page.
    for (HELE e : {sbox, dirPath, header, listBox, paging}) _XC_BindData(e, page);
    XEle_AdjustLayout(El("@tools:right"));
    // The root link; activating it lists the tab's root folder.
    XDirPath_OpenLink(dirPath, "根目录", tabId);
    return page;
}

HELE ToolsPage_CreateListHeader(HELE page)
{
    // The header is a separate list whose only role is to show column titles and hold the column
    // widths; the row handler sizes each row cell from these widths.
    HELE list = XList_Create(0, 0, 100, 30, page);
    XEle_SetLayoutWidth(list, layout_size_fill, 0);
    XEle_SetLayoutHeight(list, layout_size_fixed, 30);
    XEle_EnableBkTransparent(list, TRUE);
    // The header and its head element let mouse input pass through.
    XEle_EnableMouseThrough(list, TRUE);
    Set_BkM(list, L"bkInfo_List");
    HELE head = XList_GetHeaderHELE(list);
    XEle_EnableBkTransparent(head, TRUE);
    XEle_EnableMouseThrough(head, TRUE);
    XList_SetItemTemplateXMLFromString(list, Text_ToWide(ListTemplate_BuildHeader(3)).c_str());
    HADAPT adapter = XList_CreateAdapterHeader(list);
    // Column widths 530, 100 and 160 set the cell widths of every row, minus 20 each, in
    // ToolsPage_OnRowCreated.
    XList_AddColumn(list, 530, L"name1");
    XList_AddColumn(list, 100, L"name2");
    XList_AddColumn(list, 160, L"name3");
    XAdMap_SetItemText(adapter, L"name1", L"文件名");
    XAdMap_SetItemText(adapter, L"name2", L"大小");
    XAdMap_SetItemText(adapter, L"name3", L"修改时间");
    return list;
}

HELE ToolsPage_CreateListBox(HELE showLayout)
{
    HELE list = ListBox_CreatePageList(showLayout);
    ListBox_LoadTemplate(list, "layout\\item\\tools.listbox.xml");
    XListBox_SetDrawItemBkFlags(list, 0);
    // Both mouse buttons go to a handler that marks the event handled, so rows never get selected;
    // opening goes through the double-click handler instead.
    XEle_RegEventC1(list, XE_LBUTTONDOWN, &ToolsPage_OnListMouseDown);
    XEle_RegEventC1(list, XE_RBUTTONDOWN, &ToolsPage_OnListMouseDown);
    XEle_RegEventC1(list, XE_LBUTTONDBCLICK, &ToolsPage_OnItemDblClick);
    XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, &ToolsPage_OnDrawRow);
    XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, &ToolsPage_OnRowCreated);
    HADAPT table = XListBox_CreateAdapter(list);
    // These adapter columns match the fields ToolsPage_ListThread copies from each item of the
    // server's reply.
    for (const wchar_t* c : {L"id", L"title", L"introduce", L"size", L"type", L"time"}) XAdTable_AddColumn(table, c);
    return list;
}

void ToolsPage_SetListState(HELE page, int state)
{
    // Exactly one layer is visible for states 1, 2 and 3; any other value hides all three.
    XEle_ShowEle(Prop(page, "hShow"), state == 1);
    XEle_ShowEle(Prop(page, "hLoader"), state == 2);
    XEle_ShowEle(Prop(page, "hError"), state == 3);
    XEle_AdjustLayout(page);
    XEle_RedrawEle(page, FALSE);
}

// Going to a folder starts a fresh listing at page 1 in folder mode: the keyword is cleared and
// bReload is 0, so the worker resets the paging bar from the reply.
void ToolsPage_OnNavigate(HELE bar, int folderId)
{
    HELE page = static_cast<HELE>(_XC_GetBindData(bar));
    if (!page || Page_Busy(page)) return;
    EleProp_Set(page, "pid", folderId);
    EleProp_Set(page, "p", 1);
    Keyword_Set(page, nullptr);
    EleProp_Set(page, "bReload", 0);
    Start_Load(page);
}

void ToolsPage_OnSearch(HELE box, const char* keyword)
{
    HELE page = static_cast<HELE>(_XC_GetBindData(box));
    if (!page || Page_Busy(page)) return;
    // A null keyword is searched as an empty one.
    std::string k = keyword ? keyword : "";
    XDirPath_ShowSearch(Prop(page, "hDirPath"), k);
    // A search always runs from the tab's root folder, "i", not from the folder now open.
    EleProp_Set(page, "pid", EleProp_Get(page, "i"));
    EleProp_Set(page, "p", 1);
    Keyword_Set(page, &k);
    EleProp_Set(page, "bReload", 0);
    Start_Load(page);
}

// A page change keeps the folder or search and its keyword and only moves "p"; bReload 1 tells the
// worker to leave the paging bar's totals as they are.
bool ToolsPage_OnPageChange(HELE bar, int pageNumber)
{
    HELE page = static_cast<HELE>(_XC_GetBindData(bar));
    if (!page || Page_Busy(page)) return false;
    EleProp_Set(page, "p", pageNumber);
    EleProp_Set(page, "bReload", 1);
    // False when the page is busy, when no page is bound, or when no thread could start.
    return Start_Load(page);
}

DWORD WINAPI ToolsPage_ListThread(LPVOID arg)
{
    // All request inputs are read once here, so a handler changing the properties later does not
    // affect this load.
    HELE page = reinterpret_cast<HELE>(arg);
    HELE listBox = Prop(page, "hListBox");
    HELE paging = Prop(page, "hPaging");
    int pid = static_cast<int>(EleProp_Get(page, "pid"));
    int p = static_cast<int>(EleProp_Get(page, "p"));
    std::string keyword = ToolsPage_Keyword(page);
    bool reload = EleProp_Get(page, "bReload") != 0;

    XPaging_Disable(paging, true);
    ToolsPage_SetListState(page, 2);
    // A short pause lets the loader layer appear before the request blocks.
    Time_Delay(50);
    // The error layer is the default; only a reply that passes Envelope_Parse, with the page still
    // alive, turns it into the list layer.
    int state = 3;
    // The page can be destroyed while the worker sleeps or waits on the request, so the handle is
    // checked again before each use of the list.
    if (XC_IsHELE(page)) {
        XListBox_DeleteItemAll(listBox);
        std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/tools/list.php?p=" + std::to_string(p),
                                     "pid=" + std::to_string(pid) + "&kw=" + Text_UrlEncode(keyword));
        JsonDoc doc;
        if (Envelope_Parse(doc, body.c_str()) && XC_IsHELE(page)) {
            // Only a fresh listing resets the paging bar from the total and page size in the
            // reply; a page change keeps the bar's state.
            if (!reload) XPaging_SetData(paging, doc.GetInt("data.page.total"), doc.GetInt("data.page.limit"), 5);
            int count = doc.GetCount("data.item");
            for (int i = 0; i < count; ++i) {
                JsonDoc item = doc.GetItem("data.item", i);
                int row = ListBox_AddItem(listBox, "");
                ListBox_SetItemInt(listBox, row, "id", item.GetInt("id"));
                for (const char* c : {"title", "introduce", "size", "type", "time"})
                    ListBox_SetItemText(listBox, row, c, item.GetText(c));
            }
            // An empty page shows the nothing-found background and hides the vertical scroll bar;
            // a filled one clears that background again.
            if (count > 0) {
                XEle_ClearBkInfo(listBox);
                XSView_ShowSBarV(listBox, TRUE);
            } else {
                XEle_AddBkImage(listBox, 1, Res_GetImage("bkg_nothing.png"));
                XSView_ShowSBarV(listBox, FALSE);
            }
            // Each new page of rows is shown from its first row.
            XListBox_VisibleItem(listBox, 0);
            state = 1;
        }
    }
    XPaging_Disable(paging, false);
    ToolsPage_SetListState(page, state);
    // The page's properties live as long as the page: it may be gone by now.
    HANDLE own = reinterpret_cast<HANDLE>(EleProp_Get(page, "hThread"));
    EleProp_Set(page, "hThread", 0);
    // The worker owns its handle from here; it clears the mark first so the page is no longer
    // busy.
    if (own) CloseHandle(own);
    return 0;
}
