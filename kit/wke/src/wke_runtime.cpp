// The web view runtime: its owner thread, the message-only window that carries every
// asynchronous report to that thread, the table of live views, the log and the text
// conversions the other parts share.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>

#include "wke_core.h"

namespace {
// The thread that initialised the runtime; every view call is checked against it.
DWORD g_owner = 0;
bool g_ready = false;
HWND g_msgWnd = nullptr;
// Wraps past 0, so 0 never names a view.
uint32_t g_nextSerial = 1;
// Holds every allocated view until it is freed, including dead ones with callbacks still running.
// g_bySerial holds only live views, so serial lookups fail as soon as a view is killed.
std::set<View*> g_views;
std::unordered_map<uint32_t, View*> g_bySerial;
std::mutex g_logLock;  // guards the log file: workers log too

// Runs on the owner thread and dispatches posted reports. wp and lp carry serials and ids, except
// for fetch results, whose lp is a pointer passed on as it is.
LRESULT CALLBACK MsgWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WKE_MSG_STEP:
      Load_OnStep(static_cast<uint32_t>(wp), static_cast<uint32_t>(lp));
      return 0;
    case WKE_MSG_FETCHED:
      Load_OnFetched(reinterpret_cast<FetchResult*>(lp));
      return 0;
    case WKE_MSG_PAINT:
      Render_OnPaintMessage(static_cast<uint32_t>(wp));
      return 0;
    case WKE_MSG_HTML:
      Load_OnHtml(static_cast<uint32_t>(wp), static_cast<uint32_t>(lp));
      return 0;
    case WM_TIMER:
      // Refresh timers are one-shot: each is killed before its handler runs.
      KillTimer(hwnd, wp);
      Load_OnRefreshTimer(wp);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}
}  // namespace

// Logs only when the WKE_STANDIN_LOG environment variable names a path shorter than MAX_PATH. The
// message is cut to 1023 bytes and prefixed with the thread id, and the file is opened for append
// once per line under the lock.
void Wke_Log(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"WKE_STANDIN_LOG", path, MAX_PATH);
  // A result of MAX_PATH or more is the size the path would need, so a path that is too long
  // disables logging.
  if (n == 0 || n >= MAX_PATH) return;
  std::lock_guard<std::mutex> lock(g_logLock);
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  char buf[1100];
  int len = snprintf(buf, sizeof buf, "[wke %lu] %s\r\n", GetCurrentThreadId(), line);
  if (len > 0) {
    DWORD written = 0;
    // snprintf answers the untruncated length, so the count is capped at the buffer less its
    // terminator.
    WriteFile(f, buf, static_cast<DWORD>(len < static_cast<int>(sizeof buf) ? len : sizeof buf - 1), &written,
              nullptr);
  }
  CloseHandle(f);
}

// Two passes: the first measures, the second converts. Empty or undecodable input gives an empty
// string.
std::wstring Wke_Decode(const std::string& bytes, unsigned codePage) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return w;
}

std::wstring Wke_FromUtf8(const std::string& s) { return Wke_Decode(s, CP_UTF8); }

std::string Wke_ToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Folds only ASCII A to Z; every other character is left as it is.
std::wstring Wke_Lower(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

std::string Wke_LowerA(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Wke_Initialized() { return g_ready; }
HWND Wke_MsgWindow() { return g_msgWnd; }

// The gate for every entry point: it refuses before initialisation and off the owner thread, and
// logs the refusal with the caller's name.
bool Wke_OnOwner(const char* fn) {
  if (!g_ready) {
    Wke_Log("%s refused: the runtime is not initialised", fn);
    return false;
  }
  if (GetCurrentThreadId() != g_owner) {
    Wke_Log("%s refused: called from thread %lu, the views belong to thread %lu", fn, GetCurrentThreadId(),
            g_owner);
    return false;
  }
  return true;
}

View* Wke_Enter(wkeWebView h, const char* fn) {
  if (!Wke_OnOwner(fn)) return nullptr;
  if (!h) return nullptr;
  // Membership is checked before dead is read, so a pointer that is not a view is never
  // dereferenced. A null handle is refused without a log line.
  if (!g_views.count(h) || h->dead) {
    Wke_Log("%s refused: not a live view", fn);
    return nullptr;
  }
  return h;
}

View* Wke_BySerial(uint32_t serial) {
  auto it = g_bySerial.find(serial);
  if (it == g_bySerial.end() || it->second->dead) return nullptr;
  return it->second;
}

View* Wke_ByExec(jsExecState es) {
  // The exec state is the view pointer itself. It is checked as in Wke_Enter, but without the
  // thread check.
  View* v = reinterpret_cast<View*>(es);
  if (!es || !g_views.count(v) || v->dead) return nullptr;
  return v;
}

View* Wke_NewView() {
  // nothrow new, so a failed allocation answers null.
  View* v = new (std::nothrow) View();
  if (!v) return nullptr;
  v->serial = g_nextSerial++;
  if (g_nextSerial == 0) g_nextSerial = 1;
  g_views.insert(v);
  g_bySerial[v->serial] = v;
  return v;
}

// Marks the view gone at once (no call reaches it and nothing fires for it again) and
// frees it as soon as none of its callbacks is running.
void Wke_KillView(View* v) {
  // The first call saves the cookie jar, drops the serial and bumps loadId. The block runs once,
  // so calling this again is harmless.
  if (!v->dead) {
    v->dead = true;
    Load_SaveJar(v);
    g_bySerial.erase(v->serial);
    ++v->loadId;  // results still in flight find no load
  }
  // With callbacks still on the stack, the dead view stays in g_views. It is freed only by a call
  // made when depth is 0.
  if (v->depth > 0) return;
  g_views.erase(v);
  Render_Free(v);
  delete v;
}

extern "C" {

// True only on the owner thread.
WKE_API bool WKE_CALL wkeIsInitialize(void) { return g_ready && GetCurrentThreadId() == g_owner; }

WKE_API void WKE_CALL wkeInitialize(void) {
  // A second call does nothing, on any thread.
  if (g_ready) {
    if (GetCurrentThreadId() != g_owner) Wke_Log("wkeInitialize refused: the runtime belongs to thread %lu", g_owner);
    return;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MsgWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"wkeStandInMessages";
  RegisterClassExW(&wc);
  // A message-only window that is never shown. Posting to it hands reports to the thread that
  // created it.
  g_msgWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (!g_msgWnd) {
    Wke_Log("wkeInitialize failed: no message window (%lu)", GetLastError());
    // On failure g_ready stays false, so every call is refused and initialising again may retry.
    return;
  }
  g_owner = GetCurrentThreadId();
  g_ready = true;
  Wke_Log("initialised on thread %lu", g_owner);
}

WKE_API wkeWebView WKE_CALL wkeCreateWebView(void) {
  if (!Wke_OnOwner("wkeCreateWebView")) return nullptr;
  View* v = Wke_NewView();
  if (!v) return nullptr;
  // Gives the new view a DC, a 1x1 surface and an initial layout.
  Render_Resize(v, 0, 0);
  return v;
}

WKE_API void WKE_CALL wkeDestroyWebView(wkeWebView webView) {
  View* v = Wke_Enter(webView, "wkeDestroyWebView");
  if (v) Wke_KillView(v);
}

}  // extern "C"
