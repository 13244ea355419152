// WebView: one web view bound to one host window of the caller. The host window's own
// messages drive the view (size, paint, keys, mouse, wheel, menu, cursor, focus, input
// method); the view is destroyed with its window. Texts are GBK unless an operation's
// name ends in W, which takes or gives UTF-16 bytes ending with a zero character.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wke.h"

using WebBytes = std::vector<uint8_t>;

// Conversions used by the class; each answers empty bytes / an empty text on failure.
WebBytes WebView_TextToUtf16(const std::string& text, UINT codePage = 936);
// Drops an odd trailing byte, stops at the first zero character and returns the text without a
// terminator; bytes holding only a zero character give an empty text.
std::string WebView_Utf16ToText(const WebBytes& utf16, UINT codePage = 936);
// Goes from GBK to UTF-16 (code page 936) and then to UTF-8, so for "ab" the 6 UTF-16 bytes,
// terminator included, come back as the 2 bytes "ab" with no zero kept.
std::string WebView_TextToUtf8(const std::string& gbk);
// A null pointer gives empty bytes; otherwise the result is that of WebView_TextToUtf16 and ends
// with a zero character.
WebBytes WebView_CharsToUtf16(const char* text, UINT codePage);
std::string WebView_Utf8ToText(const char* utf8);

RECT WebView_MakeRect(int left, int top, int right, int bottom);
int WebView_LoWord(LPARAM value);
int WebView_HiWord(LPARAM value);

// Installed by the first Create for its thread; never removed.
extern HHOOK hWebViewMsgHook;

class WebView {
 public:
  WebView() = default;
  // Destroys a view still held, so that its host window never reaches a freed object.
  ~WebView();
  // Copying is deleted because two objects sharing one handle would each destroy the same view in
  // their destructors.
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool ApplyMaxRect(HWND hwnd, LPARAM minMaxInfo);  // true when nothing was applied
  LRESULT HitTest(HWND hwnd, LPARAM lParam);
  // Detaches each event forwarding that has a record under its user key, then frees the record and
  // clears the key; a second call finds no records and does nothing.
  void ReleaseCallbacks();
  bool Create(HWND hwnd, bool transparent = false);
  // Stores the handle as given, with no check; a handle held before is neither destroyed nor
  // released from its callbacks.
  void SetHandle(wkeWebView view) { view_ = view; }
  void Destroy();
  HWND GetHostHwnd();
  void SetMaxRect(int x, int y, int cx, int cy);
  void EnableBorderResize(bool on);
  wkeWebView GetHandle() const { return view_; }

  std::string GetSource();
  // Converts the GBK value to UTF-8 first while the name goes through unchanged; SetDebugConfigRaw
  // passes both unchanged.
  void SetDebugConfig(const char* name, const std::string& value);
  void SetDebugConfigRaw(const char* name, const char* value);
  void SetNavigationToNewWindowEnable(bool on);
  void SetMouseEnabled(bool on);
  void SetTouchEnabled(bool on);
  void SetNpapiPluginsEnabled(bool on);
  void SetHeadlessEnabled(bool on);
  void SetDragEnable(bool on);
  void SetDragDropEnable(bool on);
  void SetMemoryCacheEnable(bool on);
  // The port is narrowed to 16 bits, and the texts are cut at character boundaries to 99 bytes of
  // UTF-8 for the host name and 49 for user and password.
  void SetProxy(int type, const std::string& host, int port, const std::string& user = std::string(),
                const std::string& password = std::string());
  std::string GetName();
  void SetName(const char* name);
  void Sleep();
  void Wake();
  bool IsAwake();
  void SetUserAgent(const std::string& agent);
  // Takes UTF-16 bytes with or without a terminating zero character; an unterminated argument is
  // copied and terminated before the call.
  void SetUserAgentW(const WebBytes& agent);
  std::string GetUserAgent();
  void LoadW(const WebBytes& url);
  void Load(const std::string& url);
  void LoadUrlW(const WebBytes& url);
  void LoadUrl(const std::string& url);
  void LoadHtmlW(const WebBytes& html);
  void LoadHtml(const std::string& html);
  // Both texts are converted from GBK to UTF-8; the Raw form hands its pointers to wke unchanged.
  void LoadHtmlWithBaseUrl(const std::string& html, const std::string& baseUrl);
  void LoadHtmlWithBaseUrlRaw(const char* html, const char* baseUrl);
  void LoadFileW(const WebBytes& file);
  void LoadFile(const std::string& file);
  void PostUrlW(const WebBytes& url, const char* data, int length);
  void PostUrl(const std::string& url, const char* data, int length);
  // Returns wke's URL bytes as given, while GetUrl converts them from UTF-8 to GBK.
  std::string GetUrlRaw();
  std::string GetUrl();
  bool IsLoading();
  bool IsLoadingSucceeded();
  bool IsLoadingFailed();
  bool IsLoadingCompleted();
  bool IsDocumentReady();
  void StopLoading();
  void Reload();
  std::string GetTitle();
  // The bytes include the title's terminating zero character; a null title from wke gives empty
  // bytes.
  WebBytes GetTitleW();
  int GetWidth();
  int GetHeight();
  int GetContentWidth();
  int GetContentHeight();
  bool CanGoBack();
  bool GoBack();
  bool CanGoForward();
  bool GoForward();
  void EditorSelectAll();
  void EditorUnSelect();
  void EditorCopy();
  void EditorCut();
  void EditorPaste();
  void EditorDelete();
  void EditorUndo();
  void EditorRedo();
  std::string GetCookie();
  // As GetTitleW: the terminator is included, and a null cookie text gives empty bytes.
  WebBytes GetCookieW();
  void SetCookie(const char* url, const char* cookie);
  void SetCookieEnabled(bool on);
  bool IsCookieEnabled();
  void SetCookieJarPathW(const WebBytes& path);
  void SetCookieJarPath(const std::string& path);
  void SetCookieJarFullPathW(const WebBytes& path);
  void SetCookieJarFullPath(const std::string& path);
  void SetLocalStorageFullPathW(const WebBytes& path);
  void SetLocalStorageFullPath(const std::string& path);
  void SetMediaVolume(float volume);
  float GetMediaVolume();
  void SetFocus();
  void KillFocus();
  jsValue RunJsW(const WebBytes& script);
  jsValue RunJs(const std::string& script);
  // The script goes to wke unconverted, whereas RunJs and RunJsW pass UTF-16 and RunJsByFrame
  // converts GBK to UTF-8.
  jsValue RunJsUtf8(const char* script);
  jsValue RunJsByFrameRaw(wkeWebFrameHandle frame, const char* script, bool inClosure);
  jsValue RunJsByFrame(wkeWebFrameHandle frame, const std::string& script, bool inClosure);
  void GetMainWorldScriptContext(wkeWebFrameHandle frame, v8ContextPtr* context);
  jsExecState GlobalExec();
  void SetZoomFactor(float factor);
  float GetZoomFactor();
  void SetEditable(bool on);
  int GetCursorInfoType();
  // Keys beginning with vqOn hold the event records of web_view_events.cpp, and ReleaseCallbacks
  // deletes whatever pointer it finds under them, so no other value may be stored under those
  // keys.
  void SetUserKeyValue(const char* key, void* value);
  void* GetUserKeyValue(const char* key);
  // Each GBK name is passed as UTF-16 without its terminator; names for which wke creates no
  // string are left out, so the count given to wke can be less than files.size().
  void SetDragFiles(int clientX, int clientY, int screenX, int screenY, const std::vector<std::string>& files);
  wkeWebFrameHandle GetMainFrame();
  void SetCspCheckEnable(bool on);
  void SetNetInterface(const char* netInterface);
  bool IsMainFrame(wkeWebFrameHandle frame);
  bool IsWebRemoteFrame(wkeWebFrameHandle frame);
  // Returns a whole BMP file, 54 header bytes and then 32-bit pixels of the full content size, or
  // empty bytes when the content has no area or its pixels exceed 256 MiB.
  WebBytes Snapshot();
  void Gc(long interval);
  void SetDeviceParameter(const char* device, const char* text, int number, float value);
  void AddPluginDirectory(const std::string& path);
  void AddPluginDirectoryW(const WebBytes& path);
  jsExecState GetGlobalExecByFrame(wkeWebFrameHandle frame);
  void InsertCssByFrame(wkeWebFrameHandle frame, const std::string& css);
  void SetResourceGc(long interval);
  std::string GetFrameUrl(wkeWebFrameHandle frame);
  bool IsProcessingUserGesture();

  // Event registrations: the handler gets the wke callback's arguments, with param as
  // the callback's parameter. A second registration replaces the first.
  void OnTitleChanged(wkeTitleChangedCallback handler, void* param);
  void OnUrlChanged(wkeURLChangedCallback handler, void* param);
  void OnUrlChanged2(wkeURLChangedCallback2 handler, void* param);
  void OnAlertBox(wkeAlertBoxCallback handler, void* param);
  void OnConfirmBox(wkeConfirmBoxCallback handler, void* param);
  void OnPromptBox(wkePromptBoxCallback handler, void* param);
  void OnNavigation(wkeNavigationCallback handler, void* param);
  void OnCreateView(wkeCreateViewCallback handler, void* param);
  void OnDocumentReady(wkeDocumentReadyCallback handler, void* param);
  void OnDocumentReady2(wkeDocumentReady2Callback handler, void* param);
  void OnLoadingFinish(wkeLoadingFinishCallback handler, void* param);
  void OnDownload(wkeDownloadCallback handler, void* param);
  void OnConsole(wkeConsoleCallback handler, void* param);
  void OnLoadUrlBegin(wkeLoadUrlBeginCallback handler, void* param);
  void OnLoadUrlEnd(wkeLoadUrlEndCallback handler, void* param);
  void OnDidCreateScriptContext(wkeDidCreateScriptContextCallback handler, void* param);
  void OnWillReleaseScriptContext(wkeWillReleaseScriptContextCallback handler, void* param);
  void OnResponse(wkeNetResponseCallback handler, void* param);
  void OnMouseOverUrlChanged(wkeMouseOverUrlChangedCallback handler, void* param);
  void OnWillMediaLoad(wkeWillMediaLoadCallback handler, void* param);
  // The record built for this call stays under its key until ReleaseCallbacks, since the view may
  // call it later.
  void ShowDevtoolsW(const WebBytes& path, wkeOnShowDevtoolsCallback handler, void* param);
  void ShowDevtools(const std::string& path, wkeOnShowDevtoolsCallback handler, void* param);
  // Returns wke's answer, or 0 without a view or when the record cannot be allocated.
  int NetGetFavicon(wkeNetGetFaviconCallback handler, void* param);

 private:
  wkeWebView view_ = nullptr;
};

LRESULT CALLBACK WebView_SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WebView_MsgHookProc(int code, WPARAM wParam, LPARAM lParam);
// Registered by WebView_RegisterPaint, which passes the host window handle as param.
void WKE_CALL WebView_OnPaintUpdated(wkeWebView view, void* param, HDC dc, int x, int y, int cx, int cy);
void WebView_InitRuntime();
void WebView_InstallMsgHook();
void WebView_Subclass(wkeWebView view, HWND hwnd, WebView* object);
