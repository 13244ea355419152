// The study page's workers: the init (hot questions and class buttons), the
// list load (the courses of a class in blocks of ten, or the search results)
// and the course link that opens a course page in the browser.
#include <windows.h>

#include <atomic>
#include <string>

#include "account/session.h"
#include "pages/study_page.h"
#include "service/authcode.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"

namespace {
// One init at a time: a second click on the retry button while one runs would
// fill the hot list and the class row twice.
std::atomic<bool> g_initRunning{false};

const char kTitleTip[] = "提示";
const char kNoServer[] =
    "服务器连接失败，请重试！";

HELE El(const char* name) { return static_cast<HELE>(Ui_GetElement(name)); }

// The envelope's status 200 and the decrypted "data" parsed into the same
// document; false for anything else.
bool Read_Encrypted(const std::string& body, JsonDoc* doc)
{
    if (!doc->Parse(body.c_str()) || doc->GetInt("status") != 200) return false;
    std::string plain = Authcode_Apply(doc->GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    return !plain.empty() && doc->Parse(plain.c_str());
}

// An empty list shows the "nothing here" picture and no scroll bar.
void Show_Emptiness(HELE view, bool empty)
{
    XEle_ClearBkInfo(view);
    if (empty) XEle_AddBkImage(view, element_state_normal, Res_GetImage("bkg_nothing.png"));
    XSView_ShowSBarV(view, empty ? FALSE : TRUE);
}

void Clear_Classes(HELE classes)
{
    for (int n = XEle_GetChildCount(classes); n > 0; --n) XEle_Destroy(XEle_GetChildByIndex(classes, n - 1));
}

HELE Add_ClassButton(HELE classes, const std::wstring& name)
{
    HELE button = XBtn_Create(0, 0, 80, 45, name.c_str(), classes);
    if (!button) return 0;
    XEle_SetTextColor(button, Color_Rgb(100, 100, 100), 255);
    XBtn_SetTextAlign(button, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    XBtn_SetType(button, button_type_radio);
    XEle_EnableBkTransparent(button, TRUE);
    XBtn_SetOffset(button, 0, -10);
    if (HBKM look = XRes_GetBkM(L"Study_bkInfo")) XEle_SetBkMagager(button, look);
    XEle_RegEventC1(button, XE_LBUTTONDOWN, &StudyPage_OnClassMouseDown);
    XEle_RegEventC1(button, XE_BUTTON_CHECK, &StudyPage_OnClassCheck);
    return button;
}

void Fill_Init(const JsonDoc& doc)
{
    HELE hot = hStudyHotList;
    XListBox_DeleteItemAll(hot);
    int count = doc.GetCount("hotask");
    for (int i = 0; i < count; ++i) {
        JsonDoc q = doc.GetItem("hotask", i);
        int row = ListBox_AddItem(hot, "");
        ListBox_SetItemInt(hot, row, "id", q.GetInt("id"));
        ListBox_SetItemText(hot, row, "title", q.GetText("title"));
        ListBox_SetItemInt(hot, row, "color", q.GetInt("color"));
    }
    HELE classes = El("@study:class");
    Clear_Classes(classes);
    int n = doc.GetCount("class");
    for (int i = 0; i < n; ++i) Add_ClassButton(classes, doc.GetItem("class", i).GetTextW());
    if (count > kStudyHotRowsShown) XEle_SetXCTimer(hot, static_cast<UINT_PTR>(hot), kStudyHotTickMs);
    XEle_AdjustLayout(classes);
}

void Fill_Search(const JsonDoc& doc)
{
    HELE list = hStudySearchList;
    XListBox_DeleteItemAll(list);
    int count = doc.GetCount();
    for (int i = 0; i < count; ++i) {
        JsonDoc c = doc.GetItem("", i);
        int row = ListBox_AddItem(list, "");
        ListBox_SetItemInt(list, row, "id", c.GetInt("id"));
        for (const char* field : {"class", "title", "time"}) ListBox_SetItemText(list, row, field, c.GetText(field));
    }
    XListBox_VisibleItem(list, 0);
    Show_Emptiness(list, count == 0);
    StudyPage_SetListState(STUDY_LIST_SEARCH);
}

void Fill_View(const JsonDoc& doc)
{
    HELE view = hStudyCourseView;
    XListView_DeleteAllGroup(view);
    int count = doc.GetCount();
    int group = -1;
    for (int n = 1; n <= count; ++n) {
        JsonDoc c = doc.GetItem("", n - 1);
        if (StudyPage_OpensBlock(n) || group < 0) group = XListView_Group_AddItemText(view, L"", -1);
        int item = XListView_Item_AddItemText(view, group, L"", -1);
        for (const wchar_t* field : {L"id", L"title", L"time"})
            XListView_SetItemTextEx(view, group, item, field, c.GetTextW(field).c_str());
        XListView_SetItemUserData(view, group, item, c.GetInt("color"));
    }
    XListView_VisibleItem(view, 0, 0);
    Show_Emptiness(view, XListView_Group_GetCount(view) == 0);
    StudyPage_SetListState(STUDY_LIST_VIEW);
}

// The init's end: shown once the first class list has loaded (or failed).
void Await_FirstLoad(HXCGUI first)
{
    while (StudyPage_Alive() && XC_IsHELE(first) && StudyPage_IsBusy()) Sleep(1);
    if (StudyPage_Alive() && XC_IsHELE(first)) StudyPage_SetInitState(STUDY_INIT_SHOW);
}
}  // namespace

int XC_CALL StudyPage_StartInit(HELE, BOOL*)
{
    if (g_initRunning.exchange(true)) return 0;
    HANDLE thread = CreateThread(nullptr, 0, &StudyPage_InitThread, nullptr, 0, nullptr);
    if (!thread) {
        g_initRunning = false;
        return 0;
    }
    CloseHandle(thread);
    return 0;
}

DWORD WINAPI StudyPage_InitThread(LPVOID)
{
    struct Done {
        ~Done() { g_initRunning = false; }
    } done;
    StudyPage_SetInitState(STUDY_INIT_LOADER);
    Time_Delay(50);
    if (!StudyPage_Alive()) return 0;
    std::string body = Http_Get(std::string(Settings_ApiBase()) + "client/study/init.php");
    JsonDoc doc;
    bool ok = Read_Encrypted(body, &doc);
    if (!StudyPage_Alive()) return 0;
    if (!ok) {
        StudyPage_SetInitState(STUDY_INIT_ERROR);
        return 0;
    }
    Fill_Init(doc);
    HXCGUI first = XEle_GetChildByIndex(El("@study:class"), 0);
    if (!first) {
        // No class to open: the page stands with an empty course view.
        Show_Emptiness(hStudyCourseView, true);
        StudyPage_SetListState(STUDY_LIST_VIEW);
        StudyPage_SetInitState(STUDY_INIT_SHOW);
        return 0;
    }
    StudyPage_MarkInitPending();
    // The click checks the radio button, whose check handler starts the load.
    if (!XEle_PostEvent(static_cast<HELE>(first), XE_BNCLICK, 0, 0)) StudyPage_DropInitPending();
    Await_FirstLoad(first);
    return 0;
}

DWORD WINAPI StudyPage_LoadListThread(LPVOID)
{
    StudyPage_SetListState(STUDY_LIST_LOADER);
    Time_Delay(50);
    if (!StudyPage_Alive()) {
        StudyPage_LoadDone();
        return 0;
    }
    const std::string className = StudyPage_Class();
    const std::string keyword = StudyPage_Keyword();
    // The service reads the keyword as GBK bytes: they go as they are, with only
    // what a form value cannot carry escaped (a raw "&" would end the value, "+"
    // would read as a blank and "%41" as "A"). The class goes in the address as UTF-8.
    std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/study/list.php?class=" +
                                     Text_UrlEncode(className),
                                 "kw=" + Text_EscapeFormValue(keyword));
    JsonDoc doc;
    bool ok = Read_Encrypted(body, &doc);
    if (!StudyPage_Alive()) {
        StudyPage_LoadDone();
        return 0;
    }
    if (!ok) {
        StudyPage_SetListState(STUDY_LIST_ERROR);
    } else if (!keyword.empty()) {
        Fill_Search(doc);
    } else {
        Fill_View(doc);
    }
    StudyPage_LoadDone();
    return 0;
}

bool StudyPage_OpenCourse(int courseId)
{
    HANDLE thread = CreateThread(nullptr, 0, &StudyPage_OpenCourseThread,
                                 reinterpret_cast<LPVOID>(static_cast<intptr_t>(courseId)), 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}

DWORD WINAPI StudyPage_OpenCourseThread(LPVOID courseId)
{
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(courseId));
    const std::string token = g_jsonUser->Snapshot().GetText("data.token");
    std::string body = Http_Post(std::string(Settings_ApiBase()) + "client/study/url.php?id=" + std::to_string(id),
                                 "token=" + Text_UrlEncode(token));
    JsonDoc doc;
    if (!Envelope_Parse(doc, body.c_str())) {
        MsgBox_Show(g_hMainWnd, kNoServer, kTitleTip, MSGBOX_ICON_ERROR);
        return 0;
    }
    int status = doc.GetInt("status");
    if (status == 200) {
        // The address comes from the server: only a web page goes to the shell.
        Shell_OpenWebUrl(doc.GetText("data.url"));
        return 0;
    }
    if (Session_HandleRejectedToken(status, doc.GetText("msg"), g_hMainWnd)) return 0;
    MsgBox_Show(g_hMainWnd, doc.GetText("msg"), kTitleTip, MSGBOX_ICON_ERROR);
    return 0;
}
