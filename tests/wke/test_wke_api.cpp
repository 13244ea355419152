// The web view DLL's contract at its edges: every export survives a NULL view, calls
// from a foreign thread are refused, callbacks never reach a destroyed view, and the
// script answers serialise innerHTML the way a browser does.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "page_server.h"
#include "wke_test_util.h"

namespace {
// Walks the loaded module's headers: from the DOS header's e_lfanew to the NT headers, then to the
// export directory and its array of name RVAs, each added to the base. Only exports that have a
// name are listed.
std::vector<std::string> ExportNames(HMODULE m) {
  std::vector<std::string> names;
  auto* base = reinterpret_cast<const uint8_t*>(m);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* nameRvas = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

using AnyCall = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Note destroys the view the first time the callback named in destroyIn fires. Any callback after
// that, of any kind, is counted in afterDestroy.
struct Events {
  int navigations = 0, ready = 0, paints = 0, titles = 0, afterDestroy = 0;
  bool destroyed = false;
  const char* destroyIn = "";
  wkeWebView view = nullptr;
  void Note(const char* what) {
    // destroyed is tested before it is set, so the call that destroys the view is not counted as
    // coming after the destroy.
    if (destroyed) ++afterDestroy;
    if (!destroyed && strcmp(what, destroyIn) == 0) {
      destroyed = true;
      wkeDestroyWebView(view);
    }
  }
};

bool WKE_CALL OnNav(wkeWebView, void* p, wkeNavigationType, wkeString) {
  auto* e = static_cast<Events*>(p);
  ++e->navigations;
  e->Note("navigation");
  return true;
}
void WKE_CALL OnReady(wkeWebView, void* p, wkeWebFrameHandle) {
  auto* e = static_cast<Events*>(p);
  ++e->ready;
  e->Note("ready");
}
void WKE_CALL OnPaint(wkeWebView, void* p, HDC, int, int, int, int) {
  auto* e = static_cast<Events*>(p);
  ++e->paints;
  e->Note("paint");
}
void WKE_CALL OnTitle(wkeWebView, void* p, const wkeString) {
  auto* e = static_cast<Events*>(p);
  ++e->titles;
  e->Note("title");
}

void Watch(wkeWebView v, Events* e) {
  e->view = v;
  wkeOnNavigation(v, OnNav, e);
  wkeOnDocumentReady2(v, OnReady, e);
  wkeOnPaintUpdated(v, OnPaint, e);
  wkeOnTitleChanged(v, OnTitle, e);
}

class WkeApi : public ::testing::Test {
 protected:
  void SetUp() override {
    WkeTest_Init();
    ASSERT_TRUE(server.Start());
    server.Page("/page", "<html><head><title>T</title></head><body><p>hello</p></body></html>");
  }
  PageServer server;
};
}  // namespace

// Every named export is called with eight zero arguments. The names must include the sign-in's
// list and number at least 130.
TEST_F(WkeApi, EveryExportAnswersZeroForANullView) {
  HMODULE m = GetModuleHandleW(L"wke.dll");
  ASSERT_TRUE(m);
  std::vector<std::string> names = ExportNames(m);
  EXPECT_GE(names.size(), 130u);
  const char* signIn[] = {"wkeIsInitialize", "wkeInitialize", "wkeCreateWebView", "wkeSetHandle", "wkeSetTransparent",
                          "wkeResize", "wkeOnPaintUpdated", "wkeOnNavigation", "wkeOnDocumentReady2",
                          "wkeSetCookieJarPath", "wkeSetLocalStorageFullPath", "wkeLoadURLW", "wkeSetCookie",
                          "wkeGetURL", "wkeGetStringW", "wkeRunJsByFrame", "wkeGlobalExec", "jsToStringW",
                          "wkeSetUserKeyValue", "wkeGetUserKeyValue", "wkeFireMouseEvent", "wkeFireMouseWheelEvent",
                          "wkeFireKeyDownEvent", "wkeFireKeyUpEvent", "wkeFireKeyPressEvent",
                          "wkeFireContextMenuEvent", "wkeFireWindowsMessage", "wkeRepaintIfNeeded", "wkeGetViewDC",
                          "wkeGetCaretRect", "wkeSetFocus", "wkeKillFocus", "wkeDestroyWebView"};
  std::set<std::string> have(names.begin(), names.end());
  for (const char* n : signIn) EXPECT_TRUE(have.count(n)) << n << " is not exported";

  // Calls without a view argument, and the two that answer in a float register.
  const std::set<std::string> skip = {"wkeInitialize", "wkeIsInitialize", "wkeCreateWebView", "wkeGetMediaVolume",
                                      "wkeGetZoomFactor"};
  // The exports that answer a value (the rest return nothing).
  auto answers = [](const std::string& n) {
    for (const char* p : {"wkeGet", "wkeIs", "wkeCan", "wkeGo", "wkeRun", "wkeCreate", "jsTo", "wkeFire",
                          "wkeGlobalExec", "wkeWebFrameGetMainFrame", "wkeNetGetFavicon"})
      if (n.rfind(p, 0) == 0) return true;
    return false;
  };
  int called = 0, checked = 0;
  for (const std::string& n : names) {
    if (skip.count(n)) continue;
    // The cast goes through a plain function pointer type, so every export can be called through
    // the same eight-argument signature.
    auto fn = reinterpret_cast<AnyCall>(reinterpret_cast<void (*)()>(GetProcAddress(m, n.c_str())));
    ASSERT_TRUE(fn) << n;
    uintptr_t r = fn(0, 0, 0, 0, 0, 0, 0, 0);
    if (answers(n)) {
      // Only the low byte is compared, because a bool result fills just that byte and the rest of
      // the register may hold anything.
      EXPECT_EQ(r & 0xFF, 0u) << n << " answered something for a NULL view";
      ++checked;
    }
    ++called;
  }
  EXPECT_GE(checked, 45);
  // The count matches only if each of the five skipped names is itself exported.
  EXPECT_EQ(called, static_cast<int>(names.size() - skip.size()));
  EXPECT_EQ(wkeGetMediaVolume(nullptr), 0.0f);
  EXPECT_EQ(wkeGetZoomFactor(nullptr), 0.0f);
  // The caret is preset to non-zero values, so a width of 0 shows the call cleared it.
  wkeRect caret{1, 2, 3, 4};
  EXPECT_FALSE(wkeGetCaretRect(nullptr, &caret));
  EXPECT_EQ(caret.w, 0);
  // A destroyed view counts as no view.
  wkeWebView v = wkeCreateWebView();
  wkeResize(v, 50, 40);
  EXPECT_EQ(wkeGetWidth(v), 50);
  wkeDestroyWebView(v);
  // After destroy, the old handle behaves like a null view: width 0 and no user value.
  EXPECT_EQ(wkeGetWidth(v), 0);
  EXPECT_EQ(wkeGetUserKeyValue(v, "vqhWnd"), nullptr);
}

TEST_F(WkeApi, CallsFromAnotherThreadAreRefused) {
  wkeWebView v = wkeCreateWebView();
  ASSERT_TRUE(v);
  wkeResize(v, 120, 80);
  wkeSetUserKeyValue(v, "k", reinterpret_cast<void*>(7));
  Events e;
  Watch(v, &e);
  // Each field is preset to something other than the refusal answer, so every call from the thread
  // must actively answer false, null or 0.
  struct Seen {
    bool init = true;
    wkeWebView created = reinterpret_cast<wkeWebView>(1);
    int width = -1;
    void* key = reinterpret_cast<void*>(1);
  } seen;
  std::thread t([&] {
    seen.init = wkeIsInitialize();
    seen.created = wkeCreateWebView();
    seen.width = wkeGetWidth(v);
    seen.key = wkeGetUserKeyValue(v, "k");
    wkeSetUserKeyValue(v, "k", reinterpret_cast<void*>(9));
    wkeLoadURLW(v, WkeTest_Wide(server.Url("/page")).c_str());
  });
  t.join();
  EXPECT_FALSE(seen.init);
  EXPECT_EQ(seen.created, nullptr);
  EXPECT_EQ(seen.width, 0);
  EXPECT_EQ(seen.key, nullptr);
  WkeTest_Pump(400);
  // The load asked for from the thread must produce no navigation and no request, the user value
  // must stay 7, and the refusal must be logged.
  EXPECT_EQ(e.navigations, 0) << "a load asked for from another thread went ahead";
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(wkeGetUserKeyValue(v, "k"), reinterpret_cast<void*>(7)) << "a foreign write got through";
  EXPECT_NE(WkeTest_ReadLog().find("wkeSetUserKeyValue refused: called from thread"), std::string::npos);
  wkeDestroyWebView(v);
}

TEST_F(WkeApi, DestroyInsideEachCallbackIsDeferredAndFinal) {
  // For each kind of callback, a fresh view is destroyed from inside that callback. Nothing may
  // fire afterwards, the view stops loading and it has no address.
  for (const char* where : {"navigation", "title", "ready", "paint"}) {
    SCOPED_TRACE(where);
    wkeWebView v = wkeCreateWebView();
    wkeResize(v, 200, 100);
    Events e;
    e.destroyIn = where;
    Watch(v, &e);
    wkeLoadURLW(v, WkeTest_Wide(server.Url("/page")).c_str());
    EXPECT_TRUE(WkeTest_PumpUntil([&] { return e.destroyed; }));
    WkeTest_Pump(300);
    EXPECT_EQ(e.afterDestroy, 0) << "a callback reached the destroyed view";
    EXPECT_FALSE(wkeIsLoading(v));
    EXPECT_EQ(wkeGetURL(v), nullptr);
  }
}

TEST_F(WkeApi, NothingFiresAfterDestroy) {
  PageRoute slow;
  slow.delayMs = 300;
  slow.body = "<title>slow</title><p>late</p>";
  server.Route("/slow", slow);
  // Destroyed before the load was dispatched, and while its request was on the wire.
  for (int phase = 0; phase < 2; ++phase) {
    wkeWebView v = wkeCreateWebView();
    wkeResize(v, 200, 100);
    Events e;
    Watch(v, &e);
    wkeLoadURLW(v, WkeTest_Wide(server.Url("/slow")).c_str());
    if (phase == 1) {
      ASSERT_TRUE(WkeTest_PumpUntil([&] { return e.navigations == 1; }));
    }
    // A copy of the counts at the moment of destroy, compared with the counts after the pump.
    Events before = e;
    wkeDestroyWebView(v);
    WkeTest_Pump(700);
    EXPECT_EQ(e.navigations, before.navigations);
    EXPECT_EQ(e.paints, before.paints);
    EXPECT_EQ(e.ready, 0);
    EXPECT_EQ(e.titles, 0);
  }
}

// The cases cover escaping a bare ampersand, decoding numeric entities, and writing &#160; back as
// &nbsp;. They also cover lower-casing tags, quoting attributes, dropping the slash of void
// elements, keeping "<" inside attributes and leaving script text unescaped.
TEST_F(WkeApi, InnerHtmlIsSerialisedAsABrowserDoes) {
  struct Case {
    const char* body;
    const char* innerHtml;
  } cases[] = {
      {"a &amp; b", "a &amp; b"},
      {"bare & ampersand", "bare &amp; ampersand"},
      {"1 &lt; 2 &gt; 0", "1 &lt; 2 &gt; 0"},
      {"say \"hi\" 'x'", "say \"hi\" 'x'"},
      {"{\"status\":200,\"msg\":\"ok\",\"data\":{\"nickname\":\"n\"}}",
       "{\"status\":200,\"msg\":\"ok\",\"data\":{\"nickname\":\"n\"}}"},
      {"&nbsp;x&#160;", "&nbsp;x&nbsp;"},
      {"&#20013;&#x6587;", u8"中文"},
      {"<a href=\"/x?a=1&amp;b=&quot;2&quot;\">l</a>", "<a href=\"/x?a=1&amp;b=&quot;2&quot;\">l</a>"},
      {"<br/><img src=x alt='<y>'>", "<br><img src=\"x\" alt=\"<y>\">"},
      {"<P CLASS=Big>x</P>", "<p class=\"Big\">x</p>"},
      {"<script>if (a<b && c>d) x=\"&amp;\";</script>", "<script>if (a<b && c>d) x=\"&amp;\";</script>"},
      {"<!-- c -->t", "<!-- c -->t"},
      {"<textarea>&lt;b&gt;</textarea>", "<textarea>&lt;b&gt;</textarea>"},
  };
  wkeWebView v = wkeCreateWebView();
  wkeResize(v, 300, 200);
  Events e;
  Watch(v, &e);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    int before = e.ready;
    std::string html = std::string("<html><head><title>x</title></head><body>") + c.body + "</body></html>";
    wkeLoadHtmlWithBaseUrl(v, html.c_str(), "http://127.0.0.1/page");
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return e.ready > before; }));
    // Both quote styles, with and without a trailing semicolon, must give the same answer.
    for (const char* script :
         {"document.getElementsByTagName('body')[0].innerHTML;", "document.getElementsByTagName(\"body\")[0].innerHTML"}) {
      jsValue val = wkeRunJsByFrame(v, wkeWebFrameGetMainFrame(v), script, false);
      const wchar_t* text = jsToStringW(wkeGlobalExec(v), val);
      ASSERT_TRUE(text);
      EXPECT_EQ(WkeTest_Utf8(text), c.innerHtml);
    }
  }
  // The sign-in's handler scripts answer functions; anything else is undefined and logged.
  for (const char* h : {"document.onselectstart = function(){return false;}",
                        "document.oncontextmenu = function(){return false;}",
                        "document.oncopy = function(){return false;}"}) {
    jsValue val = wkeRunJsByFrame(v, wkeWebFrameGetMainFrame(v), h, false);
    EXPECT_EQ(std::wstring(jsToStringW(wkeGlobalExec(v), val)), L"function(){return false;}");
  }
  // Once the page's handler cancels menus, firing a context menu returns true.
  EXPECT_TRUE(wkeFireContextMenuEvent(v, 5, 5, 0)) << "the page's menu handler cancels the menu";
  // A script the view does not understand answers undefined and is logged word for word.
  jsValue other = wkeRunJsByFrame(v, wkeWebFrameGetMainFrame(v), "alert(document.domain)", false);
  EXPECT_EQ(std::wstring(jsToStringW(wkeGlobalExec(v), other)), L"undefined");
  EXPECT_NE(WkeTest_ReadLog().find("script not understood, undefined: alert(document.domain)"), std::string::npos);
  wkeDestroyWebView(v);
}
