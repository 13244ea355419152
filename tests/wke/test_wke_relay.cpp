// The web view against the fake service's sign-in relay: the root page's meta refresh
// hops to the authorise address with "uin=", whose redirect reaches the callback page;
// the cookies set on that hop are what the callback checks, and its body is the answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/web_view.h"
#include "wke_test_util.h"

namespace {
// Reached from the callbacks through g_relay, because both are registered with a null user
// pointer.
struct Relay {
  WebView* web;
  std::string relay, body;
  bool done = false;
};
Relay* g_relay = nullptr;

// When "uin=" is followed by "&", the value between them becomes a uin cookie on the relay
// address, along with three fixed cookies. For ".../auth?uin=42&state=x" that value is "uin=42".
// Without a following "&", nothing is set. Every navigation is allowed.
bool WKE_CALL OnNav(wkeWebView, void*, wkeNavigationType, wkeString url) {
  std::string u = WkeTest_Utf8(wkeGetStringW(url));
  size_t at = u.find("uin=");
  size_t amp = at == std::string::npos ? at : u.find('&', at);
  if (amp != std::string::npos) {
    const char* relay = g_relay->relay.c_str();
    g_relay->web->SetCookie(relay, ("uin=" + u.substr(at + 4, amp - at - 4)).c_str());
    g_relay->web->SetCookie(relay, "appid=3D7A1C52-9E04-4B8F-A6D1-5C2E8F0B7A93");
    g_relay->web->SetCookie(relay, "appver=4.2.11008.3");
    g_relay->web->SetCookie(relay, "clientid=0A1B-2C3D-4E5F-6A7B");
  }
  return true;
}

// Documents other than the callback page are ignored. That page's body is stored and done is set.
void WKE_CALL OnReady(wkeWebView, void*, wkeWebFrameHandle frame) {
  WebView* web = g_relay->web;
  if (web->GetUrl().find(g_relay->relay + "callback.php?code") == std::string::npos) return;
  jsValue v = web->RunJsByFrame(frame, "document.getElementsByTagName('body')[0].innerHTML;", false);
  const wchar_t* t = jsToStringW(web->GlobalExec(), v);
  g_relay->body = t ? WkeTest_Utf8(t) : std::string();
  g_relay->done = true;
}
}  // namespace

// Needs the harness's base address in the environment. A visible popup window hosts the view.
TEST(WkeRelay, TheFakeRelayReachesItsCallbackWithTheCookies) {
  const char* base = getenv("TARVOMI_FAKE_API");
  ASSERT_TRUE(base) << "the harness gives the fake service's address";
  SetEnvironmentVariableW(L"WKE_STANDIN_LOG", L"wke_standin.log");
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  WebView web;
  ASSERT_TRUE(web.Create(hwnd));
  // The relay address is the base with "relay/" appended directly.
  Relay r{&web, std::string(base) + "relay/", ""};
  g_relay = &r;
  web.OnNavigation(OnNav, nullptr);
  web.OnDocumentReady2(OnReady, nullptr);
  web.LoadUrl(r.relay);
  EXPECT_TRUE(WkeTest_PumpUntil([&] { return r.done; }, 15000)) << "last address: " << web.GetUrlRaw();
  // Cleared after pumping, so a later callback cannot reach the Relay on this stack.
  g_relay = nullptr;
  EXPECT_EQ(r.body.rfind("{\"status\":", 0), 0u) << r.body;
  // The status may be written with or without a space after the colon.
  EXPECT_TRUE(r.body.find("\"status\": 200,") != std::string::npos || r.body.find("\"status\":200,") != std::string::npos)
      << "the relay refused the cookies: " << r.body;
  EXPECT_NE(r.body.find("\"access_token\""), std::string::npos) << r.body;
  DestroyWindow(hwnd);
}
