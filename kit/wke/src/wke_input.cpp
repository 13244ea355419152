// Exports for input and painting: mouse (links are followed on a click, hovering sets
// the hand), wheel and keys scroll, the context menu honours the page's handler,
// WM_SETCURSOR, focus and caret, editing commands, and the view's surface.
#include "wke_core.h"

// Declares v from Wke_Enter, passing the calling export's name, and returns the given value (or
// nothing when the argument is empty) if no view is found. Every export below starts with it, so
// the code after it can use v.
#define VIEW_OR(fail) \
  View* v = Wke_Enter(webView, __func__); \
  if (!v) return fail

namespace {
// Bounds are half-open: with width 800, x from 0 to 799 is inside and x == 800 is outside.
bool Inside(View* v, int x, int y) { return x >= 0 && y >= 0 && x < v->width && y < v->height; }

// Only a change of hovered link repaints and notifies, so moving within one link fires the
// callback once. hoverHref also picks the cursor in wkeFireWindowsMessage and
// wkeGetCursorInfoType.
void SetHover(View* v, const std::wstring& href) {
  if (href == v->hoverHref) return;
  v->hoverHref = href;
  Render_Invalidate(v);
  if (v->onMouseOverUrl.fn) {
    // Submit buttons are not addresses: they report an empty one.
    wkeStringTag s{href.rfind(L"\x1F", 0) == 0 ? std::wstring() : href};
    // s lives on this stack frame, so the pointer handed to the callback is valid only during the
    // call.
    Wke_Fire(v, [&] { v->onMouseOverUrl.fn(v, v->onMouseOverUrl.param, &s); });
  }
}

// Form_Submit gets the first chance; when it returns true, the href is consumed and nothing is
// loaded. Otherwise the href is resolved against the main frame's url, or the view's url when no
// frame exists.
void FollowLink(View* v, const std::wstring& href) {
  if (Form_Submit(v, href)) return;
  std::wstring base = v->frames.empty() ? v->url : v->frames[0]->url;
  std::wstring target = Url_Resolve(base, href);
  std::wstring low = Wke_Lower(target);
  // The javascript: test runs on the lowercased resolved target, so "JavaScript:" is caught too.
  // The empty and fragment-only tests run on the raw href.
  if (low.rfind(L"javascript:", 0) == 0 || href.empty() || href[0] == L'#') {
    Wke_Log("link %s not followed", Wke_ToUtf8(href).c_str());
    return;
  }
  // The navigation counts as a link click and adds history. base is passed as its origin, which
  // the loader uses to refuse non-web targets reached from a web page.
  Load_Start(v, target, WKE_NAVIGATION_TYPE_LINKCLICK, "GET", std::string(), true, base);
}
}  // namespace

extern "C" {

WKE_API bool WKE_CALL wkeFireMouseEvent(wkeWebView webView, unsigned int message, int x, int y, unsigned int flags) {
  VIEW_OR(false);
  (void)flags;
  if (!v->mouseEnabled) return false;
  // Leaving clears the hover wherever the pointer was last seen.
  if (message == WM_MOUSELEAVE) {
    SetHover(v, std::wstring());
    return true;
  }
  // A move outside clears the hover and reports the event unhandled. Other messages outside the
  // view still go on to the hit test.
  if (!Inside(v, x, y) && message == WM_MOUSEMOVE) {
    SetHover(v, std::wstring());
    return false;
  }
  const LinkBox* link = Render_LinkAt(v, x, y);
  std::wstring href = link ? link->href : std::wstring();
  switch (message) {
    case WM_MOUSEMOVE:
      SetHover(v, href);
      return true;
    // The press remembers the link under it. A release follows a link only when it lands on the
    // same href: press on /a, release on /b gives down=/a, href=/b, and nothing is followed.
    case WM_LBUTTONDOWN:
      v->downHref = href;
      return true;
    case WM_LBUTTONUP: {
      std::wstring down;
      // The swap empties downHref, so a later release with no press before it never matches.
      down.swap(v->downHref);
      if (!href.empty() && href == down) FollowLink(v, href);
      return true;
    }
    // Other buttons do nothing; they are reported handled only when inside the view.
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return Inside(v, x, y);
    default:
      return false;
  }
}

WKE_API bool WKE_CALL wkeFireMouseWheelEvent(wkeWebView webView, int x, int y, int delta, unsigned int flags) {
  VIEW_OR(false);
  (void)flags;
  if (!v->mouseEnabled || !Inside(v, x, y)) return false;
  // One notch (WHEEL_DELTA) scrolls 60 px, and a positive delta scrolls up: delta 120 gives -60,
  // delta -240 gives +120. Partial notches truncate: delta 30 gives -15.
  Render_Scroll(v, -delta * 60 / WHEEL_DELTA);
  return true;
}

WKE_API bool WKE_CALL wkeFireKeyDownEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags,
                                          bool systemKey) {
  VIEW_OR(false);
  (void)flags;
  // System keys are left to the host.
  if (systemKey) return false;
  // A page step keeps 40 px of overlap: height 600 scrolls 560. Views of 40 px or less scroll 20.
  int page = v->height > 40 ? v->height - 40 : 20;
  switch (virtualKeyCode) {
    case VK_DOWN: Render_Scroll(v, 40); return true;
    case VK_UP: Render_Scroll(v, -40); return true;
    case VK_NEXT:
    case VK_SPACE: Render_Scroll(v, page); return true;
    case VK_PRIOR: Render_Scroll(v, -page); return true;
    // Home and End scroll by the whole content height, so one press covers any offset within the
    // content.
    case VK_HOME: Render_Scroll(v, -v->contentHeight); return true;
    case VK_END: Render_Scroll(v, v->contentHeight); return true;
    case VK_F5:
      // F5 reloads without a new history entry. With no url, the key is still reported handled.
      if (!v->url.empty()) Load_Start(v, v->url, WKE_NAVIGATION_TYPE_RELOAD, "GET", std::string(), false);
      return true;
    default: return false;
  }
}

// Key releases and characters have no receiver: pages hold no editable content.
WKE_API bool WKE_CALL wkeFireKeyUpEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags,
                                        bool systemKey) {
  VIEW_OR(false);
  (void)virtualKeyCode, (void)flags, (void)systemKey;
  return false;
}

WKE_API bool WKE_CALL wkeFireKeyPressEvent(wkeWebView webView, unsigned int charCode, unsigned int flags,
                                           bool systemKey) {
  VIEW_OR(false);
  (void)charCode, (void)flags, (void)systemKey;
  return false;
}

// The view draws no menu of its own; a page that cancels the menu has it swallowed.
WKE_API bool WKE_CALL wkeFireContextMenuEvent(wkeWebView webView, int x, int y, unsigned int flags) {
  VIEW_OR(false);
  (void)x, (void)y, (void)flags;
  return v->docHandlers.count("oncontextmenu") > 0;
}

WKE_API bool WKE_CALL wkeFireWindowsMessage(wkeWebView webView, HWND hWnd, UINT message, WPARAM wParam,
                                            LPARAM lParam, LRESULT* result) {
  VIEW_OR(false);
  (void)hWnd, (void)wParam, (void)lParam;
  // Only WM_SETCURSOR is handled; every other message returns false for the host's default
  // processing.
  if (message != WM_SETCURSOR) return false;
  // A null instance makes LoadCursorW load a system cursor. The choice follows hoverHref exactly
  // as wkeGetCursorInfoType does.
  SetCursor(LoadCursorW(nullptr, v->hoverHref.empty() ? MAKEINTRESOURCEW(32512) : MAKEINTRESOURCEW(32649)));
  // TRUE in the result tells Windows the cursor has been set.
  if (result) *result = TRUE;
  return true;
}

WKE_API void WKE_CALL wkeSetFocus(wkeWebView webView) {
  VIEW_OR();
  v->focused = true;
}
WKE_API void WKE_CALL wkeKillFocus(wkeWebView webView) {
  VIEW_OR();
  v->focused = false;
}

// A caret exists only in an editable, focused view: it stands after the page's text.
WKE_API bool WKE_CALL wkeGetCaretRect(wkeWebView webView, wkeRect* rect) {
  // The rect is zeroed before the view check, so callers get an empty rect on every false return.
  if (rect) *rect = wkeRect{0, 0, 0, 0};
  VIEW_OR(false);
  if (!v->focused || !v->editable || !rect) return false;
  // The caret sits 8 px above the content end and is 20 px tall, shifted by the scroll: content
  // 500 and scrollY 100 give y = 372. A caret above the top clamps to 0.
  int y = v->contentHeight - 8 - 20 - v->scrollY;
  *rect = wkeRect{8, y > 0 ? y : 0, 1, 20};
  return true;
}

WKE_API int WKE_CALL wkeGetCursorInfoType(wkeWebView webView) {
  VIEW_OR(0);
  return v->hoverHref.empty() ? WKE_CURSOR_POINTER : WKE_CURSOR_HAND;
}

// Pages have no drop targets: the files are noted and dropped.
WKE_API void WKE_CALL wkeSetDragFiles(wkeWebView webView, const POINT* clientPos, const POINT* screenPos,
                                      wkeString* files, int filesCount) {
  VIEW_OR();
  (void)clientPos, (void)screenPos;
  // The count is trusted only with a non-null list and a positive count; it is only logged.
  int n = files && filesCount > 0 ? filesCount : 0;
  Wke_Log("%d dragged file(s) offered; pages take no drops", n);
}

// ---- Editing ---------------------------------------------------------------------------------------
WKE_API void WKE_CALL wkeEditorSelectAll(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorUnSelect(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorCopy(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorCut(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorPaste(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorDelete(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorUndo(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeEditorRedo(wkeWebView webView) { VIEW_OR(); }
WKE_API void WKE_CALL wkeSetEditable(wkeWebView webView, bool editable) {
  VIEW_OR();
  // In this code, editable only affects wkeGetCaretRect.
  v->editable = editable;
}

// ---- Surface ---------------------------------------------------------------------------------------
WKE_API void WKE_CALL wkeRepaintIfNeeded(wkeWebView webView) {
  VIEW_OR();
  Render_PaintAndReport(v);
}
WKE_API HDC WKE_CALL wkeGetViewDC(wkeWebView webView) {
  VIEW_OR(nullptr);
  // Pending changes are painted before the DC is returned, so its contents are current.
  Render_PaintIfDirty(v);
  return v->dc;
}
WKE_API void WKE_CALL wkePaint(wkeWebView webView, void* bits, int pitch) {
  VIEW_OR();
  // Nothing is copied when either buffer is missing or the size is not positive.
  if (!bits || !v->bits || v->width <= 0 || v->height <= 0) return;
  v->dirty = true;  // paint at the current size, whatever the last report was
  // The view is marked awake only for this paint, and its earlier state is restored afterwards.
  bool sleeping = !v->awake;
  v->awake = true;
  Render_PaintIfDirty(v);
  v->awake = !sleeping;
  // Source rows are packed at 4 bytes per pixel. A pitch of zero or less means the destination is
  // packed too, and a pitch smaller than a row copies nothing. For width 100, row is 400; with
  // pitch 512, the last 112 bytes of each destination row are left untouched.
  size_t row = static_cast<size_t>(v->width) * 4;
  size_t step = pitch > 0 ? static_cast<size_t>(pitch) : row;
  if (step < row) return;
  for (int y = 0; y < v->height; ++y)
    memcpy(static_cast<char*>(bits) + step * static_cast<size_t>(y), static_cast<char*>(v->bits) + row * static_cast<size_t>(y), row);
}

}  // extern "C"
