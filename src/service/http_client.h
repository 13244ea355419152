// HttpClient: one synchronous HTTP or HTTPS exchange per object over WinHTTP,
// and the program's two request helpers Http_Get and Http_Post.
// Texts are GBK; byte strings travel in std::string. The header leaves the
// WinHTTP declarations out so that WinINet users may include it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// GET of url; the body decoded from UTF-8 to GBK, or "" when the exchange fails.
// The HTTP status is not looked at: an error page's body comes back like any other.
std::string Http_Get(std::string_view url);
// POST of the caller's form body, sent byte for byte; returns as Http_Get.
std::string Http_Post(std::string_view url, std::string_view body);

// GBK (or another code page) to UTF-16; *chars gets the count without terminator.
std::wstring HttpClient_AnsiToWide(std::string_view text, unsigned codePage = 936,
                                   int* chars = nullptr);
std::string HttpClient_WideToAnsi(std::wstring_view wide, unsigned codePage = 936);

class HttpClient {
public:
    using Handle = void*;  // a WinHTTP handle
    // Flags of WinHttpAddRequestHeaders, for SetHeader.
    static constexpr uint32_t kAddFlagAdd = 0x20000000u;
    static constexpr uint32_t kAddFlagReplace = 0x80000000u;
    static constexpr uint32_t kAddFlagAddIfNew = 0x10000000u;
    static constexpr int kDefaultBufferSize = 10240;

    HttpClient();   // session open with the built-in user agent, defaults set
    ~HttpClient();  // Close
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient* Create();            // nullptr when out of memory
    static void Destroy(HttpClient* http);  // accepts nullptr
    // A new object with the same settings and texts, with a session of its own
    // and no connection, request or body.
    HttpClient* Copy() const;

    // Session and defaults.
    bool OpenSession(const char* userAgent = nullptr);
    void Close();
    void SetDefaults();
    bool Reset(const char* userAgent = nullptr);

    // One exchange.
    bool Open(std::string_view method, std::string_view url);
    bool Send(std::string_view body = {}, int cookieOption = 0, int retries = 0);
    bool SendBytes(std::string_view bytes = {}, int cookieOption = 0, int retries = 0);
    std::string GetResponseBody();     // raw bytes, read once
    std::string GetResponseTextRaw();  // the same bytes, unconverted
    std::string GetResponseText();     // UTF-8 body as GBK, cut at the first NUL
    int GetStatusCode();
    std::string GetStatusText();
    std::string GetResponseHeaders() const { return m_responseHeaders; }
    std::string GetResponseHeader(std::string_view name) const;
    std::string GetResponseCookies() const;
    std::string GetResponseCookie(std::string_view name) const;
    std::string GetLocation(bool absolute = false) const;
    // Content length as announced: 0 before a response, -1 when unknown.
    int ContentLength() const { return m_contentLength; }

    // Steps of Send, public as the rest of the class's operations.
    void ApplyRequestOptions();
    void AddDefaultHeaders(bool hasBody);
    bool ReadResponseHeaders(int cookieOption = 0);
    bool FollowRedirect(int cookieOption = 0, int retries = 0);
    bool MergeResponseCookies(int cookieOption = 0);
    bool StoreResponseCookies(int cookieOption = 0);
    bool SetSystemCookies(std::string_view pairs);
    bool AddCookieHeader();
    bool AddSystemCookieHeader();

    // Handles: return the handle; the overload with a value adopts it first.
    Handle SessionHandle() const { return m_session; }
    Handle SessionHandle(Handle h);
    Handle ConnectHandle() const { return m_connect; }
    Handle ConnectHandle(Handle h);
    Handle RequestHandle() const { return m_request; }
    Handle RequestHandle(Handle h);

    // Settings.
    void SetAutoHeaders(bool on = true) { m_defaultHeaders = on; }
    void SetCookieMode(int mode = 1) { m_cookieMode = (mode >= 0 && mode <= 2) ? mode : 0; }
    int CookieMode() const { return m_cookieMode; }
    bool SetTimeouts(int resolveMs = 10000, int connectMs = 15000, int sendMs = 120000,
                     int receiveMs = 300000);
    bool SetProxy(const char* server = nullptr, const char* user = nullptr,
                  const char* password = nullptr);
    bool SetCredentials(std::string_view user, std::string_view password, int target = 0,
                        int scheme = 1);
    // which: 0 session, 1 connection, 2 request.
    bool SetOption(int which, uint32_t option, const void* value, uint32_t size);
    void SetAutoRedirect(bool on = true) { m_redirectsOff = !on; }

    // Request headers (need an open request).
    bool SetHeader(std::string_view name, std::string_view value,
                   uint32_t flags = kAddFlagAdd | kAddFlagReplace);
    bool RemoveHeader(std::string_view name);
    bool SetCookie(std::string_view cookies, uint32_t flags = kAddFlagAdd | kAddFlagReplace);
    bool SetUserAgent(const char* text = nullptr);
    bool SetReferer(const char* url = nullptr);
    bool SetAccept(const char* text = nullptr);
    bool SetAcceptLanguage(const char* text = nullptr);
    bool SetContentType(const char* text = nullptr);
    bool SetAjax();
    bool SetClientIp(std::string_view address);

    // The object's own cookie store ("; name=value; name2=value2; ").
    std::string Cookies(const char* text = nullptr);
    std::string GetCookie(std::string_view name, bool withName = false) const;
    bool MergeCookies(std::string_view pairs);
    bool DeleteCookies(std::string_view names);

private:
    bool SendData(const char* body, size_t length, int cookieOption, int retries);
    bool ReadBody(const char** data, size_t* size);
    bool AddHeaderLines(std::string_view lines, uint32_t flags);
    bool HeaderTouchesCookies(std::string_view name);
    void CopySettingsFrom(const HttpClient& other);

    Handle m_session = nullptr;
    Handle m_connect = nullptr;
    Handle m_request = nullptr;
    std::string m_host;
    int m_port = 0;
    std::string m_url;
    int m_scheme = 0;       // 1 HTTP, 2 HTTPS
    bool m_postFlag = false;
    void* m_heap = nullptr;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;  // bytes the body buffer holds
    size_t m_received = 0;  // 0: body not read yet
    int m_contentLength = 0;
    std::string m_responseHeaders;
    bool m_defaultHeaders = true;
    int m_cookieMode = 0;   // 0 WinHTTP's own, 1 the object's store, 2 the system store
    std::string m_cookies = "; ";
    int m_cookiesLength = 2;
    bool m_redirectsOff = false;
    int m_redirectCount = 0;
    bool m_proxyPending = false;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_userAgent;  // of the open session, for Copy
    std::string m_proxyServer;
    int m_timeouts[4] = {10000, 15000, 120000, 300000};
};
