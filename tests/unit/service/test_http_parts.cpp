// HttpClient pieces that need no server: the Content-Length reader, header
// lookup in a raw block, the object's cookie store and the conversion helpers.
#include <gtest/gtest.h>

#include <string>

#include "service/http_client.h"
#include "service/http_internal.h"

namespace {

// Only a positive decimal that fits in an int is accepted, with whitespace allowed around it.
// Zero, a sign, hex, a space inside, trailing letters and anything past 2147483647 all give -1.
TEST(HttpParts, ContentLengthIsCheckedForOverflowAndJunk) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"123", 123},          {"  42 ", 42},          {"\t7", 7},
        {"2147483647", 2147483647},                    {"2147483648", -1},
        {"4294967296", -1},    {"99999999999999999999", -1},
        {"0", -1},             {"-5", -1},             {"+5", -1},
        {"", -1},              {"abc", -1},            {"12abc", -1},
        {"1 2", -1},           {"0x10", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(httpc::ParseContentLength(c.text), c.value) << c.text;
}

// Names are matched whole and without regard to case. "X-Content-Length" does not match, and
// neither does the prefix "Content". The value is trimmed, so "  17 " gives "17".
TEST(HttpParts, HeaderLookupInARawBlock) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\ncontent-length:  17 \r\nSet-Cookie: a=1; path=/\r\n"
        "Location: /next\r\n\r\n";
    std::string_view v;
    ASSERT_TRUE(httpc::FindHeader(block, "Content-Length", &v));
    EXPECT_EQ(v, "17");  // the real header, not the one that only ends in the name
    ASSERT_TRUE(httpc::FindHeader(block, "LOCATION", &v));
    EXPECT_EQ(v, "/next");
    EXPECT_FALSE(httpc::FindHeader(block, "Content", &v));
    EXPECT_FALSE(httpc::FindHeader(block, "Accept", &v));
}

// Spaces around names and values are trimmed, and pairs without '=' or with an empty name are
// dropped. A merge returns false when nothing changes. A known name keeps its place and takes the
// new value. DeleteCookies looks only at the names and ignores any "=value".
TEST(HttpParts, CookieStore) {
    HttpClient http;
    EXPECT_EQ(http.Cookies(), "");
    EXPECT_TRUE(http.MergeCookies("sid=42; lang = zh ;broken; =x"));
    EXPECT_EQ(http.Cookies(), "sid=42; lang=zh");
    EXPECT_EQ(http.GetCookie("sid"), "42");
    EXPECT_EQ(http.GetCookie("lang", true), "lang=zh");
    EXPECT_EQ(http.GetCookie("si"), "");  // a prefix of a name is not the name
    EXPECT_FALSE(http.MergeCookies("sid=42"));  // nothing changed
    EXPECT_TRUE(http.MergeCookies("sid=43; new=1"));
    EXPECT_EQ(http.Cookies(), "sid=43; lang=zh; new=1");
    EXPECT_TRUE(http.DeleteCookies("lang; new=whatever"));
    EXPECT_EQ(http.Cookies(), "sid=43");
    EXPECT_TRUE(http.DeleteCookies("sid"));
    EXPECT_EQ(http.Cookies(), "");

    struct Case {
        const char* set;
        const char* stored;
    };
    // With an argument, Cookies returns the text wrapped in "; " at both ends, whatever separators
    // the input used.
    const Case cases[] = {{"a=1", "; a=1; "}, {"; a=1;", "; a=1; "}, {"; a=1; b=2; ", "; a=1; b=2; "}};
    for (const Case& c : cases) EXPECT_EQ(http.Cookies(c.set), c.stored) << c.set;
}

TEST(HttpParts, ConversionHelpers) {
    int chars = -1;
    // Code page 936 decodes the two-byte character and 'a' into two wide characters, and chars
    // reports that count; empty input reports 0.
    std::wstring w = HttpClient_AnsiToWide("中a", 936, &chars);
    EXPECT_EQ(w, L"中" L"a");
    EXPECT_EQ(chars, 2);
    EXPECT_EQ(HttpClient_AnsiToWide("", 936, &chars), L"");
    EXPECT_EQ(chars, 0);
    EXPECT_EQ(HttpClient_WideToAnsi(L"中" L"a"), "中a");
    // Code page 65001 produces UTF-8, while the default code page round-trips the narrow literal
    // used above.
    EXPECT_EQ(HttpClient_WideToAnsi(L"中", 65001), u8"中");
}

// Copy gives a separate object with its own session handle, the same cookie mode and the same
// store, and Destroy frees it. An out-of-range mode reads back as 0. After Close, Open fails until
// Reset creates a new session.
TEST(HttpParts, CopyOwnsItsOwnHandles) {
    HttpClient http;
    http.SetCookieMode(1);
    http.MergeCookies("a=1");
    HttpClient* copy = http.Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->SessionHandle(), nullptr);
    EXPECT_NE(copy->SessionHandle(), http.SessionHandle());
    EXPECT_EQ(copy->CookieMode(), 1);
    EXPECT_EQ(copy->GetCookie("a"), "1");
    HttpClient::Destroy(copy);
    http.SetCookieMode(7);  // out of range: WinHTTP's own handling
    EXPECT_EQ(http.CookieMode(), 0);
    http.Close();
    EXPECT_EQ(http.SessionHandle(), nullptr);
    EXPECT_FALSE(http.Open("GET", "http://127.0.0.1/"));  // no session any more
    EXPECT_TRUE(http.Reset());
    EXPECT_NE(http.SessionHandle(), nullptr);
}

}  // namespace
