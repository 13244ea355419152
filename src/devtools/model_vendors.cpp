// The vivo, OPPO/Realme and Huawei lookup windows: their state, the tables that
// tell them apart (layouts, columns, header tips, help lines, request) and the
// per-vendor routines that the tools page and the kit call.
#include "devtools/model_wnd.h"

#include "ui/app_globals.h"

// The vivo window's state, reached through g_modelVivo.state. ModelWnd_Open and ModelWnd_Setup
// write the handles on the UI thread, and the query worker reads them. Each handle stays 0 until
// the first opening.
std::atomic<HWINDOW> g_hVivoWnd{0};
// The keyword of the last query. ModelWnd_Setup clears it, the worker stores it, and
// ModelWnd_OnItemCreated reads a copy of it to highlight matches. Every access goes through
// g_keywordLock.
std::string g_szVivoKeyword;
std::atomic<HELE> g_hVivoInput{0}, g_hVivoSend{0}, g_hVivoLoader{0}, g_hVivoHeader{0}, g_hVivoListBox{0};
// The one slot behind kVivoTips' single tip. ModelWnd_OnHeaderCreated writes the found header
// element here and skips the slot while it still holds a live element, so the tip is attached once
// per header.
HELE g_hVivoTipAnchor = 0;

// OPPO state, in the same roles as vivo's. Its two tip anchors come from Oppo_Anchors, not from a
// variable here.
std::atomic<HWINDOW> g_hOppoWnd{0};
std::string g_szOppoKeyword;
std::atomic<HELE> g_hOppoInput{0}, g_hOppoSend{0}, g_hOppoLoader{0}, g_hOppoHeader{0}, g_hOppoListBox{0};

// Huawei state: the window has no tips, so its table has a null tipAnchors and no anchor variable.
std::atomic<HWINDOW> g_hHuaweiWnd{0};
std::string g_szHuaweiKeyword;
std::atomic<HELE> g_hHuaweiInput{0}, g_hHuaweiSend{0}, g_hHuaweiLoader{0}, g_hHuaweiHeader{0}, g_hHuaweiListBox{0};

namespace {
// ModelWnd_Open bumps these on each opening and again after the modal loop returns. A worker
// started while the counter was 1 finds 2 after the close and 3 after a reopening, so Query_Alive
// fails and the worker leaves the window alone.
std::atomic<unsigned> g_vivoGeneration{0}, g_oppoGeneration{0}, g_huaweiGeneration{0};
// ModelWnd_OnSend sets these with exchange. Every return of ModelWnd_QueryThread clears them, and
// so does a failed CreateThread.
std::atomic<bool> g_vivoBusy{false}, g_oppoBusy{false}, g_huaweiBusy{false};
// Stands in for the OPPO anchors should the shared pair not exist.
HELE g_oppoAnchorsFallback[2] = {0, 0};

// Column titles used by more than one vendor table.
const char kModel[] = "手机型号";
const char kCpu[] = "CPU型号";
const char kCode[] = "机型代码";

// Each column is a title, a width for List_AddColumn, and a field that names both the JSON member
// ModelWnd_FillRows reads and the row-template field it writes. ModelWnd_OnItemCreated makes a
// cell 20 narrower than its column, so 290 gives 270.
const ModelColumn kVivoColumns[] = {{kModel, 290, "device"}, {kCpu, 200, "cpu"}, {kCode, 100, "hardware"}};
// OPPO has a fourth column, so ModelWnd_FillRows sets three more fields per row instead of two.
const ModelColumn kOppoColumns[] = {{kModel, 200, "device"},
                                    {kCpu, 200, "cpu"},
                                    {kCode, 100, "hardware"},
                                    {"主板代码", 100, "bios"}};
const ModelColumn kHuaweiColumns[] = {
    {kModel, 370, "device"},
    {"对外型号", 130, "hardware"},
    {"对内型号（PBI）", 160, "pbi"},
    {"CPU类型", 140, "cpu"}};

// A tip is a header column, a template object id in it, and an image spec for Res_GetImage. Tip i
// is stored in tipAnchors[i], so vivo's one tip needs the one g_hVivoTipAnchor slot.
const ModelTip kVivoTips[] = {{2, 10, "tips.plugin.png,3,0"}};
// With two tips, Oppo_Anchors must give at least two slots; the local fallback has exactly two.
const ModelTip kOppoTips[] = {{2, 10, "tips.plugin.png,3,1"}, {3, 20, "tips.plugin.png,3,2"}};

// Help lines shown before any answer. ModelWnd_SetupListBox adds each one under the first column's
// field and marks it kModelHelpRow, and ModelWnd_FillRows deletes them with all other rows when an
// answer arrives.
const char* const kVivoHelp[] = {
    "VIVO的机型代码获取途径：",
    "1、*#*#5588#*#*，弹出扫码拍照，点返回！",
    "2、FASTBOOT模式用Tarvomi的机型识别读取！",
    "3、取出SIM卡卡托，机型代码烙印在SIM卡接口的上下边",
};
const char* const kOppoHelp[] = {
    "OPPO、Realme的机型代码获取途径：",
    "1、开机紧急呼叫(或者拨号)，输入*#899#，软件版本，Model",
    "2、取出SIM卡卡托，机型代码烙印在SIM卡接口的上下边",
};
// Huawei has help lines but no tips; its table passes nullptr and 0 for the tips.
const char* const kHuaweiHelp[] = {
    "华为机型代码获取途径：",
    "1、开机紧急呼叫，输入*#*#0000#*#*",
    "2、电池后盖",
    "3、FASTBOOT模式用Tarvomi的机型识别读取！",
};

// Gives a built-in array's element count as an int at compile time, so each table's count follows
// its array when lines are added. Passing a pointer does not compile.
template <typename T, size_t N>
constexpr int Count(const T (&)[N])
{
    return static_cast<int>(N);
}

// Uses the shared pair when g_ahOppoTipAnchors is non-null and the local two-slot array otherwise.
// The pointer is read at each call, so a pair created after static initialisation is picked up.
HELE* Oppo_Anchors() { return g_ahOppoTipAnchors ? g_ahOppoTipAnchors : g_oppoAnchorsFallback; }
}  // namespace

// The kit handlers of one vendor, in the order of ModelWndHandlers.
#define TARVOMI_MODEL_HANDLERS(V, headerCreated)                                                   \
    {headerCreated, reinterpret_cast<void*>(&V##Wnd_OnListMouseDown),                              \
     reinterpret_cast<void*>(&V##Wnd_OnDrawItem), reinterpret_cast<void*>(&V##Wnd_OnItemCreated),  \
     reinterpret_cast<void*>(&V##Wnd_OnInputKey), reinterpret_cast<void*>(&V##Wnd_OnSend)}

// Fields follow ModelWndKind's order. The prefix is joined to element names by El, so "@vivo:" and
// "input" give "@vivo:input". The single g_hVivoTipAnchor serves as a one-element anchor array.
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

// With no tips and a null headerCreated, ModelWnd_SetupHeader registers no header-created event
// for Huawei.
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
    // Copies the constant table and swaps in the current anchor pointer. All other state pointers
    // stay the same, so every copy shares one window state, generation and busy flag.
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

// Each expansion defines one vendor's routines. For OPPO the KIND argument is the call
// Oppo_Kind(), so each routine builds a fresh table that lives for the length of its engine call.
// The thread stub takes no argument, and the worker finds its table through the vendor name in the
// routine.
TARVOMI_MODEL_WND_DEFINE(Vivo, g_modelVivo)
TARVOMI_MODEL_WND_DEFINE(Oppo, Oppo_Kind())
TARVOMI_MODEL_WND_DEFINE(Huawei, g_modelHuawei)
