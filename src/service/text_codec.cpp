// Base64 (through the system's crypt calls), UTF-8 to ANSI conversion, URL
// encoding and LIKE patterns. Conversions use the code-page calls directly with
// buffers of their own, so any number of threads may call them at once.
#include "service/text_codec.h"

#include <windows.h>
#include <wincrypt.h>

#include <climits>
#include <cstring>
#include <exception>

namespace {

// Bytes a DWORD-length platform call can take.
bool FitsDword(size_t n) { return n <= static_cast<size_t>(MAXDWORD); }

bool Base64_DecodeOnce(const char* text, DWORD len, std::string* out) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text, len, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return false;
    std::string bytes(size, '\0');
    if (size > 0 &&
        !CryptStringToBinaryA(text, len, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    *out = std::move(bytes);
    return true;
}

bool IsBase64Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

// The bytes with every one that keep() refuses as "%XX" in upper-case hex.
template <class Keep>
std::string Percent_Escape(std::string_view bytes, Keep keep) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(static_cast<char>(HexDigit(c >> 4)));
            out.push_back(static_cast<char>(HexDigit(c)));
        }
    }
    return out;
}

}  // namespace

static std::string Base64_DecodeText(std::string_view base64) {
    std::string out;
    if (base64.empty() || !FitsDword(base64.size())) return out;
    if (Base64_DecodeOnce(base64.data(), static_cast<DWORD>(base64.size()), &out)) return out;
    // The response cipher strips the "=" padding; put it back and try once more.
    size_t chars = 0;
    size_t end = base64.size();
    while (end > 0 && IsBase64Blank(base64[end - 1])) --end;
    for (size_t i = 0; i < end; ++i)
        if (!IsBase64Blank(base64[i])) ++chars;
    size_t rest = chars % 4;
    if (rest != 2 && rest != 3) return std::string();
    std::string padded(base64.substr(0, end));
    padded.append(4 - rest, '=');
    if (!FitsDword(padded.size()) ||
        !Base64_DecodeOnce(padded.data(), static_cast<DWORD>(padded.size()), &out))
        return std::string();
    return out;
}

std::string Base64_Decode(std::string_view base64) {
    // Bytes too many for this address space decode to nothing.
    try {
        return Base64_DecodeText(base64);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string Base64_Encode(std::string_view bytes) {
    if (bytes.empty() || !FitsDword(bytes.size())) return std::string();
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD size = 0;
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size) ||
        size == 0)
        return std::string();
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size))
        return std::string();
    // The second call reports the length without the terminator.
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

static std::string Utf8ToAnsi(std::string_view utf8, unsigned codePage) {
    if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX)) return std::string();
    const int inLen = static_cast<int>(utf8.size());
    int wideLen = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, nullptr, 0);
    if (wideLen <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(wideLen), L'\0');
    wideLen = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, wide.data(), wideLen);
    if (wideLen <= 0) return std::string();
    int outLen = WideCharToMultiByte(codePage, 0, wide.data(), wideLen, nullptr, 0, nullptr, nullptr);
    if (outLen <= 0) return std::string();
    std::string out(static_cast<size_t>(outLen), '\0');
    outLen = WideCharToMultiByte(codePage, 0, wide.data(), wideLen, out.data(), outLen, nullptr,
                                 nullptr);
    if (outLen <= 0) return std::string();
    out.resize(strnlen(out.data(), static_cast<size_t>(outLen)));
    return out;
}

std::string Text_Utf8ToAnsi(std::string_view utf8, unsigned codePage) {
    // A text too large to convert in this address space converts to nothing.
    try {
        return Utf8ToAnsi(utf8, codePage);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string Text_UrlEncode(std::string_view gbk) {
    std::string out;
    if (gbk.empty() || gbk.size() > static_cast<size_t>(INT_MAX)) return out;
    const int inLen = static_cast<int>(gbk.size());
    int wideLen = MultiByteToWideChar(936, 0, gbk.data(), inLen, nullptr, 0);
    if (wideLen <= 0) return out;
    std::wstring wide(static_cast<size_t>(wideLen), L'\0');
    wideLen = MultiByteToWideChar(936, 0, gbk.data(), inLen, wide.data(), wideLen);
    int utfLen = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLen, nullptr, 0, nullptr, nullptr);
    if (wideLen <= 0 || utfLen <= 0) return out;
    std::string utf8(static_cast<size_t>(utfLen), '\0');
    utfLen = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLen, utf8.data(), utfLen, nullptr,
                                 nullptr);
    if (utfLen <= 0) return out;
    utf8.resize(static_cast<size_t>(utfLen));
    return Percent_Escape(utf8, [](unsigned char c) {
        return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z');
    });
}

std::string Text_EscapeFormValue(std::string_view gbk) {
    // A GBK trail byte is 0x40 or above, so none of the four is ever part of a
    // character; every other ASCII byte goes as it is.
    return Percent_Escape(gbk, [](unsigned char c) {
        return c < 0x80 && c != '&' && c != '+' && c != '=' && c != '%';
    });
}

std::string Text_LikePattern(std::string_view gbk) {
    std::string out;
    const size_t n = gbk.size();
    int prevClass = 0;
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(gbk[i]);
        size_t unitLen = 1;
        int unitClass = 1;
        if (i + 1 < n) {
            if (c >= 0x81 || (c == '\r' && gbk[i + 1] == '\n')) {
                unitLen = 2;
                unitClass = 2;
            }
        }
        if (unitClass != prevClass) out.push_back('%');
        if (unitLen == 1 && c == ' ')
            out.push_back('%');
        else
            out.append(gbk.substr(i, unitLen));
        prevClass = unitClass;
        i += unitLen;
    }
    if (n > 0) out.push_back('%');
    return out;
}
