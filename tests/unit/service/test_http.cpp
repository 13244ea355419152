// HttpClient and the request helpers over the real WinHTTP against the fake
// client API: what the server received (echo scenario and request log) and what
// the caller got back, including failures and large or odd bodies.
#include "service/http_client.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_api.h"
#include "service/json_doc.h"
#include "service/text_codec.h"

namespace {

using namespace std::string_literals;

// A loopback port with nobody listening on it: bound once, never listened on, released.
int RefusedPort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        int n = sizeof(addr);
        getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &n);
        port = ntohs(addr.sin_port);
    }
    closesocket(sock);
    return port ? port : 9;
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Ok()) << "TARVOMI_FAKE_API is not set";
        base = fake.Base();
    }
    void Echo() { ASSERT_TRUE(fake.SetScenario("echo")); }
    // The request log of the fake, as a document (an array of entries).
    JsonDoc Log() {
        JsonDoc log;
        log.Parse(Text_Utf8ToAnsi(fake.LogJson()).c_str());
        return log;
    }
    FakeApi fake;
    std::string base;
};

// Answer of "/_test/bytes" with exactly these body bytes (and an HTTP status).
std::string BytesUrl(const std::string& base, const std::string& bytes, int status = 200) {
    return base + "_test/bytes?status=" + std::to_string(status) + "&b64=" +
           Text_UrlEncode(Base64_Encode(bytes));
}

TEST_F(HttpTest, GetSendsTheDefaultHeadersAndNoBody) {
    Echo();
    std::string body = Http_Get(base + "client/echo.php?a=1&b=%E4%B8%AD");
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(body.c_str())) << body;
    EXPECT_EQ(doc.GetInt("status"), 200);
    EXPECT_EQ(doc.GetText("data.method"), "GET");
    EXPECT_EQ(doc.GetText("data.target"), "/client/echo.php?a=1&b=%E4%B8%AD");
    EXPECT_EQ(doc.GetText("data.headers.User-Agent"), "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)");
    EXPECT_EQ(doc.GetText("data.headers.Accept"), "*/*");
    EXPECT_EQ(doc.GetText("data.headers.Accept-Language"), "zh-cn");
    EXPECT_EQ(doc.GetText("data.headers.Cache-Control"), "no-cache");
    EXPECT_FALSE(doc.Exists("data.headers.Content-Type"));
    EXPECT_EQ(doc.GetInt("data.body_len"), 0);
    // Exactly one attempt reached the server.
    EXPECT_EQ(Log().GetCount(), 1);
}

TEST_F(HttpTest, PostSendsTheCallersBytesUnchanged) {
    Echo();
    // GBK bytes go out as they are; only what the caller escaped is escaped.
    const std::string form = "token=ab+c/d%3D&name=\xd6\xd0\xce\xc4&q=%E4%B8%AD&x=\x01\x7f\xff";
    std::string body = Http_Post(base + "client/echo.php", form);
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(body.c_str())) << body;
    EXPECT_EQ(doc.GetText("data.method"), "POST");
    EXPECT_EQ(doc.GetText("data.target"), "/client/echo.php");
    EXPECT_EQ(doc.GetText("data.headers.Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(doc.GetText("data.headers.Content-Length"), std::to_string(form.size()));
    EXPECT_EQ(doc.GetText("data.headers.Accept"), "*/*");
    EXPECT_EQ(Base64_Decode(doc.GetText("data.body_b64")), form);
}

TEST_F(HttpTest, MethodAndUrlRules) {
    Echo();
    const std::string hostPort = base.substr(7);  // "127.0.0.1:N/"
    struct Case {
        std::string method, url, sentMethod, target;
    };
    const Case cases[] = {
        {"", hostPort + "client/a.php", "GET", "/client/a.php"},             // scheme added
        {"get", "HTTP://" + hostPort + "client/b.php?x=1", "GET", "/client/b.php?x=1"},
        {"post", "hTTp://" + hostPort + "client/c.php", "POST", "/client/c.php"},
        {"GET", base.substr(0, base.size() - 1), "GET", "/"},                // no path
    };
    for (const Case& c : cases) {
        HttpClient http;
        ASSERT_TRUE(http.Open(c.method, c.url)) << c.url;
        ASSERT_TRUE(http.Send()) << c.url;
        EXPECT_FALSE(http.GetResponseBody().empty()) << c.url;
    }
    JsonDoc log = Log();
    ASSERT_EQ(log.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        std::string at = "[" + std::to_string(i) + "]";
        EXPECT_EQ(log.GetText((at + ".method").c_str()), cases[i].sentMethod);
        EXPECT_EQ(log.GetText((at + ".target").c_str()), cases[i].target);
    }
    // "post" sets the POST flag: the form type goes along even without a body.
    EXPECT_EQ(log.GetText("[2].headers.Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(log.Exists("[1].headers.Content-Type"));
}

TEST_F(HttpTest, BodiesAreDecodedToGbkAndEndAtNul) {
    struct Case {
        std::string sent, got;
    };
    const Case cases[] = {
        {u8"{\"msg\":\"刷机\"}", "{\"msg\":\"刷机\"}"},
        {"ab\x00" "cd"s, "ab"},
        {u8"镕", "镕"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(Http_Get(BytesUrl(base, c.sent)), c.got);
    // A character GBK lacks becomes the default character; its neighbours stay.
    EXPECT_EQ(Http_Get(BytesUrl(base, u8"a😀z")).find_first_not_of("?", 1),
              Http_Get(BytesUrl(base, u8"a😀z")).size() - 1);
    // An empty body is the empty text.
    EXPECT_EQ(Http_Get(base + "_test/bytes?b64="), "");
}

TEST_F(HttpTest, ErrorStatusBodiesComeBackLikeAnyOther) {
    std::string body = Http_Get(base + "_test/status/500");
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(body.c_str())) << body;
    EXPECT_EQ(doc.GetInt("status"), 500);
    EXPECT_EQ(doc.GetText("msg"), "HTTP 500");

    const std::string envelope = u8"{\"status\":200,\"msg\":\"好\",\"data\":{}}";
    EXPECT_EQ(Http_Post(BytesUrl(base, envelope, 404), "a=1"),
              "{\"status\":200,\"msg\":\"好\",\"data\":{}}");

    HttpClient http;
    ASSERT_TRUE(http.Open("GET", base + "_test/status/503"));
    EXPECT_EQ(http.GetStatusCode(), 0);  // nothing received yet
    ASSERT_TRUE(http.Send());
    EXPECT_EQ(http.GetStatusCode(), 503);
    EXPECT_EQ(http.GetStatusText(), "Service Unavailable");
}

TEST_F(HttpTest, FailuresGiveTheEmptyText) {
    const int port = RefusedPort();
    EXPECT_EQ(Http_Get("http://127.0.0.1:" + std::to_string(port) + "/client/init.php"), "");
    EXPECT_EQ(Http_Post("http://127.0.0.1:" + std::to_string(port) + "/x", "a=1"), "");
    EXPECT_EQ(Http_Get(base + "_test/drop"), "");
    EXPECT_EQ(Http_Get(base + "_test/drop?reset=1"), "");
    EXPECT_EQ(Http_Get(""), "");
    EXPECT_EQ(Http_Get("http://"), "");
    EXPECT_EQ(Http_Get("http://[bad"), "");

    // Send after a failed Open fails, and no body is read.
    HttpClient http;
    EXPECT_FALSE(http.Open("GET", "http://127.0.0.1:99999999/"));
    EXPECT_FALSE(http.Send());
    EXPECT_EQ(http.GetResponseBody(), "");
}

// Only a failed connect or a broken connection is tried again, at once: a peer that
// resets the connection is asked retries + 1 times; one that closes it in order has
// given a bad answer, which ends the exchange.
TEST_F(HttpTest, RetriesOnlyForConnectionErrors) {
    struct Case {
        const char* target;
        int retries;
        int attempts;
    } cases[] = {
        // The peer resets once the client waits for its answer (as a server that drops
        // the connection mid-answer): a reset at the very moment the request arrives
        // reads under Wine as often as not as an answer it cannot parse.
        {"_test/drop?reset=1&ms=100", 2, 3},
        {"_test/drop?reset=1&ms=100", 0, 1},
        {"_test/drop", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " retries " + std::to_string(c.retries));
        // Wine now and then reads a peer's reset as an answer it cannot parse, as it
        // reads an orderly close: that run holds no connection error to retry, so it
        // is run again. A client that does not retry a reset fails every run.
        int attempts = 0;
        DWORD error = 0;
        for (int run = 0; run < 5; ++run) {
            ASSERT_TRUE(fake.ClearLog());
            HttpClient http;
            ASSERT_TRUE(http.Open("GET", base + c.target));
            EXPECT_FALSE(http.Send({}, 0, c.retries));
            error = GetLastError();
            EXPECT_EQ(http.GetStatusCode(), 0);
            attempts = Log().GetCount();
            if (attempts == c.attempts || error != ERROR_WINHTTP_INVALID_SERVER_RESPONSE) break;
        }
        EXPECT_EQ(attempts, c.attempts) << "attempts the service saw; the last error " << error;
    }

    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    for (int retries : {0, 2}) {
        HttpClient h;
        ASSERT_TRUE(h.Open("GET", refused));
        EXPECT_FALSE(h.Send({}, 0, retries));
        EXPECT_EQ(h.GetStatusCode(), 0);
        EXPECT_EQ(h.GetResponseText(), "");
    }
}

namespace {
// What the fake reports of its TLS port (all 0 when it has none).
struct TlsSeen {
    int port = 0, connections = 0;
};
TlsSeen Tls_Seen(FakeApi& fake) {
    std::string body;
    fake.Request("GET", "/_control/state", "", &body);
    JsonDoc state;
    TlsSeen seen;
    if (!state.Parse(body.c_str())) return seen;
    seen.port = state.GetInt("tls.port");
    seen.connections = state.GetInt("tls.connections");
    return seen;
}

// One GET through WinHTTP itself with every certificate check switched off, as a
// careless client would send it: the HTTP status, 0 when nothing came back.
int Unchecked_Get(int port, const wchar_t* object) {
    int status = 0;
    HINTERNET session = WinHttpOpen(L"unchecked", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connect = session ? WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0) : nullptr;
    HINTERNET request = connect ? WinHttpOpenRequest(connect, L"GET", object, nullptr, WINHTTP_NO_REFERER,
                                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                                : nullptr;
    DWORD off = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (request && WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &off, sizeof off) &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        DWORD code = 0, len = sizeof code;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &code, &len, WINHTTP_NO_HEADER_INDEX))
            status = static_cast<int>(code);
    }
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
    if (session) WinHttpCloseHandle(session);
    return status;
}
}  // namespace

// The fake answers over TLS too, with the set-up's certificate, which no trust
// store holds: the client reaches the peer, refuses it, and sends no request.
TEST_F(HttpTest, HttpsKeepsItsCertificateChecks) {
    const int port = Tls_Seen(fake).port;
    ASSERT_NE(port, 0) << "the harness starts the fake with the set-up's certificate (scripts/setup)";
    ASSERT_TRUE(fake.ClearLog());
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/client/init.php?t=1";
    EXPECT_EQ(Http_Get(url), "");
    HttpClient http;
    ASSERT_TRUE(http.Open("GET", url));
    EXPECT_FALSE(http.Send({}, 0, 2));
    EXPECT_EQ(http.GetStatusCode(), 0);
    EXPECT_EQ(Log().GetCount(), 0) << "the peer's application layer saw no request";
    EXPECT_GE(Tls_Seen(fake).connections, 2) << "both requests reached the TLS peer";
    // With the checks switched off the same peer answers: what refused it above was
    // the certificate.
    EXPECT_EQ(Unchecked_Get(port, L"/client/init.php?t=1"), 200);
    EXPECT_EQ(Log().GetCount(), 1);
}

TEST_F(HttpTest, ShortReceiveTimeoutEndsASlowAnswer) {
    HttpClient http;
    ASSERT_TRUE(http.SetTimeouts(2000, 2000, 2000, 400));
    ASSERT_TRUE(http.Open("GET", base + "_test/slow?ms=4000"));
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(http.Send());
    EXPECT_LT(GetTickCount() - t0, 3000u);
    EXPECT_EQ(http.GetResponseText(), "");
    // With the default time-outs a slow answer still arrives.
    EXPECT_NE(Http_Get(base + "_test/slow?ms=800").find("\"status\": 200"), std::string::npos);
}

TEST_F(HttpTest, ChunkedBodyOfUnknownLength) {
    std::string payload;
    for (int i = 0; i < 3000; ++i) payload += u8"中" + std::to_string(i % 10);  // 12 000 bytes
    std::string gbk;
    for (int i = 0; i < 3000; ++i) gbk += "中" + std::to_string(i % 10);
    HttpClient http;
    ASSERT_TRUE(http.Open("GET", base + "_test/chunked?size=700&b64=" + Text_UrlEncode(Base64_Encode(payload))));
    ASSERT_TRUE(http.Send());
    EXPECT_EQ(http.ContentLength(), -1);
    EXPECT_EQ(http.GetResponseBody(), payload);
    EXPECT_EQ(http.GetResponseBody(), payload);  // read once, returned again
    EXPECT_EQ(http.GetResponseText(), gbk);
    EXPECT_EQ(Http_Get(base + "_test/chunked?size=1").find("{\"status\": 200, \"msg\": \"chunked\""), 0u);
}

TEST_F(HttpTest, FiftyMegabyteBody) {
    const size_t total = 50u * 1024 * 1024;
    const size_t fill = total - 42;  // the envelope's head and tail around "data.fill"
    {
        HttpClient http;
        ASSERT_TRUE(http.Open("GET", base + "_test/big?mb=50"));
        ASSERT_TRUE(http.Send());
        EXPECT_EQ(http.ContentLength(), static_cast<int>(total));
        EXPECT_EQ(http.GetResponseBody().size(), total);
    }
    std::string text = Http_Get(base + "_test/big?mb=50");
    // Each 12-byte UTF-8 unit "shua ji ROM123" is 10 bytes in GBK.
    EXPECT_EQ(text.size(), 42 + fill / 12 * 10 + fill % 12);
    EXPECT_EQ(text.compare(0, 39, "{\"status\":200,\"msg\":\"\",\"data\":{\"fill\":\""), 0);
    EXPECT_EQ(text.compare(39, 10, "刷机ROM123"), 0);
    EXPECT_EQ(text.compare(text.size() - 3, 3, "\"}}"), 0);
}

// A lying or absurd Content-Length beside a chunked body must not size the buffer.
TEST_F(HttpTest, BogusContentLengthIsUnknown) {
    const char* values[] = {"-5", "abc", "4294967296", "99999999999999999999", "0"};
    for (const char* v : values) {
        std::string variant = "[{\"chunked\":true,\"chunk_size\":100,"
                              "\"headers\":{\"Content-Length\":\"" + std::string(v) + "\"},"
                              "\"reply\":{\"status\":200,\"msg\":\"\",\"data\":{\"v\":\"" + std::string(v) + "\"}}}]";
        ASSERT_TRUE(fake.OverrideJson("client/lie.php", variant));
        HttpClient http;
        ASSERT_TRUE(http.Open("GET", base + "client/lie.php"));
        if (!http.Send()) continue;  // WinHTTP may refuse such an answer outright
        EXPECT_EQ(http.ContentLength(), -1) << v;
        JsonDoc doc;
        doc.Parse(http.GetResponseText().c_str());
        EXPECT_EQ(doc.GetText("data.v"), v);
    }
}

// An answer cut short keeps what arrived before the cut.
TEST_F(HttpTest, TruncatedBodyKeepsWhatArrived) {
    const std::string whole = "{\"status\": 200, \"msg\": \"\", \"data\": {\"route\": \"truncated\"}}";
    std::string got = Http_Get(base + "_test/truncated?bytes=20");
    EXPECT_EQ(got, whole.substr(0, 20));
}

// Each request owns its session, connection and buffer: threads never mix answers.
TEST_F(HttpTest, ParallelRequestsGetTheirOwnAnswers) {
    Echo();
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t, &wrong] {
            for (int i = 0; i < 15; ++i) {
                std::string target = "/client/t" + std::to_string(t) + ".php?i=" + std::to_string(i);
                std::string form = "n=" + std::string(static_cast<size_t>(t + 1) * 1000, 'a' + t);
                JsonDoc doc;
                doc.Parse(Http_Post(base + target.substr(1), form).c_str());
                if (doc.GetText("data.target") != target || doc.GetInt("data.body_len") != (int)form.size())
                    ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
