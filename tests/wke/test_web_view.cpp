// WebView over the stand-in with a real host window under Xvfb: create, load and paint
// (a screenshot with Chinese text), input forwarding, resize, border hit tests, the
// maximised rectangle, the Tab hook, event replacement and the order of destruction.
#include <gtest/gtest.h>

#include <vector>

#include "account/web_view.h"
#include "page_server.h"
#include "shot.h"
#include "wke_test_util.h"

namespace {
// Records each message that reaches the window class's own procedure, so a test can tell which
// messages the view's subclass passed on and which it kept.
struct HostLog {
  std::vector<UINT> messages;
  int tabDowns = 0;
  bool Saw(UINT m) const {
    for (UINT x : messages)
      if (x == m) return true;
    return false;
  }
};
// g_host logs the view's host window and g_other logs a window tagged with the "otherWindow"
// property. Being globals, they outlive each test and are reset by hand.
HostLog g_host, g_other;

// The class procedure of every MakeHost window. The property check picks the log, and Tab
// key-downs are counted separately so the hook test can see duplicates.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HostLog& log = GetPropW(hwnd, L"otherWindow") ? g_other : g_host;
  log.messages.push_back(msg);
  if (msg == WM_KEYDOWN && wp == VK_TAB) ++log.tabDowns;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Subclass installed over the view's own subclass. It counts the calls it gets and forwards each
// one to the procedure it replaced.
WNDPROC g_outerPrev = nullptr;
int g_outerCalls = 0;
LRESULT CALLBACK OuterProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ++g_outerCalls;
  return CallWindowProcW(g_outerPrev, hwnd, msg, wp, lp);
}

// The window class is registered once, kept in the static atom. Each call then makes a visible
// topmost popup at (50, 50) whose procedure is HostProc, so any subclass the view installs sits in
// front of HostProc.
HWND MakeHost(int w = 480, int h = 320) {
  static ATOM atom = 0;
  if (!atom) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WebViewTestHost";
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    atom = RegisterClassW(&wc);
  }
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"WebViewTestHost", L"host", WS_POPUP | WS_VISIBLE, 50, 50, w, h, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  return hwnd;
}

// Filled in by the callbacks through their void* parameter. navigations and types grow in step,
// one entry per navigation.
struct Seen {
  int ready = 0;
  int secondHandler = 0;
  void* param = nullptr;
  std::vector<std::string> navigations;
  std::vector<wkeNavigationType> types;
};
void WKE_CALL OnReady(wkeWebView, void* p, wkeWebFrameHandle) { ++static_cast<Seen*>(p)->ready; }
void WKE_CALL OnReadyToo(wkeWebView, void* p, wkeWebFrameHandle) {
  auto* s = static_cast<Seen*>(p);
  ++s->secondHandler;
  // Keeps the parameter so the test can check that the second registration received its own
  // pointer.
  s->param = p;
}
bool WKE_CALL OnNav(wkeWebView, void* p, wkeNavigationType t, wkeString url) {
  auto* s = static_cast<Seen*>(p);
  s->navigations.push_back(WkeTest_Utf8(wkeGetStringW(url)));
  s->types.push_back(t);
  return true;
}

// Counts the non-white pixels of r in the window's DC. The pixels are copied into a 32-bit DIB
// with a negative height, so rows run top-down, and GdiFlush makes the copy finish before the bits
// are read.
int InkIn(HWND hwnd, RECT r) {
  HDC dc = GetDC(hwnd);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC mem = CreateCompatibleDC(dc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
  GdiFlush();
  int ink = 0;
  // The mask ignores the fourth byte of each pixel, so only the colour decides. For example, 350
  // dark pixels in the area give 350.
  for (int i = 0; i < w * h; ++i) ink += (static_cast<uint32_t*>(bits)[i] & 0xFFFFFF) != 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(hwnd, dc);
  return ink;
}

class WebViewHost : public ::testing::Test {
 protected:
  // The order matters: the server is started first, then a window is made, a view is created on
  // it, and the handlers are registered last. A failed ASSERT stops SetUp at that point.
  void SetUp() override {
    SetEnvironmentVariableW(L"WKE_STANDIN_LOG", L"wke_standin.log");
    g_host = HostLog();
    ASSERT_TRUE(server.Start());
    hwnd = MakeHost();
    ASSERT_TRUE(hwnd);
    ASSERT_TRUE(web.Create(hwnd));
    web.OnDocumentReady2(OnReady, &seen);
    web.OnNavigation(OnNav, &seen);
  }
  void TearDown() override {
    // Some tests destroy the window themselves, for example by closing it from the sign-in
    // callback, so the window is destroyed only if it still exists.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    WkeTest_Pump(20);
  }
  // The ready count is taken before loading, so only a new document-ready ends the wait. The extra
  // pump and UpdateWindow put the painted page on screen before any pixels are read.
  void LoadAndWait(const std::string& target) {
    int before = seen.ready;
    web.LoadUrl(server.Url(target));
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return seen.ready > before; }));
    WkeTest_Pump(100);
    UpdateWindow(hwnd);
  }
  // The log is cleared first, so Saw afterwards reports only what this send, and anything it
  // triggered, passed on to HostProc.
  LRESULT Send(UINT m, WPARAM wp, LPARAM lp) {
    g_host.messages.clear();
    return SendMessageW(hwnd, m, wp, lp);
  }

  PageServer server;
  HWND hwnd = nullptr;
  WebView web;
  Seen seen;
};
}  // namespace

TEST_F(WebViewHost, LoadsAndPaintsAPageWithChineseText) {
  // The fixture has already created a view on this object, so a second Create must fail.
  EXPECT_FALSE(web.Create(hwnd)) << "a second view on the same object";
  EXPECT_EQ(web.GetHostHwnd(), hwnd);
  // The view keeps its host window under the user key "vqhWnd".
  EXPECT_EQ(web.GetUserKeyValue("vqhWnd"), hwnd);
  // The page is encoded as GBK and served with a gbk charset, so the title and text reach the view
  // through that decoding.
  std::string body = WkeTest_Gbk(L"<html><head><title>刷机工具箱</title></head><body>"
                                 L"<h1>欢迎使用刷机工具箱</h1><p>请先登录，然后下载固件与驱动。</p>"
                                 L"<p><a href=\"/help\">帮助中心</a> Tarvomi 4.2</p></body></html>");
  server.Page("/zh", body, "text/html; charset=gbk");
  LoadAndWait("/zh");
  EXPECT_EQ(web.GetTitle(), WkeTest_Gbk(L"刷机工具箱"));
  EXPECT_EQ(web.GetUrl(), server.Url("/zh"));
  EXPECT_TRUE(web.IsDocumentReady());
  RECT client;
  GetClientRect(hwnd, &client);
  RECT bodyArea{0, 40, client.right, client.bottom};
  // The measured area leaves out the top 40 rows of the client area. More than 300 non-white
  // pixels must show there.
  EXPECT_GT(InkIn(hwnd, bodyArea), 300) << "the page's text did not reach the window";
  EXPECT_TRUE(Shot_SaveWindow(L"webview_chinese", hwnd));
}

TEST_F(WebViewHost, InputReachesTheViewOrPassesOn) {
  server.Page("/links", "<body><a href=\"/next\">NEXT LINK HERE</a><p>text</p></body>");
  server.Page("/next", "<body>next</body>");
  LoadAndWait("/links");
  // Keys: scrolling keys are the view's, others reach the window's own procedure.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_DOWN, 0), 0);
  EXPECT_FALSE(g_host.Saw(WM_KEYDOWN));
  Send(WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(g_host.Saw(WM_KEYDOWN));
  Send(WM_CHAR, 'a', 0);
  EXPECT_TRUE(g_host.Saw(WM_CHAR));
  // A keyboard menu (-1, -1) goes on until the page cancels menus.
  Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
  EXPECT_TRUE(g_host.Saw(WM_CONTEXTMENU));
  web.RunJsByFrame(web.GetMainFrame(), "document.oncontextmenu = function(){return false;}", false);
  Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
  EXPECT_FALSE(g_host.Saw(WM_CONTEXTMENU));
  // The subclass answers background erasing with 1, and the two focus messages never reach
  // HostProc.
  EXPECT_EQ(Send(WM_ERASEBKGND, 0, 0), 1);
  Send(WM_SETFOCUS, 0, 0);
  Send(WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(g_host.Saw(WM_SETFOCUS) || g_host.Saw(WM_KILLFOCUS));

  // Find the link by hovering: the cursor type turns to the hand over it.
  int linkY = -1;
  // Moves the pointer down the x = 20 column in steps of 2 rows, from 0 to 118, and stops at the
  // first row where the view reports the hand cursor.
  for (int y = 0; y < 120 && linkY < 0; y += 2) {
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(20, y));
    if (web.GetCursorInfoType() == WKE_CURSOR_HAND) linkY = y;
  }
  ASSERT_GE(linkY, 0) << "no link under the pointer";
  // The subclass answers WM_SETCURSOR with 0 and sets the cursor itself. The check compares
  // against the system cursor loaded with the id given here.
  EXPECT_EQ(Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));

  // A click first focuses the window, captures the mouse until the release, then follows the link.
  HWND other = MakeHost(100, 100);
  SetFocus(other);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, linkY));
  EXPECT_EQ(GetFocus(), hwnd);
  EXPECT_EQ(GetCapture(), hwnd);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(20, linkY));
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(other);
  // A count of 2 means the first load plus the page the link leads to.
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return seen.ready == 2; }));
  EXPECT_EQ(seen.navigations.back(), server.Url("/next"));
  EXPECT_EQ(seen.types.back(), WKE_NAVIGATION_TYPE_LINKCLICK);
}

TEST_F(WebViewHost, ResizeFollowsTheWindow) {
  // The view starts at the window's 480x320. SetWindowPos sends the size change before it returns,
  // so the view's size is checked straight after it.
  EXPECT_EQ(web.GetWidth(), 480);
  EXPECT_EQ(web.GetHeight(), 320);
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(web.GetWidth(), 300);
  EXPECT_EQ(web.GetHeight(), 200);
}

TEST_F(WebViewHost, BorderHitTestsAndTheMaximisedRectangle) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  // Turns offsets from the window's top-left into the screen coordinates that WM_NCHITTEST carries
  // in its lParam.
  auto at = [&](int cx, int cy) { return MAKELPARAM(wr.left + cx, wr.top + cy); };
  EXPECT_EQ(Send(WM_NCHITTEST, 0, at(477, 315)), HTCLIENT) << "hit tests are off by default";
  web.EnableBorderResize(true);
  // The window is 480x320. (477, 315) lies 5 rows above the bottom and counts as the corner, while
  // (477, 308) lies 12 rows above and counts only as the right edge. So the corner band ends
  // somewhere between those two distances.
  struct {
    int x, y;
    LRESULT code;
  } cases[] = {{477, 315, HTBOTTOMRIGHT}, {477, 308, HTRIGHT}, {200, 2, HTTOP},    {2, 100, HTLEFT},
               {200, 318, HTBOTTOM},      {2, 2, HTTOPLEFT},    {2, 318, HTBOTTOMLEFT}, {478, 2, HTTOPRIGHT},
               {200, 100, HTCLIENT}};
  for (auto& c : cases) EXPECT_EQ(Send(WM_NCHITTEST, 0, at(c.x, c.y)), c.code) << c.x << "," << c.y;
  ShowWindow(hwnd, SW_MAXIMIZE);
  // Maximising moves the window, so its rectangle is read again before the point is built. A
  // maximised window gets no border codes.
  GetWindowRect(hwnd, &wr);
  EXPECT_EQ(web.HitTest(hwnd, at(2, 2)), HTCLIENT);
  ShowWindow(hwnd, SW_RESTORE);

  MINMAXINFO mmi{};
  // The -1 preset leaves the structure unchanged for the window's own handling. Without a
  // rectangle set, the message must reach HostProc.
  mmi.ptMaxPosition = POINT{-1, -1};
  Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_TRUE(g_host.Saw(WM_GETMINMAXINFO)) << "without a rectangle the window decides";
  web.SetMaxRect(10, 20, 800, 600);
  MINMAXINFO mine{};
  // Once SetMaxRect is set, the subclass fills in the position and size itself, answers 0, and
  // does not pass the message on.
  EXPECT_EQ(Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mine)), 0);
  EXPECT_FALSE(g_host.Saw(WM_GETMINMAXINFO));
  EXPECT_EQ(mine.ptMaxPosition.x, 10);
  EXPECT_EQ(mine.ptMaxPosition.y, 20);
  EXPECT_EQ(mine.ptMaxSize.x, 800);
  EXPECT_EQ(mine.ptMaxSize.y, 600);
}

// The view's message hook must exist. Each posted Tab has to be counted exactly once, both by the
// view's host and by a window that has no view.
TEST_F(WebViewHost, TabIsDeliveredOnceToEveryWindow) {
  HWND other = MakeHost(100, 100);
  SetPropW(other, L"otherWindow", reinterpret_cast<HANDLE>(1));
  g_other = HostLog();
  ASSERT_TRUE(hWebViewMsgHook);
  PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
  PostMessageW(other, WM_KEYDOWN, VK_TAB, 0);
  // Posted messages are only delivered once the pump dispatches them.
  WkeTest_Pump(100);
  EXPECT_EQ(g_host.tabDowns, 1) << "the view's host";
  EXPECT_EQ(g_other.tabDowns, 1) << "a window without a view";
  RemovePropW(other, L"otherWindow");
  DestroyWindow(other);
}

// Registering a second document-ready handler replaces the first. The fixture's handler must not
// run again, and the new one must get its own parameter.
TEST_F(WebViewHost, ASecondRegistrationReplacesTheFirst) {
  Seen other;
  web.OnDocumentReady2(OnReadyToo, &other);
  server.Page("/p", "<p>p</p>");
  web.LoadUrl(server.Url("/p"));
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return other.secondHandler == 1; }));
  WkeTest_Pump(100);
  EXPECT_EQ(seen.ready, 0) << "the replaced handler still runs";
  EXPECT_EQ(other.param, &other);
}

TEST_F(WebViewHost, DestroyingTheWindowEndsTheView) {
  server.Page("/p", "<p>p</p>");
  // The handle is kept so the view can still be queried after the object has forgotten it.
  wkeWebView view = web.GetHandle();
  web.LoadUrl(server.Url("/p"));
  // Destroying the window during a load clears the object's handle. The old handle then answers
  // width 0, no document-ready arrives later, and the object can be created again on a new window.
  DestroyWindow(hwnd);
  EXPECT_EQ(web.GetHandle(), nullptr);
  EXPECT_EQ(wkeGetWidth(view), 0) << "the view outlived its window";
  WkeTest_Pump(300);
  EXPECT_EQ(seen.ready, 0);
  // The object can serve a new window.
  hwnd = MakeHost();
  EXPECT_TRUE(web.Create(hwnd));
}

TEST_F(WebViewHost, ALaterSubclassKeepsWorkingAfterDestroy) {
  g_outerCalls = 0;
  // OuterProc is chained in front of the view's subclass. After Destroy it must stay installed,
  // and messages sent through it must still reach HostProc.
  g_outerPrev = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OuterProc)));
  web.Destroy();
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), OuterProc);
  Send(WM_USER + 5, 0, 0);
  EXPECT_TRUE(g_host.Saw(WM_USER + 5)) << "the chain no longer reaches the window's own procedure";
  EXPECT_GT(g_outerCalls, 0);
}

// Deleting an object whose subclass is still outermost puts HostProc back and removes the
// "wkeEThis" property. Later messages go straight to the class procedure.
TEST(WebViewObject, DestroyedObjectLeavesItsWindowSafe) {
  HWND hwnd = MakeHost();
  ASSERT_TRUE(hwnd);
  auto* web = new WebView();
  ASSERT_TRUE(web->Create(hwnd));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), WebView_SubclassProc);
  delete web;
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), HostProc);
  EXPECT_EQ(GetPropA(hwnd, "wkeEThis"), nullptr);
  g_host = HostLog();
  SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(g_host.Saw(WM_SIZE));
  DestroyWindow(hwnd);
}

TEST(WebViewObject, TransparentCreationMakesTheWindowLayered) {
  HWND hwnd = MakeHost();
  WebView web;
  ASSERT_TRUE(web.Create(hwnd, true));
  // Creating the view as transparent adds WS_EX_LAYERED to the host. Create is refused for a null
  // window, and for a made-up handle, which also leaves no view behind.
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_FALSE(web.Create(nullptr));
  DestroyWindow(hwnd);
  WebView none;
  EXPECT_FALSE(none.Create(reinterpret_cast<HWND>(0x1234)));
  EXPECT_EQ(none.GetHandle(), nullptr);
}

TEST(WebViewObject, TransparentViewPaintsThroughTheLayeredWindow) {
  PageServer server;
  ASSERT_TRUE(server.Start());
  server.Page("/t", "<title>LAYERED</title><body><h1>MMMMMMMM WWWWWWWW</h1></body>");
  HWND hwnd = MakeHost(300, 120);
  WebView web;
  Seen seen;
  ASSERT_TRUE(web.Create(hwnd, true));
  web.OnDocumentReady2(OnReady, &seen);
  web.LoadUrl(server.Url("/t"));
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return seen.ready == 1; }));
  WkeTest_Pump(200);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  // The pixels are read from the screen DC inside the window's screen rectangle. CLR_INVALID
  // points are skipped, and ink means all three channels below 60 in the top-left 200x60 area.
  HDC screen = GetDC(nullptr);
  // The page's text is black; whatever lies behind the transparent page is not.
  int ink = 0;
  for (int y = wr.top; y < wr.top + 60; ++y)
    for (int x = wr.left; x < wr.left + 200; ++x) {
      COLORREF c = GetPixel(screen, x, y);
      ink += c != CLR_INVALID && GetRValue(c) < 60 && GetGValue(c) < 60 && GetBValue(c) < 60;
    }
  ReleaseDC(nullptr, screen);
  EXPECT_GT(ink, 100) << "nothing of the page reached the screen";
  Shot_SaveWindow(L"webview_layered", hwnd);
  DestroyWindow(hwnd);
}

namespace {
// The sign-in's use of the class, in miniature: cookies on the hop that carries "uin=",
// the three handler scripts at each document-ready, and the callback page's body.
struct SignIn {
  // relay is the address the cookies are set for, and callback is a substring that only the final
  // page's address contains. body receives that page's innerHTML in GBK, and window is the host to
  // close.
  WebView* web;
  std::string relay, callback, body;
  HWND window;
};
// This is a global because the navigation callback is registered with a null parameter.
SignIn* g_signIn = nullptr;

// Takes the text between "uin=" and the next '&'. For ".../relay/qq?uin=777&sig=1" that gives
// "777", and the cookies "uin=777" and "appid=APP" are then set for the relay address.
bool WKE_CALL SignInNavigation(wkeWebView, void*, wkeNavigationType, wkeString url) {
  std::string u = WkeTest_Utf8(wkeGetStringW(url));
  size_t at = u.find("uin=");
  // With no "uin=" in the address, amp stays npos, and a "uin=" with no later '&' also gives npos.
  // In both cases no cookie is set.
  size_t amp = at == std::string::npos ? at : u.find('&', at);
  if (amp != std::string::npos) {
    std::string uin = u.substr(at + 4, amp - at - 4);
    g_signIn->web->SetCookie(g_signIn->relay.c_str(), ("uin=" + uin).c_str());
    g_signIn->web->SetCookie(g_signIn->relay.c_str(), "appid=APP");
  }
  return true;
}

// Runs the three handler scripts on every document-ready. Only the page whose address contains the
// callback substring has its body read, converted to GBK, and stored.
void WKE_CALL SignInReady(wkeWebView, void* param, wkeWebFrameHandle frame) {
  WebView* web = g_signIn->web;
  for (const char* s : {"document.onselectstart = function(){return false;}",
                        "document.oncontextmenu = function(){return false;}",
                        "document.oncopy = function(){return false;}"})
    web->RunJsByFrame(frame, s, false);
  if (web->GetUrl().find(g_signIn->callback) == std::string::npos) return;
  jsValue v = web->RunJsByFrame(frame, "document.getElementsByTagName('body')[0].innerHTML;", false);
  const wchar_t* text = jsToStringW(web->GlobalExec(), v);
  g_signIn->body = text ? WkeTest_Gbk(text) : std::string();
  // The window is closed by posting WM_CLOSE to the window passed as the parameter, so it closes
  // only after this callback has returned and the message is dispatched.
  PostMessageW(static_cast<HWND>(param), WM_CLOSE, 0, 0);
}
}  // namespace

// /relay/ redirects to /relay/qq?uin=777&sig=1, where the navigation callback sets the cookies.
// /relay/qq then redirects to callback.php?code=abc, whose document-ready captures the body and
// closes the window.
TEST_F(WebViewHost, TheSignInRoadOverTheClass) {
  server.Redirect("/relay/", 302, "/relay/qq?uin=777&sig=1");
  server.Redirect("/relay/qq", 302, "/relay/callback.php?code=abc");
  // The answer is served as UTF-8 but compared in GBK, because SignInReady converts the body to
  // GBK.
  std::string answer = WkeTest_Utf8(L"{\"status\":200,\"msg\":\"成功\",\"data\":{\"nickname\":\"张三\"}}");
  server.Page("/relay/callback.php", "<html><body>" + answer + "</body></html>");
  // The callback substring "callback.php?code" matches the final address but neither of the two
  // addresses before it.
  SignIn s{&web, server.Url("/relay/"), server.Url("/relay/callback.php?code"), "", hwnd};
  g_signIn = &s;
  web.OnNavigation(SignInNavigation, nullptr);
  web.OnDocumentReady2(SignInReady, hwnd);
  web.LoadUrl(server.Url("/relay/"));
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return !IsWindow(hwnd); })) << "the callback page never closed the window";
  g_signIn = nullptr;
  EXPECT_EQ(s.body, WkeTest_Gbk(L"{\"status\":200,\"msg\":\"成功\",\"data\":{\"nickname\":\"张三\"}}"));
  EXPECT_EQ(server.RequestsFor("/relay/qq").at(0).cookie, "uin=777; appid=APP");
  EXPECT_EQ(server.RequestsFor("/relay/callback.php").at(0).cookie, "uin=777; appid=APP");
  EXPECT_EQ(web.GetHandle(), nullptr) << "closing the window ends the view";
}

TEST_F(WebViewHost, WheelPointsAreTakenFromTheScreen) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  // The wheel message carries a screen point, and -120 is cast to WORD so it fits in the high
  // word. A point inside the window is answered with 0 and not passed on.
  EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(wr.left + 10, wr.top + 10)), 0);
  EXPECT_FALSE(g_host.Saw(WM_MOUSEWHEEL));
  // A point outside the view is not the view's: the window's own procedure gets it.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(wr.right + 40, wr.bottom + 40));
  EXPECT_TRUE(g_host.Saw(WM_MOUSEWHEEL));
}
