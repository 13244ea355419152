// The engine of the vivo, OPPO/Realme and Huawei model-code lookups: window
// set-up, the header and its picture tips, row drawing and cell widths, the
// sign-in check, and the query worker with its answer handling.
#include "devtools/model_wnd.h"

#include <mutex>

#include "account/session.h"
#include "service/authcode.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/img_tip.h"
#include "ui/list_helpers.h"
#include "ui/loader_anim.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/res_archive.h"
#include "ui/richedit_history.h"
#include "ui/text_spaces.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"

namespace {
// One mutex covers all three keyword strings; Model_KeywordLock and Model_KeywordUnlock expose it
// to callers outside this file.
std::mutex g_keywordLock;  // guards g_szVivoKeyword, g_szOppoKeyword, g_szHuaweiKeyword

const char kSignInFirst[] = "请先登录您的账号！";

// Looks up a vendor element by its full name, e.g. "@oppo:" and "send" give "@oppo:send".
HXCGUI El(const ModelWndKind& kind, const char* name) { return Ui_GetElement(std::string(kind.prefix) + name); }

// The worker's window is still the one it started for.
bool Query_Alive(const ModelWndKind& kind, unsigned generation, HWINDOW window)
{
    // Both checks must pass: the generation is unchanged since the worker started, so the window
    // was neither closed nor reopened, and the handle is still a window.
    return kind.state.generation->load() == generation && XC_IsHWINDOW(window);
}

void Query_Finish(const ModelWndKind& kind, HWINDOW window)
{
    // Turns the send button back on after the worker disabled it, then relays out and redraws so
    // the hidden loader and the new rows show.
    XEle_Enable(kind.state.send->load(), TRUE);
    XWnd_AdjustLayout(window);
    XWnd_RedrawWnd(window, FALSE);
}
}  // namespace

void Model_KeywordLock() { g_keywordLock.lock(); }
void Model_KeywordUnlock() { g_keywordLock.unlock(); }

std::string ModelWnd_Keyword(const ModelWndKind& kind)
{
    // Returns a copy so the caller can use the text after the lock is released, while the worker
    // may rewrite the original.
    std::lock_guard<std::mutex> lock(g_keywordLock);
    return *kind.state.keyword;
}

void ModelWnd_Open(const ModelWndKind& kind)
{
    HWINDOW window = Layout_LoadWindow(kind.windowLayout, g_hMainWnd);
    // When the layout fails to load, no state or generation changes.
    if (!XC_IsHWINDOW(window)) return;
    // Bumped before the new handle is stored, so a worker from an earlier window already fails
    // Query_Alive.
    ++*kind.state.generation;
    *kind.state.wnd = window;
    ModelWnd_Setup(kind);
    Wnd_SetupFrame(window);
    XWnd_AdjustLayout(window);
    // Blocks until the window closes; the bump below runs only after that.
    XModalWnd_DoModal(window);
    // A worker still running belongs to a window that is gone.
    ++*kind.state.generation;
}

void ModelWnd_Setup(const ModelWndKind& kind)
{
    {
        std::lock_guard<std::mutex> lock(g_keywordLock);
        // Cleared under the same lock the worker uses, so highlighting in a fresh window starts
        // from no keyword.
        kind.state.keyword->clear();
    }
    XShapeText_SetFont(El(kind, "title"), g_hFontYaHei10);
    HELE input = El(kind, "input");
    *kind.state.input = input;
    Ele_SetFocus(input, false);
    EditHistory_Attach(input);
    // Enter in the input reaches ModelWnd_OnInputKey, which clicks send only while send is
    // enabled.
    XEle_RegEventC1(input, XE_KEYDOWN, kind.handlers.inputKey);
    HELE send = El(kind, "send");
    *kind.state.send = send;
    XEle_Enable(send, TRUE);
    XEle_RegEventC1(send, XE_BNCLICK, kind.handlers.send);
    // The header is built before the list box because ModelWnd_OnItemCreated reads its column
    // widths for every row, including the help rows that ModelWnd_SetupListBox adds.
    ModelWnd_SetupHeader(kind);
    ModelWnd_SetupListBox(kind);
    HELE loader = El(kind, "loader");
    *kind.state.loader = loader;
    // The loader animation is made only when the element has no children, so a second set-up on
    // the same element adds none.
    if (loader && XEle_GetChildCount(loader) == 0) Loader_Create(loader);
}

void ModelWnd_SetupHeader(const ModelWndKind& kind)
{
    HELE header = El(kind, "list");
    *kind.state.header = header;
    XList_EnableDragChangeColumnWidth(header, FALSE);
    List_LoadTemplate(header, kind.headerTemplate);
    if (kind.handlers.headerCreated)
        XEle_RegEventC1(header, XE_LIST_HEADER_TEMP_CREATE_END, kind.handlers.headerCreated);
    XList_CreateAdapterHeader(header);
    for (int i = 0; i < kind.columnCount; ++i) List_AddColumn(header, kind.columns[i].width, kind.columns[i].title);
}

void ModelWnd_SetupListBox(const ModelWndKind& kind)
{
    HELE list = El(kind, "listbox");
    *kind.state.listBox = list;
    XListBox_SetRowSpace(list, 0);
    XListBox_EnableMultiSel(list, FALSE);
    XListBox_SetItemHeightDefault(list, 30, 30);
    XSView_SetScrollBarSize(list, 5);
    XSBar_ShowButton(XSView_GetScrollBarV(list), FALSE);
    // No background flags here; ModelWnd_OnDrawItem paints striped rows instead.
    XListBox_SetDrawItemBkFlags(list, 0);
    ListBox_LoadTemplate(list, kind.rowTemplate);
    XListBox_CreateAdapter(list);
    XEle_RegEventC1(list, XE_LBUTTONDOWN, kind.handlers.listMouseDown);
    XEle_RegEventC1(list, XE_LISTBOX_DRAWITEM, kind.handlers.drawItem);
    XEle_RegEventC1(list, XE_LISTBOX_TEMP_CREATE_END, kind.handlers.itemCreated);
    for (int i = 0; i < kind.helpCount; ++i) {
        const int row = ListBox_AddItemEx(list, kind.columns[0].field, kind.helpRows[i]);
        // Help rows carry kModelHelpRow, which makes ModelWnd_OnItemCreated stretch their first
        // cell across the row.
        XListBox_SetItemData(list, row, kModelHelpRow);
    }
}

void ModelWnd_OnHeaderCreated(const ModelWndKind& kind)
{
    HELE header = kind.state.header->load();
    for (int i = 0; i < kind.tipCount; ++i) {
        // Taken by reference, so a found element is written back into the vendor's slot
        // (g_hVivoTipAnchor or the OPPO pair).
        HELE& anchor = kind.state.tipAnchors[i];
        if (XC_IsHELE(anchor)) continue;
        const ModelTip& tip = kind.tips[i];
        HXCGUI object = XList_GetHeaderTemplateObject(header, tip.column, tip.objectId);
        // When the object is not there yet, the slot stays empty and is tried again at the next
        // header event.
        if (!XC_IsHELE(object)) continue;
        anchor = static_cast<HELE>(object);
        ImgTip_Attach(anchor, Res_GetImage(tip.image), kModelTipOffsetX, kModelTipOffsetY, kModelTipDelayMs);
    }
}

void ModelWnd_OnDrawItem(HDRAW draw, const XC_LISTBOX_ITEM* item)
{
    if (!item) return;
    ListRow_FillStriped(draw, item);
}

void ModelWnd_OnItemCreated(const ModelWndKind& kind, HELE listBox, const XC_LISTBOX_ITEM* item)
{
    if (!item) return;
    HELE header = kind.state.header->load();
    const std::string keyword = ModelWnd_Keyword(kind);
    const int columns = XList_GetColumnCount(header);
    // Template objects are numbered from 1, header columns from 0, so object i sits under column
    // i-1.
    for (int i = 1; i <= columns; ++i) {
        HXCGUI object = XListBox_GetTemplateObject(listBox, item->index, i);
        if (!XC_IsHELE(object)) continue;
        int width = XList_GetColumnWidth(header, i - 1) - 20;
        // A help line spans the whole row.
        if (item->nUserData == kModelHelpRow) width = (i == 1) ? XEle_GetWidth(listBox) : 0;
        XEle_SetLayoutWidth(object, 0, width);
        if (!keyword.empty()) RichEdit_HighlightKeyword(static_cast<HELE>(object), keyword, g_hFontYaHei9B);
    }
}

void ModelWnd_OnInputKey(const ModelWndKind& kind, WPARAM key)
{
    HELE send = kind.state.send->load();
    // While a query runs, the worker keeps send disabled, so Enter starts nothing.
    if (key == VK_RETURN && XEle_IsEnable(send)) XEle_SendEvent(send, XE_BNCLICK, 0, 0);
}

void ModelWnd_OnSend(const ModelWndKind& kind, LPTHREAD_START_ROUTINE stub)
{
    // Without a sign-in, the user gets a warning and a click on the main window's login button; no
    // thread starts and busy stays untouched.
    if (!Session_IsSignedIn()) {
        MsgBox_Show(g_hMainWnd, kSignInFirst, kReply_TitleHint, MSGBOX_ICON_WARNING | MSGBOX_OK);
        XEle_SendEvent(static_cast<HELE>(MainWnd_GetLogin()), XE_BNCLICK, 0, 0);
        return;
    }
    // A second click before the worker turns the button off starts no second
    // query that would fill the same rows.
    if (kind.state.busy->exchange(true)) return;
    // The handle is closed at once and the worker is never joined; its end shows only as busy
    // going false. A failed start clears busy so the next click can try again.
    HANDLE thread = CreateThread(nullptr, 0, stub, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        *kind.state.busy = false;
}

void ModelWnd_FillRows(const ModelWndKind& kind, HELE listBox, const char* plaintext)
{
    JsonDoc rows;
    rows.Parse(plaintext);
    XListBox_DeleteItemAll(listBox);
    const int count = rows.GetCount("");
    for (int i = 0; i < count; ++i) {
        JsonDoc item = rows.GetItem("", i);
        const int row = ListBox_AddItemEx(listBox, kind.columns[0].field, item.GetText(kind.columns[0].field));
        for (int c = 1; c < kind.columnCount; ++c)
            ListBox_SetItemText(listBox, row, kind.columns[c].field, item.GetText(kind.columns[c].field));
    }
    XEle_ClearBkInfo(listBox);
    if (XListBox_GetCount_AD(listBox) == 0) {
        XEle_AddBkImage(listBox, 1, Res_GetImage("bkg_nothing.png"));
        XSView_ShowSBarV(listBox, FALSE);
    } else {
        XSView_ShowSBarV(listBox, TRUE);
    }
    XListBox_VisibleItem(listBox, 0);
}

void ModelWnd_QueryThread(const ModelWndKind& kind)
{
    // The generation and window are captured first, and the later UI steps are checked against
    // them.
    const unsigned generation = kind.state.generation->load();
    const HWINDOW window = kind.state.wnd->load();
    HELE input = kind.state.input->load();
    // The keyword is stored even when empty, so an empty search also clears highlighting.
    const std::string keyword = Text_TrimSpaces(RichEdit_GetTextA(input));
    {
        std::lock_guard<std::mutex> lock(g_keywordLock);
        *kind.state.keyword = keyword;
    }
    if (keyword.empty()) {
        if (Query_Alive(kind, generation, window)) Ele_SetFocus(input, true);
        *kind.state.busy = false;
        return;
    }
    XEle_Enable(kind.state.send->load(), FALSE);
    XEle_ShowEle(kind.state.loader->load(), TRUE);
    XWnd_AdjustLayout(window);
    XWnd_RedrawWnd(window, FALSE);
    Time_Delay(50);

    // The token comes from the signed-in user's JSON snapshot and is empty when there is no user
    // document.
    const std::string token = g_jsonUser ? g_jsonUser->Snapshot().GetText("data.token") : std::string();
    // The token may hold "+", "/" and "=", which a form parser would change.
    const std::string form = "token=" + Text_UrlEncode(token) + "&kw=" + Text_UrlEncode(keyword);
    const std::string body = Http_Post(std::string(Settings_ApiBase()) + kind.request, form);
    JsonDoc reply;
    reply.Parse(body.c_str());
    // Decrypted before the status is read; the text is used only when the status is REPLY_OK.
    const std::string plain = Authcode_Apply(reply.GetText("data"), AUTHCODE_DECRYPT, Settings_ResponseKey());
    // Checked once, after the network wait; the branches below use this result.
    const bool alive = Query_Alive(kind, generation, window);
    if (alive) XEle_ShowEle(kind.state.loader->load(), FALSE);

    const int status = reply.GetInt("status");
    // A failed envelope shows the network-failure text. Otherwise the status decides: OK fills the
    // rows, a signed-out status goes to the session, and any other status shows the server's
    // message.
    if (!Envelope_Check(reply)) {
        if (alive) MsgBox_Show(window, kReply_NetworkFailText, kReply_TitleHint, MSGBOX_ICON_ERROR | MSGBOX_OK);
    } else if (status == REPLY_OK) {
        if (alive) ModelWnd_FillRows(kind, kind.state.listBox->load(), plain.c_str());
    } else if (Envelope_IsSignedOut(status)) {
        // The refused token is dropped even when the window has gone meanwhile.
        if (alive)
            Session_HandleRejectedToken(status, Envelope_Message(reply), window);
        else
            Session_SetSignedIn(0);
    } else if (alive) {
        MsgBox_Show(window, Envelope_Message(reply), kReply_TitleHint, MSGBOX_ICON_WARNING | MSGBOX_OK);
    }
    // Checked again because time passes between the first check and here; busy is cleared last on
    // every path.
    if (Query_Alive(kind, generation, window)) Query_Finish(kind, window);
    *kind.state.busy = false;
}
