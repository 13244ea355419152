// The Xiaomi model and IMEI lookup windows: set-up of the name/value list, the
// query worker (no sign-in asked; an IMEI must be 15 bytes) and the rows built
// from the members of the answer's "data" object.
#include "devtools/model_xiaomi.h"

#include "account/session.h"
#include "devtools/model_wnd.h"
#include "service/authcode.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/json_node.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/richedit_history.h"
#include "ui/text_spaces.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"

// Each window's handles are stored here by InfoWnd_Setup and read back through the InfoWndKind
// pointers, so the query worker reaches the elements of the window that is open now.
std::atomic<HWINDOW> g_hXiaomiWnd{0};
std::atomic<HELE> g_hXiaomiInput{0}, g_hXiaomiSend{0}, g_hXiaomiLoader{0}, g_hXiaomiListBox{0};
std::atomic<HWINDOW> g_hImeiWnd{0};
std::atomic<HELE> g_hImeiInput{0}, g_hImeiSend{0}, g_hImeiLoader{0}, g_hImeiListBox{0};

namespace {
// Per-window counters: InfoWnd_Open raises one before the window shows and again after it closes,
// so a worker that took the value at its start can tell whether its window is still the one it
// began in. The busy flags allow at most one query per window at a time.
std::atomic<unsigned> g_xiaomiGeneration{0}, g_imeiGeneration{0};
std::atomic<bool> g_xiaomiBusy{false}, g_imeiBusy{false};

// Appended to each member name in a result row.
const char kColon[] = "：";
const char kImeiWrong[] = "请输入正确的15位数IMEI码！";

// Rows shown in the list before the first successful query; the counts given in g_infoXiaomi and
// g_infoImei must match the sizes of these arrays.
const char* const kXiaomiHelp[] = {
    "请输入小米机型代码进行查询：",
    "例如：2013023 / 2014021 / MAE136",
};
const char* const kImeiHelp[] = {
    "小米IMEI号码获取途径：",
    "1、手机包装盒上，印刷有15位数IMEI码！",
    "2、正常使用情况下，拨号，输入*#06#，15位数IMEI码！",
    "3、设置，关于本机，状态信息，15位数IMEI码！",
};

// Both windows look up their elements under the same "@imei:" prefix, so each layout must use
// these names.
HXCGUI El(const char* name) { return Ui_GetElement(std::string("@imei:") + name); }

// True only while the window that started the query is still open: the generation is unchanged and
// the handle is still a window. Example: opening sets the counter to 1, a query takes 1, closing
// the window raises it to 2, and from then on this answers false.
bool Query_Alive(const InfoWndKind& kind, unsigned generation, HWINDOW window)
{
    return kind.generation->load() == generation && XC_IsHWINDOW(window);
}

// The send button is enabled again and the layout redrawn only for a live window, but the busy
// flag is cleared on every path so a window opened later can query at once.
void Query_End(const InfoWndKind& kind, unsigned generation, HWINDOW window)
{
    if (Query_Alive(kind, generation, window)) {
        XEle_Enable(kind.send->load(), TRUE);
        XWnd_AdjustLayout(window);
        XWnd_RedrawWnd(window, FALSE);
    }
    *kind.busy = false;
}

// Replaces the encrypted "data" text by the object it decrypts to; an answer
// that does not decrypt or parse leaves an empty object.
void Reply_DecryptData(JsonDoc& reply)
{
    JsonDoc data;
    const std::string plain = Authcode_Apply(reply.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    if (!data.Parse(plain.c_str()) || data.GetType("") == JSON_NONE) data = JsonDoc::NewObject();
    reply.SetMember("", "data", data);
}
}  // namespace

std::string InfoWnd_BuildForm(const InfoWndKind& kind, const std::string& token, const std::string& text)
{
    // Both are encoded: a token may hold "+", "/" and "=", and a typed "&" or "="
    // must not add form fields.
    return "token=" + Text_UrlEncode(token) + "&" + kind.field + "=" + Text_UrlEncode(text);
}

// Rows follow member order: for data {"model":"X1","size":"6"} this adds two rows, "model：" / "X1"
// and "size：" / "6". Rows already in the list are kept, so the caller clears it first.
bool InfoWnd_FillRows(HELE listBox, const JsonDoc& reply)
{
    if (reply.GetType("data") != JSON_OBJECT) return false;
    const int count = reply.GetCount("data");
    for (int i = 0; i < count; ++i) {
        JsonDoc member = reply.GetItem("data", i);
        const int row = ListBox_AddItem(listBox, "");
        // name1 and name2 are the adapter columns added in InfoWnd_SetupListBox.
        ListBox_SetItemText(listBox, row, "name1", member.GetKeyName("") + kColon);
        ListBox_SetItemText(listBox, row, "name2", member.GetText(""));
    }
    return true;
}

// Loads the layout as a child of the main window and runs it modally; the call returns only after
// the window closes.
void InfoWnd_Open(const InfoWndKind& kind)
{
    HWINDOW window = Layout_LoadWindow(kind.windowLayout, g_hMainWnd);
    if (!XC_IsHWINDOW(window)) return;
    // Raised before the handles are stored, so a worker still running from an earlier opening
    // counts as stale.
    ++*kind.generation;
    *kind.wnd = window;
    InfoWnd_Setup(kind);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    XModalWnd_DoModal(window);
    // Raised again once the modal loop ends, which turns every query still in flight into a stale
    // one that leaves the closed window alone.
    ++*kind.generation;
}

// Each element handle is stored into the kind's atomics as it is looked up, since the handlers and
// the worker read them back from there.
void InfoWnd_Setup(const InfoWndKind& kind)
{
    XShapeText_SetFont(El("title"), g_hFontYaHei10);
    HELE input = El("input");
    *kind.input = input;
    Ele_SetFocus(input, false);
    EditHistory_Attach(input);
    // Handler indices follow TARVOMI_INFO_HANDLERS: 3 is the key handler, 4 the send handler.
    XEle_RegEventC1(input, XE_KEYDOWN, kind.handlers[3]);
    HELE send = El("send");
    *kind.send = send;
    XEle_RegEventC1(send, XE_BNCLICK, kind.handlers[4]);
    InfoWnd_SetupListBox(kind);
    HELE loader = El("loader");
    *kind.loader = loader;
    // The loader animation is built only when the element has no children yet, so a loader the
    // layout already fills is left as it is.
    if (loader && XEle_GetChildCount(loader) == 0) Loader_Create(loader);
}

// Sets up a single-select list with 30-pixel rows and a thin vertical bar without buttons, loads
// the row template and binds the two columns name1 and name2 that rows are filled through.
void InfoWnd_SetupListBox(const InfoWndKind& kind)
{
    HELE list = El("listbox");
    *kind.listBox = list;
    XListBox_SetRowSpace(list, 0);
    XListBox_EnableMultiSel(list, FALSE);
    XListBox_SetItemHeightDefault(list, 30, 30);
    XSView_SetScrollBarSize(list, 5);
    XSBar_ShowButton(XSView_GetScrollBarV(list), FALSE);
    XListBox_SetDrawItemBkFlags(list, 0);
    ListBox_LoadTemplate(list, kind.rowTemplate);
    HADAPT adapter = XListBox_CreateAdapter(list);
    XAdTable_AddColumn(adapter, L"name1");
    XAdTable_AddColumn(adapter, L"name2");
    XEle_RegEventC1(list, XE_LBUTTONDOWN, kind.handlers[0]);
    XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, kind.handlers[1]);
    XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, kind.handlers[2]);
    // Help lines go into name1 only; they stay until a successful query clears the list.
    for (int i = 0; i < kind.helpCount; ++i) ListBox_AddItemEx(list, "name1", kind.helpRows[i]);
}

// Called once a row's template is built; the template object with id 2 gets the row's name2 text
// as its tooltip. A null item is ignored.
void InfoWnd_OnItemCreated(HELE listBox, const XC_LISTBOX_ITEM* item)
{
    if (!item) return;
    HXCGUI value = XListBox_GetTemplateObject(listBox, item->index, 2);
    if (XC_IsHELE(value)) Ele_SetToolTipA(value, ListBox_GetItemText(listBox, item->index, "name2"));
}

// Enter acts as a click only while the send button is enabled; during a query the worker has
// disabled it, so Enter then does nothing.
void InfoWnd_OnInputKey(const InfoWndKind& kind, WPARAM key)
{
    HELE send = kind.send->load();
    if (key == VK_RETURN && XEle_IsEnable(send)) XEle_SendEvent(send, XE_BNCLICK, 0, 0);
}

// The exchange sets busy and returns the old value, so a second click while a query runs returns
// at once. The thread handle is closed straight away because nothing waits on it; if the thread
// cannot start, the flag is cleared so the next click can try again.
void InfoWnd_OnSend(const InfoWndKind& kind, LPTHREAD_START_ROUTINE stub)
{
    if (kind.busy->exchange(true)) return;
    HANDLE thread = CreateThread(nullptr, 0, stub, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        *kind.busy = false;
}

// Runs on the worker thread. Generation, window and input are taken once at the start; every later
// touch of the window is guarded by Query_Alive so an answer for a closed window is not shown.
void InfoWnd_QueryThread(const InfoWndKind& kind)
{
    const unsigned generation = kind.generation->load();
    const HWINDOW window = kind.wnd->load();
    HELE input = kind.input->load();
    const std::string text = Text_TrimSpaces(RichEdit_GetTextA(input));
    // Empty input only returns focus to the field. In the IMEI window the trimmed text must be
    // exactly kImeiLength bytes: a 14-digit entry gives 14, not 15, so the warning shows and no
    // request is sent. The model window takes any non-empty text.
    if (text.empty() || (kind.imei && text.size() != kImeiLength)) {
        if (!text.empty() && Query_Alive(kind, generation, window))
            MsgBox_Show(window, kImeiWrong, kReply_TitleHint, MSGBOX_ICON_WARNING | MSGBOX_OK);
        if (Query_Alive(kind, generation, window)) Ele_SetFocus(input, true);
        *kind.busy = false;
        return;
    }
    // The send button stays disabled until Query_End, which together with the busy flag blocks
    // Enter and clicks meanwhile.
    XEle_Enable(kind.send->load(), FALSE);
    XEle_ShowEle(kind.loader->load(), TRUE);
    XWnd_AdjustLayout(window);
    XWnd_RedrawWnd(window, FALSE);
    Time_Delay(50);

    // With no signed-in user the token is empty and the query is sent without one.
    const std::string token = g_jsonUser ? g_jsonUser->Snapshot().GetText("data.token") : std::string();
    const std::string form = InfoWnd_BuildForm(kind, token, text);
    const std::string body = Http_Post(std::string(Settings_ApiBase()) + kind.request, form);
    JsonDoc reply;
    // The parse result is not checked here; Envelope_Check below decides whether the answer is
    // usable.
    reply.Parse(body.c_str());
    // Taken once after the request returns; all UI steps below use this one value.
    const bool alive = Query_Alive(kind, generation, window);
    if (alive) XEle_ShowEle(kind.loader->load(), FALSE);

    const int status = reply.GetInt("status");
    // An answer that fails the envelope check is reported as a network failure.
    if (!Envelope_Check(reply)) {
        if (alive) MsgBox_Show(window, kReply_NetworkFailText, kReply_TitleHint, MSGBOX_ICON_ERROR | MSGBOX_OK);
    } else if (status == REPLY_OK) {
        if (alive) {
            HELE list = kind.listBox->load();
            // Clears the help rows or earlier results before the new rows are added.
            XListBox_DeleteItemAll(list);
            // Only the model window's "data" arrives encrypted; the IMEI answer is used as it
            // comes.
            if (!kind.imei) Reply_DecryptData(reply);
            InfoWnd_FillRows(list, reply);
            // Scrolls back to the first row.
            XListBox_VisibleItem(list, 0);
        }
    } else if (Envelope_IsSignedOut(status)) {
        // For a live window the session code handles the rejected token with the window as parent;
        // otherwise only the signed-in state is reset, as there is no window to show anything in.
        if (alive)
            Session_HandleRejectedToken(status, Envelope_Message(reply), window);
        else
            Session_SetSignedIn(0);
    } else if (alive) {
        // Any other status shows the service's own message.
        MsgBox_Show(window, Envelope_Message(reply), kReply_TitleHint, MSGBOX_ICON_WARNING | MSGBOX_OK);
    }
    // Reached on every path after the request, so the busy flag is always released.
    Query_End(kind, generation, window);
}

// Defines the plain functions and XCGUI callbacks of one window, each binding KIND so the shared
// InfoWnd_ code serves both windows; the thread stub needs no argument because the kind is fixed
// here. The mouse-down handler marks the event handled, so the list does not act on presses.
#define TARVOMI_INFO_WND_DEFINE(V, KIND)                                                        \
    int XC_CALL V##Plugin_OnButtonStub(HELE, BOOL*)                                             \
    {                                                                                           \
        V##Plugin_OnButton();                                                                   \
        return 0;                                                                               \
    }                                                                                           \
    void V##Plugin_OnButton() { V##Wnd_Open(); }                                                \
    void V##Wnd_Open() { InfoWnd_Open(KIND); }                                                  \
    void V##Wnd_Setup() { InfoWnd_Setup(KIND); }                                                \
    void V##Wnd_SetupListBox() { InfoWnd_SetupListBox(KIND); }                                  \
    int XC_CALL V##Wnd_OnListMouseDown(HELE, UINT, POINT*, BOOL* handled)                       \
    {                                                                                           \
        if (handled) *handled = TRUE;                                                           \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnDrawItem(HELE, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL*)               \
    {                                                                                           \
        ModelWnd_OnDrawItem(draw, item);                                                        \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnItemCreated(HELE listBox, XC_LISTBOX_ITEM* item, BOOL*)                \
    {                                                                                           \
        InfoWnd_OnItemCreated(listBox, item);                                                   \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnInputKey(HELE, WPARAM key, LPARAM, BOOL*)                              \
    {                                                                                           \
        InfoWnd_OnInputKey(KIND, key);                                                          \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnSend(HELE, BOOL*)                                                      \
    {                                                                                           \
        InfoWnd_OnSend(KIND, &V##Wnd_QueryThreadStub);                                          \
        return 0;                                                                               \
    }                                                                                           \
    void V##Wnd_QueryThread() { InfoWnd_QueryThread(KIND); }                                    \
    DWORD WINAPI V##Wnd_QueryThreadStub(LPVOID)                                                 \
    {                                                                                           \
        V##Wnd_QueryThread();                                                                   \
        return 0;                                                                               \
    }

// The order of the five callbacks must match the indices used by InfoWnd_Setup and
// InfoWnd_SetupListBox: 0 mouse down, 1 draw item, 2 item created, 3 input key, 4 send.
#define TARVOMI_INFO_HANDLERS(V)                                                                  \
    {reinterpret_cast<void*>(&V##Wnd_OnListMouseDown), reinterpret_cast<void*>(&V##Wnd_OnDrawItem), \
     reinterpret_cast<void*>(&V##Wnd_OnItemCreated), reinterpret_cast<void*>(&V##Wnd_OnInputKey),   \
     reinterpret_cast<void*>(&V##Wnd_OnSend)}

// The model window: its text goes out as field "kw" with no length check, and its "data" is
// decrypted; 2 is the number of kXiaomiHelp rows.
const InfoWndKind g_infoXiaomi = {"layout\\plugin\\xiaomi.window.xml",
                                  "layout\\plugin\\xiaomi.listbox.xml",
                                  "client/plugin/chat.xiaomi.php",
                                  "kw",
                                  false,
                                  kXiaomiHelp,
                                  2,
                                  &g_hXiaomiWnd,
                                  &g_hXiaomiInput,
                                  &g_hXiaomiSend,
                                  &g_hXiaomiLoader,
                                  &g_hXiaomiListBox,
                                  &g_xiaomiGeneration,
                                  &g_xiaomiBusy,
                                  TARVOMI_INFO_HANDLERS(Xiaomi)};
// The IMEI window: field "imei", the 15-byte check and plain "data"; 4 is the number of kImeiHelp
// rows.
const InfoWndKind g_infoImei = {"layout\\plugin\\imei.window.xml",
                                "layout\\plugin\\imei.listbox.xml",
                                "client/plugin/chat.mi.imei.php",
                                "imei",
                                true,
                                kImeiHelp,
                                4,
                                &g_hImeiWnd,
                                &g_hImeiInput,
                                &g_hImeiSend,
                                &g_hImeiLoader,
                                &g_hImeiListBox,
                                &g_imeiGeneration,
                                &g_imeiBusy,
                                TARVOMI_INFO_HANDLERS(Imei)};

// Expands into the Xiaomi and Imei function sets declared in the header.
TARVOMI_INFO_WND_DEFINE(Xiaomi, g_infoXiaomi)
TARVOMI_INFO_WND_DEFINE(Imei, g_infoImei)
