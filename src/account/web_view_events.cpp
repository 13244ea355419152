// WebView event registration. Each event has one fixed forwarding function with the
// callback's exact signature; the view gets a heap record (handler, parameter) as its
// callback parameter, kept under the event's user key and released when replaced or
// when the view's callbacks are released. No code is generated at run time.
#include "account/web_view.h"

namespace {
// Type-erased pair handed to wke as the callback parameter; the handler is stored as a plain
// function pointer and cast back to its exact type only inside Forward.
struct EventRecord {
  void (*handler)();
  void* param;
};

// Left undefined, so only callback types of the form R(*)(wkeWebView, void*, ...) have a
// forwarding, and any other shape fails to compile.
template <class F>
struct Forward;
template <class R, class... A>
struct Forward<R (*)(wkeWebView, void*, A...)> {
  using Fn = R (*)(wkeWebView, void*, A...);
  // Has the wke callback's exact signature, so wke calls it directly; the void* slot carries the
  // EventRecord, not the caller's param.
  static R WKE_CALL Call(wkeWebView view, void* record, A... args) {
    auto* r = static_cast<EventRecord*>(record);
    // A missing record or handler answers R(): nothing for void callbacks, and false, zero or null
    // for the others.
    if (!r || !r->handler) return R();
    return reinterpret_cast<Fn>(r->handler)(view, r->param, args...);
  }
};

// Order matters: the new record is stored and registered before the old one is deleted, so wke is
// never left pointing at freed memory. A null handler registers no forwarding, clears the key and
// frees the old record; a failed allocation returns with the old registration untouched.
template <class F>
void Register(wkeWebView view, const char* key, void (*reg)(wkeWebView, F, void*), F handler, void* param) {
  if (!view) return;
  auto* old = static_cast<EventRecord*>(wkeGetUserKeyValue(view, key));
  EventRecord* rec = nullptr;
  if (handler) {
    rec = new (std::nothrow) EventRecord{reinterpret_cast<void (*)()>(handler), param};
    if (!rec) return;
  }
  // Stored under the key so ReleaseCallbacks can find and free it later.
  wkeSetUserKeyValue(view, key, rec);
  reg(view, rec ? &Forward<F>::Call : nullptr, rec);
  delete old;  // after the view stopped using it
}

// For keys whose operation takes its callback per call and has no detach call; only the record is
// freed.
void NoUnregister(wkeWebView) {}

// Every key in release order, with the call that detaches its forwarding.
const struct {
  // Must equal the key used at registration; vqOnPaintUpdate belongs to WebView_RegisterPaint.
  const char* key;
  void (*unregister)(wkeWebView);
} kEvents[] = {
    {"vqOnTitleChange", [](wkeWebView v) { wkeOnTitleChanged(v, nullptr, nullptr); }},
    {"vqOnUrlChange", [](wkeWebView v) { wkeOnURLChanged(v, nullptr, nullptr); }},
    {"vqOnUrlChange2", [](wkeWebView v) { wkeOnURLChanged2(v, nullptr, nullptr); }},
    {"vqOnAlertBox", [](wkeWebView v) { wkeOnAlertBox(v, nullptr, nullptr); }},
    {"vqOnConfirmBox", [](wkeWebView v) { wkeOnConfirmBox(v, nullptr, nullptr); }},
    {"vqOnPromptBox", [](wkeWebView v) { wkeOnPromptBox(v, nullptr, nullptr); }},
    {"vqOnNavigation", [](wkeWebView v) { wkeOnNavigation(v, nullptr, nullptr); }},
    {"vqOnCreateView", [](wkeWebView v) { wkeOnCreateView(v, nullptr, nullptr); }},
    {"vqOnDocumentReady", [](wkeWebView v) { wkeOnDocumentReady(v, nullptr, nullptr); }},
    {"vqOnDocumentReady2", [](wkeWebView v) { wkeOnDocumentReady2(v, nullptr, nullptr); }},
    {"vqOnLoadingFinish", [](wkeWebView v) { wkeOnLoadingFinish(v, nullptr, nullptr); }},
    {"vqOnDownload", [](wkeWebView v) { wkeOnDownload(v, nullptr, nullptr); }},
    {"vqOnConsole", [](wkeWebView v) { wkeOnConsole(v, nullptr, nullptr); }},
    {"vqOnLoadUrlBegin", [](wkeWebView v) { wkeOnLoadUrlBegin(v, nullptr, nullptr); }},
    {"vqOnLoadUrlEnd", [](wkeWebView v) { wkeOnLoadUrlEnd(v, nullptr, nullptr); }},
    {"vqOnPaintUpdate", [](wkeWebView v) { wkeOnPaintUpdated(v, nullptr, nullptr); }},
    {"vqOnDidCreateScriptContext", [](wkeWebView v) { wkeOnDidCreateScriptContext(v, nullptr, nullptr); }},
    {"vqOnWillReleaseScriptContext", [](wkeWebView v) { wkeOnWillReleaseScriptContext(v, nullptr, nullptr); }},
    {"vqOnResponse", [](wkeWebView v) { wkeNetOnResponse(v, nullptr, nullptr); }},
    {"vqOnMouseOverUrlChanged", [](wkeWebView v) { wkeOnMouseOverUrlChanged(v, nullptr, nullptr); }},
    {"vqOnWillMediaLoad", [](wkeWebView v) { wkeOnWillMediaLoad(v, nullptr, nullptr); }},
    {"vqOnShowDevtools", NoUnregister},
    {"vqOnNetGetFavicon", NoUnregister},
};

// Records of the single-call operations: the view may still call them, so they stay
// until the callbacks are released.
EventRecord* KeepSingle(wkeWebView view, const char* key, void (*handler)(), void* param) {
  // Replaces the record under the key even when handler is null, in which case the forwarding
  // answers R(); callers check the view first.
  auto* old = static_cast<EventRecord*>(wkeGetUserKeyValue(view, key));
  auto* rec = new (std::nothrow) EventRecord{handler, param};
  // On allocation failure the old record stays under the key and the caller skips the wke call.
  if (!rec) return nullptr;
  wkeSetUserKeyValue(view, key, rec);
  delete old;
  return rec;
}
}  // namespace

// A free function, so the host window handle rather than a WebView becomes the handler's param;
// the record lives under vqOnPaintUpdate and is freed by ReleaseCallbacks.
void WebView_RegisterPaint(wkeWebView view, HWND hwnd) {
  Register(view, "vqOnPaintUpdate", wkeOnPaintUpdated, &WebView_OnPaintUpdated, static_cast<void*>(hwnd));
}

void WebView::ReleaseCallbacks() {
  if (!view_) return;
  for (const auto& e : kEvents) {
    auto* rec = static_cast<EventRecord*>(wkeGetUserKeyValue(view_, e.key));
    if (!rec) continue;
    // Detached before the delete so wke never calls the forwarding with a freed record.
    e.unregister(view_);
    delete rec;
    // Cleared so a later Register or ReleaseCallbacks does not delete the same record again.
    wkeSetUserKeyValue(view_, e.key, nullptr);
  }
}

// Each wrapper pairs its event's user key with wke's registration call; passing a null handler
// detaches the event and frees its record.
void WebView::OnTitleChanged(wkeTitleChangedCallback h, void* p) { Register(view_, "vqOnTitleChange", wkeOnTitleChanged, h, p); }
void WebView::OnUrlChanged(wkeURLChangedCallback h, void* p) { Register(view_, "vqOnUrlChange", wkeOnURLChanged, h, p); }
void WebView::OnUrlChanged2(wkeURLChangedCallback2 h, void* p) { Register(view_, "vqOnUrlChange2", wkeOnURLChanged2, h, p); }
void WebView::OnAlertBox(wkeAlertBoxCallback h, void* p) { Register(view_, "vqOnAlertBox", wkeOnAlertBox, h, p); }
void WebView::OnConfirmBox(wkeConfirmBoxCallback h, void* p) { Register(view_, "vqOnConfirmBox", wkeOnConfirmBox, h, p); }
void WebView::OnPromptBox(wkePromptBoxCallback h, void* p) { Register(view_, "vqOnPromptBox", wkeOnPromptBox, h, p); }
void WebView::OnNavigation(wkeNavigationCallback h, void* p) { Register(view_, "vqOnNavigation", wkeOnNavigation, h, p); }
void WebView::OnCreateView(wkeCreateViewCallback h, void* p) { Register(view_, "vqOnCreateView", wkeOnCreateView, h, p); }
void WebView::OnDocumentReady(wkeDocumentReadyCallback h, void* p) {
  Register(view_, "vqOnDocumentReady", wkeOnDocumentReady, h, p);
}
void WebView::OnDocumentReady2(wkeDocumentReady2Callback h, void* p) {
  Register(view_, "vqOnDocumentReady2", wkeOnDocumentReady2, h, p);
}
void WebView::OnLoadingFinish(wkeLoadingFinishCallback h, void* p) {
  Register(view_, "vqOnLoadingFinish", wkeOnLoadingFinish, h, p);
}
void WebView::OnDownload(wkeDownloadCallback h, void* p) { Register(view_, "vqOnDownload", wkeOnDownload, h, p); }
void WebView::OnConsole(wkeConsoleCallback h, void* p) { Register(view_, "vqOnConsole", wkeOnConsole, h, p); }
void WebView::OnLoadUrlBegin(wkeLoadUrlBeginCallback h, void* p) {
  Register(view_, "vqOnLoadUrlBegin", wkeOnLoadUrlBegin, h, p);
}
void WebView::OnLoadUrlEnd(wkeLoadUrlEndCallback h, void* p) { Register(view_, "vqOnLoadUrlEnd", wkeOnLoadUrlEnd, h, p); }
void WebView::OnDidCreateScriptContext(wkeDidCreateScriptContextCallback h, void* p) {
  Register(view_, "vqOnDidCreateScriptContext", wkeOnDidCreateScriptContext, h, p);
}
void WebView::OnWillReleaseScriptContext(wkeWillReleaseScriptContextCallback h, void* p) {
  Register(view_, "vqOnWillReleaseScriptContext", wkeOnWillReleaseScriptContext, h, p);
}
void WebView::OnResponse(wkeNetResponseCallback h, void* p) { Register(view_, "vqOnResponse", wkeNetOnResponse, h, p); }
void WebView::OnMouseOverUrlChanged(wkeMouseOverUrlChangedCallback h, void* p) {
  Register(view_, "vqOnMouseOverUrlChanged", wkeOnMouseOverUrlChanged, h, p);
}
void WebView::OnWillMediaLoad(wkeWillMediaLoadCallback h, void* p) {
  Register(view_, "vqOnWillMediaLoad", wkeOnWillMediaLoad, h, p);
}

void WebView::ShowDevtoolsW(const WebBytes& path, wkeOnShowDevtoolsCallback h, void* p) {
  if (!view_) return;
  EventRecord* rec = KeepSingle(view_, "vqOnShowDevtools", reinterpret_cast<void (*)()>(h), p);
  if (!rec) return;
  // The path is copied and two zero bytes are appended, so a 4-byte path of two characters becomes
  // 6 bytes ending in a zero character; a path that already had one just gains a second.
  std::vector<uint8_t> bytes = path;
  bytes.push_back(0);
  bytes.push_back(0);  // zero-terminated whatever the caller gave
  wkeShowDevtools(view_, reinterpret_cast<const wchar_t*>(bytes.data()), &Forward<wkeOnShowDevtoolsCallback>::Call, rec);
}

void WebView::ShowDevtools(const std::string& path, wkeOnShowDevtoolsCallback h, void* p) {
  // The converted path already ends in a zero character, and ShowDevtoolsW adds another.
  ShowDevtoolsW(WebView_TextToUtf16(path), h, p);
}

int WebView::NetGetFavicon(wkeNetGetFaviconCallback h, void* p) {
  if (!view_) return 0;
  EventRecord* rec = KeepSingle(view_, "vqOnNetGetFavicon", reinterpret_cast<void (*)()>(h), p);
  if (!rec) return 0;
  // The record goes to wke as the callback parameter and is kept until ReleaseCallbacks.
  return wkeNetGetFavicon(view_, &Forward<wkeNetGetFaviconCallback>::Call, rec);
}
