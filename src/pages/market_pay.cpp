// The market's purchase road: a row button asks for a quote; a free (or bought)
// ROM opens the download-links window, a paid one the trade view; the pay button
// creates an order and shows its QR code; the panel then asks every 3 seconds
// whether the order is paid and, once it is, reloads the row's page and shows
// the links.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "account/session.h"
#include "pages/dload_wnd.h"
#include "pages/market_page.h"
#include "service/envelope.h"
#include "service/http_client.h"
#include "service/json_globals.h"
#include "service/json_node.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/ele_props.h"
#include "ui/fonts.h"
#include "ui/list_helpers.h"
#include "ui/main_wnd.h"
#include "ui/msgbox.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"
#include "ui/ui_helpers.h"
#include "ui/ui_request.h"

namespace {
const char kSignInFirst[] = "请先登录您的账号！";
const char kWantToBuy[] = "我要购买";
const char kYuan[] = "元";
const char kQrFailed[] =
    "支付二维码加载失败，请重试！";

// Guards MarketOrder and lpMarketTips: written on the UI thread (row, page,
// tips) and by the order worker (order number), read by the workers and the poll.
std::mutex g_orderLock;
MarketOrderState MarketOrder;
std::string lpMarketTips;
// Bumped whenever the panel closes or a new order begins: an order whose answer
// arrives after the user closed the panel, after a new quote or behind a newer
// order fills no view and starts no poll.
std::atomic<unsigned> g_payGeneration{0};
// Set while a poll tick's query waits on the UI thread (read and written there
// only): ticks that come during the pumped wait ask nothing.
bool g_pollAsking = false;

HXCGUI El(const char* name) { return Ui_GetElement(name); }
HELE Panel() { return static_cast<HELE>(El("@market:alipay")); }

void Set_Font(HXCGUI object, HFNT font)
{
    if (XC_IsHXCGUI(object, XC_SHAPE_TEXT)) {
        XShapeText_SetFont(object, font);
    } else {
        XEle_SetFont(static_cast<HELE>(object), font);
    }
}

void Set_Text(const char* name, std::string_view text, bool tooltip = false)
{
    HXCGUI object = El(name);
    if (XC_IsHXCGUI(object, XC_SHAPE_TEXT)) {
        ShapeText_SetTextA(object, text);
    } else {
        Btn_SetTextA(static_cast<HELE>(object), text);
    }
    if (tooltip) Ele_SetToolTipA(object, text);
}

void Show(const char* name, bool shown) { XEle_ShowEle(El(name), shown ? TRUE : FALSE); }

int Box(std::string_view text, int flags, std::string_view custom = {})
{
    return MsgBox_Show(g_hMainWnd, text, kReply_TitleHint, flags, custom);
}

// The "token=" value of the forms, URL-encoded: a token may hold "+", "/" and "=".
std::string Token() { return Text_UrlEncode(g_jsonUser->Snapshot().GetText("data.token")); }

std::string Api(std::string_view tail) { return std::string(Settings_ApiBase()) + std::string(tail); }

void Offer_SignIn()
{
    Box(kSignInFirst, MSGBOX_ICON_WARNING);
    XEle_SendEvent(static_cast<HELE>(MainWnd_GetLogin()), XE_BNCLICK, 0, 0);
}

bool Start_Worker(LPTHREAD_START_ROUTINE worker)
{
    HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}

// The links of an answer that allows the download.
void Show_Links(const JsonDoc& doc)
{
    DloadWnd_Show(doc.GetText("data.url"), doc.GetText("data.urlkeys"), doc.GetText("data.unzip"));
}
}  // namespace

MarketOrderState MarketPage_Order()
{
    std::lock_guard<std::mutex> g(g_orderLock);
    return MarketOrder;
}

std::string MarketPage_Tips()
{
    std::lock_guard<std::mutex> g(g_orderLock);
    return lpMarketTips;
}

bool MarketPage_IsPaid(const JsonDoc& answer)
{
    return answer.GetType() == JSON_OBJECT && answer.GetInt("status") == REPLY_OK;
}

std::string MarketPage_QueryOrderUrl(std::string_view outTradeNo)
{
    return Api("client/market/alipay.buy.php?action=queryorder&outTradeNo=") + Text_UrlEncode(outTradeNo);
}

namespace {
// Stops the running poll, if any. The generation is bumped before the timer is
// looked at, so a poll that the UI thread starts at the same moment sees the
// bump and stops itself.
void Poll_Stop(HELE panel)
{
    ++g_payGeneration;
    if (UINT_PTR id = static_cast<UINT_PTR>(EleVal_Get(panel, lpPayTimerKey))) {
        XEle_KillXCTimer(panel, id);
        EleVal_Set(panel, lpPayTimerKey, 0);
    }
}

struct PollStart {
    unsigned generation;
    HELE page;
};

// UI thread: starts the poll of the order that the worker has just shown,
// unless the panel closed or moved on to another quote or order meanwhile.
intptr_t XC_CALL Poll_StartOnUi(intptr_t data)
{
    const PollStart* start = reinterpret_cast<const PollStart*>(data);
    HELE panel = Panel();
    if (!start->page || start->generation != g_payGeneration || !XC_IsHELE(panel)) return 0;
    EleVal_Set(panel, lpPayTimerKey, start->page);
    XEle_SetXCTimer(panel, static_cast<UINT_PTR>(start->page), 3000);
    // A close from a worker that ran between the check and the start.
    if (start->generation != g_payGeneration) {
        XEle_KillXCTimer(panel, static_cast<UINT_PTR>(start->page));
        EleVal_Set(panel, lpPayTimerKey, 0);
        return 0;
    }
    return 1;
}
}  // namespace

void MarketPage_SetPayState(int state)
{
    Show("@market:alipay-loader", state == 1);
    Show("@market:alipay-trade", state == 2);
    Show("@market:alipay-scan", state == 3);
    HELE panel = Panel();
    XEle_ShowEle(panel, state != 0);
    if (state == 0) Poll_Stop(panel);
    if (state == 3) {
        Show("@market:alipay-scan-title2", true);
        Show("@market:alipay-scan-amount2", true);
        Show("@market:alipay-scan-img2", true);
        Show("@market:alipay-scan-title3", false);
        Show("@market:alipay-scan-amount3", false);
        Show("@market:alipay-scan-img1", false);
    }
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
}

void MarketPage_SetupPayPanel()
{
    struct FontOf {
        const char* name;
        HFNT font;
    } fonts[] = {
        {"@market:alipay-loader-text", g_hFontYaHei10},   {"@market:alipay-trade-text", g_hFontYaHei14},
        {"@market:alipay-trade-title1", g_hFontYaHei11},  {"@market:alipay-trade-remarks1", g_hFontYaHei11},
        {"@market:alipay-trade-amount1", g_hFontYaHei11}, {"@market:alipay-trade-title2", g_hFontYaHei11},
        {"@market:alipay-trade-remarks2", g_hFontYaHei11}, {"@market:alipay-trade-amount2", g_hFontYaHei11},
        {"@market:alipay-trade-tips", g_hFontYaHei10},    {"@market:alipay-trade-click", g_hFontYaHei11},
        {"@market:alipay-scan-title1", g_hFontYaHei11},   {"@market:alipay-scan-amount1", g_hFontYaHei11},
        {"@market:alipay-scan-title3", g_hFontYaHei11},   {"@market:alipay-scan-amount3", g_hFontYaHei11},
        {"@market:alipay-scan-tips1", g_hFontYaHei11},    {"@market:alipay-scan-tips2", g_hFontYaHei10B},
        {"@market:alipay-scan-tips3", g_hFontYaHei10},
    };
    for (const FontOf& f : fonts) Set_Font(El(f.name), f.font);
    XEle_RegEventC1(static_cast<HELE>(El("@market:alipay-trade-close")), XE_BNCLICK, &MarketPage_OnPayClose);
    XEle_RegEventC1(static_cast<HELE>(El("@market:alipay-scan-close")), XE_BNCLICK, &MarketPage_OnPayClose);
    XEle_RegEventC1(static_cast<HELE>(El("@market:alipay-trade-click")), XE_BNCLICK, &MarketPage_OnPayClick);
    XEle_RegEventC1(Panel(), XE_XC_TIMER, &MarketPage_OnPayTimer);
}

int XC_CALL MarketPage_OnRowButtonClick(HELE button, BOOL*)
{
    HELE page = static_cast<HELE>(EleVal_Get(button, lpOwnerPageKey));
    if (!Session_IsSignedIn()) {
        Offer_SignIn();
        // Runs after the sign-in offer has returned: the list shows the signed-in
        // user's prices and buttons.
        if (page) MarketPage_StartLoad(page, false);
        return 0;
    }
    HELE list = static_cast<HELE>(EleProp_Get(page, "hListBox"));
    int row = XListBox_GetItemIndexFromHXCGUI(list, button);
    if (row < 0) return 0;
    {
        std::lock_guard<std::mutex> g(g_orderLock);
        MarketOrder.page = page;
        MarketOrder.romid = ListBox_GetItemText(list, row, "id");
        lpMarketTips = ListBox_GetItemText(list, row, "tips");
    }
    Start_Worker(&MarketPage_QuoteThread);
    return 0;
}

DWORD WINAPI MarketPage_QuoteThread(LPVOID)
{
    MarketPage_SetPayState(1);
    Time_Delay(50);
    if (!MarketPage_Alive()) return 0;
    const MarketOrderState order = MarketPage_Order();
    const std::string tips = MarketPage_Tips();
    // The row's id is server text: encoded, it stays one query value.
    std::string body =
        Http_Post(Api("client/market/alipay.quote.php?romid=") + Text_UrlEncode(order.romid), "token=" + Token());
    if (!MarketPage_Alive()) return 0;
    MarketPage_SetPayState(0);
    JsonDoc doc;
    doc.Parse(body.c_str());
    if (!Envelope_Check(doc)) {
        Box(kReply_ServerFailText, MSGBOX_ICON_ERROR);
        return 0;
    }
    const int status = doc.GetInt("status");
    if (status == REPLY_OK) {
        if (!tips.empty()) Box(tips, MSGBOX_ICON_INFO);
        Show_Links(doc);
        return 0;
    }
    if (status == REPLY_PAYMENT_NEEDED) {
        if (!tips.empty() && Box(tips, MSGBOX_ICON_INFO | MSGBOX_CUSTOM, kWantToBuy) != MSGBOX_RESULT_CUSTOM)
            return 0;
        Set_Text("@market:alipay-trade-title2", doc.GetText("data.title"), true);
        Set_Text("@market:alipay-trade-remarks2", doc.GetText("data.remarks"), true);
        Set_Text("@market:alipay-trade-amount2", doc.GetText("data.payAmount") + kYuan);
        Set_Text("@market:alipay-trade-tips", doc.GetText("data.tips.alipay"));
        MarketPage_SetPayState(2);
        return 0;
    }
    if (Session_HandleRejectedToken(status, doc.GetText("msg"), g_hMainWnd)) return 0;
    Box(doc.GetText("msg"), MSGBOX_ICON_ERROR);
    return 0;
}

int XC_CALL MarketPage_OnPayClick(HELE, BOOL*)
{
    if (!Session_IsSignedIn()) {
        Offer_SignIn();
        return 0;
    }
    Start_Worker(&MarketPage_BuyOrderThread);
    return 0;
}

DWORD WINAPI MarketPage_BuyOrderThread(LPVOID)
{
    // This order's own generation: a close, a quote or a newer order changes it.
    const unsigned generation = ++g_payGeneration;
    MarketPage_SetPayState(3);
    Time_Delay(50);
    if (!MarketPage_Alive()) return 0;
    const MarketOrderState order = MarketPage_Order();
    std::string body =
        Http_Post(Api("client/market/alipay.buy.php?romid=") + Text_UrlEncode(order.romid), "token=" + Token());
    if (!MarketPage_Alive()) return 0;
    JsonDoc doc;
    doc.Parse(body.c_str());
    if (!Envelope_Check(doc)) {
        Box(kReply_ServerFailText, MSGBOX_ICON_ERROR);
        return 0;
    }
    const int status = doc.GetInt("status");
    if (status != REPLY_OK) {
        if (Session_HandleRejectedToken(status, doc.GetText("msg"), g_hMainWnd)) return 0;
        Box(doc.GetText("msg"), MSGBOX_ICON_ERROR);
        return 0;
    }
    // Closed (or replaced by a new quote) while the order was on its way: no view
    // to fill and no poll to start.
    if (generation != g_payGeneration) return 0;
    {
        std::lock_guard<std::mutex> g(g_orderLock);
        MarketOrder.outTradeNo = doc.GetText("data.outTradeNo");
    }
    Set_Text("@market:alipay-scan-title3", doc.GetText("data.orderName"), true);
    Show("@market:alipay-scan-title2", false);
    Show("@market:alipay-scan-title3", true);
    Set_Text("@market:alipay-scan-amount3", doc.GetText("data.payAmount") + kYuan);
    Show("@market:alipay-scan-amount2", false);
    Show("@market:alipay-scan-amount3", true);
    // The picture is only ever decoded as an image; bytes that are none leave the
    // placeholder and say so.
    std::string png = Base64_Decode(doc.GetText("data.qrcode"));
    HIMG qr = png.empty() ? 0 : XImage_LoadMemory(png.data(), static_cast<int>(png.size()));
    if (!qr) {
        XWnd_AdjustLayout(g_hMainWnd);
        XWnd_RedrawWnd(g_hMainWnd, FALSE);
        Box(kQrFailed, MSGBOX_ICON_ERROR);
        return 0;
    }
    HXCGUI picture = El("@market:alipay-scan-img1");
    XShapePic_SetImage(picture, qr);
    XEle_ShowEle(picture, TRUE);
    Show("@market:alipay-scan-img2", false);
    XWnd_AdjustLayout(g_hMainWnd);
    XWnd_RedrawWnd(g_hMainWnd, FALSE);
    // The poll starts on the UI thread, where the panel closes.
    PollStart start{generation, order.page};
    XC_CallUiThread(&Poll_StartOnUi, reinterpret_cast<intptr_t>(&start));
    return 0;
}

int XC_CALL MarketPage_OnPayTimer(HELE panel, UINT_PTR timerId, BOOL*)
{
    // Only the running poll's own ticks ask, and only for the order of that poll.
    auto running = [panel, timerId](unsigned generation) {
        return timerId != 0 && generation == g_payGeneration && XC_IsHELE(panel) &&
               static_cast<UINT_PTR>(EleVal_Get(panel, lpPayTimerKey)) == timerId;
    };
    const unsigned generation = g_payGeneration;
    if (!running(generation) || g_pollAsking) return 0;
    const MarketOrderState order = MarketPage_Order();
    // The tick waits for its answer with the messages pumped: a hanging service
    // leaves the window painted and closable.
    std::string body;
    g_pollAsking = true;
    const bool answered = UiRequest_Post(MarketPage_QueryOrderUrl(order.outTradeNo), "token=" + Token(), &body);
    g_pollAsking = false;
    if (!answered) return 0;  // the program is ending
    // Meanwhile the user may have closed the panel and begun another order (whose poll
    // has the same page, so the same timer id): an answer for an ended order is nobody's.
    if (!running(generation)) return 0;
    JsonDoc doc;
    // Any object with status 200 confirms the payment: the service may add members.
    if (!doc.Parse(body.c_str()) || !MarketPage_IsPaid(doc)) return 0;
    MarketPage_SetPayState(0);
    MarketPage_StartLoad(static_cast<HELE>(timerId), false);
    Show_Links(doc);
    return 0;
}

int XC_CALL MarketPage_OnPayClose(HELE, BOOL*)
{
    MarketPage_SetPayState(0);
    return 0;
}
