// Exports over a view's state: host, size, keys, settings, loading, history, cookies,
// storage paths, scripts, frames, strings and event registration.
#include "wke_core.h"

// Each export starts with this. Wke_Enter resolves the handle, given the calling function's name,
// and a null result makes the function return `fail` before any field is touched. In void
// functions `fail` is empty, so the macro expands to a plain `return`.
#define VIEW_OR(fail) \
  View* v = Wke_Enter(webView, __func__); \
  if (!v) return fail

namespace {
// Removing a callback also clears its param, so a handler that has been unset never keeps a stale
// user pointer.
template <class F>
void SetHandler(WkeHandler<F>& h, F fn, void* param) {
  h.fn = fn;
  // Example: SetHandler(h, nullptr, p) leaves h.fn and h.param both null, whatever p was.
  h.param = fn ? param : nullptr;
}

// A null input becomes an empty string, so setters built on these helpers treat null as "clear the
// value".
std::wstring Wide(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

extern "C" {

// ---- Host, size, keys --------------------------------------------------------------------
WKE_API void WKE_CALL wkeSetHandle(wkeWebView webView, HWND wnd) {
  VIEW_OR();
  // Only stored; the view does nothing else with the window here.
  v->host = wnd;
}
WKE_API HWND WKE_CALL wkeGetHostHWND(wkeWebView webView) {
  VIEW_OR(nullptr);
  return v->host;
}
WKE_API void WKE_CALL wkeSetTransparent(wkeWebView webView, bool transparent) {
  VIEW_OR();
  // Returns early when the flag is unchanged, so a repeated call causes no repaint.
  if (v->transparent == transparent) return;
  v->transparent = transparent;
  Render_Invalidate(v);
}
WKE_API void WKE_CALL wkeResize(wkeWebView webView, int w, int h) {
  VIEW_OR();
  // The stored width and height are read back by wkeGetWidth and wkeGetHeight, so those getters
  // see whatever Render_Resize leaves in them.
  Render_Resize(v, w, h);
}
WKE_API int WKE_CALL wkeGetWidth(wkeWebView webView) {
  VIEW_OR(0);
  return v->width;
}
WKE_API int WKE_CALL wkeGetHeight(wkeWebView webView) {
  VIEW_OR(0);
  return v->height;
}
WKE_API int WKE_CALL wkeGetContentWidth(wkeWebView webView) {
  VIEW_OR(0);
  return v->contentWidth;
}
WKE_API int WKE_CALL wkeGetContentHeight(wkeWebView webView) {
  VIEW_OR(0);
  return v->contentHeight;
}
WKE_API void WKE_CALL wkeSetName(wkeWebView webView, const char* name) {
  VIEW_OR();
  v->name = Text(name);
}
WKE_API const char* WKE_CALL wkeGetName(wkeWebView webView) {
  VIEW_OR(nullptr);
  // The name is copied into nameOut, so the returned pointer stays valid after a later wkeSetName
  // and only changes on the next wkeGetName call for this view.
  v->nameOut = v->name;
  return v->nameOut.c_str();
}
WKE_API void WKE_CALL wkeSetUserKeyValue(wkeWebView webView, const char* key, void* value) {
  VIEW_OR();
  if (!key) return;
  // A null value erases the key, so a stored null and a missing key look the same:
  // wkeGetUserKeyValue returns null for both.
  if (value) v->keys[key] = value;
  else v->keys.erase(key);
}
WKE_API void* WKE_CALL wkeGetUserKeyValue(wkeWebView webView, const char* key) {
  VIEW_OR(nullptr);
  if (!key) return nullptr;
  auto it = v->keys.find(key);
  return it == v->keys.end() ? nullptr : it->second;
}
WKE_API void WKE_CALL wkeSleep(wkeWebView webView) {
  VIEW_OR();
  // Sleeping only clears the flag. Waking repaints, but only on a real transition from asleep.
  v->awake = false;
}
WKE_API void WKE_CALL wkeWake(wkeWebView webView) {
  VIEW_OR();
  if (v->awake) return;
  v->awake = true;
  Render_Invalidate(v);
}
WKE_API bool WKE_CALL wkeIsAwake(wkeWebView webView) {
  VIEW_OR(false);
  return v->awake;
}

// ---- Loading and history -----------------------------------------------------------------
WKE_API void WKE_CALL wkeLoadURLW(wkeWebView webView, const wchar_t* url) {
  VIEW_OR();
  if (!url) return;
  // The URL is passed unescaped. The last argument is true for fresh loads and false for reload
  // and history moves.
  Load_Start(v, url, WKE_NAVIGATION_TYPE_OTHER, "GET", std::string(), true);
}
WKE_API void WKE_CALL wkeLoadW(wkeWebView webView, const wchar_t* url) {
  VIEW_OR();
  if (!url) return;
  // Makes the same call as wkeLoadURLW.
  Load_Start(v, url, WKE_NAVIGATION_TYPE_OTHER, "GET", std::string(), true);
}
WKE_API void WKE_CALL wkePostURLW(wkeWebView webView, const wchar_t* url, const char* postData, int postLen) {
  VIEW_OR();
  if (!url) return;
  // The body is built only when postData is non-null and postLen is positive; otherwise an empty
  // body is posted. The explicit length keeps any zero bytes inside the data.
  std::string body = postData && postLen > 0 ? std::string(postData, static_cast<size_t>(postLen)) : std::string();
  Load_Start(v, url, WKE_NAVIGATION_TYPE_FORMSUBMITTE, "POST", body, true);
}
WKE_API void WKE_CALL wkeLoadHTMLW(wkeWebView webView, const wchar_t* html) {
  VIEW_OR();
  if (!html) return;
  // HTML given directly is loaded with an empty base URL.
  Load_StartHtml(v, html, std::wstring());
}
WKE_API void WKE_CALL wkeLoadHtmlWithBaseUrl(wkeWebView webView, const utf8* html, const utf8* baseUrl) {
  VIEW_OR();
  if (!html) return;
  // A null baseUrl becomes an empty string through Text before the conversion.
  Load_StartHtml(v, Wke_FromUtf8(html), Wke_FromUtf8(Text(baseUrl)));
}
WKE_API void WKE_CALL wkeLoadFileW(wkeWebView webView, const wchar_t* filename) {
  VIEW_OR();
  // Both a null path and an empty path are ignored.
  if (!filename || !*filename) return;
  std::wstring path = filename;
  for (auto& c : path)
    if (c == L'\\') c = L'/';
  std::wstring url = L"file:///";
  for (wchar_t c : path) {
    if (c == L' ' || c == L'%' || c == L'#' || c == L'?') {
      wchar_t esc[4];
      wsprintfW(esc, L"%%%02X", static_cast<unsigned>(c));
      url += esc;
    } else {
      url += c;
    }
  }
  Load_Start(v, url, WKE_NAVIGATION_TYPE_OTHER, "GET", std::string(), true);
}
WKE_API void WKE_CALL wkeStopLoading(wkeWebView webView) {
  VIEW_OR();
  Load_Stop(v);
}
WKE_API void WKE_CALL wkeReload(wkeWebView webView) {
  VIEW_OR();
  // Reloads the current URL with the "not fresh" flag. Nothing happens when no URL has been loaded
  // yet.
  if (!v->url.empty()) Load_Start(v, v->url, WKE_NAVIGATION_TYPE_RELOAD, "GET", std::string(), false);
}
WKE_API bool WKE_CALL wkeCanGoBack(wkeWebView webView) {
  VIEW_OR(false);
  return v->historyPos > 0;
}
WKE_API bool WKE_CALL wkeGoBack(wkeWebView webView) {
  VIEW_OR(false);
  // historyPos is lowered before Load_Start runs, so the load starts with the position already on
  // the earlier entry.
  if (v->historyPos <= 0) return false;
  --v->historyPos;
  Load_Start(v, v->history[static_cast<size_t>(v->historyPos)], WKE_NAVIGATION_TYPE_BACKFORWARD, "GET", std::string(), false);
  return true;
}
WKE_API bool WKE_CALL wkeCanGoForward(wkeWebView webView) {
  VIEW_OR(false);
  // Going forward needs an entry after historyPos. Example: with 3 entries and historyPos 1, index
  // 2 exists and the result is true; at historyPos 2 it is false.
  return v->historyPos + 1 < static_cast<int>(v->history.size());
}
WKE_API bool WKE_CALL wkeGoForward(wkeWebView webView) {
  VIEW_OR(false);
  // The same bound as wkeCanGoForward, checked again before the position moves.
  if (v->historyPos + 1 >= static_cast<int>(v->history.size())) return false;
  ++v->historyPos;
  Load_Start(v, v->history[static_cast<size_t>(v->historyPos)], WKE_NAVIGATION_TYPE_BACKFORWARD, "GET", std::string(), false);
  return true;
}
WKE_API bool WKE_CALL wkeIsLoading(wkeWebView webView) {
  VIEW_OR(false);
  return v->loading;
}
WKE_API bool WKE_CALL wkeIsLoadingSucceeded(wkeWebView webView) {
  VIEW_OR(false);
  return v->succeeded;
}
WKE_API bool WKE_CALL wkeIsLoadingFailed(wkeWebView webView) {
  VIEW_OR(false);
  return v->failed;
}
WKE_API bool WKE_CALL wkeIsLoadingCompleted(wkeWebView webView) {
  VIEW_OR(false);
  // A load counts as completed once either the success flag or the failure flag is set.
  return v->succeeded || v->failed;
}
WKE_API bool WKE_CALL wkeIsDocumentReady(wkeWebView webView) {
  VIEW_OR(false);
  return v->docReady;
}
WKE_API const utf8* WKE_CALL wkeGetURL(wkeWebView webView) {
  VIEW_OR(nullptr);
  // An empty URL gives null rather than "". The UTF-8 buffer is rebuilt on each call and stays
  // valid until the next one.
  if (v->url.empty()) return nullptr;
  v->urlUtf8 = Wke_ToUtf8(v->url);
  return v->urlUtf8.c_str();
}
WKE_API const wchar_t* WKE_CALL wkeGetTitleW(wkeWebView webView) {
  VIEW_OR(nullptr);
  // Returns a pointer into the view's own title string, or null when the title is empty.
  return v->title.empty() ? nullptr : v->title.c_str();
}
WKE_API const utf8* WKE_CALL wkeGetSource(wkeWebView webView) {
  VIEW_OR(nullptr);
  // sourceUtf8 is returned only while the view has at least one frame.
  return v->frames.empty() ? nullptr : v->sourceUtf8.c_str();
}
WKE_API void WKE_CALL wkeSetUserAgentW(wkeWebView webView, const wchar_t* userAgent) {
  VIEW_OR();
  if (userAgent) v->userAgent = userAgent;
}
WKE_API const char* WKE_CALL wkeGetUserAgent(wkeWebView webView) {
  VIEW_OR(nullptr);
  // The agent is converted on each call into uaOut, which owns the returned text.
  v->uaOut = Wke_ToUtf8(v->userAgent);
  return v->uaOut.c_str();
}
// An HTTP proxy is used for the view's requests; other kinds are kept but not spoken.
WKE_API void WKE_CALL wkeSetViewProxy(wkeWebView webView, wkeProxy* proxy) {
  VIEW_OR();
  if (!proxy) {
    // A null proxy resets every field to a value-initialised wkeProxy.
    v->proxy = wkeProxy{};
    return;
  }
  v->proxy = *proxy;
  // The last byte of each fixed array is forced to zero, so later C-string reads stop inside the
  // array even when the caller's text was unterminated.
  v->proxy.hostname[sizeof v->proxy.hostname - 1] = 0;
  v->proxy.username[sizeof v->proxy.username - 1] = 0;
  v->proxy.password[sizeof v->proxy.password - 1] = 0;
  // Types other than none and HTTP are stored but reported to the log.
  if (v->proxy.type != WKE_PROXY_NONE && v->proxy.type != WKE_PROXY_HTTP)
    Wke_Log("proxy type %d kept but not used: only HTTP proxies are spoken", v->proxy.type);
}
WKE_API void WKE_CALL wkeSetViewNetInterface(wkeWebView webView, const char* netInterface) {
  VIEW_OR();
  v->netInterface = Text(netInterface);
}
WKE_API void WKE_CALL wkeSetDebugConfig(wkeWebView webView, const char* debug, const char* param) {
  VIEW_OR();
  // Only logged; nothing is stored.
  Wke_Log("debug setting %s=%s ignored", debug ? debug : "(null)", param ? param : "(null)");
}

// ---- Cookies and storage -------------------------------------------------------------------
WKE_API void WKE_CALL wkeSetCookie(wkeWebView webView, const utf8* url, const utf8* cookie) {
  VIEW_OR();
  if (!url || !cookie) return;
  // The cookie is parsed against the given URL at the current time. A rejected cookie returns
  // before the jar is saved.
  if (!v->jar.SetFromHeader(Wke_FromUtf8(url), cookie, CookieJar::Now())) {
    Wke_Log("cookie for %s rejected", url);
    return;
  }
  // The jar is saved after each accepted change, including a deletion.
  Load_SaveJar(v);
}
WKE_API const utf8* WKE_CALL wkeGetCookie(wkeWebView webView) {
  VIEW_OR(nullptr);
  // forScript is false, so HttpOnly cookies are included. The result is "" when nothing matches,
  // and the buffer lasts until the next call.
  v->cookieOut = v->jar.HeaderFor(v->url, false, CookieJar::Now());
  return v->cookieOut.c_str();
}
WKE_API const wchar_t* WKE_CALL wkeGetCookieW(wkeWebView webView) {
  VIEW_OR(nullptr);
  // The same header as wkeGetCookie, widened into a separate buffer.
  v->cookieOutW = Wke_FromUtf8(v->jar.HeaderFor(v->url, false, CookieJar::Now()));
  return v->cookieOutW.c_str();
}
WKE_API void WKE_CALL wkeSetCookieEnabled(wkeWebView webView, bool enable) {
  VIEW_OR();
  // Only stored here.
  v->cookieEnabled = enable;
}
WKE_API bool WKE_CALL wkeIsCookieEnabled(wkeWebView webView) {
  VIEW_OR(false);
  return v->cookieEnabled;
}
WKE_API void WKE_CALL wkeSetCookieJarFullPath(wkeWebView webView, const wchar_t* path) {
  VIEW_OR();
  if (!path || !*path) return;
  v->jarFile = path;
  // Load merges the file into the current jar, and cookies the view already holds take precedence.
  // If the file cannot be opened the jar is unchanged, but jarFile is still set.
  v->jar.Load(v->jarFile, CookieJar::Now());
}
WKE_API void WKE_CALL wkeSetCookieJarPath(wkeWebView webView, const wchar_t* path) {
  VIEW_OR();
  if (!path || !*path) return;
  std::wstring dir = path;
  // A separator is added when missing. Example: C:\data becomes C:\data\cookies.dat.
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  v->jarFile = dir + L"cookies.dat";
  v->jar.Load(v->jarFile, CookieJar::Now());
}
// Pages run no scripts, so nothing is ever stored there: the path is only kept.
WKE_API void WKE_CALL wkeSetLocalStorageFullPath(wkeWebView webView, const wchar_t* path) {
  VIEW_OR();
  // A null path clears the stored path.
  v->localStorage = Wide(path);
}

// ---- Scripts -----------------------------------------------------------------------------------
WKE_API jsValue WKE_CALL wkeRunJSW(wkeWebView webView, const wchar_t* script) {
  VIEW_OR(0);
  if (!script) return 0;
  // The frame handle passed is null. The closure flag is always true here.
  return Script_Run(v, Load_FrameOf(v, nullptr), script, true);
}
WKE_API jsValue WKE_CALL wkeRunJS(wkeWebView webView, const utf8* script) {
  VIEW_OR(0);
  if (!script) return 0;
  return Script_Run(v, Load_FrameOf(v, nullptr), Wke_FromUtf8(script), true);
}
WKE_API jsValue WKE_CALL wkeRunJsByFrame(wkeWebView webView, wkeWebFrameHandle frameId, const utf8* script,
                                         bool isInClosure) {
  VIEW_OR(0);
  if (!script) return 0;
  WkeFrame* f = Load_FrameOf(v, frameId);
  // A null frame id that resolves to no frame still reaches Script_Run with a null frame; only a
  // non-null id that matches no frame is refused with 0.
  if (!f && frameId) {
    Wke_Log("wkeRunJsByFrame: no such frame");
    return 0;
  }
  return Script_Run(v, f, Wke_FromUtf8(script), isInClosure);
}
WKE_API jsExecState WKE_CALL wkeGlobalExec(wkeWebView webView) {
  VIEW_OR(nullptr);
  // The exec state is the view pointer itself. jsToStringW maps it back through Wke_ByExec.
  return reinterpret_cast<jsExecState>(v);
}
WKE_API jsExecState WKE_CALL wkeGetGlobalExecByFrame(wkeWebView webView, wkeWebFrameHandle frameId) {
  VIEW_OR(nullptr);
  // The same view-pointer state, but null when the frame id resolves to nothing.
  return Load_FrameOf(v, frameId) ? reinterpret_cast<jsExecState>(v) : nullptr;
}
WKE_API const wchar_t* WKE_CALL jsToStringW(jsExecState es, jsValue value) {
  // There is no view handle here, so the owner check runs on its own before the exec state is
  // resolved.
  if (!Wke_OnOwner("jsToStringW")) return nullptr;
  View* v = Wke_ByExec(es);
  if (!v) return nullptr;
  return Script_ToString(v, value);
}
// Styles are not applied by the renderer; the text is accepted and dropped.
WKE_API void WKE_CALL wkeInsertCSSByFrame(wkeWebView webView, wkeWebFrameHandle frameId, const utf8* cssText) {
  VIEW_OR();
  (void)frameId;
  (void)cssText;
}
WKE_API void WKE_CALL wkeWebFrameGetMainWorldScriptContext(wkeWebView webView, wkeWebFrameHandle frameId,
                                                          v8ContextPtr* contextOut) {
  // The output is cleared before the view check, so the caller gets null even for a bad handle.
  if (contextOut) *contextOut = nullptr;
  VIEW_OR();
  (void)frameId;
}
WKE_API bool WKE_CALL wkeIsProcessingUserGesture(wkeWebView webView) {
  VIEW_OR(false);
  // Always false for a valid view.
  return false;
}

// ---- Frames ----------------------------------------------------------------------------------------
WKE_API wkeWebFrameHandle WKE_CALL wkeWebFrameGetMainFrame(wkeWebView webView) {
  VIEW_OR(nullptr);
  // frames[0] is treated as the main frame, and its numeric id is returned cast to a handle.
  return v->frames.empty() ? nullptr : reinterpret_cast<wkeWebFrameHandle>(v->frames[0]->id);
}
WKE_API bool WKE_CALL wkeIsMainFrame(wkeWebView webView, wkeWebFrameHandle frameId) {
  VIEW_OR(false);
  // A null handle is never the main frame. Other handles are compared as integers with
  // frames[0]->id.
  return frameId && !v->frames.empty() && v->frames[0]->id == reinterpret_cast<uintptr_t>(frameId);
}
// Every frame lives in this process.
WKE_API bool WKE_CALL wkeIsWebRemoteFrame(wkeWebView webView, wkeWebFrameHandle frameId) {
  VIEW_OR(false);
  (void)frameId;
  return false;
}
WKE_API const utf8* WKE_CALL wkeGetFrameUrl(wkeWebView webView, wkeWebFrameHandle frameId) {
  VIEW_OR(nullptr);
  // A null handle and an unknown frame both give null.
  WkeFrame* f = frameId ? Load_FrameOf(v, frameId) : nullptr;
  if (!f) return nullptr;
  v->frameUrlOut = Wke_ToUtf8(f->url);
  return v->frameUrlOut.c_str();
}

// ---- Strings --------------------------------------------------------------------------------------
WKE_API const wchar_t* WKE_CALL wkeGetStringW(wkeString string) {
  if (!string || !Wke_OnOwner("wkeGetStringW")) return nullptr;
  // The pointer is into the string's own buffer and is valid until wkeDeleteString.
  return string->text.c_str();
}
WKE_API wkeString WKE_CALL wkeCreateStringW(const wchar_t* str, size_t len) {
  if (!str || !Wke_OnOwner("wkeCreateStringW")) return nullptr;
  // len counts wchar_t read from str, so the text need not be terminated and may hold zeros.
  // nothrow means an allocation failure returns null.
  return new (std::nothrow) wkeStringTag{std::wstring(str, len)};
}
WKE_API void WKE_CALL wkeDeleteString(wkeString string) {
  if (!string || !Wke_OnOwner("wkeDeleteString")) return;
  // Handles from wkeCreateStringW were allocated with new here, which plain delete matches.
  delete string;
}

// ---- Settings kept by the view ----------------------------------------------------------------------
WKE_API void WKE_CALL wkeSetNavigationToNewWindowEnable(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->newWindowEnable = enable;
}
WKE_API void WKE_CALL wkeSetMouseEnabled(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->mouseEnabled = enable;
}
WKE_API void WKE_CALL wkeSetTouchEnabled(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->touchEnabled = enable;
}
WKE_API void WKE_CALL wkeSetNpapiPluginsEnabled(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->npapi = enable;
}
WKE_API void WKE_CALL wkeSetHeadlessEnabled(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->headless = enable;
  // Turning headless off requests a repaint; turning it on does not.
  if (!enable) Render_Invalidate(v);
}
WKE_API void WKE_CALL wkeSetDragEnable(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->dragEnable = enable;
}
WKE_API void WKE_CALL wkeSetDragDropEnable(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->dragDrop = enable;
}
WKE_API void WKE_CALL wkeSetMemoryCacheEnable(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->memoryCache = enable;
}
WKE_API void WKE_CALL wkeSetCspCheckEnable(wkeWebView webView, bool enable) {
  VIEW_OR();
  v->cspCheck = enable;
}
WKE_API void WKE_CALL wkeSetMediaVolume(wkeWebView webView, float volume) {
  VIEW_OR();
  // The volume is stored with no range check.
  v->volume = volume;
}
WKE_API float WKE_CALL wkeGetMediaVolume(wkeWebView webView) {
  VIEW_OR(0.0f);
  return v->volume;
}
WKE_API void WKE_CALL wkeSetZoomFactor(wkeWebView webView, float factor) {
  VIEW_OR();
  // Zero, negative and NaN factors fail the test and leave the zoom unchanged.
  if (factor > 0) v->zoom = factor;
}
WKE_API float WKE_CALL wkeGetZoomFactor(wkeWebView webView) {
  VIEW_OR(0.0f);
  return v->zoom;
}
WKE_API void WKE_CALL wkeSetDeviceParameter(wkeWebView webView, const char* device, const char* paramStr,
                                            int paramInt, float paramFloat) {
  VIEW_OR();
  // Logged only; nothing is stored.
  Wke_Log("device parameter %s=%s/%d/%g ignored", device ? device : "(null)", paramStr ? paramStr : "(null)", paramInt,
          static_cast<double>(paramFloat));
}
WKE_API void WKE_CALL wkeAddPluginDirectory(wkeWebView webView, const wchar_t* path) {
  VIEW_OR();
  // Paths are appended as given, duplicates included; null is ignored.
  if (path) v->pluginDirs.push_back(path);
}
// There is no script heap or resource cache to collect.
WKE_API void WKE_CALL wkeGC(wkeWebView webView, long intervalSec) {
  VIEW_OR();
  (void)intervalSec;
}
WKE_API void WKE_CALL wkeSetResourceGc(wkeWebView webView, long intervalSec) {
  VIEW_OR();
  (void)intervalSec;
}

// ---- Events -------------------------------------------------------------------------------------------
#define WKE_EVENT(fnName, member, type)                                         \
  WKE_API void WKE_CALL fnName(wkeWebView webView, type callback, void* param) { \
    VIEW_OR();                                                                  \
    SetHandler(v->member, callback, param);                                    \
  }
// Each line expands to an exported setter that stores the callback and param in the named member
// through SetHandler. A null callback unregisters the handler.
WKE_EVENT(wkeOnPaintUpdated, onPaint, wkePaintUpdatedCallback)
WKE_EVENT(wkeOnNavigation, onNavigation, wkeNavigationCallback)
WKE_EVENT(wkeOnDocumentReady, onDocReady, wkeDocumentReadyCallback)
WKE_EVENT(wkeOnDocumentReady2, onDocReady2, wkeDocumentReady2Callback)
WKE_EVENT(wkeOnTitleChanged, onTitle, wkeTitleChangedCallback)
WKE_EVENT(wkeOnURLChanged, onUrl, wkeURLChangedCallback)
WKE_EVENT(wkeOnURLChanged2, onUrl2, wkeURLChangedCallback2)
// Pages run no scripts: alert, confirm, prompt, new windows and media never happen.
WKE_EVENT(wkeOnAlertBox, onAlert, wkeAlertBoxCallback)
WKE_EVENT(wkeOnConfirmBox, onConfirm, wkeConfirmBoxCallback)
WKE_EVENT(wkeOnPromptBox, onPrompt, wkePromptBoxCallback)
WKE_EVENT(wkeOnCreateView, onCreateView, wkeCreateViewCallback)
WKE_EVENT(wkeOnWillMediaLoad, onWillMediaLoad, wkeWillMediaLoadCallback)
WKE_EVENT(wkeOnConsole, onConsole, wkeConsoleCallback)
WKE_EVENT(wkeOnLoadingFinish, onLoadingFinish, wkeLoadingFinishCallback)
WKE_EVENT(wkeOnDownload, onDownload, wkeDownloadCallback)
WKE_EVENT(wkeOnLoadUrlBegin, onLoadBegin, wkeLoadUrlBeginCallback)
WKE_EVENT(wkeOnLoadUrlEnd, onLoadEnd, wkeLoadUrlEndCallback)
WKE_EVENT(wkeOnDidCreateScriptContext, onDidCreateContext, wkeDidCreateScriptContextCallback)
WKE_EVENT(wkeOnWillReleaseScriptContext, onWillReleaseContext, wkeWillReleaseScriptContextCallback)
WKE_EVENT(wkeNetOnResponse, onResponse, wkeNetResponseCallback)
WKE_EVENT(wkeOnMouseOverUrlChanged, onMouseOverUrl, wkeMouseOverUrlChangedCallback)

WKE_API void WKE_CALL wkeShowDevtools(wkeWebView webView, const wchar_t* path, wkeOnShowDevtoolsCallback callback,
                                      void* param) {
  VIEW_OR();
  (void)path;
  (void)callback;
  (void)param;
  // The callback and path are never used; the request is only logged.
  Wke_Log("wkeShowDevtools: no developer tools here");
}
WKE_API int WKE_CALL wkeNetGetFavicon(wkeWebView webView, wkeNetGetFaviconCallback callback, void* param) {
  VIEW_OR(0);
  (void)callback;
  (void)param;
  // The callback is never called, and 0 is returned after a valid view check.
  return 0;
}

}  // extern "C"
