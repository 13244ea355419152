/* wke.h: public interface of the web view DLL (wke.dll).
 *
 * Conventions that hold for every call:
 * - The thread that calls wkeInitialize owns the runtime and every view. A call from any
 *   other thread does nothing, answers 0 / false / NULL and writes a log line.
 * - A view is an opaque handle. A call on NULL or on a destroyed view does nothing and
 *   answers 0 / false / NULL.
 * - Loads are asynchronous: wkeLoadURLW and its relatives only queue the load. Every
 *   callback (navigation, document ready, paint updated, ...) runs later, from message
 *   dispatch on the owner thread; the owner thread must pump messages.
 * - A view may be destroyed from inside one of its callbacks; it is freed once the
 *   callback returns, and nothing fires for it afterwards.
 * - Texts answered by the view (wkeGetURL, wkeGetTitleW, jsToStringW, ...) stay valid
 *   until the next call of the same kind on the same view: copy them at once.
 * - utf8 texts are UTF-8; wchar_t texts are UTF-16.
 * - Every function and callback uses the C calling convention, so the i686 exports carry
 *   their plain names.
 * - Diagnostics go to the file named by the environment variable WKE_STANDIN_LOG (no
 *   log when it is unset).
 */
#ifndef WKE_H
#define WKE_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef WKE_BUILD
#define WKE_API __declspec(dllexport)
#else
#define WKE_API __declspec(dllimport)
#endif
#define WKE_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles and plain types ------------------------------------------------------ */
typedef char utf8;
typedef struct wkeViewTag* wkeWebView;        /* one view */
typedef struct wkeStringTag* wkeString;       /* a text handed to callbacks or made by wkeCreateStringW */
typedef struct wkeFrameTag* wkeWebFrameHandle; /* a frame of a view's current page */
typedef struct jsExecStateTag* jsExecState;   /* script state of a view */
typedef int64_t jsValue;                      /* a script value; 0 is undefined */
typedef void* wkeNetJob;                      /* a request in flight (read-only for callers) */
typedef void* v8ContextPtr;                   /* no script contexts exist: always NULL */

typedef struct wkeRect {
  int x;
  int y;
  int w;
  int h;
} wkeRect;

typedef enum wkeProxyType {
  WKE_PROXY_NONE = 0,
  WKE_PROXY_HTTP = 1,
  WKE_PROXY_SOCKS4 = 2,
  WKE_PROXY_SOCKS4A = 3,
  WKE_PROXY_SOCKS5 = 4,
  WKE_PROXY_SOCKS5HOSTNAME = 5
} wkeProxyType;

/* 208 bytes: type at 0, hostname at 4, port at 104, username at 106, password at 156. */
typedef struct wkeProxy {
  int type;
  char hostname[100];
  unsigned short port;
  char username[50];
  char password[50];
} wkeProxy;

typedef enum wkeNavigationType {
  WKE_NAVIGATION_TYPE_LINKCLICK = 0,
  WKE_NAVIGATION_TYPE_FORMSUBMITTE = 1,
  WKE_NAVIGATION_TYPE_BACKFORWARD = 2,
  WKE_NAVIGATION_TYPE_RELOAD = 3,
  WKE_NAVIGATION_TYPE_FORMRESUBMITT = 4,
  WKE_NAVIGATION_TYPE_OTHER = 5
} wkeNavigationType;

/* Modifier flags of the mouse, wheel and context-menu events. */
enum wkeMouseFlags {
  WKE_LBUTTON = 0x01,
  WKE_RBUTTON = 0x02,
  WKE_SHIFT = 0x04,
  WKE_CONTROL = 0x08,
  WKE_MBUTTON = 0x10
};

/* Flags of the key events. */
enum wkeKeyFlags { WKE_EXTENDED = 0x0100, WKE_REPEAT = 0x4000 };

typedef enum wkeLoadingResult {
  WKE_LOADING_SUCCEEDED = 0,
  WKE_LOADING_FAILED = 1,
  WKE_LOADING_CANCELED = 2
} wkeLoadingResult;

typedef enum wkeConsoleLevel {
  WKE_CONSOLE_LOG = 1,
  WKE_CONSOLE_WARNING = 2,
  WKE_CONSOLE_ERROR = 3,
  WKE_CONSOLE_DEBUG = 4,
  WKE_CONSOLE_INFO = 5
} wkeConsoleLevel;

/* wkeGetCursorInfoType answers. */
enum wkeCursorInfo { WKE_CURSOR_POINTER = 0, WKE_CURSOR_HAND = 2 };

typedef struct wkeWindowFeatures {
  int x;
  int y;
  int width;
  int height;
  bool menuBarVisible;
  bool statusBarVisible;
  bool toolBarVisible;
  bool locationBarVisible;
  bool scrollbarsVisible;
  bool resizable;
  bool fullscreen;
} wkeWindowFeatures;

typedef struct wkeMediaLoadInfo {
  int size;
  int width;
  int height;
  double duration;
} wkeMediaLoadInfo;

typedef struct wkeMemBuf {
  int unuse;
  void* data;
  size_t length;
} wkeMemBuf;

/* ---- Callbacks (view, the parameter given at registration, event arguments) ------- */
typedef void(WKE_CALL* wkePaintUpdatedCallback)(wkeWebView webView, void* param, HDC hdc, int x, int y, int cx,
                                                int cy);
typedef bool(WKE_CALL* wkeNavigationCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType,
                                              wkeString url);
typedef void(WKE_CALL* wkeDocumentReadyCallback)(wkeWebView webView, void* param);
typedef void(WKE_CALL* wkeDocumentReady2Callback)(wkeWebView webView, void* param, wkeWebFrameHandle frameId);
typedef void(WKE_CALL* wkeTitleChangedCallback)(wkeWebView webView, void* param, const wkeString title);
typedef void(WKE_CALL* wkeURLChangedCallback)(wkeWebView webView, void* param, const wkeString url);
typedef void(WKE_CALL* wkeURLChangedCallback2)(wkeWebView webView, void* param, wkeWebFrameHandle frameId,
                                               const wkeString url);
typedef void(WKE_CALL* wkeAlertBoxCallback)(wkeWebView webView, void* param, const wkeString msg);
typedef bool(WKE_CALL* wkeConfirmBoxCallback)(wkeWebView webView, void* param, const wkeString msg);
typedef bool(WKE_CALL* wkePromptBoxCallback)(wkeWebView webView, void* param, const wkeString msg,
                                             const wkeString defaultResult, wkeString result);
typedef wkeWebView(WKE_CALL* wkeCreateViewCallback)(wkeWebView webView, void* param,
                                                    wkeNavigationType navigationType, const wkeString url,
                                                    const wkeWindowFeatures* windowFeatures);
typedef void(WKE_CALL* wkeLoadingFinishCallback)(wkeWebView webView, void* param, const wkeString url,
                                                 wkeLoadingResult result, const wkeString failedReason);
typedef bool(WKE_CALL* wkeDownloadCallback)(wkeWebView webView, void* param, const char* url);
typedef void(WKE_CALL* wkeConsoleCallback)(wkeWebView webView, void* param, wkeConsoleLevel level,
                                           const wkeString message, const wkeString sourceName,
                                           unsigned sourceLine, const wkeString stackTrace);
typedef bool(WKE_CALL* wkeLoadUrlBeginCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job);
typedef void(WKE_CALL* wkeLoadUrlEndCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job,
                                              void* buf, int len);
typedef void(WKE_CALL* wkeDidCreateScriptContextCallback)(wkeWebView webView, void* param,
                                                          wkeWebFrameHandle frameId, void* context,
                                                          int extensionGroup, int worldId);
typedef void(WKE_CALL* wkeWillReleaseScriptContextCallback)(wkeWebView webView, void* param,
                                                            wkeWebFrameHandle frameId, void* context, int worldId);
typedef bool(WKE_CALL* wkeNetResponseCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job);
typedef void(WKE_CALL* wkeMouseOverUrlChangedCallback)(wkeWebView webView, void* param, const wkeString url);
typedef void(WKE_CALL* wkeWillMediaLoadCallback)(wkeWebView webView, void* param, const utf8* url,
                                                 wkeMediaLoadInfo* info);
typedef void(WKE_CALL* wkeOnShowDevtoolsCallback)(wkeWebView webView, void* param);
typedef void(WKE_CALL* wkeNetGetFaviconCallback)(wkeWebView webView, void* param, const utf8* url,
                                                 wkeMemBuf* buf);

/* ---- Runtime ------------------------------------------------------------------------ */
WKE_API void WKE_CALL wkeInitialize(void);
WKE_API bool WKE_CALL wkeIsInitialize(void);

/* ---- View life, host and size ------------------------------------------------------- */
WKE_API wkeWebView WKE_CALL wkeCreateWebView(void);
WKE_API void WKE_CALL wkeDestroyWebView(wkeWebView webView);
WKE_API void WKE_CALL wkeSetHandle(wkeWebView webView, HWND wnd);
WKE_API HWND WKE_CALL wkeGetHostHWND(wkeWebView webView);
WKE_API void WKE_CALL wkeSetTransparent(wkeWebView webView, bool transparent);
WKE_API void WKE_CALL wkeResize(wkeWebView webView, int w, int h);
WKE_API int WKE_CALL wkeGetWidth(wkeWebView webView);
WKE_API int WKE_CALL wkeGetHeight(wkeWebView webView);
WKE_API int WKE_CALL wkeGetContentWidth(wkeWebView webView);
WKE_API int WKE_CALL wkeGetContentHeight(wkeWebView webView);
WKE_API void WKE_CALL wkeSetName(wkeWebView webView, const char* name);
WKE_API const char* WKE_CALL wkeGetName(wkeWebView webView);
WKE_API void WKE_CALL wkeSetUserKeyValue(wkeWebView webView, const char* key, void* value);
WKE_API void* WKE_CALL wkeGetUserKeyValue(wkeWebView webView, const char* key);
WKE_API void WKE_CALL wkeSleep(wkeWebView webView);
WKE_API void WKE_CALL wkeWake(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsAwake(wkeWebView webView);

/* ---- Painting ------------------------------------------------------------------------ */
/* The view paints into a 32-bpp top-down DIB selected into its own DC. */
WKE_API void WKE_CALL wkeRepaintIfNeeded(wkeWebView webView);
WKE_API HDC WKE_CALL wkeGetViewDC(wkeWebView webView);
/* Copies the view's pixels (width x height x 4 bytes) into bits; pitch 0 means width x 4. */
WKE_API void WKE_CALL wkePaint(wkeWebView webView, void* bits, int pitch);
/* Caret rectangle in client coordinates; false (and a zero rectangle) without a caret. */
WKE_API bool WKE_CALL wkeGetCaretRect(wkeWebView webView, wkeRect* rect);

/* ---- Loading ------------------------------------------------------------------------- */
WKE_API void WKE_CALL wkeLoadURLW(wkeWebView webView, const wchar_t* url);
WKE_API void WKE_CALL wkeLoadW(wkeWebView webView, const wchar_t* url);
WKE_API void WKE_CALL wkePostURLW(wkeWebView webView, const wchar_t* url, const char* postData, int postLen);
WKE_API void WKE_CALL wkeLoadHTMLW(wkeWebView webView, const wchar_t* html);
WKE_API void WKE_CALL wkeLoadHtmlWithBaseUrl(wkeWebView webView, const utf8* html, const utf8* baseUrl);
WKE_API void WKE_CALL wkeLoadFileW(wkeWebView webView, const wchar_t* filename);
WKE_API void WKE_CALL wkeStopLoading(wkeWebView webView);
WKE_API void WKE_CALL wkeReload(wkeWebView webView);
WKE_API bool WKE_CALL wkeCanGoBack(wkeWebView webView);
WKE_API bool WKE_CALL wkeGoBack(wkeWebView webView);
WKE_API bool WKE_CALL wkeCanGoForward(wkeWebView webView);
WKE_API bool WKE_CALL wkeGoForward(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsLoading(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsLoadingSucceeded(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsLoadingFailed(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsLoadingCompleted(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsDocumentReady(wkeWebView webView);
WKE_API const utf8* WKE_CALL wkeGetURL(wkeWebView webView);
WKE_API const wchar_t* WKE_CALL wkeGetTitleW(wkeWebView webView);
WKE_API const utf8* WKE_CALL wkeGetSource(wkeWebView webView);
WKE_API void WKE_CALL wkeSetUserAgentW(wkeWebView webView, const wchar_t* userAgent);
WKE_API const char* WKE_CALL wkeGetUserAgent(wkeWebView webView);
WKE_API void WKE_CALL wkeSetViewProxy(wkeWebView webView, wkeProxy* proxy);
WKE_API void WKE_CALL wkeSetViewNetInterface(wkeWebView webView, const char* netInterface);
WKE_API void WKE_CALL wkeSetDebugConfig(wkeWebView webView, const char* debug, const char* param);

/* ---- Cookies and storage ------------------------------------------------------------- */
/* cookie: one Set-Cookie value ("name=value; Path=/; Max-Age=60") for the address url. */
WKE_API void WKE_CALL wkeSetCookie(wkeWebView webView, const utf8* url, const utf8* cookie);
/* The Cookie header the current address would send ("a=1; b=2"). */
WKE_API const utf8* WKE_CALL wkeGetCookie(wkeWebView webView);
WKE_API const wchar_t* WKE_CALL wkeGetCookieW(wkeWebView webView);
WKE_API void WKE_CALL wkeSetCookieEnabled(wkeWebView webView, bool enable);
WKE_API bool WKE_CALL wkeIsCookieEnabled(wkeWebView webView);
/* A directory: the jar is the file "cookies.dat" inside it. Written only while it exists. */
WKE_API void WKE_CALL wkeSetCookieJarPath(wkeWebView webView, const wchar_t* path);
WKE_API void WKE_CALL wkeSetCookieJarFullPath(wkeWebView webView, const wchar_t* path);
WKE_API void WKE_CALL wkeSetLocalStorageFullPath(wkeWebView webView, const wchar_t* path);

/* ---- Scripts (no engine: a fixed set of expressions is understood) -------------------- */
WKE_API jsValue WKE_CALL wkeRunJSW(wkeWebView webView, const wchar_t* script);
WKE_API jsValue WKE_CALL wkeRunJS(wkeWebView webView, const utf8* script);
WKE_API jsValue WKE_CALL wkeRunJsByFrame(wkeWebView webView, wkeWebFrameHandle frameId, const utf8* script,
                                         bool isInClosure);
WKE_API jsExecState WKE_CALL wkeGlobalExec(wkeWebView webView);
WKE_API jsExecState WKE_CALL wkeGetGlobalExecByFrame(wkeWebView webView, wkeWebFrameHandle frameId);
WKE_API const wchar_t* WKE_CALL jsToStringW(jsExecState es, jsValue v);
WKE_API void WKE_CALL wkeInsertCSSByFrame(wkeWebView webView, wkeWebFrameHandle frameId, const utf8* cssText);
WKE_API void WKE_CALL wkeWebFrameGetMainWorldScriptContext(wkeWebView webView, wkeWebFrameHandle frameId,
                                                          v8ContextPtr* contextOut);
WKE_API bool WKE_CALL wkeIsProcessingUserGesture(wkeWebView webView);

/* ---- Frames --------------------------------------------------------------------------- */
WKE_API wkeWebFrameHandle WKE_CALL wkeWebFrameGetMainFrame(wkeWebView webView);
WKE_API bool WKE_CALL wkeIsMainFrame(wkeWebView webView, wkeWebFrameHandle frameId);
WKE_API bool WKE_CALL wkeIsWebRemoteFrame(wkeWebView webView, wkeWebFrameHandle frameId);
WKE_API const utf8* WKE_CALL wkeGetFrameUrl(wkeWebView webView, wkeWebFrameHandle frameId);

/* ---- Strings ---------------------------------------------------------------------------- */
WKE_API const wchar_t* WKE_CALL wkeGetStringW(wkeString string);
WKE_API wkeString WKE_CALL wkeCreateStringW(const wchar_t* str, size_t len);
WKE_API void WKE_CALL wkeDeleteString(wkeString string);

/* ---- Input ------------------------------------------------------------------------------ */
/* Each answers true when the view handled the event. */
WKE_API bool WKE_CALL wkeFireMouseEvent(wkeWebView webView, unsigned int message, int x, int y,
                                        unsigned int flags);
WKE_API bool WKE_CALL wkeFireMouseWheelEvent(wkeWebView webView, int x, int y, int delta, unsigned int flags);
WKE_API bool WKE_CALL wkeFireKeyDownEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags,
                                          bool systemKey);
WKE_API bool WKE_CALL wkeFireKeyUpEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags,
                                        bool systemKey);
WKE_API bool WKE_CALL wkeFireKeyPressEvent(wkeWebView webView, unsigned int charCode, unsigned int flags,
                                           bool systemKey);
WKE_API bool WKE_CALL wkeFireContextMenuEvent(wkeWebView webView, int x, int y, unsigned int flags);
/* Only WM_SETCURSOR is understood: it sets the hand over a link, else the arrow. */
WKE_API bool WKE_CALL wkeFireWindowsMessage(wkeWebView webView, HWND hWnd, UINT message, WPARAM wParam,
                                            LPARAM lParam, LRESULT* result);
WKE_API void WKE_CALL wkeSetFocus(wkeWebView webView);
WKE_API void WKE_CALL wkeKillFocus(wkeWebView webView);
WKE_API int WKE_CALL wkeGetCursorInfoType(wkeWebView webView);
WKE_API void WKE_CALL wkeSetDragFiles(wkeWebView webView, const POINT* clientPos, const POINT* screenPos,
                                      wkeString* files, int filesCount);

/* ---- Editing (pages have no editable content: these do nothing) -------------------------- */
WKE_API void WKE_CALL wkeEditorSelectAll(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorUnSelect(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorCopy(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorCut(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorPaste(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorDelete(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorUndo(wkeWebView webView);
WKE_API void WKE_CALL wkeEditorRedo(wkeWebView webView);
WKE_API void WKE_CALL wkeSetEditable(wkeWebView webView, bool editable);

/* ---- Settings kept by the view ----------------------------------------------------------- */
WKE_API void WKE_CALL wkeSetNavigationToNewWindowEnable(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetMouseEnabled(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetTouchEnabled(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetNpapiPluginsEnabled(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetHeadlessEnabled(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetDragEnable(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetDragDropEnable(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetMemoryCacheEnable(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetCspCheckEnable(wkeWebView webView, bool enable);
WKE_API void WKE_CALL wkeSetMediaVolume(wkeWebView webView, float volume);
WKE_API float WKE_CALL wkeGetMediaVolume(wkeWebView webView);
WKE_API void WKE_CALL wkeSetZoomFactor(wkeWebView webView, float factor);
WKE_API float WKE_CALL wkeGetZoomFactor(wkeWebView webView);
WKE_API void WKE_CALL wkeSetDeviceParameter(wkeWebView webView, const char* device, const char* paramStr,
                                            int paramInt, float paramFloat);
WKE_API void WKE_CALL wkeAddPluginDirectory(wkeWebView webView, const wchar_t* path);
WKE_API void WKE_CALL wkeGC(wkeWebView webView, long intervalSec);
WKE_API void WKE_CALL wkeSetResourceGc(wkeWebView webView, long intervalSec);

/* ---- Events: one handler per event and view; NULL removes it ------------------------------ */
WKE_API void WKE_CALL wkeOnPaintUpdated(wkeWebView webView, wkePaintUpdatedCallback callback, void* param);
WKE_API void WKE_CALL wkeOnNavigation(wkeWebView webView, wkeNavigationCallback callback, void* param);
WKE_API void WKE_CALL wkeOnDocumentReady(wkeWebView webView, wkeDocumentReadyCallback callback, void* param);
WKE_API void WKE_CALL wkeOnDocumentReady2(wkeWebView webView, wkeDocumentReady2Callback callback, void* param);
WKE_API void WKE_CALL wkeOnTitleChanged(wkeWebView webView, wkeTitleChangedCallback callback, void* param);
WKE_API void WKE_CALL wkeOnURLChanged(wkeWebView webView, wkeURLChangedCallback callback, void* param);
WKE_API void WKE_CALL wkeOnURLChanged2(wkeWebView webView, wkeURLChangedCallback2 callback, void* param);
WKE_API void WKE_CALL wkeOnAlertBox(wkeWebView webView, wkeAlertBoxCallback callback, void* param);
WKE_API void WKE_CALL wkeOnConfirmBox(wkeWebView webView, wkeConfirmBoxCallback callback, void* param);
WKE_API void WKE_CALL wkeOnPromptBox(wkeWebView webView, wkePromptBoxCallback callback, void* param);
WKE_API void WKE_CALL wkeOnCreateView(wkeWebView webView, wkeCreateViewCallback callback, void* param);
WKE_API void WKE_CALL wkeOnLoadingFinish(wkeWebView webView, wkeLoadingFinishCallback callback, void* param);
WKE_API void WKE_CALL wkeOnDownload(wkeWebView webView, wkeDownloadCallback callback, void* param);
WKE_API void WKE_CALL wkeOnConsole(wkeWebView webView, wkeConsoleCallback callback, void* param);
WKE_API void WKE_CALL wkeOnLoadUrlBegin(wkeWebView webView, wkeLoadUrlBeginCallback callback, void* param);
WKE_API void WKE_CALL wkeOnLoadUrlEnd(wkeWebView webView, wkeLoadUrlEndCallback callback, void* param);
WKE_API void WKE_CALL wkeOnDidCreateScriptContext(wkeWebView webView, wkeDidCreateScriptContextCallback callback,
                                                  void* param);
WKE_API void WKE_CALL wkeOnWillReleaseScriptContext(wkeWebView webView,
                                                    wkeWillReleaseScriptContextCallback callback, void* param);
WKE_API void WKE_CALL wkeNetOnResponse(wkeWebView webView, wkeNetResponseCallback callback, void* param);
WKE_API void WKE_CALL wkeOnMouseOverUrlChanged(wkeWebView webView, wkeMouseOverUrlChangedCallback callback,
                                               void* param);
WKE_API void WKE_CALL wkeOnWillMediaLoad(wkeWebView webView, wkeWillMediaLoadCallback callback, void* param);
/* No developer tools exist: nothing opens and the callback never runs. */
WKE_API void WKE_CALL wkeShowDevtools(wkeWebView webView, const wchar_t* path, wkeOnShowDevtoolsCallback callback,
                                      void* param);
/* Pages carry no favicon here: answers 0 and the callback never runs. */
WKE_API int WKE_CALL wkeNetGetFavicon(wkeWebView webView, wkeNetGetFaviconCallback callback, void* param);

#ifdef __cplusplus
}
#endif

#endif /* WKE_H */
