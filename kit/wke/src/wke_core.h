// Inner model of the web view DLL: the runtime (owner thread, message window, live
// views), a view with its frames, cookie jar and painting surface, and the helpers
// that the exports, the loader, the renderer and the script answers share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wke.h"

// ---- Text helpers -------------------------------------------------------------------
std::wstring Wke_FromUtf8(const std::string& s);
std::string Wke_ToUtf8(const std::wstring& w);
std::wstring Wke_Decode(const std::string& bytes, unsigned codePage);
std::wstring Wke_Lower(std::wstring s);
std::string Wke_LowerA(std::string s);

// ---- Diagnostics (file named by WKE_STANDIN_LOG) --------------------------------------
void Wke_Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- HTML document ------------------------------------------------------------------
struct HtmlNode {
  enum Kind { Element, Text, Comment, Doctype } kind = Element;
  std::wstring name;  // lower-case tag name for elements
  std::wstring text;  // text and comment content
  std::vector<std::pair<std::wstring, std::wstring>> attrs;
  std::vector<std::unique_ptr<HtmlNode>> kids;
  HtmlNode* parent = nullptr;
  const std::wstring* Attr(const wchar_t* n) const;
};

struct HtmlDoc {
  std::unique_ptr<HtmlNode> root;
  const HtmlNode* body = nullptr;  // the body element; the root when the page has none
  std::wstring title;
};

HtmlDoc Html_Parse(const std::wstring& html);
std::wstring Html_InnerHtml(const HtmlNode* node);
std::wstring Html_TextContent(const HtmlNode* node);
std::wstring Html_EscapeText(const std::wstring& s);
std::wstring Html_EscapeAttr(const std::wstring& s);
// Code page from the Content-Type header or the page's own meta declaration; UTF-8 default.
unsigned Html_Charset(const std::string& bytes, const std::string& contentType);
// Seconds and target of <meta http-equiv="refresh">; false when the page has none.
bool Html_MetaRefresh(const HtmlDoc& doc, int* seconds, std::wstring* url);
void Html_Find(const HtmlNode* node, const wchar_t* tag, std::vector<const HtmlNode*>* out);

// ---- Addresses ------------------------------------------------------------------------
struct WkeUrl {
  std::wstring scheme, host, path, query;  // path starts with '/', query keeps its '?'
  int port = 0;
  bool ok = false;
};
WkeUrl Url_Parse(const std::wstring& url);
std::wstring Url_Resolve(const std::wstring& base, const std::wstring& ref);

// ---- Cookie jar -----------------------------------------------------------------------
struct WkeCookie {
  std::string name, value, domain, path;
  bool hostOnly = true, secure = false, httpOnly = false;
  int64_t expires = -1;  // Unix seconds; -1 for a session cookie
  uint64_t created = 0;
};

class CookieJar {
 public:
  // Stores one Set-Cookie value received from (or set for) the address; false when rejected.
  bool SetFromHeader(const std::wstring& url, const std::string& header, int64_t now);
  // The Cookie header for a request to the address ("a=1; b=2"); empty when none.
  std::string HeaderFor(const std::wstring& url, bool forScript, int64_t now) const;
  size_t Count() const { return cookies_.size(); }
  bool Save(const std::wstring& file, int64_t now) const;
  bool Load(const std::wstring& file, int64_t now);
  static int64_t Now();
  static int64_t ParseDate(const std::string& s);  // -1 when not a date

 private:
  std::vector<WkeCookie> cookies_;
  uint64_t serial_ = 0;
};

// ---- Fetching -------------------------------------------------------------------------
struct FetchResult {
  uint32_t viewSerial = 0;
  uint32_t loadId = 0;
  int frameSlot = -1;  // -1: the main frame; else the iframe's index
  std::wstring url;
  bool transportOk = false;
  std::string error;
  int status = 0;
  std::string contentType, location, refresh, disposition;
  std::vector<std::string> setCookies;
  std::string body;
};

struct FetchRequest {
  uint32_t viewSerial = 0;
  uint32_t loadId = 0;
  int frameSlot = -1;
  std::wstring url;
  std::string method = "GET";
  std::string postData;
  std::string cookieHeader;
  std::wstring userAgent;
  std::wstring proxy;  // "host:port" for an HTTP proxy, else empty
};

// Runs the request on a worker thread; the result is posted to the runtime's window.
bool Fetch_Start(const FetchRequest& req);

// ---- The view ---------------------------------------------------------------------------
struct WkeFrame {
  uintptr_t id = 0;  // the frame handle callers see
  std::wstring url;
  HtmlDoc doc;
  bool ready = false;
  int hops = 0;  // redirects followed for an iframe
  const HtmlNode* element = nullptr;  // the iframe element in the main document
};

struct LinkBox {
  RECT rc;  // content coordinates
  std::wstring href;
};

struct PendingHop {
  std::wstring url;
  std::string method = "GET";
  std::string postData;
  wkeNavigationType type = WKE_NAVIGATION_TYPE_OTHER;
  int hops = 0;
  bool addHistory = true;
  std::wstring from;  // the page or answer that led here (a link, a form, a redirect); "" from the host
};

template <class F>
struct WkeHandler {
  F fn = nullptr;
  void* param = nullptr;
};

struct wkeStringTag {
  std::wstring text;
};

struct wkeViewTag {
  uint32_t serial = 0;
  bool dead = false;  // destroyed; freed once no callback of it runs
  int depth = 0;      // callbacks of this view now running
  HWND host = nullptr;
  std::string name;
  std::map<std::string, void*> keys;
  bool transparent = false, awake = true, focused = false;
  bool mouseEnabled = true, cookieEnabled = true, editable = false, headless = false;
  bool newWindowEnable = true, touchEnabled = false, npapi = false, dragEnable = true, dragDrop = true;
  bool memoryCache = true, cspCheck = true;
  float volume = 1.0f, zoom = 1.0f;
  std::wstring userAgent = L"Mozilla/5.0 (Windows NT 6.1) wke-standin/1.0";
  wkeProxy proxy{};
  std::string netInterface;
  std::wstring jarFile, localStorage;
  std::vector<std::wstring> pluginDirs;
  CookieJar jar;

  // Loading.
  uint32_t loadId = 0;
  PendingHop pending;
  std::wstring pendingHtml, pendingBase;
  bool loading = false, succeeded = false, failed = false, docReady = false;
  std::wstring url;
  std::string urlUtf8, sourceUtf8, cookieOut, frameUrlOut, nameOut, uaOut;
  std::wstring title, errorText, cookieOutW, jsOut;
  std::vector<std::unique_ptr<WkeFrame>> frames;  // [0] the main frame
  std::vector<std::wstring> history;
  int historyPos = -1;

  // Script-visible state of the page.
  std::map<std::string, std::string> docHandlers;  // "onselectstart" -> "function(){return false;}"
  std::string bodyOverflow;

  // Painting.
  int width = 0, height = 0, contentWidth = 0, contentHeight = 0, scrollY = 0;
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  void* bits = nullptr;
  bool dirty = true, paintPosted = false;
  std::vector<LinkBox> links;
  std::shared_ptr<void> layout;  // the renderer's laid-out page
  std::wstring hoverHref, downHref;

  // Handlers.
  WkeHandler<wkePaintUpdatedCallback> onPaint;
  WkeHandler<wkeNavigationCallback> onNavigation;
  WkeHandler<wkeDocumentReadyCallback> onDocReady;
  WkeHandler<wkeDocumentReady2Callback> onDocReady2;
  WkeHandler<wkeTitleChangedCallback> onTitle;
  WkeHandler<wkeURLChangedCallback> onUrl;
  WkeHandler<wkeURLChangedCallback2> onUrl2;
  WkeHandler<wkeAlertBoxCallback> onAlert;
  WkeHandler<wkeConfirmBoxCallback> onConfirm;
  WkeHandler<wkePromptBoxCallback> onPrompt;
  WkeHandler<wkeCreateViewCallback> onCreateView;
  WkeHandler<wkeLoadingFinishCallback> onLoadingFinish;
  WkeHandler<wkeDownloadCallback> onDownload;
  WkeHandler<wkeConsoleCallback> onConsole;
  WkeHandler<wkeLoadUrlBeginCallback> onLoadBegin;
  WkeHandler<wkeLoadUrlEndCallback> onLoadEnd;
  WkeHandler<wkeDidCreateScriptContextCallback> onDidCreateContext;
  WkeHandler<wkeWillReleaseScriptContextCallback> onWillReleaseContext;
  WkeHandler<wkeNetResponseCallback> onResponse;
  WkeHandler<wkeMouseOverUrlChangedCallback> onMouseOverUrl;
  WkeHandler<wkeWillMediaLoadCallback> onWillMediaLoad;
};
using View = wkeViewTag;

// ---- Runtime ------------------------------------------------------------------------------
enum : UINT {
  WKE_MSG_STEP = WM_APP + 1,  // wParam view serial, lParam load id: send the pending hop
  WKE_MSG_FETCHED,            // lParam FetchResult*
  WKE_MSG_PAINT,              // wParam view serial
  WKE_MSG_HTML                // wParam view serial, lParam load id: commit the pending HTML
};

bool Wke_Initialized();
HWND Wke_MsgWindow();
// The live view behind a handle, on the owner thread; NULL (and a log line) otherwise.
View* Wke_Enter(wkeWebView h, const char* fn);
bool Wke_OnOwner(const char* fn);
View* Wke_BySerial(uint32_t serial);
View* Wke_ByExec(jsExecState es);
View* Wke_NewView();
void Wke_KillView(View* v);

// Runs one callback of the view; false when the view was destroyed meanwhile (then the
// caller must not touch it again).
template <class F>
bool Wke_Fire(View* v, F&& f) {
  ++v->depth;
  f();
  --v->depth;
  if (v->dead) {
    if (v->depth == 0) Wke_KillView(v);
    return false;
  }
  return true;
}

// ---- Loader (wke_load.cpp) ------------------------------------------------------------------
// from: the page a link or form is on ("" when the host asks); a remote page leads only to web pages.
void Load_Start(View* v, const std::wstring& url, wkeNavigationType type, const std::string& method,
                const std::string& postData, bool addHistory, const std::wstring& from = std::wstring());
void Load_StartHtml(View* v, const std::wstring& html, const std::wstring& baseUrl);
void Load_Stop(View* v);
void Load_OnStep(uint32_t serial, uint32_t loadId);
void Load_OnFetched(FetchResult* r);
void Load_OnHtml(uint32_t serial, uint32_t loadId);
void Load_OnRefreshTimer(UINT_PTR id);
void Load_SaveJar(View* v);
WkeFrame* Load_FrameOf(View* v, wkeWebFrameHandle h);

// ---- Renderer (wke_render.cpp) ----------------------------------------------------------------
void Render_Resize(View* v, int w, int h);
void Render_Invalidate(View* v);  // marks dirty and queues a paint message
bool Render_PaintIfDirty(View* v);  // true when it painted
void Render_Layout(View* v);        // recomputes the content size and link boxes
void Render_Free(View* v);
void Render_OnPaintMessage(uint32_t serial);
void Render_PaintAndReport(View* v);  // paints when dirty and fires paint-updated
void Render_Scroll(View* v, int dy);
const LinkBox* Render_LinkAt(View* v, int x, int y);

// ---- Forms (wke_form.cpp) -------------------------------------------------------------------
bool Form_IsSubmitter(const HtmlNode* n);
std::wstring Form_Target(const HtmlDoc& doc, const HtmlNode* button);  // the button's hit-box target
bool Form_Submit(View* v, const std::wstring& target);                 // false: not a form target

// ---- Scripts (wke_script.cpp) -------------------------------------------------------------------
jsValue Script_Run(View* v, WkeFrame* frame, const std::wstring& script, bool inClosure);
const wchar_t* Script_ToString(View* v, jsValue value);
