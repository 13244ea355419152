// WebView's life and its host window: creation, the subclass procedure and its message
// handling, painting (invalidation or the layered path), border hit tests, the
// maximised rectangle, the Tab message hook and destruction.
#include "account/web_view.h"

#include <imm.h>

// The single WH_GETMESSAGE hook shared by every view. WebView_InstallMsgHook sets it once, and
// WebView_MsgHookProc chains through it.
HHOOK hWebViewMsgHook = nullptr;

// In web_view_events.cpp: the paint-updated forwarding of a new view.
void WebView_RegisterPaint(wkeWebView view, HWND hwnd);

namespace {
// Window property holding the WebView that owns the host. WebView_Subclass sets it and Destroy
// removes it; the subclass procedure and the Tab hook read it.
const char kThisProp[] = "wkeEThis";
// The previous procedure, also kept on the window: when a later subclass sits on top of
// ours at Destroy, our procedure stays in its chain and must still reach the original.
const char kOldProcProp[] = "wkeEOldProc";

// Prefers the procedure stored on the view under "vqOldPorc". It falls back to the window property
// when there is no view or the view holds none.
WNDPROC OldProc(wkeWebView view, HWND hwnd) {
  WNDPROC p = view ? reinterpret_cast<WNDPROC>(wkeGetUserKeyValue(view, "vqOldPorc")) : nullptr;
  return p ? p : reinterpret_cast<WNDPROC>(GetPropA(hwnd, kOldProcProp));
}

unsigned MouseFlags(WPARAM wp) {
  unsigned f = 0;
  if (wp & MK_CONTROL) f |= WKE_CONTROL;
  if (wp & MK_SHIFT) f |= WKE_SHIFT;
  if (wp & MK_LBUTTON) f |= WKE_LBUTTON;
  if (wp & MK_MBUTTON) f |= WKE_MBUTTON;
  if (wp & MK_RBUTTON) f |= WKE_RBUTTON;
  return f;
}

// In a key message's lParam, bit 30 (0x4000 in the high word) is the previous key state, reported
// as repeat. Bit 24 (0x100) is the extended-key flag.
unsigned KeyFlags(LPARAM lp) {
  unsigned f = 0;
  unsigned hi = HIWORD(static_cast<DWORD>(lp));
  if (hi & 0x4000) f |= WKE_REPEAT;
  if (hi & 0x100) f |= WKE_EXTENDED;
  return f;
}

// The view repaints its own surface first, so the blit copies current content.
void Paint(wkeWebView view, HWND hwnd) {
  wkeRepaintIfNeeded(view);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  RECT r = ps.rcPaint;
  // An empty update rectangle falls back to the whole client area; any other is clipped to it.
  if (r.left != r.right && r.top != r.bottom) IntersectRect(&r, &r, &client);
  else r = client;
  // GetClientRect gives a zero left and top, so view and client coordinates are the same.
  if (r.right > r.left && r.bottom > r.top)
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, wkeGetViewDC(view), r.left - client.left,
           r.top - client.top, SRCCOPY);
  EndPaint(hwnd, &ps);
}

// Places the candidate and composition windows at the page's caret and keeps them off the caret's
// rectangle. For example, a caret at (40,100) that is 18 high puts the candidate point at
// (40,118).
void PlaceInputMethod(wkeWebView view, HWND hwnd) {
  wkeRect caret{};
  wkeGetCaretRect(view, &caret);
  // Without an input context nothing is placed.
  HIMC imc = ImmGetContext(hwnd);
  if (!imc) return;
  CANDIDATEFORM cand{};
  cand.dwIndex = 0;
  cand.dwStyle = CFS_EXCLUDE;
  cand.ptCurrentPos = POINT{caret.x, caret.y + caret.h};
  cand.rcArea = RECT{caret.x, caret.y, caret.x + caret.w, caret.y + caret.h};
  ImmSetCandidateWindow(imc, &cand);
  COMPOSITIONFORM comp{};
  comp.dwStyle = CFS_EXCLUDE;
  comp.ptCurrentPos = cand.ptCurrentPos;
  comp.rcArea = cand.rcArea;
  ImmSetCompositionWindow(imc, &comp);
  ImmReleaseContext(hwnd, imc);
}
}  // namespace

RECT WebView_MakeRect(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }
// Sign-extends each half, so a point at x -20 on a monitor left of the primary gives -20, not
// 65516.
int WebView_LoWord(LPARAM value) { return static_cast<short>(static_cast<DWORD_PTR>(value) & 0xFFFF); }
int WebView_HiWord(LPARAM value) { return static_cast<short>((static_cast<DWORD_PTR>(value) >> 16) & 0xFFFF); }

void WebView_InstallMsgHook() {
  // A second call is skipped. The hook watches only the thread that first installed it.
  if (hWebViewMsgHook) return;
  hWebViewMsgHook = SetWindowsHookExW(WH_GETMESSAGE, WebView_MsgHookProc, nullptr, GetCurrentThreadId());
}

void WebView_InitRuntime() {
  // Once the runtime is initialised, every later call returns here without installing anything.
  if (wkeIsInitialize()) return;
  wkeInitialize();
  WebView_InstallMsgHook();
}

// A Tab key-down for a view's host is dispatched as it leaves the queue, before any
// dialog-style loop can swallow it; the queued copy is then made a WM_NULL so that the
// loop does not deliver it a second time. Other windows' messages are left alone.
LRESULT CALLBACK WebView_MsgHookProc(int code, WPARAM wParam, LPARAM lParam) {
  // Only messages being removed from the queue are handled, so a PM_NOREMOVE peek never causes a
  // dispatch.
  if (code >= 0 && wParam == PM_REMOVE && lParam) {
    MSG* m = reinterpret_cast<MSG*>(lParam);
    if (m->message == WM_KEYDOWN && m->wParam == VK_TAB && m->hwnd) {
      auto* self = static_cast<WebView*>(GetPropA(m->hwnd, kThisProp));
      if (self && self->GetHandle()) {
        MSG copy = *m;
        m->message = WM_NULL;
        m->wParam = 0;
        m->lParam = 0;
        TranslateMessage(&copy);
        DispatchMessageW(&copy);
      }
    }
  }
  return CallNextHookEx(hWebViewMsgHook, code, wParam, lParam);
}

void WebView_Subclass(wkeWebView view, HWND hwnd, WebView* object) {
  // Subclassing the same window twice is skipped. Otherwise the stored old procedure would be our
  // own, and forwarding would call itself.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == WebView_SubclassProc) return;
  LONG_PTR old = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WebView_SubclassProc));
  // The old procedure is kept both on the view and on the window. The view's copy goes with the
  // view; the property serves messages that arrive after Destroy.
  wkeSetUserKeyValue(view, "vqOldPorc", reinterpret_cast<void*>(old));
  SetPropA(hwnd, kOldProcProp, reinterpret_cast<HANDLE>(old));
  SetPropA(hwnd, kThisProp, object);
}

LRESULT CALLBACK WebView_SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // While an object is attached it handles every message. After Destroy detaches it, messages go
  // to the stored original, and WM_NCDESTROY removes the last property.
  auto* self = static_cast<WebView*>(GetPropA(hwnd, kThisProp));
  if (self) return self->WndProc(hwnd, message, wParam, lParam);
  WNDPROC old = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kOldProcProp));
  if (!old) return DefWindowProcA(hwnd, message, wParam, lParam);
  LRESULT r = CallWindowProcW(old, hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) RemovePropA(hwnd, kOldProcProp);
  return r;
}

void WKE_CALL WebView_OnPaintUpdated(wkeWebView view, void* param, HDC dc, int x, int y, int cx, int cy) {
  (void)view;
  HWND hwnd = static_cast<HWND>(param);
  if (!IsWindow(hwnd)) return;
  // A window without WS_EX_LAYERED is only invalidated; its WM_PAINT then blits from the view's DC
  // in Paint.
  if (!(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
    RECT r = WebView_MakeRect(x, y, x + cx, y + cy);
    InvalidateRect(hwnd, &r, TRUE);
    return;
  }
  BITMAP bm{};
  // On the layered path, the window takes its size from the bitmap selected into the view's DC and
  // gets that bitmap's per-pixel alpha directly.
  GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
  SIZE size{bm.bmWidth, bm.bmHeight};
  HDC screen = GetDC(hwnd);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  POINT src{0, 0};
  // If the view's DC cannot be used directly, its bits are copied into a screen-compatible bitmap
  // and the update is tried once more, with no further fallback.
  if (!UpdateLayeredWindow(hwnd, screen, nullptr, &size, dc, &src, 0, &blend, ULW_ALPHA)) {
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, size.cx, size.cy);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, size.cx, size.cy, dc, 0, 0, SRCCOPY | CAPTUREBLT);
    UpdateLayeredWindow(hwnd, screen, nullptr, &size, mem, &src, 0, &blend, ULW_ALPHA);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  }
  ReleaseDC(hwnd, screen);
}

// Destroy leaves view_ null, so destroying an object that is already destroyed does nothing.
WebView::~WebView() { Destroy(); }

bool WebView::Create(HWND hwnd, bool transparent) {
  WebView_InitRuntime();
  // The runtime is initialised even when creation is refused. A second Create on the same object,
  // or a window that is gone, fails.
  if (view_ || !IsWindow(hwnd)) return false;
  view_ = wkeCreateWebView();
  if (!view_) return false;
  // The host is remembered on the view so that Destroy can find the window to unsubclass.
  wkeSetUserKeyValue(view_, "vqhWnd", hwnd);
  wkeSetHandle(view_, hwnd);
  WebView_RegisterPaint(view_, hwnd);
  if (transparent) {
    wkeSetTransparent(view_, true);
    // A transparent view makes its host layered, which sends painting down the UpdateLayeredWindow
    // path.
    SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  } else {
    wkeSetTransparent(view_, false);
  }
  // Subclassing comes last, so the first message our procedure receives already finds a view.
  WebView_Subclass(view_, hwnd, this);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  // The view starts at the client size; later sizes arrive with WM_SIZE.
  wkeResize(view_, rc.right - rc.left, rc.bottom - rc.top);
  return true;
}

void WebView::Destroy() {
  if (!view_) return;
  // The maximised-rectangle block that SetMaxRect allocated on the process heap is freed here.
  void* block = wkeGetUserKeyValue(view_, "vqMaxRect");
  if (block) {
    HeapFree(GetProcessHeap(), 0, block);
    wkeSetUserKeyValue(view_, "vqMaxRect", nullptr);
  }
  HWND hwnd = static_cast<HWND>(wkeGetUserKeyValue(view_, "vqhWnd"));
  LONG_PTR old = reinterpret_cast<LONG_PTR>(wkeGetUserKeyValue(view_, "vqOldPorc"));
  // The window is detached only when it still names this object.
  if (hwnd && IsWindow(hwnd) && GetPropA(hwnd, kThisProp) == this) {
    RemovePropA(hwnd, kThisProp);
    // Only a window whose procedure is still ours gets the old one back; under a later
    // subclass our procedure stays in the chain and forwards through the property.
    if (old && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == WebView_SubclassProc) {
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, old);
      RemovePropA(hwnd, kOldProcProp);
    }
  }
  ReleaseCallbacks();
  wkeSetHandle(view_, nullptr);
  wkeDestroyWebView(view_);
  view_ = nullptr;
}

LRESULT WebView::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The view is read once, because handlers below may run Destroy and null view_.
  wkeWebView v = view_;
  WNDPROC old = OldProc(v, hwnd);
  auto pass = [&] {
    return old ? CallWindowProcW(old, hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
  };
  if (!v) return pass();
  // These are client coordinates for mouse messages and screen coordinates for WM_MOUSEWHEEL and
  // WM_CONTEXTMENU, which are converted below. For WM_SIZE they are the new width and height.
  int x = WebView_LoWord(lParam), y = WebView_HiWord(lParam);
  switch (message) {
    case WM_SIZE:
      wkeResize(v, x, y);
      wkeRepaintIfNeeded(v);
      // The new size also goes on to the original procedure.
      return pass();
    case WM_PAINT:
      Paint(v, hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Background erasing is suppressed, because Paint covers the update area from the view.
      return 1;
    case WM_KEYDOWN:
      return wkeFireKeyDownEvent(v, static_cast<unsigned>(wParam), KeyFlags(lParam), false) ? 0 : pass();
    case WM_KEYUP:
      return wkeFireKeyUpEvent(v, static_cast<unsigned>(wParam), KeyFlags(lParam), false) ? 0 : pass();
    case WM_CHAR:
      return wkeFireKeyPressEvent(v, static_cast<unsigned>(wParam), KeyFlags(lParam), false) ? 0 : pass();
    case WM_MOUSEWHEEL: {
      POINT p{x, y};
      ScreenToClient(hwnd, &p);
      int delta = static_cast<short>(HIWORD(static_cast<DWORD>(wParam)));
      return wkeFireMouseWheelEvent(v, p.x, p.y, delta, MouseFlags(wParam)) ? 0 : pass();
    }
    case WM_CONTEXTMENU: {
      POINT p{x, y};
      // (-1,-1) marks a menu opened from the keyboard and is passed on unconverted.
      if (x != -1 && y != -1) ScreenToClient(hwnd, &p);
      return wkeFireContextMenuEvent(v, p.x, p.y, MouseFlags(wParam)) ? 0 : pass();
    }
    case WM_SETCURSOR: {
      // Border and caption cursors stay with the window; the page sets the client's.
      if (LOWORD(static_cast<DWORD>(lParam)) != HTCLIENT) return pass();
      LRESULT r = 0;
      // When the page does not set the cursor, the original procedure does.
      return wkeFireWindowsMessage(v, hwnd, WM_SETCURSOR, 0, 0, &r) ? 0 : pass();
    }
    case WM_SETFOCUS:
      wkeSetFocus(v);
      return 0;
    case WM_KILLFOCUS:
      wkeKillFocus(v);
      return 0;
    case WM_GETMINMAXINFO:
      // With a stored rectangle the structure is filled and 0 returned without calling the
      // original. Without one, the original runs.
      return ApplyMaxRect(hwnd, lParam) ? pass() : 0;
    case WM_NCHITTEST:
      // Border hit testing applies only after EnableBorderResize(true).
      if (wkeGetUserKeyValue(v, "vqIsZoom")) return HitTest(hwnd, lParam);
      return pass();
    case WM_IME_STARTCOMPOSITION:
      PlaceInputMethod(v, hwnd);
      return pass();
    case WM_DESTROY: {
      // The original procedure sees WM_DESTROY while the view still exists; Destroy then hands the
      // window back to it.
      LRESULT r = pass();
      Destroy();
      return r;
    }
    default:
      break;
  }
  // Covers the client mouse messages from WM_MOUSEMOVE through WM_MBUTTONDBLCLK.
  if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
      if (GetFocus() != hwnd) ::SetFocus(hwnd);
      // Capture during a press keeps moves and the release arriving after the pointer leaves the
      // window, for example while a selection is dragged.
      SetCapture(hwnd);
    } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
      ReleaseCapture();
    }
    // The focus change above may have destroyed the view.
    if (!view_) return pass();
    return wkeFireMouseEvent(view_, message, x, y, MouseFlags(wParam)) ? 0 : pass();
  }
  return pass();
}

bool WebView::ApplyMaxRect(HWND hwnd, LPARAM minMaxInfo) {
  (void)hwnd;
  // True tells WndProc to let the original procedure handle WM_GETMINMAXINFO; false means the
  // rectangle was applied.
  if (!view_ || !minMaxInfo) return true;
  auto* block = static_cast<int32_t*>(wkeGetUserKeyValue(view_, "vqMaxRect"));
  if (!block) return true;
  auto* info = reinterpret_cast<MINMAXINFO*>(minMaxInfo);
  info->ptMaxPosition = POINT{block[0], block[1]};
  // The block holds left, top, right and bottom. For example, SetMaxRect(0,0,1920,1040) gives
  // position (0,0) and size 1920x1040.
  info->ptMaxSize = POINT{block[2] - block[0], block[3] - block[1]};
  return false;
}

LRESULT WebView::HitTest(HWND hwnd, LPARAM lParam) {
  // A maximised window offers no resize borders.
  if (IsZoomed(hwnd)) return HTCLIENT;
  POINT p{WebView_LoWord(lParam), WebView_HiWord(lParam)};
  ScreenToClient(hwnd, &p);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Each band is 5 pixels wide. The right and bottom bands stop 10 short so that the 10x10
  // bottom-right square is separate. For example, with w 400 and h 300, the point (395,292) misses
  // the right band (y below 290) and the bottom band (y from 295), and answers HTBOTTOMRIGHT.
  const struct {
    RECT r;
    LRESULT code;
  } areas[] = {
      {WebView_MakeRect(5, 0, w - 5, 5), HTTOP},          {WebView_MakeRect(0, 5, 5, h - 5), HTLEFT},
      {WebView_MakeRect(w - 5, 5, w, h - 10), HTRIGHT},   {WebView_MakeRect(5, h - 5, w - 10, h), HTBOTTOM},
      {WebView_MakeRect(0, 0, 5, 5), HTTOPLEFT},          {WebView_MakeRect(0, h - 5, 5, h), HTBOTTOMLEFT},
      {WebView_MakeRect(w - 5, 0, w, 5), HTTOPRIGHT},     {WebView_MakeRect(w - 10, h - 10, w, h), HTBOTTOMRIGHT},
  };
  for (const auto& a : areas)
    if (PtInRect(&a.r, p)) return a.code;
  return HTCLIENT;
}

void WebView::SetMaxRect(int x, int y, int cx, int cy) {
  if (!view_) return;
  auto* block = static_cast<int32_t*>(wkeGetUserKeyValue(view_, "vqMaxRect"));
  if (!block) {
    // Sixteen bytes hold four 32-bit ints. The block is allocated on the first call and reused
    // after that.
    block = static_cast<int32_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16));
    if (!block) return;
    wkeSetUserKeyValue(view_, "vqMaxRect", block);
  }
  block[0] = x;
  block[1] = y;
  // Stored as right and bottom edges; ApplyMaxRect turns them back into a size.
  block[2] = x + cx;
  block[3] = y + cy;
}

void WebView::EnableBorderResize(bool on) {
  // Stored as a pointer-sized 0 or 1 under "vqIsZoom", which the WM_NCHITTEST case reads.
  if (view_) wkeSetUserKeyValue(view_, "vqIsZoom", reinterpret_cast<void*>(static_cast<intptr_t>(on ? 1 : 0)));
}

HWND WebView::GetHostHwnd() { return view_ ? wkeGetHostHWND(view_) : nullptr; }
