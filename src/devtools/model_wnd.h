// Model-code lookup windows of vivo, OPPO/Realme and Huawei: a keyword goes to
// the service and the matching models come back as rows under a column header.
// The three windows share one engine (model_wnd.cpp) driven by a table per
// vendor (model_vendors.cpp); the routines below are the names the tools page
// and the kit call.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "xcgui.h"

// ---- the state of one vendor's window ----
// Element handles are written on the UI thread at set-up and read by the
// query worker, hence atomic. The keyword is guarded by Model_KeywordLock().
extern std::atomic<HWINDOW> g_hVivoWnd;
extern std::string g_szVivoKeyword;
extern std::atomic<HELE> g_hVivoInput, g_hVivoSend, g_hVivoLoader, g_hVivoHeader, g_hVivoListBox;
extern HELE g_hVivoTipAnchor;  // UI thread only

extern std::atomic<HWINDOW> g_hOppoWnd;
extern std::string g_szOppoKeyword;
extern std::atomic<HELE> g_hOppoInput, g_hOppoSend, g_hOppoLoader, g_hOppoHeader, g_hOppoListBox;
// The OPPO anchors live in g_ahOppoTipAnchors (ui/app_globals.h).

extern std::atomic<HWINDOW> g_hHuaweiWnd;
extern std::string g_szHuaweiKeyword;
extern std::atomic<HELE> g_hHuaweiInput, g_hHuaweiSend, g_hHuaweiLoader, g_hHuaweiHeader, g_hHuaweiListBox;

// Item data of the help rows; result rows keep the default.
constexpr intptr_t kModelHelpRow = -1;

// ---- the tables that tell the three windows apart ----
struct ModelColumn {
    const char* title;  // GBK
    int width;
    const char* field;  // response member and row field
};
struct ModelTip {
    int column;
    int objectId;
    const char* image;
};
struct ModelWndState {
    std::atomic<HWINDOW>* wnd;
    std::string* keyword;
    std::atomic<HELE>* input;
    std::atomic<HELE>* send;
    std::atomic<HELE>* loader;
    std::atomic<HELE>* header;
    std::atomic<HELE>* listBox;
    HELE* tipAnchors;  // one per tip; null when the window has none
    // Bumped by each opening, so that a worker of a closed window leaves the
    // next window of the same vendor alone.
    std::atomic<unsigned>* generation;
    // Set from the click until the worker ends: one query at a time.
    std::atomic<bool>* busy;
};
// The kit handlers of one vendor's window (its named routines below).
struct ModelWndHandlers {
    void* headerCreated;  // 0: the window attaches no header tips
    void* listMouseDown;
    void* drawItem;
    void* itemCreated;
    void* inputKey;
    void* send;
};
struct ModelWndKind {
    const char* prefix;          // "@vivo:"
    const char* windowLayout;    // "layout\plugin\vivo.window.xml"
    const char* headerTemplate;  // "layout\plugin\vivo.list.xml"
    const char* rowTemplate;     // "layout\plugin\vivo.listbox.xml"
    const char* request;         // "client/plugin/chat.vivo.php"
    const ModelColumn* columns;
    int columnCount;
    const ModelTip* tips;
    int tipCount;
    const char* const* helpRows;  // GBK
    int helpCount;
    ModelWndState state;
    ModelWndHandlers handlers;
};
extern const ModelWndKind g_modelVivo;
extern const ModelWndKind g_modelOppo;
extern const ModelWndKind g_modelHuawei;

// ---- the shared engine ----
void ModelWnd_Open(const ModelWndKind& kind);
void ModelWnd_Setup(const ModelWndKind& kind);
void ModelWnd_SetupHeader(const ModelWndKind& kind);
void ModelWnd_SetupListBox(const ModelWndKind& kind);
void ModelWnd_OnHeaderCreated(const ModelWndKind& kind);
void ModelWnd_OnDrawItem(HDRAW draw, const XC_LISTBOX_ITEM* item);
void ModelWnd_OnItemCreated(const ModelWndKind& kind, HELE listBox, const XC_LISTBOX_ITEM* item);
void ModelWnd_OnInputKey(const ModelWndKind& kind, WPARAM key);
void ModelWnd_OnSend(const ModelWndKind& kind, LPTHREAD_START_ROUTINE stub);
void ModelWnd_QueryThread(const ModelWndKind& kind);
// Fills the list box from a decrypted answer: one row per array element.
void ModelWnd_FillRows(const ModelWndKind& kind, HELE listBox, const char* plaintext);
// Copies of the shared keyword texts, taken under their lock.
std::string ModelWnd_Keyword(const ModelWndKind& kind);
// The lock over g_sz*Keyword.
void Model_KeywordLock();
void Model_KeywordUnlock();
// The image tip of the lookup headers: offsets and close delay.
constexpr int kModelTipOffsetX = 0;
constexpr int kModelTipOffsetY = 0;
constexpr int kModelTipDelayMs = 500;

// ---- per-vendor routines (Vivo shown; Oppo and Huawei alike) ----
#define TARVOMI_MODEL_WND_DECLARE(V)                                                   \
    int XC_CALL V##Plugin_OnButtonStub(HELE button, BOOL* handled);                    \
    void V##Plugin_OnButton();                                                         \
    void V##Wnd_Open();                                                                \
    void V##Wnd_Setup();                                                               \
    void V##Wnd_SetupHeader();                                                         \
    void V##Wnd_SetupListBox();                                                        \
    int XC_CALL V##Wnd_OnHeaderCreated(HELE list, XC_LIST_HEADER_ITEM* item, BOOL* handled); \
    int XC_CALL V##Wnd_OnListMouseDown(HELE listBox, UINT flags, POINT* point, BOOL* handled); \
    int XC_CALL V##Wnd_OnDrawItem(HELE listBox, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled); \
    int XC_CALL V##Wnd_OnItemCreated(HELE listBox, XC_LISTBOX_ITEM* item, BOOL* handled); \
    int XC_CALL V##Wnd_OnInputKey(HELE input, WPARAM key, LPARAM lParam, BOOL* handled); \
    int XC_CALL V##Wnd_OnSend(HELE button, BOOL* handled);                             \
    void V##Wnd_QueryThread();                                                         \
    DWORD WINAPI V##Wnd_QueryThreadStub(LPVOID);

TARVOMI_MODEL_WND_DECLARE(Vivo)
TARVOMI_MODEL_WND_DECLARE(Oppo)
TARVOMI_MODEL_WND_DECLARE(Huawei)
