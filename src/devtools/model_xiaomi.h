// Xiaomi model lookup and Xiaomi IMEI lookup: a model code or a 15-digit IMEI
// goes to the service and the answer's members come back as name/value rows.
// Both windows share one engine (model_xiaomi.cpp) and the element names
// "@imei:title", "@imei:input", "@imei:send", "@imei:listbox", "@imei:loader".
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "xcgui.h"

// Written on the UI thread at set-up, read by the query worker.
extern std::atomic<HWINDOW> g_hXiaomiWnd;
extern std::atomic<HELE> g_hXiaomiInput, g_hXiaomiSend, g_hXiaomiLoader, g_hXiaomiListBox;
extern std::atomic<HWINDOW> g_hImeiWnd;
extern std::atomic<HELE> g_hImeiInput, g_hImeiSend, g_hImeiLoader, g_hImeiListBox;

// Length of an IMEI in bytes of its GBK form.
constexpr size_t kImeiLength = 15;

struct InfoWndKind {
    const char* windowLayout;  // "layout\plugin\xiaomi.window.xml"
    const char* rowTemplate;   // "layout\plugin\xiaomi.listbox.xml"
    const char* request;       // "client/plugin/chat.xiaomi.php"
    const char* field;         // form field of the typed text: "kw" or "imei"
    bool imei;                 // the IMEI window: length check, plain "data"
    const char* const* helpRows;
    int helpCount;
    std::atomic<HWINDOW>* wnd;
    std::atomic<HELE>* input;
    std::atomic<HELE>* send;
    std::atomic<HELE>* loader;
    std::atomic<HELE>* listBox;
    std::atomic<unsigned>* generation;  // bumped by each opening and closing
    std::atomic<bool>* busy;            // one query at a time
    void* handlers[5];                  // mouse down, draw item, item created, input key, send
};
extern const InfoWndKind g_infoXiaomi;
extern const InfoWndKind g_infoImei;

void InfoWnd_Open(const InfoWndKind& kind);
void InfoWnd_Setup(const InfoWndKind& kind);
void InfoWnd_SetupListBox(const InfoWndKind& kind);
void InfoWnd_OnItemCreated(HELE listBox, const XC_LISTBOX_ITEM* item);
void InfoWnd_OnInputKey(const InfoWndKind& kind, WPARAM key);
void InfoWnd_OnSend(const InfoWndKind& kind, LPTHREAD_START_ROUTINE stub);
void InfoWnd_QueryThread(const InfoWndKind& kind);
// One name/value row per member of the object at "data"; false when "data" is
// no object (the list then stays empty).
bool InfoWnd_FillRows(HELE listBox, const class JsonDoc& reply);
// The form body of a query: the token as the service issued it, the typed text
// URL-encoded.
std::string InfoWnd_BuildForm(const InfoWndKind& kind, const std::string& token, const std::string& text);

#define TARVOMI_INFO_WND_DECLARE(V)                                                             \
    int XC_CALL V##Plugin_OnButtonStub(HELE button, BOOL* handled);                             \
    void V##Plugin_OnButton();                                                                  \
    void V##Wnd_Open();                                                                         \
    void V##Wnd_Setup();                                                                        \
    void V##Wnd_SetupListBox();                                                                 \
    int XC_CALL V##Wnd_OnListMouseDown(HELE listBox, UINT flags, POINT* point, BOOL* handled);  \
    int XC_CALL V##Wnd_OnDrawItem(HELE listBox, HDRAW draw, XC_LISTBOX_ITEM* item, BOOL* handled); \
    int XC_CALL V##Wnd_OnItemCreated(HELE listBox, XC_LISTBOX_ITEM* item, BOOL* handled);       \
    int XC_CALL V##Wnd_OnInputKey(HELE input, WPARAM key, LPARAM lParam, BOOL* handled);        \
    int XC_CALL V##Wnd_OnSend(HELE button, BOOL* handled);                                      \
    void V##Wnd_QueryThread();                                                                  \
    DWORD WINAPI V##Wnd_QueryThreadStub(LPVOID);

TARVOMI_INFO_WND_DECLARE(Xiaomi)
TARVOMI_INFO_WND_DECLARE(Imei)
