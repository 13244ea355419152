// WinINet cookie calls for HttpClient's system-cookie mode.
#include "service/http_syscookie.h"

#include <windows.h>
#include <wininet.h>

// Name and value go to InternetSetCookieA separately; an empty url or name returns false without a
// call.
bool HttpSysCookie_Set(const std::string& url, const std::string& name, const std::string& value) {
    if (url.empty() || name.empty()) return false;
    return InternetSetCookieA(url.c_str(), name.c_str(), value.c_str()) != FALSE;
}

bool HttpSysCookie_SetPair(const std::string& url, const std::string& pair) {
    if (url.empty() || pair.empty()) return false;
    // The pair, for example "a=1; path=/", goes as the cookie data with a null name.
    return InternetSetCookieA(url.c_str(), nullptr, pair.c_str()) != FALSE;
}

std::string HttpSysCookie_Get(const std::string& url) {
    if (url.empty()) return std::string();
    DWORD size = 0;
    // The first call, with a null buffer, only asks for the size; a failed or zero answer gives
    // "".
    if (!InternetGetCookieA(url.c_str(), nullptr, nullptr, &size) || size == 0) return std::string();
    std::string text(size + 1, '\0');
    if (!InternetGetCookieA(url.c_str(), nullptr, text.data(), &size)) return std::string();
    // The buffer is cut at its first NUL, so the result carries no terminator.
    text.resize(strnlen(text.data(), text.size()));
    return text;
}
