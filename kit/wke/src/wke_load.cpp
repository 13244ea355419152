// The loader: one navigation callback per hop (the request is built after it returns,
// so cookies it sets travel with that request), redirects and meta refresh up to 20
// hops, commit of the page with its callbacks, one level of iframes, and the error
// page of a transport failure. What a web page leads to (links, forms, redirects,
// refreshes, frames) is a web page too. Everything here runs from message dispatch.
#include "wke_core.h"

namespace {
// Caps a main-frame chain of redirects and refreshes, and separately each iframe's own redirects.
const int kMaxHops = 20;
// The size check runs before each push, so frames can reach 9: the main frame plus 8 iframes.
const size_t kMaxFrames = 8;
// Frame ids start at 1, so a null handle never names a frame; Load_FrameOf reads null as the main
// frame.
uintptr_t g_nextFrameId = 1;

// serial and loadId identify the view and the load that scheduled the refresh, so a stale task is
// dropped when it fires. hops carries the chain count and from carries the page that asked.
struct RefreshTask {
  uint32_t serial, loadId;
  std::wstring url;
  int hops;
  std::wstring from;
};
// Keyed by the timer id set on the message window.
std::map<UINT_PTR, RefreshTask> g_refresh;
// Timer ids are handed out in increasing order, so each scheduled refresh gets its own entry.
UINT_PTR g_nextTimer = 0x5000;

// The message carries the serial and the load id, so the handler can find the view and ignore the
// message if another load has replaced this one. Returns false when posting fails.
bool Post(UINT msg, uint32_t serial, uint32_t loadId) {
  return PostMessageW(Wke_MsgWindow(), msg, serial, static_cast<LPARAM>(loadId));
}

// Only these statuses, and only with a Location header, are followed. Any other status, such as
// 300 or 304, is committed as a page.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An address that does not parse is not a web address.
bool IsWeb(const std::wstring& url) {
  WkeUrl u = Url_Parse(url);
  return u.ok && (u.scheme == L"http" || u.scheme == L"https");
}

// A page from the network leads only to other web pages: its links, forms, redirects and
// refreshes never open a local file or another scheme (only the host may ask for those).
bool Refused(const std::wstring& from, const std::wstring& to) { return IsWeb(from) && !IsWeb(to); }

// Fires the loading-finished callback; false when the view went away or moved on.
bool FireFinish(View* v, uint32_t id, const std::wstring& url, wkeLoadingResult result, const std::wstring& reason) {
  // With no callback, the load counts as still current.
  if (!v->onLoadingFinish.fn) return true;
  wkeStringTag u{url}, r{reason};
  if (!Wke_Fire(v, [&] { v->onLoadingFinish.fn(v, v->onLoadingFinish.param, &u, result, &r); })) return false;
  return v->loadId == id;
}

// The error page replaces any document. The frames are dropped, url becomes the failed address,
// and the reason is kept in errorText for layout to draw. The load id is captured before the
// callback so the callback cannot redirect the check.
void Fail(View* v, const std::wstring& url, const std::string& reason) {
  uint32_t id = v->loadId;
  Wke_Log("load of %s failed: %s", Wke_ToUtf8(url).c_str(), reason.c_str());
  v->frames.clear();
  v->url = url;
  v->title.clear();
  v->errorText = Wke_FromUtf8(reason);
  v->loading = false;
  v->failed = true;
  v->succeeded = false;
  v->docReady = false;
  v->scrollY = 0;
  Render_Layout(v);
  Render_Invalidate(v);
  FireFinish(v, id, url, WKE_LOADING_FAILED, Wke_FromUtf8(reason));
}

// Cookies are stored against the final response url. The jar is saved after each response that set
// any.
void StoreCookies(View* v, const FetchResult* r) {
  if (!v->cookieEnabled || r->setCookies.empty()) return;
  for (auto& sc : r->setCookies) v->jar.SetFromHeader(r->url, sc, CookieJar::Now());
  Load_SaveJar(v);
}

// frameSlot is -1 for the main frame and an index into frames otherwise. The cookie header is read
// from the jar at send time.
bool SendHop(View* v, int frameSlot, const std::wstring& url, const std::string& method, const std::string& post) {
  FetchRequest req;
  req.viewSerial = v->serial;
  req.loadId = v->loadId;
  req.frameSlot = frameSlot;
  req.url = url;
  req.method = method;
  req.postData = post;
  if (v->cookieEnabled) req.cookieHeader = v->jar.HeaderFor(url, false, CookieJar::Now());
  req.userAgent = v->userAgent;
  // The proxy is used only for the HTTP type with a hostname; port 0 becomes 80.
  if (v->proxy.type == WKE_PROXY_HTTP && v->proxy.hostname[0]) {
    char hp[128];
    wsprintfA(hp, "%s:%u", v->proxy.hostname, v->proxy.port ? v->proxy.port : 80u);
    req.proxy = Wke_FromUtf8(hp);
  }
  return Fetch_Start(req);
}

// Charset comes from the bytes and the content type. text/plain is escaped and wrapped in a pre
// element. After the swap, callbacks fire in a fixed order, and each is followed by an alive check
// that stops the commit if a callback started another load or the view went away.
void Commit(View* v, const std::wstring& url, const std::string& bytes, const std::string& contentType, int hops,
            const std::string& refreshHeader) {
  uint32_t id = v->loadId;
  std::wstring text = Wke_Decode(bytes, Html_Charset(bytes, contentType));
  if (Wke_LowerA(contentType).find("text/plain") != std::string::npos) text = L"<pre>" + Html_EscapeText(text) + L"</pre>";
  auto frame = std::make_unique<WkeFrame>();
  frame->id = g_nextFrameId++;
  frame->url = url;
  frame->doc = Html_Parse(text);
  // The release callback sees the old frame before it is removed. If the callback starts a new
  // load, the new document is discarded.
  if (v->onWillReleaseContext.fn && !v->frames.empty()) {
    wkeWebFrameHandle old = reinterpret_cast<wkeWebFrameHandle>(v->frames[0]->id);
    if (!Wke_Fire(v, [&] { v->onWillReleaseContext.fn(v, v->onWillReleaseContext.param, old, nullptr, 0); })) return;
    if (v->loadId != id) return;
  }
  v->frames.clear();
  v->frames.push_back(std::move(frame));
  WkeFrame* main = v->frames[0].get();
  wkeWebFrameHandle mainHandle = reinterpret_cast<wkeWebFrameHandle>(main->id);
  v->url = url;
  v->title = main->doc.title;
  v->sourceUtf8 = Wke_ToUtf8(text);
  v->docHandlers.clear();
  v->bodyOverflow.clear();
  v->errorText.clear();
  v->scrollY = 0;
  v->hoverHref.clear();
  v->downHref.clear();
  v->docReady = false;
  // Forward entries past historyPos are cut, and a url equal to the last entry is not pushed
  // twice. From [a,b,c] at position 0, committing d gives [a,d] at position 1.
  if (v->pending.addHistory) {
    if (v->historyPos + 1 < static_cast<int>(v->history.size())) v->history.resize(static_cast<size_t>(v->historyPos + 1));
    if (v->history.empty() || v->history.back() != url) v->history.push_back(url);
    v->historyPos = static_cast<int>(v->history.size()) - 1;
  }
  Render_Layout(v);
  Render_Invalidate(v);

  wkeStringTag su{url}, st{v->title};
  auto alive = [&] { return v->loadId == id; };
  if (v->onUrl.fn && (!Wke_Fire(v, [&] { v->onUrl.fn(v, v->onUrl.param, &su); }) || !alive())) return;
  if (v->onUrl2.fn && (!Wke_Fire(v, [&] { v->onUrl2.fn(v, v->onUrl2.param, mainHandle, &su); }) || !alive())) return;
  if (v->onTitle.fn && (!Wke_Fire(v, [&] { v->onTitle.fn(v, v->onTitle.param, &st); }) || !alive())) return;
  if (v->onDidCreateContext.fn &&
      (!Wke_Fire(v, [&] { v->onDidCreateContext.fn(v, v->onDidCreateContext.param, mainHandle, nullptr, 0, 0); }) ||
       !alive()))
    return;
  // docReady is set before the doc-ready callbacks run, so they see it true.
  v->docReady = true;
  main->ready = true;
  if (v->onDocReady.fn && (!Wke_Fire(v, [&] { v->onDocReady.fn(v, v->onDocReady.param); }) || !alive())) return;
  if (v->onDocReady2.fn && (!Wke_Fire(v, [&] { v->onDocReady2.fn(v, v->onDocReady2.param, mainHandle); }) || !alive()))
    return;
  // Loading ends only after the doc-ready callbacks. The body is copied so onLoadEnd gets its own
  // buffer.
  v->loading = false;
  v->succeeded = true;
  v->failed = false;
  if (v->onLoadEnd.fn) {
    std::string u8 = Wke_ToUtf8(url);
    std::string copy = bytes;
    if (!Wke_Fire(v, [&] {
          v->onLoadEnd.fn(v, v->onLoadEnd.param, u8.c_str(), nullptr, copy.data(), static_cast<int>(copy.size()));
        }) ||
        !alive())
      return;
  }
  if (!FireFinish(v, id, url, WKE_LOADING_SUCCEEDED, std::wstring())) return;

  // One level of iframes, fetched after the page itself is ready.
  std::vector<const HtmlNode*> iframes;
  // Only iframes of the committed main document are fetched; frames inside them are not. The slot
  // is the index the new frame takes after the push.
  Html_Find(v->frames[0]->doc.body, L"iframe", &iframes);
  for (const HtmlNode* f : iframes) {
    const std::wstring* src = f->Attr(L"src");
    if (!src || src->empty() || v->frames.size() > kMaxFrames) continue;
    std::wstring target = Url_Resolve(url, *src);
    WkeUrl tu = Url_Parse(target);
    // Only http and https iframes are fetched.
    if (!tu.ok || (tu.scheme != L"http" && tu.scheme != L"https")) continue;
    auto sub = std::make_unique<WkeFrame>();
    sub->id = g_nextFrameId++;
    sub->url = target;
    sub->element = f;
    v->frames.push_back(std::move(sub));
    SendHop(v, static_cast<int>(v->frames.size()) - 1, target, "GET", std::string());
  }

  // A refresh declared by the page or its header continues the chain.
  int seconds = 0;
  std::wstring next;
  // A meta refresh in the page wins over the Refresh header. The header is escaped into a
  // synthetic meta tag so that one parser reads both.
  bool refresh = Html_MetaRefresh(v->frames[0]->doc, &seconds, &next);
  if (!refresh && !refreshHeader.empty()) {
    HtmlDoc d = Html_Parse(L"<meta http-equiv=\"refresh\" content=\"" + Html_EscapeAttr(Wke_FromUtf8(refreshHeader)) + L"\">");
    refresh = Html_MetaRefresh(d, &seconds, &next);
  }
  if (refresh) {
    // hops is the chain count from Load_OnFetched: a page reached after 20 hops is not refreshed.
    if (hops >= kMaxHops) {
      Wke_Log("refresh of %s not followed: %d hops already", Wke_ToUtf8(url).c_str(), hops);
      return;
    }
    // The delay is clamped to 0–30 seconds, so "120; url=x" waits 30.
    if (seconds < 0) seconds = 0;
    if (seconds > 30) seconds = 30;
    UINT_PTR timer = g_nextTimer++;
    // The target is resolved against the refreshing page's url. The view serial and the load id
    // let Load_OnRefreshTimer drop the task if the view has moved on.
    g_refresh[timer] = RefreshTask{v->serial, id, Url_Resolve(url, next), hops + 1, url};
    // With a null procedure, SetTimer posts WM_TIMER to the message window.
    SetTimer(Wke_MsgWindow(), timer, static_cast<UINT>(seconds * 1000), nullptr);
  }
}

// An iframe document is decoded like the main one but never wrapped as plain text, and it sets no
// title or history. The whole view is laid out again, and only onDocReady2 fires, with the frame's
// own handle.
void CommitFrame(View* v, WkeFrame* f, const FetchResult* r) {
  std::wstring text = Wke_Decode(r->body, Html_Charset(r->body, r->contentType));
  f->doc = Html_Parse(text);
  f->url = r->url;
  f->ready = true;
  Render_Layout(v);
  Render_Invalidate(v);
  wkeWebFrameHandle h = reinterpret_cast<wkeWebFrameHandle>(f->id);
  if (v->onDocReady2.fn) Wke_Fire(v, [&] { v->onDocReady2.fn(v, v->onDocReady2.param, h); });
}
}  // namespace

void Load_SaveJar(View* v) {
  // Saving is skipped when the path has no separator or its directory does not already exist; no
  // directory is created.
  if (v->jarFile.empty()) return;
  size_t slash = v->jarFile.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return;
  std::wstring dir = v->jarFile.substr(0, slash);
  DWORD attr = GetFileAttributesW(dir.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return;  // never made here
  v->jar.Save(v->jarFile, CookieJar::Now());
}

WkeFrame* Load_FrameOf(View* v, wkeWebFrameHandle h) {
  // An empty frame list gives null even for a null handle; an unknown handle also gives null.
  if (v->frames.empty()) return nullptr;
  if (!h) return v->frames[0].get();
  for (auto& f : v->frames)
    if (f->id == reinterpret_cast<uintptr_t>(h)) return f.get();
  return nullptr;
}

void Load_Start(View* v, const std::wstring& url, wkeNavigationType type, const std::string& method,
                const std::string& postData, bool addHistory, const std::wstring& from) {
  // Raising loadId makes every outstanding hop message, fetch result and refresh of an earlier
  // load be ignored. The hop itself runs later from the posted message; if posting fails, the view
  // stops loading and no callback fires.
  ++v->loadId;
  v->pending = PendingHop{url, method, postData, type, 0, addHistory, from};
  v->loading = true;
  v->succeeded = v->failed = false;
  if (!Post(WKE_MSG_STEP, v->serial, v->loadId)) v->loading = false;
}

void Load_StartHtml(View* v, const std::wstring& html, const std::wstring& baseUrl) {
  ++v->loadId;
  // An empty base gives about:blank as the url. The html waits in pendingHtml until the message
  // arrives, and no navigation callback runs for it.
  v->pending = PendingHop{baseUrl.empty() ? L"about:blank" : baseUrl, "GET", std::string(), WKE_NAVIGATION_TYPE_OTHER, 0, true, std::wstring()};
  v->pendingHtml = html;
  v->pendingBase = baseUrl;
  v->loading = true;
  v->succeeded = v->failed = false;
  if (!Post(WKE_MSG_HTML, v->serial, v->loadId)) v->loading = false;
}

void Load_Stop(View* v) {
  // Raising the id discards in-flight results; no finish callback fires.
  ++v->loadId;
  v->loading = false;
}

void Load_OnHtml(uint32_t serial, uint32_t loadId) {
  View* v = Wke_BySerial(serial);
  if (!v || v->loadId != loadId) return;
  std::wstring html;
  // The swap empties pendingHtml. The text is re-encoded as UTF-8 and committed with an explicit
  // UTF-8 charset.
  html.swap(v->pendingHtml);
  Commit(v, v->pending.url, Wke_ToUtf8(html), "text/html; charset=utf-8", 0, std::string());
}

void Load_OnStep(uint32_t serial, uint32_t loadId) {
  View* v = Wke_BySerial(serial);
  if (!v || v->loadId != loadId) return;
  // Copied because the callbacks below may replace pending.
  PendingHop hop = v->pending;
  if (Refused(hop.from, hop.url)) {
    Wke_Log("%s from %s refused: a web page leads to web pages only", Wke_ToUtf8(hop.url).c_str(),
            Wke_ToUtf8(hop.from).c_str());
    // hops > 0 means a redirect or refresh: the page that led here becomes the failure. At 0, a
    // link or form is only cancelled.
    if (hop.hops > 0) {
      Fail(v, hop.from, "refused address");
    } else {  // a link or a form: the page stays
      v->loading = false;
      FireFinish(v, loadId, hop.url, WKE_LOADING_CANCELED, std::wstring());
    }
    return;
  }
  if (v->onNavigation.fn) {
    wkeStringTag s{hop.url};
    bool go = true;
    // A false result from Wke_Fire means the view is gone; return without touching it.
    if (!Wke_Fire(v, [&] { go = v->onNavigation.fn(v, v->onNavigation.param, hop.type, &s); })) return;
    if (v->loadId != loadId) return;
    if (!go) {
      Wke_Log("navigation to %s stopped by the host", Wke_ToUtf8(hop.url).c_str());
      v->loading = false;
      FireFinish(v, loadId, hop.url, WKE_LOADING_CANCELED, std::wstring());
      return;
    }
  }
  if (v->onLoadBegin.fn) {
    std::string u8 = Wke_ToUtf8(hop.url);
    if (!Wke_Fire(v, [&] { v->onLoadBegin.fn(v, v->onLoadBegin.param, u8.c_str(), nullptr); })) return;
    if (v->loadId != loadId) return;
  }
  WkeUrl u = Url_Parse(hop.url);
  std::wstring low = Wke_Lower(hop.url);
  // about:blank, in any case, commits an empty document without a fetch.
  if (low == L"about:blank") {
    Commit(v, hop.url, std::string(), "text/html", hop.hops, std::string());
    return;
  }
  // file: passes here only because Refused already blocked it from web origins.
  if (!u.ok || (u.scheme != L"http" && u.scheme != L"https" && u.scheme != L"file")) {
    Fail(v, hop.url, "unsupported address");
    return;
  }
  if (!SendHop(v, -1, hop.url, hop.method, hop.postData)) Fail(v, hop.url, "cannot start the request");
}

void Load_OnFetched(FetchResult* raw) {
  // Ownership of the result is taken here, so it is freed on every return.
  std::unique_ptr<FetchResult> r(raw);
  View* v = Wke_BySerial(r->viewSerial);
  if (!v || v->loadId != r->loadId) return;
  uint32_t id = v->loadId;
  if (r->frameSlot >= 0) {
    // An iframe result is ignored when its slot is past the current list or its transport failed;
    // that frame then stays unloaded.
    if (static_cast<size_t>(r->frameSlot) >= v->frames.size() || !r->transportOk) return;
    WkeFrame* f = v->frames[static_cast<size_t>(r->frameSlot)].get();
    StoreCookies(v, r.get());
    if (IsRedirect(r->status) && !r->location.empty()) {
      std::wstring next = Url_Resolve(r->url, Wke_FromUtf8(r->location));
      if (Refused(r->url, next)) return;
      // Each frame counts its own redirects and follows them with GET. A redirect past 20 is
      // dropped silently.
      if (++f->hops <= kMaxHops) SendHop(v, r->frameSlot, next, "GET", std::string());
      return;
    }
    CommitFrame(v, f, r.get());
    return;
  }
  // A transport failure of the main frame shows the error page.
  if (!r->transportOk) {
    Fail(v, r->url, r->error);
    return;
  }
  StoreCookies(v, r.get());
  if (v->onResponse.fn) {
    std::string u8 = Wke_ToUtf8(r->url);
    if (!Wke_Fire(v, [&] { v->onResponse.fn(v, v->onResponse.param, u8.c_str(), nullptr); })) return;
    if (v->loadId != id) return;
  }
  if (IsRedirect(r->status) && !r->location.empty()) {
    // The check runs before the increment, so 20 redirects are followed and the 21st fails.
    if (v->pending.hops >= kMaxHops) {
      Fail(v, r->url, "too many redirects");
      return;
    }
    std::wstring next = Url_Resolve(r->url, Wke_FromUtf8(r->location));
    // 303 always becomes GET. 301 and 302 after a POST become GET without a body. 307 and 308 keep
    // the method and the body.
    if (r->status == 303 || ((r->status == 301 || r->status == 302) && v->pending.method == "POST")) {
      v->pending.method = "GET";
      v->pending.postData.clear();
    }
    v->pending.url = next;
    v->pending.from = r->url;
    v->pending.hops++;
    v->pending.type = WKE_NAVIGATION_TYPE_OTHER;
    // Called directly rather than posted, so the redirect goes through refusal and the navigation
    // callback again within this dispatch.
    Load_OnStep(v->serial, id);
    return;
  }
  // An attachment is never committed: the page stays, loading ends, onDownload gets the url, and
  // no finish callback fires.
  if (Wke_LowerA(r->disposition).find("attachment") != std::string::npos) {
    std::string u8 = Wke_ToUtf8(r->url);
    v->loading = false;
    if (v->onDownload.fn) Wke_Fire(v, [&] { v->onDownload.fn(v, v->onDownload.param, u8.c_str()); });
    return;
  }
  Commit(v, r->url, r->body, r->contentType, v->pending.hops, r->refresh);
}

void Load_OnRefreshTimer(UINT_PTR timer) {
  // The entry is erased first and copied out, so a timer that fires again finds nothing.
  auto it = g_refresh.find(timer);
  if (it == g_refresh.end()) return;
  RefreshTask t = it->second;
  g_refresh.erase(it);
  View* v = Wke_BySerial(t.serial);
  // The task is stale if the view is gone or has navigated since it was scheduled.
  if (!v || v->loadId != t.loadId) return;
  if (Refused(t.from, t.url)) {  // the page that asked for it stays
    Wke_Log("refresh to %s refused: a web page leads to web pages only", Wke_ToUtf8(t.url).c_str());
    FireFinish(v, t.loadId, t.url, WKE_LOADING_CANCELED, std::wstring());
    return;
  }
  // The refresh keeps its hop count, adds history and records the refreshing page as its origin.
  // loadId is not raised, so the task's id check stays valid.
  v->pending = PendingHop{t.url, "GET", std::string(), WKE_NAVIGATION_TYPE_OTHER, t.hops, true, t.from};
  v->loading = true;
  Load_OnStep(v->serial, v->loadId);
}
