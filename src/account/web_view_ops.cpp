// WebView's thin operations over wke, the text conversions between the program's GBK
// and the view's UTF-16 and UTF-8, and the three operations with logic of their own:
// the proxy record, the snapshot as a BMP image and the dragged files.
#include <cstring>

#include "account/web_view.h"

namespace {
// A UTF-16 argument given as bytes, terminated even when the caller's bytes are not.
struct WideArg {
  // Holds a terminated copy only when the caller's bytes lack a final zero character; p points
  // either into it or straight into the caller's bytes, so the WideArg and those bytes must
  // outlive each use of p. Callers use it as a temporary, which lives to the end of the call
  // statement.
  std::wstring hold;
  const wchar_t* p;
  // Traced cases: 4 bytes forming two characters, the last zero, are used in place; 2 bytes with a
  // nonzero character are copied and terminated by the wstring; 5 bytes take the copy path with 2
  // characters and the odd byte dropped; empty bytes leave p at an empty string.
  explicit WideArg(const WebBytes& b) {
    size_t n = b.size() / 2;
    if (n > 0 && b[2 * n - 1] == 0 && b[2 * n - 2] == 0 && b.size() % 2 == 0) {
      p = reinterpret_cast<const wchar_t*>(b.data());
      return;
    }
    hold.resize(n);
    if (n) memcpy(hold.data(), b.data(), n * 2);
    p = hold.c_str();
  }
};

// Copies wke's UTF-16 text with its terminating zero, so L"ab" gives 6 bytes; null gives empty
// bytes.
WebBytes WideBytes(const wchar_t* s) {
  if (!s) return WebBytes();
  size_t n = wcslen(s) + 1;
  const auto* b = reinterpret_cast<const uint8_t*>(s);
  return WebBytes(b, b + n * 2);
}

// Null becomes an empty string, since constructing std::string from a null pointer is undefined.
std::string Copy(const char* s) { return s ? std::string(s) : std::string(); }

// UTF-8 of a GBK text cut to at most limit bytes without splitting a character.
size_t CutUtf8(const std::string& s, size_t limit) {
  // Backs up from the limit while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so
  // the cut lands on a character start. Example: an ASCII byte then a 3-byte character, limit 2: n
  // = 2 is a continuation byte, n = 1 is the lead byte, so 1 byte is kept.
  size_t n = s.size() < limit ? s.size() : limit;
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Zeroes the characters with SecureZeroMemory, which the compiler does not remove, before clearing
// the length.
void Wipe(std::string& s) {
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

// memcpy writes the value in the little-endian order of Windows machines, which BMP headers use,
// and needs no alignment.
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The largest snapshot taken: 256 MiB of pixels.
const uint64_t kMaxSnapshotBytes = 256ull << 20;
}  // namespace

// Converts size + 1 bytes so the terminating zero is converted too: "ab" gives n = 3 and 6 bytes,
// and an empty text gives 2 zero bytes rather than empty bytes. Characters after an embedded zero
// are converted as well.
WebBytes WebView_TextToUtf16(const std::string& text, UINT codePage) {
  int n = MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()) + 1, nullptr, 0);
  if (n <= 0) return WebBytes();
  WebBytes out(static_cast<size_t>(n) * 2);
  // The second call must fill exactly the measured n characters, otherwise the result is empty.
  if (MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()) + 1,
                          reinterpret_cast<wchar_t*>(out.data()), n) != n)
    return WebBytes();
  return out;
}

// An odd trailing byte is dropped, the text stops at the first zero character, and the result
// carries no terminator inside the string.
std::string WebView_Utf16ToText(const WebBytes& utf16, UINT codePage) {
  int chars = static_cast<int>(utf16.size() / 2);
  if (chars == 0) return std::string();
  std::wstring w(static_cast<size_t>(chars), L'\0');
  memcpy(w.data(), utf16.data(), static_cast<size_t>(chars) * 2);
  size_t z = w.find(L'\0');
  if (z != std::wstring::npos) w.resize(z);
  if (w.empty()) return std::string();
  // The first call measures the output size, and the second writes into a buffer of that size.
  int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string WebView_TextToUtf8(const std::string& gbk) { return WebView_Utf16ToText(WebView_TextToUtf16(gbk), CP_UTF8); }

WebBytes WebView_CharsToUtf16(const char* text, UINT codePage) {
  if (!text) return WebBytes();
  return WebView_TextToUtf16(std::string(text), codePage);
}

std::string WebView_Utf8ToText(const char* utf8) {
  if (!utf8) return std::string();
  return WebView_Utf16ToText(WebView_CharsToUtf16(utf8, CP_UTF8));
}

// With an empty argument it expands to a bare return for void operations; it is an unbraced if, so
// it must stand as its own statement.
#define V_OR(fail) \
  if (!view_) return fail

std::string WebView::GetSource() { V_OR(std::string()); return Copy(wkeGetSource(view_)); }
// The temporary UTF-8 string lives until the end of the statement, so its c_str stays valid for
// the call.
void WebView::SetDebugConfig(const char* name, const std::string& value) {
  V_OR();
  wkeSetDebugConfig(view_, name, WebView_TextToUtf8(value).c_str());
}
void WebView::SetDebugConfigRaw(const char* name, const char* value) { V_OR(); wkeSetDebugConfig(view_, name, value); }
void WebView::SetNavigationToNewWindowEnable(bool on) { V_OR(); wkeSetNavigationToNewWindowEnable(view_, on); }
void WebView::SetMouseEnabled(bool on) { V_OR(); wkeSetMouseEnabled(view_, on); }
void WebView::SetTouchEnabled(bool on) { V_OR(); wkeSetTouchEnabled(view_, on); }
void WebView::SetNpapiPluginsEnabled(bool on) { V_OR(); wkeSetNpapiPluginsEnabled(view_, on); }
void WebView::SetHeadlessEnabled(bool on) { V_OR(); wkeSetHeadlessEnabled(view_, on); }
void WebView::SetDragEnable(bool on) { V_OR(); wkeSetDragEnable(view_, on); }
void WebView::SetDragDropEnable(bool on) { V_OR(); wkeSetDragDropEnable(view_, on); }
void WebView::SetMemoryCacheEnable(bool on) { V_OR(); wkeSetMemoryCacheEnable(view_, on); }

// Fills a zeroed record from the process heap, so bytes not written stay zero, hands it to wke,
// and then zeroes and frees it.
void WebView::SetProxy(int type, const std::string& host, int port, const std::string& user,
                       const std::string& password) {
  V_OR();
  // Compilation stops if wke.h declares a record of another size.
  static_assert(sizeof(wkeProxy) == 208, "the proxy record is 208 bytes");
  auto* rec = static_cast<wkeProxy*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(wkeProxy)));
  if (!rec) return;
  rec->type = type;
  // Values outside 0..65535 wrap: 70000 becomes 4464.
  rec->port = static_cast<unsigned short>(port);
  // Converts GBK to UTF-16 and then to UTF-8 inline, keeping both intermediate buffers at hand so
  // they can be zeroed when the text is the password; an empty text leaves the field zero.
  auto fill = [](char* field, size_t limit, const std::string& gbk, bool secret) {
    if (gbk.empty()) return;
    WebBytes w = WebView_TextToUtf16(gbk);
    std::string u8 = WebView_Utf16ToText(w, CP_UTF8);
    memcpy(field, u8.data(), CutUtf8(u8, limit));
    if (secret) {
      SecureZeroMemory(w.data(), w.size());
      Wipe(u8);
    }
  };
  fill(rec->hostname, 99, host, false);
  fill(rec->username, 49, user, false);
  fill(rec->password, 49, password, true);
  wkeSetViewProxy(view_, rec);
  // The whole record, password included, is zeroed before its memory goes back to the heap.
  SecureZeroMemory(rec, sizeof(wkeProxy));
  HeapFree(GetProcessHeap(), 0, rec);
}

std::string WebView::GetName() { V_OR(std::string()); return Copy(wkeGetName(view_)); }
void WebView::SetName(const char* name) { V_OR(); wkeSetName(view_, name); }
void WebView::Sleep() { V_OR(); wkeSleep(view_); }
void WebView::Wake() { V_OR(); wkeWake(view_); }
bool WebView::IsAwake() { V_OR(false); return wkeIsAwake(view_); }
// The temporary WideArg and its UTF-16 bytes live to the end of the statement, covering the wke
// call.
void WebView::SetUserAgent(const std::string& agent) { V_OR(); wkeSetUserAgentW(view_, WideArg(WebView_TextToUtf16(agent)).p); }
void WebView::SetUserAgentW(const WebBytes& agent) { V_OR(); wkeSetUserAgentW(view_, WideArg(agent).p); }
std::string WebView::GetUserAgent() { V_OR(std::string()); return Copy(wkeGetUserAgent(view_)); }
void WebView::LoadW(const WebBytes& url) { V_OR(); wkeLoadW(view_, WideArg(url).p); }
void WebView::Load(const std::string& url) { LoadW(WebView_TextToUtf16(url)); }
void WebView::LoadUrlW(const WebBytes& url) { V_OR(); wkeLoadURLW(view_, WideArg(url).p); }
void WebView::LoadUrl(const std::string& url) { LoadUrlW(WebView_TextToUtf16(url)); }
void WebView::LoadHtmlW(const WebBytes& html) { V_OR(); wkeLoadHTMLW(view_, WideArg(html).p); }
void WebView::LoadHtml(const std::string& html) { LoadHtmlW(WebView_TextToUtf16(html)); }
void WebView::LoadHtmlWithBaseUrl(const std::string& html, const std::string& baseUrl) {
  V_OR();
  wkeLoadHtmlWithBaseUrl(view_, WebView_TextToUtf8(html).c_str(), WebView_TextToUtf8(baseUrl).c_str());
}
void WebView::LoadHtmlWithBaseUrlRaw(const char* html, const char* baseUrl) { V_OR(); wkeLoadHtmlWithBaseUrl(view_, html, baseUrl); }
void WebView::LoadFileW(const WebBytes& file) { V_OR(); wkeLoadFileW(view_, WideArg(file).p); }
void WebView::LoadFile(const std::string& file) { LoadFileW(WebView_TextToUtf16(file)); }
void WebView::PostUrlW(const WebBytes& url, const char* data, int length) {
  V_OR();
  wkePostURLW(view_, WideArg(url).p, data, length);
}
void WebView::PostUrl(const std::string& url, const char* data, int length) { PostUrlW(WebView_TextToUtf16(url), data, length); }
std::string WebView::GetUrlRaw() { V_OR(std::string()); return Copy(wkeGetURL(view_)); }
// wke's URL is read as UTF-8 and converted to GBK; GetUrlRaw returns the same bytes unconverted.
std::string WebView::GetUrl() { V_OR(std::string()); return WebView_Utf8ToText(wkeGetURL(view_)); }
bool WebView::IsLoading() { V_OR(false); return wkeIsLoading(view_); }
bool WebView::IsLoadingSucceeded() { V_OR(false); return wkeIsLoadingSucceeded(view_); }
bool WebView::IsLoadingFailed() { V_OR(false); return wkeIsLoadingFailed(view_); }
bool WebView::IsLoadingCompleted() { V_OR(false); return wkeIsLoadingCompleted(view_); }
bool WebView::IsDocumentReady() { V_OR(false); return wkeIsDocumentReady(view_); }
void WebView::StopLoading() { V_OR(); wkeStopLoading(view_); }
void WebView::Reload() { V_OR(); wkeReload(view_); }
// wke's UTF-16 title is copied with its terminator and converted to GBK.
std::string WebView::GetTitle() { V_OR(std::string()); return WebView_Utf16ToText(WideBytes(wkeGetTitleW(view_))); }
WebBytes WebView::GetTitleW() { V_OR(WebBytes()); return WideBytes(wkeGetTitleW(view_)); }
int WebView::GetWidth() { V_OR(0); return wkeGetWidth(view_); }
int WebView::GetHeight() { V_OR(0); return wkeGetHeight(view_); }
int WebView::GetContentWidth() { V_OR(0); return wkeGetContentWidth(view_); }
int WebView::GetContentHeight() { V_OR(0); return wkeGetContentHeight(view_); }
bool WebView::CanGoBack() { V_OR(false); return wkeCanGoBack(view_); }
bool WebView::GoBack() { V_OR(false); return wkeGoBack(view_); }
bool WebView::CanGoForward() { V_OR(false); return wkeCanGoForward(view_); }
bool WebView::GoForward() { V_OR(false); return wkeGoForward(view_); }
void WebView::EditorSelectAll() { V_OR(); wkeEditorSelectAll(view_); }
void WebView::EditorUnSelect() { V_OR(); wkeEditorUnSelect(view_); }
void WebView::EditorCopy() { V_OR(); wkeEditorCopy(view_); }
void WebView::EditorCut() { V_OR(); wkeEditorCut(view_); }
void WebView::EditorPaste() { V_OR(); wkeEditorPaste(view_); }
void WebView::EditorDelete() { V_OR(); wkeEditorDelete(view_); }
void WebView::EditorUndo() { V_OR(); wkeEditorUndo(view_); }
void WebView::EditorRedo() { V_OR(); wkeEditorRedo(view_); }
std::string WebView::GetCookie() { V_OR(std::string()); return WebView_Utf8ToText(wkeGetCookie(view_)); }
WebBytes WebView::GetCookieW() { V_OR(WebBytes()); return WideBytes(wkeGetCookieW(view_)); }
void WebView::SetCookie(const char* url, const char* cookie) { V_OR(); wkeSetCookie(view_, url, cookie); }
void WebView::SetCookieEnabled(bool on) { V_OR(); wkeSetCookieEnabled(view_, on); }
bool WebView::IsCookieEnabled() { V_OR(false); return wkeIsCookieEnabled(view_); }
void WebView::SetCookieJarPathW(const WebBytes& path) { V_OR(); wkeSetCookieJarPath(view_, WideArg(path).p); }
void WebView::SetCookieJarPath(const std::string& path) { SetCookieJarPathW(WebView_TextToUtf16(path)); }
void WebView::SetCookieJarFullPathW(const WebBytes& path) { V_OR(); wkeSetCookieJarFullPath(view_, WideArg(path).p); }
void WebView::SetCookieJarFullPath(const std::string& path) { SetCookieJarFullPathW(WebView_TextToUtf16(path)); }
void WebView::SetLocalStorageFullPathW(const WebBytes& path) { V_OR(); wkeSetLocalStorageFullPath(view_, WideArg(path).p); }
void WebView::SetLocalStorageFullPath(const std::string& path) { SetLocalStorageFullPathW(WebView_TextToUtf16(path)); }
void WebView::SetMediaVolume(float volume) { V_OR(); wkeSetMediaVolume(view_, volume); }
float WebView::GetMediaVolume() { V_OR(0.0f); return wkeGetMediaVolume(view_); }
void WebView::SetFocus() { V_OR(); wkeSetFocus(view_); }
void WebView::KillFocus() { V_OR(); wkeKillFocus(view_); }
// A zero jsValue is returned while no view is held.
jsValue WebView::RunJsW(const WebBytes& script) { V_OR(0); return wkeRunJSW(view_, WideArg(script).p); }
jsValue WebView::RunJs(const std::string& script) { return RunJsW(WebView_TextToUtf16(script)); }
// The script goes to wke as given, with no conversion from GBK.
jsValue WebView::RunJsUtf8(const char* script) { V_OR(0); return wkeRunJS(view_, script); }
jsValue WebView::RunJsByFrameRaw(wkeWebFrameHandle frame, const char* script, bool inClosure) {
  V_OR(0);
  return wkeRunJsByFrame(view_, frame, script, inClosure);
}
jsValue WebView::RunJsByFrame(wkeWebFrameHandle frame, const std::string& script, bool inClosure) {
  V_OR(0);
  return wkeRunJsByFrame(view_, frame, WebView_TextToUtf8(script).c_str(), inClosure);
}
void WebView::GetMainWorldScriptContext(wkeWebFrameHandle frame, v8ContextPtr* context) {
  V_OR();
  wkeWebFrameGetMainWorldScriptContext(view_, frame, context);
}
jsExecState WebView::GlobalExec() { V_OR(nullptr); return wkeGlobalExec(view_); }
void WebView::SetZoomFactor(float factor) { V_OR(); wkeSetZoomFactor(view_, factor); }
float WebView::GetZoomFactor() { V_OR(0.0f); return wkeGetZoomFactor(view_); }
void WebView::SetEditable(bool on) { V_OR(); wkeSetEditable(view_, on); }
int WebView::GetCursorInfoType() { V_OR(0); return wkeGetCursorInfoType(view_); }
// Shares the key space with the vqOn event records, which ReleaseCallbacks deletes.
void WebView::SetUserKeyValue(const char* key, void* value) { V_OR(); wkeSetUserKeyValue(view_, key, value); }
void* WebView::GetUserKeyValue(const char* key) { V_OR(nullptr); return wkeGetUserKeyValue(view_, key); }

// Builds one wke string per name, hands all of them to wke in one call and deletes them
// afterwards.
void WebView::SetDragFiles(int clientX, int clientY, int screenX, int screenY, const std::vector<std::string>& files) {
  V_OR();
  std::vector<wkeString> strings;
  strings.reserve(files.size());
  for (const std::string& name : files) {
    WebBytes w = WebView_TextToUtf16(name);
    // Drops the terminator that WebView_TextToUtf16 adds: "a.txt" gives 12 bytes and 5 characters,
    // and a failed conversion gives 0 characters and an empty name.
    size_t chars = w.size() >= 2 ? w.size() / 2 - 1 : 0;
    std::wstring wide(chars, L'\0');
    if (chars) memcpy(wide.data(), w.data(), chars * 2);
    // A name for which wke returns no string is skipped, so the count passed on can be smaller
    // than files.size().
    if (wkeString s = wkeCreateStringW(wide.c_str(), chars)) strings.push_back(s);
  }
  POINT client{clientX, clientY}, screen{screenX, screenY};
  // A null array is passed when no string was made, with a count of 0.
  wkeSetDragFiles(view_, &client, &screen, strings.empty() ? nullptr : strings.data(), static_cast<int>(strings.size()));
  for (wkeString s : strings) wkeDeleteString(s);
}

wkeWebFrameHandle WebView::GetMainFrame() { V_OR(nullptr); return wkeWebFrameGetMainFrame(view_); }
void WebView::SetCspCheckEnable(bool on) { V_OR(); wkeSetCspCheckEnable(view_, on); }
void WebView::SetNetInterface(const char* netInterface) { V_OR(); wkeSetViewNetInterface(view_, netInterface); }
bool WebView::IsMainFrame(wkeWebFrameHandle frame) { V_OR(false); return wkeIsMainFrame(view_, frame); }
bool WebView::IsWebRemoteFrame(wkeWebFrameHandle frame) { V_OR(false); return wkeIsWebRemoteFrame(view_, frame); }

// Hides the scroll bars, measures the content, resizes the view to the content, paints into the
// image, then restores the view's size and the overflow style.
WebBytes WebView::Snapshot() {
  V_OR(WebBytes());
  wkeRunJS(view_, "document.body.style.overflow='hidden'");
  int cw = wkeGetContentWidth(view_), ch = wkeGetContentHeight(view_);
  int vw = wkeGetWidth(view_), vh = wkeGetHeight(view_);
  // Computed in 64 bits so a large page cannot overflow int: 1920 × 1080 × 4 = 8,294,400 bytes. It
  // is zero when either side is not positive.
  uint64_t pixels = cw > 0 && ch > 0 ? static_cast<uint64_t>(cw) * static_cast<uint64_t>(ch) * 4u : 0;
  // The overflow style is restored on this early return too.
  if (pixels == 0 || pixels > kMaxSnapshotBytes) {
    wkeRunJS(view_, "document.body.style.overflow='visible'");
    return WebBytes();
  }
  WebBytes image;
  // 54 header bytes, the 14-byte file header and the 40-byte info header of the BMP format, then 4
  // bytes per pixel.
  image.resize(54 + static_cast<size_t>(pixels));
  uint8_t* h = image.data();
  Put16(h + 0, 19778);
  Put32(h + 2, static_cast<uint32_t>(54 + pixels));
  Put32(h + 6, 0);
  // Offset of the pixels from the file start, right after the two headers.
  Put32(h + 10, 54);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(cw));
  // A negative height marks the rows as stored top row first.
  Put32(h + 22, static_cast<uint32_t>(-ch));
  Put16(h + 26, 1);
  // 32 bits per pixel, matching the 4 bytes per pixel counted above.
  Put16(h + 28, 32);
  Put32(h + 30, 0);
  Put32(h + 34, static_cast<uint32_t>(pixels));
  Put32(h + 38, 3780);
  Put32(h + 42, 3780);
  Put32(h + 46, 0);
  Put32(h + 50, 0);
  // The view is resized to the content so one paint covers the whole page and fills exactly the cw
  // × ch × 4 bytes after the header; the earlier size is put back straight after.
  wkeResize(view_, cw, ch);
  wkePaint(view_, h + 54, 0);
  wkeResize(view_, vw, vh);
  wkeRunJS(view_, "document.body.style.overflow='visible'");
  return image;
}

void WebView::Gc(long interval) { V_OR(); wkeGC(view_, interval); }
void WebView::SetDeviceParameter(const char* device, const char* text, int number, float value) {
  V_OR();
  wkeSetDeviceParameter(view_, device, text, number, value);
}
void WebView::AddPluginDirectory(const std::string& path) { AddPluginDirectoryW(WebView_TextToUtf16(path)); }
void WebView::AddPluginDirectoryW(const WebBytes& path) { V_OR(); wkeAddPluginDirectory(view_, WideArg(path).p); }
jsExecState WebView::GetGlobalExecByFrame(wkeWebFrameHandle frame) { V_OR(nullptr); return wkeGetGlobalExecByFrame(view_, frame); }
void WebView::InsertCssByFrame(wkeWebFrameHandle frame, const std::string& css) {
  V_OR();
  wkeInsertCSSByFrame(view_, frame, WebView_TextToUtf8(css).c_str());
}
void WebView::SetResourceGc(long interval) { V_OR(); wkeSetResourceGc(view_, interval); }
// A null URL from wke gives an empty text.
std::string WebView::GetFrameUrl(wkeWebFrameHandle frame) { V_OR(std::string()); return Copy(wkeGetFrameUrl(view_, frame)); }
bool WebView::IsProcessingUserGesture() { V_OR(false); return wkeIsProcessingUserGesture(view_); }
