// HttpClient's cookie modes, response-header queries and redirects against the
// fake client API.
#include <gtest/gtest.h>

#include <string>

#include "fake_api.h"
#include "service/http_client.h"
#include "service/json_doc.h"
#include "service/text_codec.h"

namespace {

class HttpCookieTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Ok());
        base = fake.Base();
        ASSERT_TRUE(fake.SetScenario("echo"));
    }
    // Next answer of client/set.php carries these response headers.
    void Answer(const std::string& headersJson) {
        // The override is a one-element list: the headers to send back, then a reply envelope with
        // status 200, an empty msg and an empty data object.
        ASSERT_TRUE(fake.OverrideJson("client/set.php", "[{\"headers\":" + headersJson +
                                                          ",\"reply\":{\"status\":200,\"msg\":\"\",\"data\":{}}}]"));
    }
    FakeApi fake;
    std::string base;
};

// Header lookup ignores case ("x-extra" finds X-Extra) and trims surrounding spaces, and a missing
// header gives an empty string. GetResponseCookies keeps only the name=value pairs, dropping Path
// and HttpOnly. The raw block starts with the status line.
TEST_F(HttpCookieTest, ResponseHeaderQueries) {
    Answer("{\"Set-Cookie\":\"sid=abc; Path=/; HttpOnly\",\"X-Extra\":\"  spaced  \"}");
    HttpClient http;
    ASSERT_TRUE(http.Open("GET", base + "client/set.php"));
    ASSERT_TRUE(http.Send());
    EXPECT_EQ(http.GetResponseHeader("x-extra"), "spaced");
    // Content-Type was not in the override, so this value comes from the fake server's own reply.
    EXPECT_EQ(http.GetResponseHeader("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(http.GetResponseHeader("Missing"), "");
    EXPECT_EQ(http.GetResponseCookie("sid"), "abc");
    EXPECT_EQ(http.GetResponseCookies(), "sid=abc");
    EXPECT_EQ(http.GetResponseHeaders().compare(0, 15, "HTTP/1.1 200 OK"), 0);
}

// In cookie mode 1 the client keeps its own store. Seeded cookies keep their order, and a new name
// from Set-Cookie is appended at the end.
TEST_F(HttpCookieTest, OwnStoreTakesResponseCookiesAndSendsThem) {
    HttpClient http;
    http.SetCookieMode(1);
    http.MergeCookies("keep=1; gone=2");
    Answer("{\"Set-Cookie\":\"sid=abc; Path=/\"}");
    ASSERT_TRUE(http.Open("GET", base + "client/set.php"));
    ASSERT_TRUE(http.Send());
    EXPECT_EQ(http.Cookies(), "keep=1; gone=2; sid=abc");
    // A cookie answered with the value "deleted" is taken out of the store, not stored with that
    // value.
    Answer("{\"Set-Cookie\":\"gone=deleted; Path=/\"}");
    ASSERT_TRUE(http.Open("GET", base + "client/set.php"));
    ASSERT_TRUE(http.Send());
    EXPECT_EQ(http.Cookies(), "keep=1; sid=abc");

    ASSERT_TRUE(http.Open("GET", base + "client/echo.php"));
    ASSERT_TRUE(http.Send());
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(http.GetResponseText().c_str()));
    // The store is sent as the Cookie header with "; " after every pair, the last one included.
    EXPECT_EQ(doc.GetText("data.headers.Cookie"), "keep=1; sid=abc; ");
}

// A 302 is handled three ways: followed by WinHTTP, returned as is, or followed by the client when
// it keeps its own cookie store.
TEST_F(HttpCookieTest, RedirectsFollowedByWinHttpOrByHand) {
    const std::string redirect = base + "_test/redirect?code=302&to=/client/landed.php";
    {   // cookie mode 0: WinHTTP follows
        HttpClient http;
        ASSERT_TRUE(http.Open("GET", redirect));
        ASSERT_TRUE(http.Send());
        EXPECT_EQ(http.GetStatusCode(), 200);
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(http.GetResponseText().c_str()));
        EXPECT_EQ(doc.GetText("data.target"), "/client/landed.php");
    }
    {   // redirects off: the 302 itself, with its location made absolute
        HttpClient http;
        http.SetAutoRedirect(false);
        ASSERT_TRUE(http.Open("GET", redirect));
        ASSERT_TRUE(http.Send());
        EXPECT_EQ(http.GetStatusCode(), 302);
        EXPECT_EQ(http.GetLocation(), "/client/landed.php");
        EXPECT_EQ(http.GetLocation(true), base.substr(0, base.size() - 1) + "/client/landed.php");
    }
    {   // cookie mode 1: followed by hand, the store's cookies sent along
        HttpClient http;
        http.SetCookieMode(1);
        http.MergeCookies("sid=9");
        ASSERT_TRUE(http.Open("GET", redirect));
        ASSERT_TRUE(http.Send());
        EXPECT_EQ(http.GetStatusCode(), 200);
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(http.GetResponseText().c_str()));
        EXPECT_EQ(doc.GetText("data.target"), "/client/landed.php");
        // The request made after the redirect still carries the store, in the same form with a
        // trailing "; ".
        EXPECT_EQ(doc.GetText("data.headers.Cookie"), "sid=9; ");
    }
}

TEST_F(HttpCookieTest, HeaderSetters) {
    HttpClient http;
    // The setters are called after Open and before Send, so they apply to this request.
    ASSERT_TRUE(http.Open("GET", base + "client/echo.php"));
    EXPECT_TRUE(http.SetAccept("text/html"));
    EXPECT_TRUE(http.SetUserAgent("Agent/1"));
    // With no argument, the Referer is the request's own URL, as the check on echo.php's headers
    // shows.
    EXPECT_TRUE(http.SetReferer());
    EXPECT_TRUE(http.SetAjax());
    // A single call shows up as both X-Forwarded-For and REMOTE_ADDR.
    EXPECT_TRUE(http.SetClientIp("10.0.0.7"));
    EXPECT_TRUE(http.SetHeader("X-Gone", "1"));
    EXPECT_TRUE(http.RemoveHeader("X-Gone"));
    // A cookie set by hand is sent exactly as given, without the "; " that the mode 1 store adds.
    EXPECT_TRUE(http.SetCookie("hand=made"));
    ASSERT_TRUE(http.Send());
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(http.GetResponseText().c_str()));
    EXPECT_EQ(doc.GetText("data.headers.Accept"), "text/html");  // set earlier, kept
    EXPECT_EQ(doc.GetText("data.headers.User-Agent"), "Agent/1");
    EXPECT_EQ(doc.GetText("data.headers.Referer"), base + "client/echo.php");
    EXPECT_EQ(doc.GetText("data.headers.x-requested-with"), "XMLHttpRequest");
    EXPECT_EQ(doc.GetText("data.headers.X-Forwarded-For"), "10.0.0.7");
    EXPECT_EQ(doc.GetText("data.headers.REMOTE_ADDR"), "10.0.0.7");
    EXPECT_FALSE(doc.Exists("data.headers.X-Gone"));
    EXPECT_EQ(doc.GetText("data.headers.Cookie"), "hand=made");
}

// In mode 2 the system keeps the cookies. The value set by set.php comes back on echo.php and is
// checked as a substring, not as the whole header.
TEST_F(HttpCookieTest, SystemStoreMode) {
    HttpClient http;
    http.SetCookieMode(2);
    Answer("{\"Set-Cookie\":\"syskey=v42; Path=/\"}");
    ASSERT_TRUE(http.Open("GET", base + "client/set.php"));
    ASSERT_TRUE(http.Send());
    ASSERT_TRUE(http.Open("GET", base + "client/echo.php"));
    ASSERT_TRUE(http.Send());
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(http.GetResponseText().c_str()));
    EXPECT_NE(doc.GetText("data.headers.Cookie").find("syskey=v42"), std::string::npos);
    EXPECT_TRUE(http.SetSystemCookies("other=1; third=3"));
}

}  // namespace
