// HttpClient over WinHTTP: construction, session, the request road (Open, Send,
// response headers, body read) and the two request helpers.
#include "service/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <exception>

#include "service/http_internal.h"
#include "service/text_codec.h"

namespace {

const char kDefaultUserAgent[] = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
constexpr size_t kMiB = 1048576;
constexpr size_t kStep = 10240;

inline HINTERNET H(void* h) { return static_cast<HINTERNET>(h); }

// A failure that lets the next attempt run: no connection, or one that broke. A peer's
// reset reads as the connection error on Windows; Wine hands on the socket's own code.
constexpr DWORD kSocketReset = 10054;  // WSAECONNRESET
bool Is_ConnectionError(DWORD err) {
    return err == ERROR_WINHTTP_CANNOT_CONNECT || err == ERROR_WINHTTP_CONNECTION_ERROR || err == kSocketReset;
}

// a + b, or false when it would wrap.
bool AddSize(size_t a, size_t b, size_t* out) {
    if (a > SIZE_MAX - b) return false;
    *out = a + b;
    return true;
}

}  // namespace

namespace httpc {

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i])) return false;
    return true;
}

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (StartsWithNoCase(hay.substr(i), needle)) return i;
    return std::string_view::npos;
}

bool FindHeader(std::string_view block, std::string_view name, std::string_view* value) {
    std::string key = "\r\n";
    key.append(name);
    key.push_back(':');
    size_t at = FindNoCase(block, key);
    if (at == std::string_view::npos) return false;
    size_t start = at + key.size();
    size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    *value = Trim(block.substr(start, end - start));
    return true;
}

int ParseContentLength(std::string_view value) {
    value = Trim(value);
    if (value.empty()) return -1;
    int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
        if (n > INT32_MAX) return -1;
    }
    return n == 0 ? -1 : static_cast<int>(n);
}

}  // namespace httpc

std::wstring HttpClient_AnsiToWide(std::string_view text, unsigned codePage, int* chars) {
    if (chars) *chars = 0;
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    if (n <= 0) return std::wstring();
    wide.resize(static_cast<size_t>(n));
    if (chars) *chars = n;
    return wide;
}

std::string HttpClient_WideToAnsi(std::wstring_view wide, unsigned codePage) {
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return std::string();
    const int len = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(codePage, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    n = WideCharToMultiByte(codePage, 0, wide.data(), len, text.data(), n, nullptr, nullptr);
    if (n <= 0) return std::string();
    text.resize(static_cast<size_t>(n));
    return text;
}

// ---- request helpers ------------------------------------------------------

static std::string Http_Exchange(const char* method, std::string_view url, std::string_view body) {
    HttpClient* http = HttpClient::Create();
    if (!http) return std::string();
    std::string text;
    // A body the process cannot hold (a hostile peer's hundreds of megabytes in
    // a 32-bit address space) is a failed exchange, never an end of the program.
    try {
        http->Open(method, url);
        http->Send(body);  // one attempt: no cookie option, no retries
        text = http->GetResponseText();
    } catch (const std::exception&) {
        text = std::string();
    }
    HttpClient::Destroy(http);
    return text;
}

std::string Http_Get(std::string_view url) { return Http_Exchange("GET", url, {}); }

std::string Http_Post(std::string_view url, std::string_view body) {
    return Http_Exchange("POST", url, body);
}

// ---- life cycle -------------------------------------------------------------

HttpClient::HttpClient() {
    m_heap = GetProcessHeap();
    OpenSession(nullptr);
    SetDefaults();
}

HttpClient::~HttpClient() { Close(); }

HttpClient* HttpClient::Create() { return new (std::nothrow) HttpClient(); }

void HttpClient::Destroy(HttpClient* http) { delete http; }

bool HttpClient::OpenSession(const char* userAgent) {
    if (m_session) {
        WinHttpCloseHandle(H(m_session));
        m_session = nullptr;
    }
    m_userAgent = (userAgent && *userAgent) ? userAgent : kDefaultUserAgent;
    std::wstring agent = HttpClient_AnsiToWide(m_userAgent);
    // No proxy at all: the client API is reached directly.
    m_session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!m_buffer) {
        m_buffer = static_cast<char*>(HeapAlloc(m_heap, 0, kDefaultBufferSize));
        m_capacity = m_buffer ? kDefaultBufferSize : 0;
    }
    return m_session != nullptr;
}

void HttpClient::SetDefaults() {
    m_defaultHeaders = true;
    m_cookieMode = 0;
    m_cookies = "; ";
    m_cookiesLength = 2;
    SetTimeouts();
}

void HttpClient::Close() {
    if (m_request) WinHttpCloseHandle(H(m_request));
    if (m_connect) WinHttpCloseHandle(H(m_connect));
    if (m_session) WinHttpCloseHandle(H(m_session));
    m_request = m_connect = m_session = nullptr;
    if (m_buffer) HeapFree(m_heap, 0, m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_received = 0;
    m_contentLength = 0;
    m_port = 0;
    m_redirectsOff = false;
    m_proxyPending = false;
    m_responseHeaders.clear();
    m_proxyUser.clear();
    m_proxyPassword.clear();
    m_host.clear();
    m_url.clear();
}

bool HttpClient::Reset(const char* userAgent) {
    Close();
    bool ok = OpenSession(userAgent);
    SetDefaults();
    return ok;
}

bool HttpClient::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    m_timeouts[0] = resolveMs;
    m_timeouts[1] = connectMs;
    m_timeouts[2] = sendMs;
    m_timeouts[3] = receiveMs;
    if (!m_session) return false;
    bool ok = WinHttpSetTimeouts(H(m_session), resolveMs, connectMs, sendMs, receiveMs) != FALSE;
    // The receive time-out also bounds the wait for the response headers, which
    // some WinHTTP builds keep under a separate option.
    DWORD wait = static_cast<DWORD>(receiveMs);
    WinHttpSetOption(H(m_session), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof(wait));
    return ok;
}

// ---- the request road -------------------------------------------------------

bool HttpClient::Open(std::string_view method, std::string_view url) {
    if (!m_session) return false;

    m_url.assign(url);
    if (m_url.size() < 8 ||
        (!httpc::StartsWithNoCase(m_url, "https://") && !httpc::StartsWithNoCase(m_url, "http://")))
        m_url.insert(0, "http://");

    std::wstring wurl = HttpClient_AnsiToWide(m_url);
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wurl.empty() || !WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return false;

    m_received = 0;
    m_contentLength = 0;
    m_responseHeaders.clear();
    if (m_request) {
        WinHttpCloseHandle(H(m_request));
        m_request = nullptr;
    }

    std::wstring whost(parts.lpszHostName ? parts.lpszHostName : L"", parts.dwHostNameLength);
    std::string host = HttpClient_WideToAnsi(whost);
    const int port = parts.nPort;
    if (!(m_connect && host == m_host && port == m_port)) {
        if (m_connect) WinHttpCloseHandle(H(m_connect));
        m_connect = WinHttpConnect(H(m_session), whost.c_str(), static_cast<INTERNET_PORT>(port), 0);
        if (!m_connect) {
            m_host.clear();
            m_port = 0;
            return false;
        }
        m_host = host;
        m_port = port;
    }

    std::string verb(method);
    for (char& c : verb)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (verb.empty()) verb = "GET";
    if (m_defaultHeaders) m_postFlag = (verb == "POST");

    // A URL without a path asks for "/"; its query, if any, still goes along.
    std::wstring object;
    if (parts.dwUrlPathLength >= 1 && parts.lpszUrlPath)
        object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    else
        object = L"/";
    if (parts.dwExtraInfoLength > 0 && parts.lpszExtraInfo)
        object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    // HTTPS keeps every certificate check: no security flag is ever relaxed.
    DWORD flags = (parts.nScheme == INTERNET_SCHEME_HTTPS) ? WINHTTP_FLAG_SECURE : 0;
    m_scheme = parts.nScheme;
    std::wstring wverb = HttpClient_AnsiToWide(verb);
    m_request = WinHttpOpenRequest(H(m_connect), wverb.c_str(), object.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    return m_request != nullptr;
}

bool HttpClient::Send(std::string_view body, int cookieOption, int retries) {
    return SendData(body.data(), body.size(), cookieOption, retries);
}

bool HttpClient::SendBytes(std::string_view bytes, int cookieOption, int retries) {
    return SendData(bytes.data(), bytes.size(), cookieOption, retries);
}

bool HttpClient::SendData(const char* body, size_t length, int cookieOption, int retries) {
    if (!m_request) return false;
    if (retries < 0) retries = 0;
    ApplyRequestOptions();
    if (length > static_cast<size_t>(MAXDWORD)) return false;
    if (m_defaultHeaders) AddDefaultHeaders(length > 0);

    const DWORD len = static_cast<DWORD>(length);
    void* data = length ? const_cast<char*>(body) : nullptr;
    bool sent = false;
    for (int attempt = 0; attempt <= retries && !sent; ++attempt) {
        if (WinHttpSendRequest(H(m_request), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, len, len, 0) &&
            WinHttpReceiveResponse(H(m_request), nullptr)) {
            sent = true;
            break;
        }
        if (!Is_ConnectionError(GetLastError())) return false;
    }
    if (!sent) return false;
    ReadResponseHeaders(cookieOption);
    FollowRedirect(cookieOption, retries);
    return true;
}

void HttpClient::AddDefaultHeaders(bool hasBody) {
    // ADD_IF_NEW: a header the caller set earlier wins.
    AddHeaderLines("Accept:*/*", kAddFlagAddIfNew);
    AddHeaderLines("Accept-Language:zh-cn", kAddFlagAddIfNew);
    AddHeaderLines("Cache-Control:no-cache", kAddFlagAddIfNew);
    if (m_postFlag || hasBody)
        AddHeaderLines("Content-Type:application/x-www-form-urlencoded", kAddFlagAddIfNew);
}

bool HttpClient::AddHeaderLines(std::string_view lines, uint32_t flags) {
    if (!m_request) return false;
    std::wstring w = HttpClient_AnsiToWide(lines);
    if (w.empty() || w.size() > MAXDWORD) return false;
    return WinHttpAddRequestHeaders(H(m_request), w.c_str(), static_cast<DWORD>(w.size()), flags) !=
           FALSE;
}

bool HttpClient::ReadResponseHeaders(int cookieOption) {
    DWORD size = 0;
    if (m_request)
        WinHttpQueryHeaders(H(m_request), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (size < 1) {
        m_contentLength = -1;
        return false;
    }
    std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(H(m_request), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                             WINHTTP_HEADER_NAME_BY_INDEX, block.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        m_contentLength = -1;
        return false;
    }
    block.resize(size / sizeof(wchar_t));
    m_responseHeaders = HttpClient_WideToAnsi(block);

    std::string_view value;
    m_contentLength = httpc::FindHeader(m_responseHeaders, "Content-Length", &value)
                          ? httpc::ParseContentLength(value)
                          : -1;
    if (m_cookieMode == 1) MergeResponseCookies(cookieOption);
    if (m_cookieMode == 2) StoreResponseCookies(cookieOption);
    return true;
}

bool HttpClient::FollowRedirect(int cookieOption, int retries) {
    // In cookie mode 0 WinHTTP follows redirects itself.
    if (m_cookieMode == 0 || m_redirectsOff) return false;
    std::string location = GetLocation(true);
    if (!location.empty() && ++m_redirectCount <= 20) {
        Open("", location);
        return Send({}, cookieOption, retries);
    }
    m_redirectCount = 0;
    return false;
}

// Reads the whole body once into the growing heap block. Sizes are size_t and
// every sum is checked, so a lying or huge announced length cannot overrun it.
bool HttpClient::ReadBody(const char** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    if (!m_request || m_contentLength == 0) return false;
    if (m_received != 0) {
        *data = m_buffer;
        *size = m_received;
        return true;
    }
    const bool known = m_contentLength > 0;
    const size_t announced = known ? static_cast<size_t>(m_contentLength) : 0;
    size_t capacity = !known ? kStep : (announced <= kMiB ? announced : kMiB);

    auto resize = [this](size_t want) -> bool {
        void* p = m_buffer ? HeapReAlloc(m_heap, 0, m_buffer, want) : HeapAlloc(m_heap, 0, want);
        if (!p) return false;
        m_buffer = static_cast<char*>(p);
        m_capacity = want;
        return true;
    };
    if (!resize(capacity)) return false;

    size_t total = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(H(m_request), &available) || available < 1) break;
        size_t needed;
        if (!AddSize(total, available, &needed)) break;
        if (needed > capacity) {
            size_t grown = 0;
            bool fits;
            if (!known || needed > announced) {
                // Grow by half as well: a steady 10 KiB step would copy a large
                // chunked body over and over (quadratic time).
                fits = AddSize(needed, kStep, &grown);
                size_t half = capacity / 2;
                if (fits && capacity <= SIZE_MAX - half && capacity + half > grown)
                    grown = capacity + half;
            }
            else {
                // Toward the announced length four-fold, at least 1 MiB at a time:
                // a fixed step would copy a large body over and over (quadratic
                // time), while this copies it a third of a time in all. The length
                // is believed only as far as the bytes come: never more than four
                // times what has arrived is held for it.
                fits = AddSize(needed, kMiB, &grown);
                if (fits && capacity <= SIZE_MAX / 4 && 4 * capacity > grown) grown = 4 * capacity;
                if (grown > announced) grown = announced;
            }
            // A body that cannot be held whole is no body: the part read so far
            // must not pass for the answer.
            if (!fits || !resize(grown)) return false;
            capacity = grown;
        }
        // What is there, as far as it fits, into bytes written here first: a page
        // of the block first written by the socket read costs several times as
        // much (seen under Wine).
        const size_t room = capacity - total;
        const DWORD ask = room < available ? static_cast<DWORD>(room) : available;
        memset(m_buffer + total, 0, ask);
        DWORD got = 0;
        if (!WinHttpReadData(H(m_request), m_buffer + total, ask, &got) || got == 0) break;
        total += got;
    }
    m_received = total;
    *data = m_buffer;
    *size = total;
    return true;
}

std::string HttpClient::GetResponseBody() {
    const char* data;
    size_t size;
    if (!ReadBody(&data, &size) || size == 0) return std::string();
    try {
        return std::string(data, size);
    } catch (const std::exception&) {
        return std::string();  // no memory for a copy: no body
    }
}

std::string HttpClient::GetResponseTextRaw() { return GetResponseBody(); }

std::string HttpClient::GetResponseText() {
    const char* data;
    size_t size;
    if (!ReadBody(&data, &size) || size == 0) return std::string();
    return Text_Utf8ToAnsi(std::string_view(data, size), 936);  // empty when it cannot be held
}

int HttpClient::GetStatusCode() {
    if (!m_request) return 0;
    DWORD code = 0, size = sizeof(code);
    if (!WinHttpQueryHeaders(H(m_request), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return static_cast<int>(code);
}

std::string HttpClient::GetStatusText() {
    if (!m_request) return std::string();
    DWORD size = 0;
    WinHttpQueryHeaders(H(m_request), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (size < sizeof(wchar_t)) return std::string();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(H(m_request), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::string();
    text.resize(size / sizeof(wchar_t));
    return HttpClient_WideToAnsi(text);
}
