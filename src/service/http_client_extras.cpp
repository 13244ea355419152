// HttpClient's further operations: request options, header setters, proxy and
// credentials, handle access, copies, the object's cookie store, response
// header and cookie queries, redirect locations.
#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "service/http_client.h"
#include "service/http_internal.h"
#include "service/http_syscookie.h"

namespace {

const char kDefaultUserAgent[] = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";

inline HINTERNET H(void* h) { return static_cast<HINTERNET>(h); }

// Converts the ANSI text to wide and sets it as a string option on the handle; the length passed
// is the wide string's character count. Returns whether WinHTTP accepted it.
bool SetWideOption(void* handle, DWORD option, const std::string& text) {
    std::wstring w = HttpClient_AnsiToWide(text);
    return WinHttpSetOption(H(handle), option, const_cast<wchar_t*>(w.c_str()),
                            static_cast<DWORD>(w.size())) != FALSE;
}

// Cuts at each ';', trims every piece and drops empty ones: " a=1; ;b=2;" gives "a=1" and "b=2".
// The views point into s, so s must outlive the result.
std::vector<std::string_view> SplitSemicolons(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs while start <= size, so text after the last ';' (or a string with no ';') is
    // still taken. For "a;b": "a" is taken and start becomes 2; then "b" is taken and start
    // becomes 4, which ends the loop.
    while (start <= s.size()) {
        size_t end = s.find(';', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view item = httpc::Trim(s.substr(start, end - start));
        if (!item.empty()) parts.push_back(item);
        start = end + 1;
    }
    return parts;
}

// Splits at the first '=', so a value may itself hold '='. It is false with no '=' or an empty
// trimmed name, though name and value are written before that check.
bool SplitPair(std::string_view pair, std::string_view* name, std::string_view* value) {
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    *name = httpc::Trim(pair.substr(0, eq));
    *value = httpc::Trim(pair.substr(eq + 1));
    return !name->empty();
}

// These are the only three spellings taken as a deletion marker; the cookie readers below skip or
// erase on them.
bool IsDeletedValue(std::string_view v) { return v == "deleted" || v == "DELETED" || v == "Deleted"; }

// Every "Set-Cookie:" pair of a raw header block, in order.
struct CookiePair {
    std::string name, value;
};
std::vector<CookiePair> ResponseCookiePairs(std::string_view block) {
    std::vector<CookiePair> out;
    size_t at = 0;
    while ((at = httpc::FindNoCase(block, "Set-Cookie:", at)) != std::string_view::npos) {
        // 11 is the length of "Set-Cookie:", so start is the first character after the colon.
        size_t start = at + 11;
        size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(start, end - start);
        size_t semi = line.find(';');
        // Only the text before the first ';' counts, so attributes are ignored; with no ';' the
        // whole line is taken.
        std::string_view pair = httpc::Trim(line.substr(0, semi));
        std::string_view name, value;
        if (SplitPair(pair, &name, &value)) out.push_back({std::string(name), std::string(value)});
        // The search resumes at the line's end, so the same header is never matched twice.
        at = end;
    }
    return out;
}

}  // namespace

// ---- options applied on each Send ------------------------------------------

void HttpClient::ApplyRequestOptions() {
    // With no request handle there is nothing to set, and queued proxy credentials stay queued for
    // a later call.
    if (!m_request) return;
    // Credentials queued by SetProxy before a request existed are applied once, then cleared so
    // they are not sent again.
    if (m_proxyPending) {
        SetWideOption(m_request, WINHTTP_OPTION_PROXY_USERNAME, m_proxyUser);
        SetWideOption(m_request, WINHTTP_OPTION_PROXY_PASSWORD, m_proxyPassword);
        m_proxyPending = false;
        m_proxyUser.clear();
        m_proxyPassword.clear();
    }
    // Redirects are turned off by the explicit switch or whenever any cookie mode is set, so the
    // redirect response itself comes back to the caller.
    if (m_redirectsOff || m_cookieMode > 0) {
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(H(m_request), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
    }
    // Any nonzero mode turns off WinHTTP's own cookies. Mode 1 then sends the object's store and
    // mode 2 the system store's cookies for m_url; other nonzero values only disable them.
    if (m_cookieMode != 0) {
        DWORD feature = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(H(m_request), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
        if (m_cookieMode == 1) AddCookieHeader();
        if (m_cookieMode == 2) AddSystemCookieHeader();
    }
}

// ---- handles and copies -----------------------------------------------------

HttpClient::Handle HttpClient::SessionHandle(Handle h) {
    // Takes h as the stored handle, closing the previous one unless it is the same handle. A null
    // h closes and clears it, and the new value is returned; ConnectHandle and RequestHandle work
    // the same way.
    if (m_session && m_session != h) WinHttpCloseHandle(H(m_session));
    m_session = h;
    return m_session;
}

HttpClient::Handle HttpClient::ConnectHandle(Handle h) {
    if (m_connect && m_connect != h) WinHttpCloseHandle(H(m_connect));
    m_connect = h;
    return m_connect;
}

HttpClient::Handle HttpClient::RequestHandle(Handle h) {
    if (m_request && m_request != h) WinHttpCloseHandle(H(m_request));
    m_request = h;
    return m_request;
}

// Returns a new object holding this one's settings, or nullptr when Create fails; the caller owns
// the result.
HttpClient* HttpClient::Copy() const {
    HttpClient* copy = Create();
    if (!copy) return nullptr;
    copy->CopySettingsFrom(*this);
    return copy;
}

// The copy opens its own session: two objects never own the same handles or buffer.
void HttpClient::CopySettingsFrom(const HttpClient& other) {
    // A new session is opened only when the agents differ; otherwise the copy keeps its existing
    // session.
    if (other.m_userAgent != m_userAgent) OpenSession(other.m_userAgent.c_str());
    SetTimeouts(other.m_timeouts[0], other.m_timeouts[1], other.m_timeouts[2], other.m_timeouts[3]);
    // An empty proxy server in the source leaves the copy's proxy as it was.
    if (!other.m_proxyServer.empty()) SetProxy(other.m_proxyServer.c_str());
    m_url = other.m_url;
    m_scheme = other.m_scheme;
    m_postFlag = other.m_postFlag;
    m_defaultHeaders = other.m_defaultHeaders;
    m_cookieMode = other.m_cookieMode;
    // The store and its cached length are copied together, so m_cookiesLength keeps matching
    // m_cookies.
    m_cookies = other.m_cookies;
    m_cookiesLength = other.m_cookiesLength;
    m_redirectsOff = other.m_redirectsOff;
    m_proxyPending = other.m_proxyPending;
    m_proxyUser = other.m_proxyUser;
    m_proxyPassword = other.m_proxyPassword;
    // The last response's headers come along, so header, cookie and Location queries answer the
    // same on the copy.
    m_responseHeaders = other.m_responseHeaders;
}

// ---- proxy, credentials, options ---------------------------------------------

bool HttpClient::SetProxy(const char* server, const char* user, const char* password) {
    // The proxy is a session option, so nothing can be set before OpenSession.
    if (!m_session) return false;
    std::string srv = server ? server : "";
    std::wstring wsrv = HttpClient_AnsiToWide(srv);
    WINHTTP_PROXY_INFO info = {};
    // A null or empty server switches the proxy off.
    if (srv.empty()) {
        info.dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    } else {
        info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        info.lpszProxy = const_cast<wchar_t*>(wsrv.c_str());
    }
    bool ok = WinHttpSetOption(H(m_session), WINHTTP_OPTION_PROXY, &info, sizeof(info)) != FALSE;
    // The server is recorded even when the set fails; CopySettingsFrom reads it from here.
    m_proxyServer = srv;
    // Credentials count only with a nonempty server and user. They go to the open request at once,
    // or are queued for ApplyRequestOptions; a null password becomes empty.
    if (!srv.empty() && user && *user) {
        if (m_request) {
            SetWideOption(m_request, WINHTTP_OPTION_PROXY_USERNAME, user);
            SetWideOption(m_request, WINHTTP_OPTION_PROXY_PASSWORD, password ? password : "");
        } else {
            m_proxyPending = true;
            m_proxyUser = user;
            m_proxyPassword = password ? password : "";
        }
    }
    return ok;
}

bool HttpClient::SetCredentials(std::string_view user, std::string_view password, int target,
                                int scheme) {
    // Credentials belong to the request handle, so a request must be open; target and scheme are
    // passed to WinHttpSetCredentials unchanged.
    if (!m_request) return false;
    std::wstring wu = HttpClient_AnsiToWide(user), wp = HttpClient_AnsiToWide(password);
    return WinHttpSetCredentials(H(m_request), static_cast<DWORD>(target), static_cast<DWORD>(scheme),
                                 wu.c_str(), wp.c_str(), nullptr) != FALSE;
}

bool HttpClient::SetOption(int which, uint32_t option, const void* value, uint32_t size) {
    // which picks the handle: 0 session, 1 connect, 2 request. Any other value, or a handle not
    // yet opened, gives false.
    Handle h = which == 0 ? m_session : which == 1 ? m_connect : which == 2 ? m_request : nullptr;
    if (!h) return false;
    return WinHttpSetOption(H(h), option, const_cast<void*>(value), size) != FALSE;
}

// ---- request headers ------------------------------------------------------------

bool HttpClient::HeaderTouchesCookies(std::string_view name) {
    // A hand-set Cookie header only works with WinHTTP's own cookie handling off.
    if (m_cookieMode != 0 || !m_request) return false;
    // The name must be "cookie" exactly, case ignored and surrounding spaces trimmed; the size
    // check rules out longer names such as "Cookie2".
    if (httpc::Trim(name).size() != 6 || !httpc::StartsWithNoCase(httpc::Trim(name), "cookie"))
        return false;
    DWORD feature = WINHTTP_DISABLE_COOKIES;
    return WinHttpSetOption(H(m_request), WINHTTP_OPTION_DISABLE_FEATURE, &feature,
                            sizeof(feature)) != FALSE;
}

bool HttpClient::SetHeader(std::string_view name, std::string_view value, uint32_t flags) {
    if (!m_request || name.empty()) return false;
    // This runs first so WinHTTP's cookie handling is already off before a Cookie line is added;
    // its result is ignored.
    HeaderTouchesCookies(name);
    // The line is "name:value" with no space added after the colon; flags are passed through
    // unchanged.
    std::string line(name);
    line.push_back(':');
    line.append(value);
    return AddHeaderLines(line, flags);
}

bool HttpClient::RemoveHeader(std::string_view name) {
    if (!m_request || name.empty()) return false;
    HeaderTouchesCookies(name);
    // Only "name:" with nothing after it is sent, under kAddFlagReplace.
    std::string line(name);
    line.push_back(':');
    return AddHeaderLines(line, kAddFlagReplace);
}

bool HttpClient::SetCookie(std::string_view cookies, uint32_t flags) {
    // Where cookie text goes depends on the mode. Mode 1 merges it into the object's store, sent
    // on the next Send; mode 2 writes each pair to the system store for m_url; any other mode
    // sends it directly as a Cookie header.
    if (m_cookieMode == 1) return MergeCookies(cookies);
    if (m_cookieMode == 2) return SetSystemCookies(cookies);
    return SetHeader("Cookie", cookies, flags);
}

bool HttpClient::SetUserAgent(const char* text) {
    // Each setter uses its default for a null argument and goes through SetHeader, so it needs an
    // open request.
    return SetHeader("User-Agent", text ? text : kDefaultUserAgent);
}
// A null referer falls back to the current URL, m_url.
bool HttpClient::SetReferer(const char* url) { return SetHeader("Referer", url ? url : m_url); }
bool HttpClient::SetAccept(const char* text) { return SetHeader("Accept", text ? text : "*/*"); }
bool HttpClient::SetAcceptLanguage(const char* text) {
    return SetHeader("Accept-Language", text ? text : "zh-cn");
}
bool HttpClient::SetContentType(const char* text) {
    return SetHeader("Content-Type", text ? text : "application/x-www-form-urlencoded");
}
bool HttpClient::SetAjax() { return SetHeader("x-requested-with", "XMLHttpRequest"); }

bool HttpClient::SetClientIp(std::string_view address) {
    std::string a(address);
    // The same address goes under four header names, joined by CRLF and added in one call.
    std::string block = "X-Forwarded-For:" + a + "\r\nCLIENT_IP:" + a + "\r\nVIA:" + a +
                        "\r\nREMOTE_ADDR:" + a;
    return AddHeaderLines(block, kAddFlagAdd | kAddFlagReplace);
}

// ---- response headers ------------------------------------------------------------

std::string HttpClient::GetResponseHeader(std::string_view name) const {
    std::string_view value;
    // An empty name, an absent header and an empty header all give "". Only the first match is
    // returned.
    if (name.empty() || !httpc::FindHeader(m_responseHeaders, name, &value)) return std::string();
    return std::string(value);
}

std::string HttpClient::GetResponseCookies() const {
    std::string out;
    // Gives the pairs as "a=1; b=2", skipping deletion markers; a name set twice in one response
    // appears twice.
    for (const CookiePair& c : ResponseCookiePairs(m_responseHeaders)) {
        if (IsDeletedValue(c.value)) continue;
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

std::string HttpClient::GetResponseCookie(std::string_view name) const {
    // The first Set-Cookie whose name matches exactly (case counts) wins, even when its value is a
    // deletion marker.
    for (const CookiePair& c : ResponseCookiePairs(m_responseHeaders))
        if (c.name == name) return c.value;
    return std::string();
}

std::string HttpClient::GetLocation(bool absolute) const {
    std::string loc = GetResponseHeader("Location");
    // The header is returned as is unless an absolute form is asked for and it is nonempty.
    if (!absolute || loc.empty()) return loc;
    if (loc[0] == '/') {
        std::string base = (m_scheme == 2 ? "https://" : "http://") + m_host + ":" +
                           std::to_string(m_port);
        return base + loc;
    }
    // A location that is already absolute (scheme case ignored) is returned unchanged.
    if (httpc::StartsWithNoCase(loc, "http://") || httpc::StartsWithNoCase(loc, "https://"))
        return loc;
    size_t schemeEnd = m_url.find("://");
    size_t from = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    size_t slash = m_url.rfind('/');
    if (slash == std::string::npos || slash < from) return m_url + "/" + loc;
    return m_url.substr(0, slash + 1) + loc;
}

// ---- cookie modes 1 and 2 ----------------------------------------------------------

bool HttpClient::AddCookieHeader() {
    // The store is kept as "; a=1; b=2; ", so dropping its first two characters gives the line
    // "Cookie:a=1; b=2; ".
    std::string line = "Cookie:" + m_cookies.substr(m_cookies.size() >= 2 ? 2 : m_cookies.size());
    return AddHeaderLines(line, kAddFlagAdd | kAddFlagReplace);
}

bool HttpClient::AddSystemCookieHeader() {
    std::string cookies = HttpSysCookie_Get(m_url);
    // With no cookies for m_url in the system store, no header is added and false is returned.
    if (cookies.empty()) return false;
    return AddHeaderLines("Cookie:" + cookies, kAddFlagAdd | kAddFlagReplace);
}

// Folds this response's Set-Cookie pairs into m_cookies. With cookieOption 1, deletions and empty
// values are skipped; otherwise a deletion marker erases the pair. Returns true once any pair is
// acted on, even if its value was already the same.
bool HttpClient::MergeResponseCookies(int cookieOption) {
    bool changed = false;
    for (const CookiePair& c : ResponseCookiePairs(m_responseHeaders)) {
        const bool deleted = IsDeletedValue(c.value);
        if (cookieOption == 1 && (deleted || c.value.empty())) continue;
        // The leading "; " anchors the name, so "id" is not found inside "; sid=". This relies on
        // the store's "; a=1; " form, as Cookies() writes it.
        std::string key = "; " + c.name + "=";
        size_t at = m_cookies.find(key);
        if (at == std::string::npos) {
            if (deleted) continue;
            // The trailing "; " is what anchors the next name added after this one.
            m_cookies += c.name + "=" + c.value + "; ";
        } else {
            size_t valueStart = at + key.size();
            size_t valueEnd = m_cookies.find(';', valueStart);
            if (valueEnd == std::string::npos) valueEnd = m_cookies.size();
            // Erases from the pair's "; " up to the next ';', so "; a=1; b=2; " without a becomes
            // "; b=2; " (at 0, end 5).
            if (deleted)
                m_cookies.erase(at, valueEnd - at);
            else
                m_cookies.replace(valueStart, valueEnd - valueStart, c.value);
        }
        changed = true;
    }
    // The cached length is refreshed after every merge, even when nothing changed.
    m_cookiesLength = static_cast<int>(m_cookies.size());
    return changed;
}

// Uses the same filter as MergeResponseCookies, but writes each pair to the system store for
// m_url, a deletion as an empty value. True if any write succeeds.
bool HttpClient::StoreResponseCookies(int cookieOption) {
    bool stored = false;
    for (const CookiePair& c : ResponseCookiePairs(m_responseHeaders)) {
        const bool deleted = IsDeletedValue(c.value);
        if (cookieOption == 1 && (deleted || c.value.empty())) continue;
        stored |= HttpSysCookie_Set(m_url, c.name, deleted ? std::string() : c.value);
    }
    return stored;
}

bool HttpClient::SetSystemCookies(std::string_view pairs) {
    bool stored = false;
    for (std::string_view pair : SplitSemicolons(pairs))
        stored |= HttpSysCookie_SetPair(m_url, std::string(pair));
    return stored;
}

// ---- the object's cookie store ------------------------------------------------------

std::string HttpClient::Cookies(const char* text) {
    // With text, the store is replaced in normalized form; with null, it is returned without its
    // leading and trailing "; ".
    if (text) {
        std::string s = text;
        // "a=1; b=2" becomes "; a=1; b=2; " and "a=1;" becomes "; a=1; "; an empty text becomes ";
        // ".
        if (s.compare(0, 2, "; ") != 0) s.insert(0, "; ");
        if (s.size() < 2 || s.compare(s.size() - 2, 2, "; ") != 0) {
            if (!s.empty() && s.back() == ';')
                s += " ";
            else
                s += "; ";
        }
        m_cookies = s;
        m_cookiesLength = static_cast<int>(s.size());
        return m_cookies;
    }
    // A store of four characters or fewer holds no pair; otherwise two characters are cut from
    // each end, so "; a=1; " gives "a=1".
    if (m_cookies.size() <= 4) return std::string();
    return m_cookies.substr(2, m_cookies.size() - 4);
}

std::string HttpClient::GetCookie(std::string_view name, bool withName) const {
    if (name.empty()) return std::string();
    // Uses the same "; name=" anchoring; the value runs to the next ';' or the end. withName
    // returns "name=value" instead of only the value.
    std::string key = "; " + std::string(name) + "=";
    size_t at = m_cookies.find(key);
    if (at == std::string::npos) return std::string();
    size_t valueStart = at + key.size();
    size_t end = m_cookies.find(';', valueStart);
    if (end == std::string::npos) end = m_cookies.size();
    return m_cookies.substr(withName ? at + 2 : valueStart, end - (withName ? at + 2 : valueStart));
}

// Like the response merge, but for caller text: pieces without '=' or with an empty name are
// skipped. True only if a pair is added or its value actually changes; deletion markers get no
// special meaning here.
bool HttpClient::MergeCookies(std::string_view pairs) {
    bool changed = false;
    for (std::string_view pair : SplitSemicolons(pairs)) {
        std::string_view name, value;
        if (!SplitPair(pair, &name, &value)) continue;
        std::string key = "; " + std::string(name) + "=";
        size_t at = m_cookies.find(key);
        if (at == std::string::npos) {
            m_cookies += std::string(name) + "=" + std::string(value) + "; ";
            changed = true;
            continue;
        }
        size_t valueStart = at + key.size();
        size_t valueEnd = m_cookies.find(';', valueStart);
        if (valueEnd == std::string::npos) valueEnd = m_cookies.size();
        if (m_cookies.compare(valueStart, valueEnd - valueStart, value) != 0) {
            m_cookies.replace(valueStart, valueEnd - valueStart, value);
            changed = true;
        }
    }
    m_cookiesLength = static_cast<int>(m_cookies.size());
    return changed;
}

bool HttpClient::DeleteCookies(std::string_view names) {
    bool changed = false;
    for (std::string_view item : SplitSemicolons(names)) {
        // Items may carry "=value"; only the part before '=' names the cookie.
        std::string_view name = httpc::Trim(item.substr(0, item.find('=')));
        if (name.empty()) continue;
        std::string key = "; " + std::string(name) + "=";
        size_t at = m_cookies.find(key);
        if (at == std::string::npos) continue;
        // Erases from the pair's "; " to the next "; ", so "; a=1; b=2; " without a becomes ";
        // b=2; ", and removing b then leaves "; ".
        size_t next = m_cookies.find("; ", at + 2);
        if (next == std::string::npos) next = m_cookies.size();
        m_cookies.erase(at, next - at);
        // If the whole store was erased, it is reset to "; " so later anchored searches and
        // Cookies() keep working.
        if (m_cookies.empty()) m_cookies = "; ";
        changed = true;
    }
    m_cookiesLength = static_cast<int>(m_cookies.size());
    return changed;
}
