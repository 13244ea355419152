// The vivo, OPPO/Realme and Huawei lookup windows: their state, the tables that
// tell them apart (layouts, columns, header tips, help lines, request) and the
// per-vendor routines that the tools page and the kit call.
#include "devtools/model_wnd.h"

#include "ui/app_globals.h"

std::atomic<HWINDOW> g_hVivoWnd{0};
std::string g_szVivoKeyword;
std::atomic<HELE> g_hVivoInput{0}, g_hVivoSend{0}, g_hVivoLoader{0}, g_hVivoHeader{0}, g_hVivoListBox{0};
HELE g_hVivoTipAnchor = 0;

std::atomic<HWINDOW> g_hOppoWnd{0};
std::string g_szOppoKeyword;
std::atomic<HELE> g_hOppoInput{0}, g_hOppoSend{0}, g_hOppoLoader{0}, g_hOppoHeader{0}, g_hOppoListBox{0};

std::atomic<HWINDOW> g_hHuaweiWnd{0};
std::string g_szHuaweiKeyword;
std::atomic<HELE> g_hHuaweiInput{0}, g_hHuaweiSend{0}, g_hHuaweiLoader{0}, g_hHuaweiHeader{0}, g_hHuaweiListBox{0};

namespace {
std::atomic<unsigned> g_vivoGeneration{0}, g_oppoGeneration{0}, g_huaweiGeneration{0};
std::atomic<bool> g_vivoBusy{false}, g_oppoBusy{false}, g_huaweiBusy{false};
// Stands in for the OPPO anchors should the shared pair not exist.
HELE g_oppoAnchorsFallback[2] = {0, 0};

const char kModel[] = "\xCA\xD6\xBB\xFA\xD0\xCD\xBA\xC5";    // "手机型号"
const char kCpu[] = "CPU\xD0\xCD\xBA\xC5";                   // "CPU型号"
const char kCode[] = "\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB";     // "机型代码"

const ModelColumn kVivoColumns[] = {{kModel, 290, "device"}, {kCpu, 200, "cpu"}, {kCode, 100, "hardware"}};
const ModelColumn kOppoColumns[] = {{kModel, 200, "device"},
                                    {kCpu, 200, "cpu"},
                                    {kCode, 100, "hardware"},
                                    {"\xD6\xF7\xB0\xE5\xB4\xFA\xC2\xEB", 100, "bios"}};  // "主板代码"
const ModelColumn kHuaweiColumns[] = {
    {kModel, 370, "device"},
    {"\xB6\xD4\xCD\xE2\xD0\xCD\xBA\xC5", 130, "hardware"},                          // "对外型号"
    {"\xB6\xD4\xC4\xDA\xD0\xCD\xBA\xC5\xA3\xA8PBI\xA3\xA9", 160, "pbi"},           // "对内型号（PBI）"
    {"CPU\xC0\xE0\xD0\xCD", 140, "cpu"}};                                           // "CPU类型"

const ModelTip kVivoTips[] = {{2, 10, "tips.plugin.png,3,0"}};
const ModelTip kOppoTips[] = {{2, 10, "tips.plugin.png,3,1"}, {3, 20, "tips.plugin.png,3,2"}};

const char* const kVivoHelp[] = {
    "VIVO\xB5\xC4\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB\xBB\xF1\xC8\xA1\xCD\xBE\xBE\xB6\xA3\xBA",  // "VIVO的机型代码获取途径："
    // "1、*#*#5588#*#*，弹出扫码拍照，点返回！"
    "1\xA1\xA2*#*#5588#*#*\xA3\xAC\xB5\xAF\xB3\xF6\xC9\xA8\xC2\xEB\xC5\xC4\xD5\xD5\xA3\xAC\xB5\xE3\xB7\xB5\xBB\xD8\xA3\xA1",
    // "2、FASTBOOT模式用Tarvomi的机型识别读取！"
    "2\xA1\xA2" "FASTBOOT\xC4\xA3\xCA\xBD\xD3\xC3Tarvomi\xB5\xC4\xBB\xFA\xD0\xCD\xCA\xB6\xB1\xF0\xB6\xC1\xC8\xA1\xA3\xA1",
    // "3、取出SIM卡卡托，机型代码烙印在SIM卡接口的上下边"
    "3\xA1\xA2\xC8\xA1\xB3\xF6SIM\xBF\xA8\xBF\xA8\xCD\xD0\xA3\xAC\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB\xC0\xD3\xD3\xA1\xD4"
    "\xDASIM\xBF\xA8\xBD\xD3\xBF\xDA\xB5\xC4\xC9\xCF\xCF\xC2\xB1\xDF",
};
const char* const kOppoHelp[] = {
    // "OPPO、Realme的机型代码获取途径："
    "OPPO\xA1\xA2Realme\xB5\xC4\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB\xBB\xF1\xC8\xA1\xCD\xBE\xBE\xB6\xA3\xBA",
    // "1、开机紧急呼叫(或者拨号)，输入*#899#，软件版本，Model"
    "1\xA1\xA2\xBF\xAA\xBB\xFA\xBD\xF4\xBC\xB1\xBA\xF4\xBD\xD0(\xBB\xF2\xD5\xDF\xB2\xA6\xBA\xC5)\xA3\xAC\xCA\xE4\xC8"
    "\xEB*#899#\xA3\xAC\xC8\xED\xBC\xFE\xB0\xE6\xB1\xBE\xA3\xACModel",
    // "2、取出SIM卡卡托，机型代码烙印在SIM卡接口的上下边"
    "2\xA1\xA2\xC8\xA1\xB3\xF6SIM\xBF\xA8\xBF\xA8\xCD\xD0\xA3\xAC\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB\xC0\xD3\xD3\xA1\xD4"
    "\xDASIM\xBF\xA8\xBD\xD3\xBF\xDA\xB5\xC4\xC9\xCF\xCF\xC2\xB1\xDF",
};
const char* const kHuaweiHelp[] = {
    "\xBB\xAA\xCE\xAA\xBB\xFA\xD0\xCD\xB4\xFA\xC2\xEB\xBB\xF1\xC8\xA1\xCD\xBE\xBE\xB6\xA3\xBA",  // "华为机型代码获取途径："
    // "1、开机紧急呼叫，输入*#*#0000#*#*"
    "1\xA1\xA2\xBF\xAA\xBB\xFA\xBD\xF4\xBC\xB1\xBA\xF4\xBD\xD0\xA3\xAC\xCA\xE4\xC8\xEB*#*#0000#*#*",
    "2\xA1\xA2\xB5\xE7\xB3\xD8\xBA\xF3\xB8\xC7",  // "2、电池后盖"
    // "3、FASTBOOT模式用Tarvomi的机型识别读取！"
    "3\xA1\xA2" "FASTBOOT\xC4\xA3\xCA\xBD\xD3\xC3Tarvomi\xB5\xC4\xBB\xFA\xD0\xCD\xCA\xB6\xB1\xF0\xB6\xC1\xC8\xA1\xA3\xA1",
};

template <typename T, size_t N>
constexpr int Count(const T (&)[N])
{
    return static_cast<int>(N);
}

HELE* Oppo_Anchors() { return g_ahOppoTipAnchors ? g_ahOppoTipAnchors : g_oppoAnchorsFallback; }
}  // namespace

// The kit handlers of one vendor, in the order of ModelWndHandlers.
#define TARVOMI_MODEL_HANDLERS(V, headerCreated)                                                   \
    {headerCreated, reinterpret_cast<void*>(&V##Wnd_OnListMouseDown),                              \
     reinterpret_cast<void*>(&V##Wnd_OnDrawItem), reinterpret_cast<void*>(&V##Wnd_OnItemCreated),  \
     reinterpret_cast<void*>(&V##Wnd_OnInputKey), reinterpret_cast<void*>(&V##Wnd_OnSend)}

const ModelWndKind g_modelVivo = {
    "@vivo:", "layout\\plugin\\vivo.window.xml", "layout\\plugin\\vivo.list.xml", "layout\\plugin\\vivo.listbox.xml",
    "client/plugin/chat.vivo.php", kVivoColumns, Count(kVivoColumns), kVivoTips, Count(kVivoTips), kVivoHelp,
    Count(kVivoHelp),
    {&g_hVivoWnd, &g_szVivoKeyword, &g_hVivoInput, &g_hVivoSend, &g_hVivoLoader, &g_hVivoHeader, &g_hVivoListBox,
     &g_hVivoTipAnchor, &g_vivoGeneration, &g_vivoBusy},
    TARVOMI_MODEL_HANDLERS(Vivo, reinterpret_cast<void*>(&VivoWnd_OnHeaderCreated))};

// The anchors' address is read when the header is built (the shared pair is
// created at start-up, after this table).
const ModelWndKind g_modelOppo = {
    "@oppo:", "layout\\plugin\\oppo.window.xml", "layout\\plugin\\oppo.list.xml", "layout\\plugin\\oppo.listbox.xml",
    "client/plugin/chat.oppo.php", kOppoColumns, Count(kOppoColumns), kOppoTips, Count(kOppoTips), kOppoHelp,
    Count(kOppoHelp),
    {&g_hOppoWnd, &g_szOppoKeyword, &g_hOppoInput, &g_hOppoSend, &g_hOppoLoader, &g_hOppoHeader, &g_hOppoListBox,
     nullptr, &g_oppoGeneration, &g_oppoBusy},
    TARVOMI_MODEL_HANDLERS(Oppo, reinterpret_cast<void*>(&OppoWnd_OnHeaderCreated))};

const ModelWndKind g_modelHuawei = {
    "@huawei:", "layout\\plugin\\huawei.window.xml", "layout\\plugin\\huawei.list.xml",
    "layout\\plugin\\huawei.listbox.xml", "client/plugin/chat.huawei.php", kHuaweiColumns, Count(kHuaweiColumns),
    nullptr, 0, kHuaweiHelp, Count(kHuaweiHelp),
    {&g_hHuaweiWnd, &g_szHuaweiKeyword, &g_hHuaweiInput, &g_hHuaweiSend, &g_hHuaweiLoader, &g_hHuaweiHeader,
     &g_hHuaweiListBox, nullptr, &g_huaweiGeneration, &g_huaweiBusy},
    TARVOMI_MODEL_HANDLERS(Huawei, nullptr)};

namespace {
// The OPPO table with today's anchor pair.
ModelWndKind Oppo_Kind()
{
    ModelWndKind kind = g_modelOppo;
    kind.state.tipAnchors = Oppo_Anchors();
    return kind;
}
}  // namespace

// One set of kit-facing routines per vendor, each handing its table to the engine.
#define TARVOMI_MODEL_WND_DEFINE(V, KIND)                                                       \
    int XC_CALL V##Plugin_OnButtonStub(HELE, BOOL*)                                             \
    {                                                                                           \
        V##Plugin_OnButton();                                                                   \
        return 0;                                                                               \
    }                                                                                           \
    void V##Plugin_OnButton() { V##Wnd_Open(); }                                                \
    void V##Wnd_Open() { ModelWnd_Open(KIND); }                                                 \
    void V##Wnd_Setup() { ModelWnd_Setup(KIND); }                                               \
    void V##Wnd_SetupHeader() { ModelWnd_SetupHeader(KIND); }                                   \
    void V##Wnd_SetupListBox() { ModelWnd_SetupListBox(KIND); }                                 \
    int XC_CALL V##Wnd_OnHeaderCreated(HELE, XC_LIST_HEADER_ITEM*, BOOL*)                       \
    {                                                                                           \
        ModelWnd_OnHeaderCreated(KIND);                                                         \
        return 0;                                                                               \
    }                                                                                           \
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
        ModelWnd_OnItemCreated(KIND, listBox, item);                                            \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnInputKey(HELE, WPARAM key, LPARAM, BOOL*)                              \
    {                                                                                           \
        ModelWnd_OnInputKey(KIND, key);                                                         \
        return 0;                                                                               \
    }                                                                                           \
    int XC_CALL V##Wnd_OnSend(HELE, BOOL*)                                                      \
    {                                                                                           \
        ModelWnd_OnSend(KIND, &V##Wnd_QueryThreadStub);                                         \
        return 0;                                                                               \
    }                                                                                           \
    void V##Wnd_QueryThread() { ModelWnd_QueryThread(KIND); }                                   \
    DWORD WINAPI V##Wnd_QueryThreadStub(LPVOID)                                                 \
    {                                                                                           \
        V##Wnd_QueryThread();                                                                   \
        return 0;                                                                               \
    }

TARVOMI_MODEL_WND_DEFINE(Vivo, g_modelVivo)
TARVOMI_MODEL_WND_DEFINE(Oppo, Oppo_Kind())
TARVOMI_MODEL_WND_DEFINE(Huawei, g_modelHuawei)
