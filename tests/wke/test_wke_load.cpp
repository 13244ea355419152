// Loading through the web view DLL against the loopback page server: one navigation
// per redirect hop, cookies set in the navigation callback travel with that request,
// cookie matching and replacement, meta refresh, failures, charsets, iframes, the jar,
// and a web page's links, forms, redirects and refreshes leading to web pages only.
#include <gtest/gtest.h>

#include <vector>

#include "page_server.h"
#include "wke_test_util.h"

namespace {
// Shared by every callback through the user pointer registered in SetUp. Tests read it after
// pumping messages, so each field holds what the view reported since the last reset.
struct Recorder {
  std::vector<std::string> navigations;
  // One entry per document-ready, in firing order, for the main frame and for iframes alike. Tests
  // use its size as the number of committed documents.
  std::vector<wkeWebFrameHandle> readyFrames;
  // Counts loading-finish callbacks. Load sets it back to 0, so WaitFinished waits for the first
  // finish after the latest load.
  int finished = 0;
  wkeLoadingResult lastResult = WKE_LOADING_SUCCEEDED;
  int paints = 0;
  std::string stopAt;                 // navigation answers false for an address containing this
  std::string cookieWhen, cookieUrl;  // sets cookies when the address contains cookieWhen
  std::vector<std::string> cookies;
};

// Records each address the host is asked about, in order, before any cookie or stop rule runs.
// Answering false cancels that navigation.
bool WKE_CALL OnNav(wkeWebView v, void* p, wkeNavigationType, wkeString url) {
  auto* r = static_cast<Recorder*>(p);
  std::string u = WkeTest_Utf8(wkeGetStringW(url));
  r->navigations.push_back(u);
  // The cookies are set before this callback returns.
  // CookiesSetInTheNavigationCallbackGoWithThatRequest checks that they reach the request of this
  // same hop.
  if (!r->cookieWhen.empty() && u.find(r->cookieWhen) != std::string::npos)
    for (auto& c : r->cookies) wkeSetCookie(v, r->cookieUrl.c_str(), c.c_str());
  // An empty stopAt allows everything. With stopAt "/b", ".../a" answers true and ".../b" answers
  // false.
  return r->stopAt.empty() || u.find(r->stopAt) == std::string::npos;
}
void WKE_CALL OnReady(wkeWebView, void* p, wkeWebFrameHandle f) { static_cast<Recorder*>(p)->readyFrames.push_back(f); }
// Only the last result is kept, so a test with several finishes sees the final one.
void WKE_CALL OnFinish(wkeWebView, void* p, const wkeString, wkeLoadingResult result, const wkeString) {
  auto* r = static_cast<Recorder*>(p);
  ++r->finished;
  r->lastResult = result;
}
void WKE_CALL OnPaint(wkeWebView, void* p, HDC, int, int, int, int) { ++static_cast<Recorder*>(p)->paints; }

class WkeLoad : public ::testing::Test {
 protected:
  // The server starts before the view exists, and the callbacks are registered before any load.
  // The 50 ms pump drains what creating and resizing the view reported. Paints are then zeroed, so
  // a test counts only the paints its own loads cause.
  void SetUp() override {
    WkeTest_Init();
    ASSERT_TRUE(server.Start());
    view = wkeCreateWebView();
    ASSERT_TRUE(view);
    wkeResize(view, 400, 300);
    wkeOnNavigation(view, OnNav, &rec);
    wkeOnDocumentReady2(view, OnReady, &rec);
    wkeOnLoadingFinish(view, OnFinish, &rec);
    wkeOnPaintUpdated(view, OnPaint, &rec);
    WkeTest_Pump(50);
    rec.paints = 0;
  }
  void TearDown() override { wkeDestroyWebView(view); }

  // Only finished is reset. navigations and readyFrames keep growing across loads, so a test that
  // loads twice clears them itself or counts the total.
  void Load(const std::string& target) {
    rec.finished = 0;
    wkeLoadURLW(view, WkeTest_Wide(server.Url(target)).c_str());
  }
  // Uses the helper's default limit of 5000 ms.
  bool WaitFinished() { return WkeTest_PumpUntil([&] { return rec.finished > 0; }); }
  // Runs a script in the given frame and converts the result to a string. A null string from the
  // conversion becomes an empty string.
  std::string Body(wkeWebFrameHandle frame) {
    jsValue v = wkeRunJsByFrame(view, frame, "document.getElementsByTagName('body')[0].innerHTML;", false);
    const wchar_t* t = jsToStringW(wkeGlobalExec(view), v);
    return t ? WkeTest_Utf8(t) : std::string();
  }

  PageServer server;
  wkeWebView view = nullptr;
  Recorder rec;
};
}  // namespace

// Five redirects with statuses 302, 301, 307, 303 and 308, in root-relative, absolute and relative
// form. Each hop asks the host once, giving six navigations and six requests, but only the final
// page fires document-ready.
TEST_F(WkeLoad, RedirectChainFiresOneNavigationPerHop) {
  server.Redirect("/r1", 302, "/r2");
  server.Redirect("/r2", 301, server.Url("/r3"));
  // A relative target resolves against "/r3", so the next hop is "/r4?x=1", as the expected list
  // shows.
  server.Redirect("/r3", 307, "r4?x=1");
  server.Redirect("/r4", 303, "/r5");
  server.Redirect("/r5", 308, "/final");
  server.Page("/final", "<title>done</title><body>end</body>");
  Load("/r1");
  ASSERT_TRUE(WaitFinished());
  std::vector<std::string> want = {server.Url("/r1"), server.Url("/r2"), server.Url("/r3"), server.Url("/r4?x=1"),
                                   server.Url("/r5"), server.Url("/final")};
  EXPECT_EQ(rec.navigations, want);
  EXPECT_EQ(rec.readyFrames.size(), 1u);
  EXPECT_EQ(std::string(wkeGetURL(view)), server.Url("/final"));
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_TRUE(wkeIsLoadingSucceeded(view));
}

// With stopAt "/b", the navigation to ".../a" is allowed and the one to ".../b" is refused. That
// makes two navigations, no request for "/b", a canceled result and no document.
TEST_F(WkeLoad, FalseFromTheNavigationCallbackStopsTheChain) {
  server.Redirect("/a", 302, "/b");
  server.Redirect("/b", 302, "/c");
  server.Page("/c", "<p>c</p>");
  rec.stopAt = "/b";
  Load("/a");
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(rec.lastResult, WKE_LOADING_CANCELED);
  EXPECT_EQ(rec.navigations.size(), 2u);
  EXPECT_TRUE(server.RequestsFor("/b").empty()) << "the request went out after the host said no";
  EXPECT_TRUE(rec.readyFrames.empty());
  EXPECT_FALSE(wkeIsLoading(view));
}

// "/loop" redirects to itself. The expected 21 navigations and 21 requests are the first request
// plus twenty followed hops, after which the load fails without a document.
TEST_F(WkeLoad, AtMostTwentyHops) {
  server.Redirect("/loop", 302, "/loop");
  Load("/loop");
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(rec.navigations.size(), 21u);
  EXPECT_EQ(server.RequestsFor("/loop").size(), 21u);
  EXPECT_EQ(rec.lastResult, WKE_LOADING_FAILED);
  EXPECT_TRUE(wkeIsLoadingFailed(view));
  EXPECT_TRUE(rec.readyFrames.empty());
}

// "/relay/" carries no "uin=", so its request goes out without cookies. The hop to "/auth?uin=..."
// triggers the four cookies for the server's root address. They must appear in that request in the
// order set, joined by "; ", and the callback page's request must carry the same header.
TEST_F(WkeLoad, CookiesSetInTheNavigationCallbackGoWithThatRequest) {
  // The sign-in's road: the hop whose address carries "uin=" gets the relay's cookies.
  server.Redirect("/relay/", 302, "/auth?uin=12345&state=x");
  server.Redirect("/auth", 302, "/relay/callback.php?code=1");
  server.Page("/relay/callback.php", "{\"status\":200}");
  rec.cookieWhen = "uin=";
  rec.cookieUrl = server.Url("");
  rec.cookies = {"uin=12345", "appid=A-1", "appver=4.2.11008.3", "clientid=AB12-CD34-EF56-7890"};
  Load("/relay/");
  ASSERT_TRUE(WaitFinished());
  auto auth = server.RequestsFor("/auth");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0].cookie, "uin=12345; appid=A-1; appver=4.2.11008.3; clientid=AB12-CD34-EF56-7890");
  EXPECT_TRUE(server.RequestsFor("/relay/")[0].cookie.empty());
  auto cb = server.RequestsFor("/relay/callback.php");
  ASSERT_EQ(cb.size(), 1u);
  EXPECT_EQ(cb[0].cookie, auth[0].cookie);
  // at(0) throws instead of reading out of range when no document fired.
  EXPECT_EQ(Body(rec.readyFrames.at(0)), "{\"status\":200}");
}

// The second sid replaces the first. "gone" is removed by Max-Age=0 and "old" by a past expiry.
// "sec" needs a secure request, which this loopback request is not. "deep" matches "/in/page"
// through its "/in" path and is listed before the cookie with the shorter path.
TEST_F(WkeLoad, SetCookieHeadersAreKeptReplacedAndDeleted) {
  PageRoute set;
  set.status = 302;
  set.headers = {{"Set-Cookie", "sid=1; Path=/"},
                 {"Set-Cookie", "sid=2; Path=/"},
                 {"Set-Cookie", "deep=d; Path=/in"},
                 {"Set-Cookie", "gone=g; Path=/"},
                 {"Set-Cookie", "gone=; Path=/; Max-Age=0"},
                 {"Set-Cookie", "old=o; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
                 {"Set-Cookie", "sec=s; Path=/; Secure"},
                 {"Location", "/in/page"}};
  server.Route("/set", set);
  server.Page("/in/page", "<p>in</p>");
  Load("/set");
  ASSERT_TRUE(WaitFinished());
  auto in = server.RequestsFor("/in/page");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].cookie, "deep=d; sid=2");
}

// Each case uses its own view, created and destroyed inside the loop. The cookie is set for setOn,
// a page is loaded with readAt as its base, and the document's cookie string is compared. Without
// a Path, "/dir/page" scopes the cookie to "/dir". Domain must end the host on a dot boundary, so
// "badexample.com" fails. "/docs" matches "/docs" and "/docs/x" but not "/docsx". Max-Age wins
// over a past Expires. A Domain on an IP host is refused.
TEST_F(WkeLoad, CookieMatchingByHostPathSecurityAndExpiry) {
  struct Case {
    const char* setOn;
    const char* cookie;
    const char* readAt;
    const char* want;
  } cases[] = {
      {"http://a.example.com/dir/page", "c=1", "http://a.example.com/dir/other", "c=1"},
      {"http://a.example.com/dir/page", "c=1", "http://a.example.com/other", ""},
      {"http://a.example.com/dir/page", "c=1", "http://b.example.com/dir/x", ""},
      {"http://a.example.com/", "c=1; Domain=example.com; Path=/", "http://b.example.com/", "c=1"},
      {"http://a.example.com/", "c=1; Domain=.example.com; Path=/", "http://example.com/", "c=1"},
      {"http://a.example.com/", "c=1; Domain=example.com; Path=/", "http://badexample.com/", ""},
      {"http://a.example.com/", "c=1; Domain=other.com; Path=/", "http://other.com/", ""},
      {"http://example.com/", "c=1; Path=/docs", "http://example.com/docs", "c=1"},
      {"http://example.com/", "c=1; Path=/docs", "http://example.com/docs/x", "c=1"},
      {"http://example.com/", "c=1; Path=/docs", "http://example.com/docsx", ""},
      {"http://example.com/", "c=1; Path=/docs/", "http://example.com/docs/x", "c=1"},
      {"https://example.com/", "c=1; Path=/; Secure", "http://example.com/", ""},
      {"https://example.com/", "c=1; Path=/; Secure", "https://example.com/", "c=1"},
      {"http://example.com/", "c=1; Path=/; Max-Age=0", "http://example.com/", ""},
      {"http://example.com/", "c=1; Path=/; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "http://example.com/", ""},
      {"http://example.com/", "c=1; Path=/; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=600", "http://example.com/",
       "c=1"},
      {"http://example.com/", "c=1; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "http://example.com/", "c=1"},
      {"http://127.0.0.1/", "c=1; Domain=0.0.1; Path=/", "http://127.0.0.1/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cookie) + " set on " + c.setOn + ", read at " + c.readAt);
    wkeWebView v = wkeCreateWebView();
    Recorder r;
    wkeOnDocumentReady2(v, OnReady, &r);
    wkeSetCookie(v, c.setOn, c.cookie);
    wkeLoadHtmlWithBaseUrl(v, "<p>x</p>", c.readAt);
    // Only document-ready is registered on this view, so the wait is on that and not on a finish.
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return !r.readyFrames.empty(); }));
    EXPECT_EQ(std::string(wkeGetCookie(v)), c.want);
    wkeDestroyWebView(v);
  }
}

// A refresh with delay 0 first commits "/m" and then asks the host about "/after". That gives two
// navigations and two document-ready calls, so the wait is on the count and not on a finish.
TEST_F(WkeLoad, MetaRefreshIsOneMoreHop) {
  server.Page("/m", "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/after\"></head><body>wait</body></html>");
  server.Page("/after", "<title>after</title><p>here</p>");
  Load("/m");
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return rec.readyFrames.size() == 2; }));
  EXPECT_EQ(rec.navigations, (std::vector<std::string>{server.Url("/m"), server.Url("/after")}));
  EXPECT_EQ(std::string(wkeGetURL(view)), server.Url("/after"));
}

// The route drops the connection, so the load ends with a failure and no document. The error text
// is still painted, which the paint counter zeroed in SetUp shows.
TEST_F(WkeLoad, TransportFailureShowsAnErrorAndNoDocumentReady) {
  PageRoute cut;
  cut.cut = true;
  server.Route("/cut", cut);
  Load("/cut");
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(rec.lastResult, WKE_LOADING_FAILED);
  EXPECT_TRUE(wkeIsLoadingFailed(view));
  EXPECT_TRUE(rec.readyFrames.empty());
  EXPECT_FALSE(wkeIsDocumentReady(view));
  EXPECT_TRUE(WkeTest_PumpUntil([&] { return rec.paints > 0; })) << "the error text was not painted";
}

// A 500 status with an HTML body is treated like any page: the document commits, and its body and
// title come from that response.
TEST_F(WkeLoad, ServerErrorPageStillCommits) {
  PageRoute err;
  err.status = 500;
  err.headers = {{"Content-Type", "text/html"}};
  err.body = "<title>oops</title><body>server broke</body>";
  server.Route("/err", err);
  Load("/err");
  ASSERT_TRUE(WaitFinished());
  ASSERT_EQ(rec.readyFrames.size(), 1u);
  EXPECT_EQ(Body(rec.readyFrames[0]), "server broke");
  EXPECT_EQ(std::wstring(wkeGetTitleW(view)), L"oops");
}

// The same title arrives three ways: GBK named in the Content-Type header, gb2312 named only by a
// meta tag, and undeclared UTF-8. Each must decode to the same wide string.
TEST_F(WkeLoad, BodiesAreDecodedByTheirCharset) {
  std::string gbkTitle = WkeTest_Gbk(L"刷机工具箱");
  server.Page("/gbk-header", "<title>" + gbkTitle + "</title><body>" + gbkTitle + "</body>", "text/html; charset=GBK");
  server.Page("/gbk-meta", "<html><head><meta charset=\"gb2312\"><title>" + gbkTitle + "</title></head></html>",
              "text/html");
  server.Page("/utf8", "<title>" + WkeTest_Utf8(L"刷机工具箱") + "</title>", "text/html");
  for (const char* t : {"/gbk-header", "/gbk-meta", "/utf8"}) {
    SCOPED_TRACE(t);
    Load(t);
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(wkeGetTitleW(view));
    EXPECT_EQ(std::wstring(wkeGetTitleW(view)), L"刷机工具箱");
  }
  // The last page loaded, "/utf8", has only a title, so the main frame's body is empty.
  EXPECT_EQ(Body(wkeWebFrameGetMainFrame(view)), "");
}

// The main frame's document-ready fires before the iframe's, so index 0 is the main frame. The
// navigation callback is asked only about the top-level address.
TEST_F(WkeLoad, IframesGetTheirOwnDocumentReady) {
  server.Page("/outer", "<title>outer</title><body><p>top</p><iframe src=\"/inner\"></iframe></body>");
  server.Page("/inner", "<body>inside</body>");
  Load("/outer");
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return rec.readyFrames.size() == 2; }));
  wkeWebFrameHandle main = rec.readyFrames[0], inner = rec.readyFrames[1];
  EXPECT_EQ(main, wkeWebFrameGetMainFrame(view));
  EXPECT_TRUE(wkeIsMainFrame(view, main));
  EXPECT_FALSE(wkeIsMainFrame(view, inner));
  EXPECT_EQ(Body(inner), "inside");
  EXPECT_EQ(std::string(wkeGetFrameUrl(view, inner)), server.Url("/inner"));
  EXPECT_EQ(rec.navigations.size(), 1u) << "only the main frame navigates";
}

// The directory name carries the process id, so concurrent runs use different directories.
TEST_F(WkeLoad, JarIsWrittenOnlyIntoAnExistingDirectory) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"wke-jar-test-" + std::to_wstring(GetCurrentProcessId());
  std::wstring missing = dir + L"\\not\\there\\";
  std::string site = server.Url("/");
  // The parent directories of this path do not exist. Setting a cookie must not create them.
  wkeSetCookieJarPath(view, missing.c_str());
  wkeSetCookie(view, site.c_str(), "keep=1; Path=/; Max-Age=3600");
  EXPECT_EQ(GetFileAttributesW((dir + L"\\not").c_str()), INVALID_FILE_ATTRIBUTES) << "a directory was created";

  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  // With an existing directory, setting a cookie writes "cookies.dat" there. keep=2 has a Max-Age
  // and is persisted. The session cookie has none.
  wkeSetCookieJarPath(view, dir.c_str());
  wkeSetCookie(view, site.c_str(), "keep=2; Path=/; Max-Age=3600");
  wkeSetCookie(view, site.c_str(), "session=s; Path=/");
  std::wstring file = dir + L"\\cookies.dat";
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

  // A second view reading the same directory sees only the persisted keep=2. The session cookie
  // stayed with the first view.
  wkeWebView again = wkeCreateWebView();
  Recorder r;
  wkeOnDocumentReady2(again, OnReady, &r);
  wkeSetCookieJarPath(again, dir.c_str());
  wkeLoadHtmlWithBaseUrl(again, "<p>x</p>", site.c_str());
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return !r.readyFrames.empty(); }));
  EXPECT_EQ(std::string(wkeGetCookie(again)), "keep=2") << "session cookies stay with their view";
  wkeDestroyWebView(again);
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
}

// While asleep, the view reports no paint even after a load. Waking it yields exactly one paint,
// and further pumping yields no more. At 0×0 a new load reports nothing.
TEST_F(WkeLoad, PaintUpdatedOnlyWhenSomethingWasPainted) {
  server.Page("/p", "<title>p</title><body>painted</body>");
  wkeSleep(view);
  Load("/p");
  ASSERT_TRUE(WaitFinished());
  WkeTest_Pump(200);
  EXPECT_EQ(rec.paints, 0) << "a sleeping view reported a paint";
  wkeWake(view);
  EXPECT_TRUE(WkeTest_PumpUntil([&] { return rec.paints == 1; }));
  WkeTest_Pump(200);
  EXPECT_EQ(rec.paints, 1) << "a paint was reported with nothing new drawn";
  wkeResize(view, 0, 0);
  Load("/p");
  ASSERT_TRUE(WaitFinished());
  WkeTest_Pump(200);
  EXPECT_EQ(rec.paints, 1) << "an empty view reported a paint";
}

namespace {
// Hovers over the view until the pointer turns into the hand.
POINT FindTarget(wkeWebView v) {
  // Scans the top 200 rows every 3 pixels and 400 columns every 4 pixels, moving the mouse to each
  // point. It returns the first point in that order where the cursor is the hand, or (-1, -1).
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 400; x += 4) {
      wkeFireMouseEvent(v, WM_MOUSEMOVE, x, y, 0);
      if (wkeGetCursorInfoType(v) == WKE_CURSOR_HAND) return POINT{x, y};
    }
  return POINT{-1, -1};
}
}  // namespace

// The GET form's own "?old=1" is replaced by the fields in document order. The space becomes "+",
// "&" becomes "%26" and the name is sent as UTF-8 percent escapes. The unchecked box is left out,
// and the checked box without a value sends "on". The selected option sends "2", and the clicked
// submit adds "go=OK".
TEST_F(WkeLoad, ClicksFollowLinksAndSubmitForms) {
  server.Page("/form",
              "<body><form action=\"/send?old=1\" method=\"get\"><input type=\"hidden\" name=\"state\" value=\"a b&c\">"
              "<input name=\"user\" value=\"" + WkeTest_Utf8(L"张三") + "\"><input type=\"checkbox\" name=\"no\">"
              "<input type=\"checkbox\" name=\"yes\" checked><select name=\"s\"><option value=\"1\">one</option>"
              "<option value=\"2\" selected>two</option></select><input type=\"submit\" name=\"go\" value=\"OK\">"
              "</form></body>");
  server.Page("/send", "<body>sent</body>");
  server.Page("/post", "<body><form action=\"/got\" method=\"POST\"><textarea name=\"t\">x=y</textarea>"
                       "<button>Send</button></form></body>");
  server.Page("/got", "<body>got</body>");
  Load("/form");
  ASSERT_TRUE(WaitFinished());
  POINT at = FindTarget(view);
  ASSERT_GE(at.y, 0) << "the submit button has no hit box";
  wkeFireMouseEvent(view, WM_LBUTTONDOWN, at.x, at.y, WKE_LBUTTON);
  wkeFireMouseEvent(view, WM_LBUTTONUP, at.x, at.y, 0);
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return !server.RequestsFor("/send").empty(); }));
  EXPECT_EQ(server.RequestsFor("/send")[0].target, "/send?state=a+b%26c&user=%E5%BC%A0%E4%B8%89&yes=on&s=2&go=OK");

  // The textarea's "x=y" is sent in the POST body as "t=x%3Dy".
  Load("/post");
  ASSERT_TRUE(WaitFinished());
  at = FindTarget(view);
  ASSERT_GE(at.y, 0);
  wkeFireMouseEvent(view, WM_LBUTTONDOWN, at.x, at.y, WKE_LBUTTON);
  wkeFireMouseEvent(view, WM_LBUTTONUP, at.x, at.y, 0);
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return !server.RequestsFor("/got").empty(); }));
  auto got = server.RequestsFor("/got")[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, "t=x%3Dy");
}

// Each page must finish successfully within 20 s and leave a non-empty body. The pages are 200000
// nested divs, 50 iframes of that page, and 5000 Set-Cookie headers.
TEST_F(WkeLoad, HostilePagesDoNotTakeTheViewDown) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div>";
  deep += "bottom";
  server.Page("/deep", "<body>" + deep + "</body>");
  std::string many = "<body>";
  for (int i = 0; i < 50; ++i) many += "<iframe src=\"/deep\"></iframe>";
  server.Page("/frames", many + "</body>");
  PageRoute cookies;
  for (int i = 0; i < 5000; ++i) cookies.headers.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=v; Path=/");
  cookies.body = "<p>crumbs</p>";
  server.Route("/cookies", cookies);
  for (const char* t : {"/deep", "/frames", "/cookies"}) {
    SCOPED_TRACE(t);
    Load(t);
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return rec.finished > 0; }, 20000));
    EXPECT_TRUE(wkeIsLoadingSucceeded(view));
    EXPECT_FALSE(Body(wkeWebFrameGetMainFrame(view)).empty());
  }
  // One request comes from loading "/deep" directly. At most 8 more may come from the 50 iframes.
  EXPECT_LE(server.RequestsFor("/deep").size(), 1u + 8u) << "more iframes than the limit were fetched";
  std::string jar = wkeGetCookie(view);
  // After 5000 cookies, the first one set must be gone and the last one present.
  EXPECT_EQ(jar.find("c0=v"), std::string::npos) << "the oldest cookies should have made room";
  EXPECT_NE(jar.find("c4999=v"), std::string::npos);
}

TEST_F(WkeLoad, AWebPageLeadsToWebPagesOnly) {
  // A local page that nothing a remote page does may open.
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + L"wke_secret_" + std::to_wstring(GetCurrentProcessId()) + L".html";
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(nullptr, f);
  fputs("<title>secret</title><body>SECRET</body>", f);
  fclose(f);
  std::string file = "file:///" + WkeTest_Utf8(path.c_str());
  for (char& c : file)
    if (c == '\\') c = '/';
  server.Redirect("/redirect", 302, file);
  server.Page("/refresh", "<head><meta http-equiv=\"refresh\" content=\"0; url=" + file + "\"></head><body>stays</body>");
  server.Page("/link", "<body><a href=\"" + file + "\">open</a></body>");
  server.Page("/form", "<body><form action=\"" + file + "\" method=\"get\"><input type=\"submit\" value=\"go\"></form></body>");
  // The redirect to a file address fails, and no page is shown, so page is null. The refresh, link
  // and form steps are canceled and leave their page's address in place.
  struct Case {
    const char* target;
    bool click;                  // the page's link or button is clicked once it is shown
    wkeLoadingResult result;     // of the step refused
    const char* page;            // the address shown afterwards
  } cases[] = {
      {"/redirect", false, WKE_LOADING_FAILED, nullptr},
      {"/refresh", false, WKE_LOADING_CANCELED, "/refresh"},
      {"/link", true, WKE_LOADING_CANCELED, "/link"},
      {"/form", true, WKE_LOADING_CANCELED, "/form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    rec.navigations.clear();
    Load(c.target);
    // The page itself loads first where it shows (a refresh then ends its chain by itself).
    int finishes = c.page ? 2 : 1;
    if (c.click) {
      ASSERT_TRUE(WaitFinished());
      POINT at = FindTarget(view);
      ASSERT_GE(at.y, 0);
      wkeFireMouseEvent(view, WM_LBUTTONDOWN, at.x, at.y, WKE_LBUTTON);
      wkeFireMouseEvent(view, WM_LBUTTONUP, at.x, at.y, 0);
    }
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return rec.finished >= finishes; }));
    EXPECT_EQ(finishes, rec.finished);
    EXPECT_EQ(c.result, rec.lastResult);
    // The host's callback must never have been asked about a file address.
    for (const std::string& n : rec.navigations) EXPECT_EQ(std::string::npos, n.find("file:")) << "asked the host: " << n;
    EXPECT_EQ(std::string::npos, std::string(wkeGetURL(view)).find("file:"));
    if (c.page) {
      EXPECT_EQ(server.Url(c.page), std::string(wkeGetURL(view)));
    }
    EXPECT_EQ(std::string::npos, Body(nullptr).find("SECRET"));
  }
  // The host itself may still open a local page.
  rec.finished = 0;
  wkeLoadURLW(view, WkeTest_Wide(file).c_str());
  ASSERT_TRUE(WaitFinished());
  EXPECT_NE(std::string::npos, Body(nullptr).find("SECRET"));
  _wremove(path.c_str());
}
