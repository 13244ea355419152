// WebView's operations: the GBK / UTF-8 / UTF-16 conversions on a table of texts, the
// same texts through the view, the proxy record, the snapshot's BMP image and the
// dragged files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "account/web_view.h"
#include "page_server.h"
#include "wke_test_util.h"

// Fixes the proxy record at 208 bytes. From the offsets, the hostname spans 100 bytes (4 to 104),
// the port 2, the username 50 (106 to 156) and the password the last 52.
static_assert(sizeof(wkeProxy) == 208, "proxy record size");
static_assert(offsetof(wkeProxy, type) == 0 && offsetof(wkeProxy, hostname) == 4 && offsetof(wkeProxy, port) == 104 &&
                  offsetof(wkeProxy, username) == 106 && offsetof(wkeProxy, password) == 156,
              "proxy record offsets");

namespace {
// Covers the empty text, plain ASCII, Chinese, mixed text and full-width punctuation.
const wchar_t* kTexts[] = {L"", L"abc", L"中文", L"刷机工具箱 Tarvomi", L"混合Mix123！（全角）", L"QQ帐号安全登录"};

// Returns the raw bytes of the wide string including its terminator, (length + 1) * 2 bytes. For
// example, "abc" gives 8 bytes and "" gives 2.
WebBytes Utf16Bytes(const wchar_t* w) {
  const auto* b = reinterpret_cast<const uint8_t*>(w);
  return WebBytes(b, b + (wcslen(w) + 1) * 2);
}

void WKE_CALL OnReady(wkeWebView, void* p, wkeWebFrameHandle) { ++*static_cast<int*>(p); }

class WebViewOps : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"WKE_STANDIN_LOG", L"wke_standin.log");
    // A plain STATIC popup of 400x300 serves as the host. Views later in this file are expected to
    // report these sizes.
    hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(web.Create(hwnd));
    web.OnDocumentReady2(OnReady, &ready);
  }
  void TearDown() override { DestroyWindow(hwnd); }
  // Loads GBK markup and waits for the next document-ready only, using the count taken before the
  // load.
  void Html(const std::string& gbk) {
    int before = ready;
    web.LoadHtml(gbk);
    ASSERT_TRUE(WkeTest_PumpUntil([&] { return ready > before; }));
  }
  HWND hwnd = nullptr;
  WebView web;
  int ready = 0;
};
}  // namespace

// Each text must convert the same way in every direction. Calls without a code page are expected
// to read and write GBK.
TEST(WebViewText, ConversionsOnATableOfTexts) {
  for (const wchar_t* w : kTexts) {
    std::string gbk = WkeTest_Gbk(w), utf8 = WkeTest_Utf8(w);
    WebBytes utf16 = Utf16Bytes(w);
    SCOPED_TRACE(utf8);
    EXPECT_EQ(WebView_TextToUtf16(gbk), utf16);
    EXPECT_EQ(WebView_TextToUtf16(utf8, CP_UTF8), utf16);
    EXPECT_EQ(WebView_Utf16ToText(utf16), gbk);
    EXPECT_EQ(WebView_Utf16ToText(utf16, CP_UTF8), utf8);
    EXPECT_EQ(WebView_TextToUtf8(gbk), utf8);
    EXPECT_EQ(WebView_Utf8ToText(utf8.c_str()), gbk);
    EXPECT_EQ(WebView_CharsToUtf16(utf8.c_str(), CP_UTF8), utf16);
    EXPECT_EQ(WebView_CharsToUtf16(gbk.c_str(), 936), utf16);
  }
  EXPECT_TRUE(WebView_CharsToUtf16(nullptr, 936).empty());
  EXPECT_EQ(WebView_Utf8ToText(nullptr), "");
  EXPECT_EQ(WebView_Utf16ToText(WebBytes{}), "");
  // A single byte cannot make up a UTF-16 unit, so the result is empty.
  EXPECT_EQ(WebView_Utf16ToText(WebBytes{0x41}), "") << "half a character is no text";
  // The word helpers sign-extend. The high word of 0xFFFF0005 is 0xFFFF, read as -1, and 0xFFFE
  // reads as -2.
  EXPECT_EQ(WebView_LoWord(static_cast<LPARAM>(0xFFFF0005)), 5);
  EXPECT_EQ(WebView_HiWord(static_cast<LPARAM>(0xFFFF0005)), -1);
  EXPECT_EQ(WebView_LoWord(0x0000FFFE), -2);
}

TEST_F(WebViewOps, TextsCrossTheViewInEachEncoding) {
  EXPECT_EQ(web.GetUrl(), "") << "no address yet";
  EXPECT_TRUE(web.GetTitleW().empty()) << "no title yet";
  for (const wchar_t* w : kTexts) {
    std::string gbk = WkeTest_Gbk(w);
    SCOPED_TRACE(WkeTest_Utf8(w));
    Html("<html><head><title>" + gbk + "</title></head><body>" + gbk + "</body></html>");
    EXPECT_EQ(web.GetTitle(), gbk);
    // For the empty text the title is an empty byte string, not the 2-byte terminator that
    // Utf16Bytes("") would give.
    if (*w) EXPECT_EQ(web.GetTitleW(), Utf16Bytes(w));
    else EXPECT_TRUE(web.GetTitleW().empty());
    jsValue body = web.RunJsByFrame(web.GetMainFrame(), "document.body.innerHTML", false);
    EXPECT_EQ(std::wstring(jsToStringW(web.GlobalExec(), body)), w);
    // RunJsUtf8 takes the body of a function, hence the return statement.
    jsValue body8 = web.RunJsUtf8("return document.body.innerHTML");
    EXPECT_EQ(std::wstring(jsToStringW(web.GlobalExec(), body8)), w);
  }
  // A GBK script with Chinese text reaches the view as UTF-8 (the view logs what it cannot run).
  web.RunJsByFrame(web.GetMainFrame(), WkeTest_Gbk(L"alert('登录成功')"), false);
  EXPECT_NE(WkeTest_ReadLog().find(WkeTest_Utf8(L"alert('登录成功')")), std::string::npos);
  web.LoadHtmlWithBaseUrl(WkeTest_Gbk(L"<title>基址</title>"), WkeTest_Gbk(L"http://127.0.0.1/页面"));
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return web.GetTitle() == WkeTest_Gbk(L"基址"); }));
  EXPECT_EQ(web.GetUrl(), WkeTest_Gbk(L"http://127.0.0.1/页面"));
  // GetUrl answers in GBK, while GetUrlRaw answers with the same address in UTF-8.
  EXPECT_EQ(web.GetUrlRaw(), WkeTest_Utf8(L"http://127.0.0.1/页面"));
}

TEST_F(WebViewOps, CookiesSetAndReadBack) {
  web.SetCookie("http://127.0.0.1/", "uin=42; Path=/");
  web.SetCookie("http://127.0.0.1/", "appid=X");
  web.LoadHtmlWithBaseUrl("<p>x</p>", "http://127.0.0.1/");
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return ready > 0; }));
  // Cookies come back joined by "; " in the order they were set, without the Path attribute.
  EXPECT_EQ(web.GetCookie(), "uin=42; appid=X");
  EXPECT_EQ(web.GetCookieW(), Utf16Bytes(L"uin=42; appid=X"));
}

TEST_F(WebViewOps, ProxyRecordCarriesHostAndPort) {
  PageServer proxy;
  ASSERT_TRUE(proxy.Start());
  // Proxies may be asked for the address with or without its default port.
  proxy.Page("http://proxied.example/path?q=1", "<title>via proxy</title>");
  proxy.Page("http://proxied.example:80/path?q=1", "<title>via proxy</title>");
  web.SetProxy(WKE_PROXY_HTTP, "127.0.0.1", proxy.Port(), "user", WkeTest_Gbk(L"密码secret"));
  web.LoadUrl("http://proxied.example/path?q=1");
  ASSERT_TRUE(WkeTest_PumpUntil([&] { return ready > 0; }));
  auto got = proxy.Requests();
  ASSERT_EQ(got.size(), 1u);
  std::string target = got[0].target;
  EXPECT_TRUE(target == "http://proxied.example/path?q=1" || target == "http://proxied.example:80/path?q=1") << target;
  EXPECT_EQ(web.GetTitle(), "via proxy");
}

TEST_F(WebViewOps, SnapshotIsABmpOfTheWholePage) {
  std::string text;
  // Sixty paragraphs make the page taller than the 300-row view while its width stays 400.
  for (int i = 0; i < 60; ++i) text += "<p>" + WkeTest_Gbk(L"第") + std::to_string(i) + WkeTest_Gbk(L"行 line") + "</p>";
  Html("<title>snap</title><body>" + text + "</body>");
  int cw = web.GetContentWidth(), ch = web.GetContentHeight();
  ASSERT_EQ(cw, 400);
  ASSERT_GT(ch, 300) << "the page should be taller than the view";
  WebBytes bmp = web.Snapshot();
  uint64_t pixels = static_cast<uint64_t>(cw) * static_cast<uint64_t>(ch) * 4u;
  // The image is a 54-byte header plus 4 bytes per pixel. For example, 400x900 gives 1,440,054
  // bytes.
  ASSERT_EQ(bmp.size(), 54 + pixels);
  auto u16 = [&](size_t o) { uint16_t v; memcpy(&v, &bmp[o], 2); return v; };
  auto u32 = [&](size_t o) { uint32_t v; memcpy(&v, &bmp[o], 4); return v; };
  // Header fields in order: the total size at offset 2, the pixel data offset of 54 at 10, an info
  // header of 40 bytes, then the width and a negative height for top-down rows. After that come 1
  // plane, 32 bits per pixel, no compression, the pixel byte count, the fixed resolution and zero
  // palette counts.
  EXPECT_EQ(u16(0), 19778);
  EXPECT_EQ(u32(2), 54 + pixels);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(static_cast<int32_t>(u32(18)), cw);
  EXPECT_EQ(static_cast<int32_t>(u32(22)), -ch);
  EXPECT_EQ(u16(26), 1);
  EXPECT_EQ(u16(28), 32);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), pixels);
  EXPECT_EQ(u32(38), 3780u);
  EXPECT_EQ(u32(42), 3780u);
  EXPECT_EQ(u32(46), 0u);
  EXPECT_EQ(u32(50), 0u);
  // The last line of the page is in the image: ink near the bottom.
  int ink = 0;
  // Rows run top-down with no padding at 32 bits, so pixel (x, y) starts at byte 54 + (y * cw + x)
  // * 4. The last 60 rows are scanned.
  for (int y = ch - 60; y < ch; ++y)
    for (int x = 0; x < cw; ++x) ink += (u32(54 + (static_cast<size_t>(y) * cw + x) * 4) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(ink, 50);
  // The view's size and the body's overflow style must be the same after the snapshot as before
  // it.
  EXPECT_EQ(web.GetWidth(), 400);
  EXPECT_EQ(web.GetHeight(), 300);
  jsValue overflow = web.RunJsByFrame(web.GetMainFrame(), "document.body.style.overflow", false);
  EXPECT_EQ(std::wstring(jsToStringW(web.GlobalExec(), overflow)), L"visible");
  WebView none;
  EXPECT_TRUE(none.Snapshot().empty());
}

TEST_F(WebViewOps, DraggedFilesReachTheView) {
  // One of the two paths is GBK, and the log must report both files.
  web.SetDragFiles(10, 10, 110, 110, {WkeTest_Gbk(L"C:\\固件\\rom.zip"), "C:\\x.txt"});
  EXPECT_NE(WkeTest_ReadLog().find("2 dragged file(s) offered"), std::string::npos);
}

TEST_F(WebViewOps, SnapshotRefusesAnImageTooLargeToHold) {
  std::string text;
  for (int i = 0; i < 220; ++i) text += "<p>row " + std::to_string(i) + "</p>";
  Html("<body>" + text + "</body>");
  // At 20000 columns, the image passes the 268,435,456-byte bound (256 << 20) once the content is
  // taller than 3355 rows, since 20000 * 4 * 3356 > 256 MiB.
  wkeResize(web.GetHandle(), 20000, 100);
  uint64_t bytes = static_cast<uint64_t>(web.GetContentWidth()) * static_cast<uint64_t>(web.GetContentHeight()) * 4u;
  ASSERT_GT(bytes, 256ull << 20) << "the page is not large enough to test the bound";
  // The snapshot is refused, and the view keeps its size and its body style.
  EXPECT_TRUE(web.Snapshot().empty());
  EXPECT_EQ(web.GetWidth(), 20000) << "a refused snapshot changed the view";
  EXPECT_EQ(web.GetHeight(), 100);
  jsValue overflow = web.RunJsByFrame(web.GetMainFrame(), "document.body.style.overflow", false);
  EXPECT_EQ(std::wstring(jsToStringW(web.GlobalExec(), overflow)), L"visible");
}
