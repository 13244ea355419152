// The market page's frame: the one-time set-up at the first check of its tab,
// the init worker that turns the server's categories into coloured headers, tab
// buttons and list pages, the init and page panels, and the per-page keyword
// that the UI thread and the load workers share.
#include "pages/market_page.h"

#include <atomic>
#include <mutex>

#include "service/authcode.h"
#include "service/http_client.h"
#include "service/json_globals.h"
#include "service/json_node.h"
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

// Set to 1 once the market tab's first check has done the set-up, so later checks skip it; only
// MarketPage_ResetState sets it back to 0, and then the next check runs the whole set-up again.
int bMarketInit = 0;

namespace {
// Only their addresses matter: two keys no other user of the store takes.
const int kOwnerPageAnchor = 0;
const int kPayTimerAnchor = 0;
}  // namespace

// Stored on the refresh button, search box, list header, list box and paging bar of each page, so
// their handlers find the page they belong to.
const intptr_t lpOwnerPageKey = EleVal_Key(kOwnerPageAnchor);
// On a tab button this key holds the handle of that tab's first load worker. While it is nonzero,
// later checks of the tab start no load, and Wait_FirstLoad polls this same handle.
const intptr_t lpPayTimerKey = EleVal_Key(kPayTimerAnchor);

namespace {
HELE El(const char* name) { return Ui_GetElement(name); }

// Guards the pages' "lpString" and "Pointer": a first load (not recorded in
// hThread) may read a page's keyword while a search replaces and frees it.
std::mutex g_marketLock;

// The page's node and keyword go with the page.
int XC_CALL Page_OnDestroy(HELE page, BOOL*)
{
    // Both pointers are taken out and zeroed under the lock but freed after it. A reader holding
    // the lock therefore sees either the live objects or 0, never freed memory.
    JsonDoc* node = nullptr;
    char* keyword = nullptr;
    {
        std::lock_guard<std::mutex> g(g_marketLock);
        node = reinterpret_cast<JsonDoc*>(EleProp_Get(page, "Pointer"));
        keyword = reinterpret_cast<char*>(EleProp_Get(page, "lpString"));
        EleProp_Set(page, "Pointer", 0);
        EleProp_Set(page, "lpString", 0);
    }
    delete node;
    delete[] keyword;
    return 0;
}
// One init at a time: a second click on the retry button while one runs would
// build every category twice.
std::atomic<bool> g_initRunning{false};

// The kit's background manager of that name; without it the element gets the
// plain fills given, so the page stays readable with a resource file that lacks it.
void Set_Look(HELE element, const wchar_t* name, COLORREF normal, COLORREF hover = 0, COLORREF checked = 0)
{
    // A found manager replaces every fill. The fallback below runs only when the resource file
    // lacks that name.
    if (HBKM bkm = XRes_GetBkM(name)) {
        XEle_SetBkMagager(element, bkm);
        return;
    }
    // The kit draws no background of a transparent element.
    XEle_EnableBkTransparent(element, FALSE);
    // Alpha 255 makes each fallback fill fully opaque. The hover colour covers both the stay and
    // down states. A zero colour adds no fill for its state.
    XEle_AddBkFill(element, element_state_normal, normal, 255);
    if (hover) XEle_AddBkFill(element, element_state_stay | element_state_down, hover, 255);
    if (checked) XEle_AddBkFill(element, element_state_check, checked, 255);
}

HELE New_Layout(HXCGUI parent, bool horizon)
{
    HELE layout = XLayout_Create(0, 0, 0, 0, parent);
    XLayout_SetHorizon(layout, horizon ? TRUE : FALSE);
    return layout;
}

// A hidden panel that fills its parent. The three panels of a page are stacked this way, and a
// state call shows at most one of them.
HELE New_Panel(HELE parent)
{
    HELE panel = New_Layout(parent, false);
    XEle_SetLayoutWidth(panel, layout_size_fill, 0);
    XEle_SetLayoutHeight(panel, layout_size_fill, 0);
    XEle_ShowEle(panel, FALSE);
    return panel;
}

// Runs on the init worker. It returns once the tab's first load thread has ended (or the wait on
// it fails), or when the tab or the main window is gone. While the handle is still 0, because the
// posted click has not yet been handled, it keeps polling. Each round it sleeps 1 ms and
// dispatches this thread's own queued messages.
void Wait_FirstLoad(HELE tab)
{
    while (XC_IsHELE(tab) && MarketPage_Alive()) {
        HANDLE thread = reinterpret_cast<HANDLE>(EleVal_Get(tab, lpPayTimerKey));
        if (thread && WaitForSingleObject(thread, 0) != WAIT_TIMEOUT) return;
        Sleep(1);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}
}  // namespace

// True while the main window exists. Workers check it after each wait or request before touching
// any element.
bool MarketPage_Alive() { return XC_IsHWINDOW(g_hMainWnd) != FALSE; }

void MarketPage_ResetState() { bMarketInit = 0; }

// ---- set-up ----

int XC_CALL MarketPage_OnTabCheck(HELE, BOOL checked, BOOL*)
{
    // Only a check (not an uncheck) does anything, and only before the set-up has run.
    if (!checked || bMarketInit) return 0;
    Loader_Create(El("@market.init:loader"));
    HELE refresh = El("@market.init:refresh");
    XEle_RegEventC1(refresh, XE_BNCLICK, &MarketPage_StartInit);
    // The click is posted rather than sent, so the first init starts after this handler returns.
    // It goes through the same path as the retry button.
    XEle_PostEvent(refresh, XE_BNCLICK, 0, 0);
    MarketPage_SetupPayPanel();
    bMarketInit = 1;
    return 0;
}

// The flag goes from false to true only when no init runs. The worker clears it on every exit
// path, and this function clears it when the thread cannot be created.
int XC_CALL MarketPage_StartInit(HELE, BOOL*)
{
    bool idle = false;
    if (!g_initRunning.compare_exchange_strong(idle, true)) return 0;
    HANDLE thread = CreateThread(nullptr, 0, &MarketPage_InitThread, nullptr, 0, nullptr);
    if (!thread) {
        g_initRunning = false;
        return 0;
    }
    // Only the handle is closed; the thread keeps running, and nothing waits on it.
    CloseHandle(thread);
    return 0;
}

// 1 shows the content, 2 the loader, 3 the error panel. Any other value hides all three.
void MarketPage_SetInitState(int state)
{
    XEle_ShowEle(El("@market.init:show"), state == 1);
    XEle_ShowEle(El("@market.init:loader"), state == 2);
    XEle_ShowEle(El("@market.init:error"), state == 3);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

// The value counts only when it is present and within 0 to 0xFFFFFF. For example, 0xFF8000 is used
// as the COLORREF as it stands, while -1 or 0x1000000 yields kMarketDefaultColour.
COLORREF MarketPage_CategoryColour(bool present, int64_t value)
{
    if (!present || value < 0 || value > 0xFFFFFF) return static_cast<COLORREF>(kMarketDefaultColour);
    return static_cast<COLORREF>(value);
}

// The flow is: loader, then GET of init.php, then a check of the status-200 envelope, then
// decryption of "data" with the response key, then a parse. Each JSON object member becomes a
// header, and each object under its "item" becomes a tab with its own list page.
DWORD WINAPI MarketPage_InitThread(LPVOID)
{
    MarketPage_SetInitState(2);
    Time_Delay(50);
    if (!MarketPage_Alive()) {
        g_initRunning = false;
        return 0;
    }
    std::string body = Http_Get(std::string(Settings_ApiBase()) + "client/market/init.php");
    JsonDoc reply;
    JsonDoc init;
    // The reply must parse and carry status 200. Then an empty decryption result or a failed
    // second parse still counts as an error, and the error panel is shown.
    bool ok = reply.Parse(body.c_str()) && reply.GetInt("status") == 200;
    if (ok) {
        std::string plain = Authcode_Apply(reply.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
        ok = !plain.empty() && init.Parse(plain.c_str());
    }
    // Checked again after the request, since the main window may close while the request is
    // pending.
    if (!MarketPage_Alive()) {
        g_initRunning = false;
        return 0;
    }
    if (!ok) {
        MarketPage_SetInitState(3);
        g_initRunning = false;
        return 0;
    }
    g_jsonMarketInit->SwapRoot(init);

    HELE left = El("@market:left");
    HELE remembered = 0;
    std::vector<std::string> categories;
    // Root members that are not objects are skipped, and so are "item" members that are not
    // objects.
    init.GetKeys("", categories);
    for (const std::string& k : categories) {
        JsonDoc category = init.GetMember("", k.c_str());
        if (category.GetType() != JSON_OBJECT) continue;
        HIMG icon = 0;
        std::string iconText = category.GetText("icon");
        if (!iconText.empty()) {
            std::string bytes = Base64_Decode(iconText);
            // An icon that is empty, fails to decode or fails to load as an image falls back to
            // icon_folder.png.
            if (!bytes.empty()) icon = XImage_LoadMemory(bytes.data(), static_cast<int>(bytes.size()));
        }
        if (!icon) icon = Res_GetImage("icon_folder.png");
        // A colour counts as present only when it is a number (double or int64). Any other type
        // gets the default colour.
        bool hasColour = category.Exists("colour") && (category.GetType("colour") == JSON_DOUBLE || category.GetType("colour") == JSON_INT64);
        COLORREF colour = MarketPage_CategoryColour(hasColour, hasColour ? category.GetInt64("colour") : 0);
        MarketPage_AddCategoryHeader(left, k, icon, colour);

        std::vector<std::string> subs;
        category.GetKeys("item", subs);
        for (const std::string& s : subs) {
            JsonDoc node = category.GetMember("item", s.c_str());
            if (node.GetType() != JSON_OBJECT) continue;
            HELE tab = MarketPage_AddCategoryTab(left, s);
            MarketPage_CreateCategoryPage(tab, node);
            XEle_RegEventC1(tab, XE_BUTTON_CHECK, &MarketPage_OnTabButtonCheck);
            // Each flagged tab gets a posted click, and the last flagged one is remembered. That
            // click checks the radio tab on the UI thread, and the check starts the tab's first
            // load.
            if (node.GetBool("bCheck")) {
                remembered = tab;
                XEle_PostEvent(tab, XE_BNCLICK, 0, 0);
            }
        }
    }
    // The init loader stays up until the remembered tab's first page has loaded, so the content
    // appears already filled.
    if (remembered) Wait_FirstLoad(remembered);
    if (MarketPage_Alive()) MarketPage_SetInitState(1);
    g_initRunning = false;
    return 0;
}

// A 40-pixel-high row filled with the category colour, holding the 16x16 icon and the name in
// white.
HELE MarketPage_AddCategoryHeader(HELE left, const std::string& name, HIMG icon, COLORREF colour)
{
    HELE header = New_Layout(left, true);
    XEle_SetLayoutWidth(header, layout_size_fill, 0);
    XEle_SetLayoutHeight(header, layout_size_fixed, 40);
    XEle_AddBkFill(header, element_state_normal, colour, 255);
    XLayout_SetAlignV(header, layout_align_center);
    XLayout_SetSpace(header, 4);
    XLayout_SetPadding(header, 20, 0, 0, 0);
    HXCGUI picture = XShapePic_Create(0, 0, 16, 16, header);
    XEle_SetLayoutWidth(picture, layout_size_fixed, 16);
    XEle_SetLayoutHeight(picture, layout_size_fixed, 16);
    XShapePic_SetImage(picture, icon);
    HXCGUI text = XShapeText_Create(0, 0, 0, 20, Text_ToWide(name).c_str(), header);
    XEle_SetLayoutWidth(text, layout_size_auto, 0);
    XEle_SetLayoutHeight(text, layout_size_fixed, 20);
    XShapeText_SetFont(text, g_hFontYaHei11);
    XShapeText_SetTextColor(text, Color_Rgb(255, 255, 255), 255);
    return header;
}

// A radio button, so that checking one tab unchecks the others. The 38-pixel offset moves its text
// right.
HELE MarketPage_AddCategoryTab(HELE left, const std::string& name)
{
    HELE tab = XBtn_Create(0, 0, 0, 35, Text_ToWide(name).c_str(), left);
    XEle_SetLayoutWidth(tab, layout_size_fill, 0);
    XEle_SetLayoutHeight(tab, layout_size_fixed, 35);
    XBtn_SetType(tab, button_type_radio);
    XEle_SetTextColor(tab, Color_Rgb(128, 128, 128), 255);
    XBtn_SetTextAlign(tab, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    XBtn_SetOffset(tab, 38, 0);
    XEle_EnableBkTransparent(tab, TRUE);
    Set_Look(tab, L"bkInfo_tabbar", Color_Rgb(255, 255, 255), Color_Rgb(240, 245, 250), Color_Rgb(229, 240, 251));
    XEle_SetFont(tab, g_hFontYaHei10);
    return tab;
}

// The page is created hidden under "@market:right" and bound to its tab. Its toolbar, list header,
// three panels and paging strip are stacked top to bottom, and its parts are kept as element
// properties.
HELE MarketPage_CreateCategoryPage(HELE tab, const JsonDoc& node)
{
    HELE page = New_Layout(El("@market:right"), false);
    XEle_SetLayoutWidth(page, layout_size_fill, 0);
    XEle_SetLayoutHeight(page, layout_size_fill, 0);
    XLayout_SetPadding(page, 0, 0, 1, 0);
    XEle_ShowEle(page, FALSE);
    XBtn_SetBindEle(tab, page);

    // Toolbar: refresh on the left half, the search box on the right half.
    HELE bar = New_Layout(page, true);
    XEle_SetLayoutWidth(bar, layout_size_fill, 0);
    XEle_SetLayoutHeight(bar, layout_size_fixed, 45);
    XLayout_SetPadding(bar, 10, 0, 10, 0);
    Set_Look(bar, L"bkInfo_Line", Color_Rgb(255, 255, 255));
    HELE halves[2];
    for (HELE& half : halves) {
        half = New_Layout(bar, true);
        XEle_SetLayoutWidth(half, layout_size_weight, 1);
        XEle_SetLayoutHeight(half, layout_size_fill, 0);
        XLayout_SetAlignV(half, layout_align_center);
    }
    XLayout_SetPadding(halves[0], 20, 0, 0, 0);
    HELE refresh = XBtn_Create(0, 0, 60, 26, L"刷新", halves[0]);
    Ele_SetCursor(refresh, 32649);
    XEle_EnableBkTransparent(refresh, TRUE);
    Set_Look(refresh, L"bkInfo_Refresh", Color_Rgb(242, 245, 248), Color_Rgb(229, 240, 251));
    XEle_RegEventC1(refresh, XE_BNCLICK, &MarketPage_OnRefreshClick);
    XLayout_SetAlignH(halves[1], layout_align_right);
    HELE sbox = XSBox_Create(halves[1], &MarketPage_OnSearch, nullptr);

    // The header and the list box both read the keys of "columns". The row template then has one
    // cell per header column before the price and download cells.
    HELE header = MarketPage_CreateListHeader(page, node);
    std::vector<std::string> keys;
    node.GetKeys("columns", keys);

    // Content: the three panels.
    HELE content = New_Layout(page, false);
    XEle_SetLayoutWidth(content, layout_size_fill, 0);
    XEle_SetLayoutHeight(content, layout_size_weight, 1);
    HELE show = New_Panel(content);
    HELE loader = New_Panel(content);
    XLayout_SetAlignH(loader, layout_align_center);
    XLayout_SetAlignV(loader, layout_align_center);
    Loader_Create(loader);
    HELE error = New_Panel(content);
    XLayout_SetAlignH(error, layout_align_center);
    XLayout_SetAlignV(error, layout_align_center);
    HXCGUI errorPic = XShapePic_Create(0, 0, 250, 150, error);
    XEle_SetLayoutWidth(errorPic, layout_size_fixed, 250);
    XEle_SetLayoutHeight(errorPic, layout_size_fixed, 150);
    XShapePic_SetImage(errorPic, Res_GetImage("bkg_error.png"));

    HELE list = MarketPage_CreateListBox(show, keys);

    // Paging strip.
    HELE strip = New_Layout(page, true);
    XEle_SetLayoutWidth(strip, layout_size_fill, 0);
    XEle_SetLayoutHeight(strip, layout_size_fixed, 45);
    XLayout_SetPadding(strip, 10, 0, 10, 0);
    XLayout_SetAlignH(strip, layout_align_right);
    XLayout_SetAlignV(strip, layout_align_center);
    Set_Look(strip, L"bkInfo_Paging", Color_Rgb(255, 255, 255));
    HELE paging = XPaging_Create(strip, &MarketPage_OnPageChange);

    {
        // Set under the lock, because workers copy the node and read the keyword through it. The
        // heap copy is freed by Page_OnDestroy.
        std::lock_guard<std::mutex> g(g_marketLock);
        EleProp_Set(page, "Pointer", reinterpret_cast<intptr_t>(new JsonDoc(node)));
        EleProp_Set(page, "lpString", 0);
    }
    XEle_RegEventC1(page, XE_DESTROY, &Page_OnDestroy);
    EleProp_Set(page, "hShow", show);
    EleProp_Set(page, "hLoader", loader);
    EleProp_Set(page, "hError", error);
    EleProp_Set(page, "hRefresh", refresh);
    EleProp_Set(page, "hSBox", sbox);
    EleProp_Set(page, "hList", header);
    EleProp_Set(page, "hListBox", list);
    EleProp_Set(page, "hPaging", paging);
    // With page 1, bReload 0 so the first load sets the paging data, and hThread 0 so the starters
    // are free.
    EleProp_Set(page, "p", 1);
    EleProp_Set(page, "bReload", 0);
    EleProp_Set(page, "hThread", 0);
    for (HELE owned : {refresh, sbox, header, list, paging}) EleVal_Set(owned, lpOwnerPageKey, page);
    return page;
}

// The header has n columns from "columns" plus price (70) and download (60), and its template is
// built for n+2. Each column's first key is its title and its "[0]" value is its width; a width of
// 0 or less becomes 0. With no columns, no template, adapter or column is made.
HELE MarketPage_CreateListHeader(HELE page, const JsonDoc& node)
{
    HELE header = XList_Create(0, 0, 0, 30, page);
    XEle_SetLayoutWidth(header, layout_size_fill, 0);
    XEle_SetLayoutHeight(header, layout_size_fixed, 30);
    XEle_EnableBkTransparent(header, TRUE);
    XEle_EnableMouseThrough(header, TRUE);
    Set_Look(header, L"bkInfo_List", Color_Rgb(238, 243, 248));
    HELE headerEle = XList_GetHeaderHELE(header);
    XEle_EnableBkTransparent(headerEle, TRUE);
    XEle_EnableMouseThrough(headerEle, TRUE);
    std::vector<std::string> keys;
    node.GetKeys("columns", keys);
    const int n = static_cast<int>(keys.size());
    if (n > 0) {
        XList_SetItemTemplateXMLFromString(header, Text_ToWide(ListTemplate_BuildHeader(n + 2)).c_str());
        XList_CreateAdapterHeader(header);
        for (const std::string& key : keys) {
            JsonDoc column = node.GetMember("columns", key.c_str());
            std::vector<std::string> inner;
            column.GetKeys("", inner);
            std::string title = inner.empty() ? std::string() : inner[0];
            int width = inner.empty() ? 0 : column.GetInt("[0]");
            List_AddColumn(header, width > 0 ? width : 0, title);
        }
        List_AddColumn(header, 70, "价格");
        List_AddColumn(header, 60, "下载");
    }
    return header;
}

// The template and row handlers are set only when there are columns. The adapter always gets every
// one of kMarketItemFields, which the load worker fills by those names.
HELE MarketPage_CreateListBox(HELE show, const std::vector<std::string>& keys)
{
    HELE list = ListBox_CreatePageList(show);
    if (!keys.empty()) {
        XListBox_SetItemTemplateXMLFromString(list, Text_ToWide(MarketPage_BuildItemTemplate(keys)).c_str());
        // Flags of 0 leave item backgrounds to MarketPage_OnDrawRow, which paints the striped
        // rows.
        XListBox_SetDrawItemBkFlags(list, 0);
        XEle_RegEventC1(list, XE_LBUTTONDOWN, &MarketPage_OnListMouseDown);
        XEle_RegEventC1(list, XE_RBUTTONDOWN, &MarketPage_OnListMouseDown);
        XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, &MarketPage_OnDrawRow);
        XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, &MarketPage_OnRowCreated);
    }
    HADAPT table = XListBox_CreateAdapter(list);
    for (const char* field : kMarketItemFields) XAdTable_AddColumn(table, Text_ToWide(field).c_str());
    return list;
}

// Starts the page's load only at the tab's first check. Because the handle stays on the tab, later
// checks just show the already loaded page. This load is not recorded in "hThread", so a refresh
// or search can still start beside it.
int XC_CALL MarketPage_OnTabButtonCheck(HELE tab, BOOL checked, BOOL*)
{
    if (!checked || EleVal_Get(tab, lpPayTimerKey)) return 0;
    HELE page = static_cast<HELE>(XBtn_GetBindEle(tab));
    if (!page) return 0;
    HANDLE thread = CreateThread(nullptr, 0, &MarketPage_LoadPageThread, reinterpret_cast<LPVOID>(page),
                                 CREATE_SUSPENDED, nullptr);
    if (!thread) return 0;
    // Stored before the thread runs: the init worker waits on exactly this handle.
    EleVal_Set(tab, lpPayTimerKey, reinterpret_cast<intptr_t>(thread));
    ResumeThread(thread);
    return 0;
}

// ---- page state ----

void MarketPage_SetPageState(HELE page, int state)
{
    // The same 1/2/3 panel mapping as the init state, applied to this page's own panels.
    XEle_ShowEle(static_cast<HELE>(EleProp_Get(page, "hShow")), state == 1);
    XEle_ShowEle(static_cast<HELE>(EleProp_Get(page, "hLoader")), state == 2);
    XEle_ShowEle(static_cast<HELE>(EleProp_Get(page, "hError")), state == 3);
    XEle_AdjustLayout(page);
    XEle_RedrawEle(page, FALSE);
}

// The copy is made under the lock, so the returned string stays valid even if SetKeyword frees the
// buffer right after.
std::string MarketPage_Keyword(HELE page)
{
    std::lock_guard<std::mutex> g(g_marketLock);
    const char* keyword = reinterpret_cast<const char*>(EleProp_Get(page, "lpString"));
    return keyword ? std::string(keyword) : std::string();
}

// An empty keyword stores null, so a later read returns an empty string. The new buffer is
// allocated and the old one freed outside the lock, which is held only for the swap.
void MarketPage_SetKeyword(HELE page, std::string_view keyword)
{
    char* copy = nullptr;
    if (!keyword.empty()) {
        copy = new char[keyword.size() + 1];
        keyword.copy(copy, keyword.size());
        copy[keyword.size()] = 0;
    }
    char* old = nullptr;
    {
        std::lock_guard<std::mutex> g(g_marketLock);
        old = reinterpret_cast<char*>(EleProp_Get(page, "lpString"));
        EleProp_Set(page, "lpString", reinterpret_cast<intptr_t>(copy));
    }
    delete[] old;
}

// A copy taken under the lock. After Page_OnDestroy has cleared "Pointer", this returns an empty
// document.
JsonDoc MarketPage_Node(HELE page)
{
    std::lock_guard<std::mutex> g(g_marketLock);
    const JsonDoc* node = reinterpret_cast<const JsonDoc*>(EleProp_Get(page, "Pointer"));
    return node ? node->Copy() : JsonDoc();
}
