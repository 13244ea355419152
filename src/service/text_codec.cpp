// Base64 (through the system's crypt calls), UTF-8 to ANSI conversion, URL
// encoding and LIKE patterns. Conversions use the code-page calls directly with
// buffers of their own, so any number of threads may call them at once.
#include "service/text_codec.h"

#include <windows.h>
#include <wincrypt.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>

#include "service/text_gbk.h"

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

// ---- UTF-8 to GBK in pieces --------------------------------------------------
// A body of hundreds of megabytes converted whole would need its UTF-16 form
// beside it (twice its size again); in pieces of kPiece bytes the conversion
// needs only the result. Every piece ends where no decoder reads across, so the
// pieces convert to exactly the bytes of the whole.
namespace {

constexpr size_t kPiece = 64 * 1024;

bool IsTrail(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of a well-formed sequence that starts with lead byte c and goes on
// with next; 0 when the two cannot start one.
size_t Utf8_SequenceLength(unsigned char c, unsigned char next) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c == 0xE0) return next >= 0xA0 ? 3 : 0;
    if (c == 0xED) return next <= 0x9F ? 3 : 0;
    if (c >= 0xE1 && c <= 0xEF) return 3;
    if (c == 0xF0) return next >= 0x90 ? 4 : 0;
    if (c == 0xF4) return next <= 0x8F ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return 4;
    return 0;
}

// True when s[0, at) and s[at, n) convert to the bytes of s[0, n) joined: s[at]
// starts a character afresh and the bytes before it end in ASCII or in a whole,
// well-formed sequence.
bool Utf8_IsCut(const unsigned char* s, size_t at) {
    const unsigned char c = s[at];
    if (c >= 0x80 && (c < 0xC2 || c > 0xF4)) return false;
    if (s[at - 1] < 0x80) return true;
    if (!IsTrail(s[at - 1])) return false;  // a lead byte waits for more
    size_t lead = at - 1;
    while (lead > 0 && at - lead < 4 && IsTrail(s[lead])) --lead;
    return !IsTrail(s[lead]) && Utf8_SequenceLength(s[lead], s[lead + 1]) == at - lead;
}

// The end of the piece that starts at from: a cut near from + kPiece, else the
// next one after it (bytes that are no UTF-8 may have none: then the rest).
size_t Utf8_PieceEnd(const unsigned char* s, size_t n, size_t from) {
    if (n - from <= kPiece) return n;
    const size_t want = from + kPiece;
    for (size_t at = want; at > want - 8; --at)
        if (Utf8_IsCut(s, at)) return at;
    for (size_t at = want + 1; at < n; ++at)
        if (Utf8_IsCut(s, at)) return at;
    return n;
}

// The UTF-16 of one piece into wide (grown to hold it); its units, 0 on failure.
size_t Piece_ToWide(const char* utf8, size_t len, std::wstring* wide) {
    // A byte gives at most one unit (a four-byte sequence gives two).
    if (wide->size() < len) wide->resize(len);
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(len), wide->data(), static_cast<int>(len));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The GBK length of units of UTF-16, as the system converts them; SIZE_MAX when it cannot.
size_t Wide_GbkLength(const wchar_t* wide, size_t units) {
    size_t bytes = Text_WideToGbkLength(wide, units);
    if (bytes != SIZE_MAX) return bytes;
    int n = WideCharToMultiByte(936, 0, wide, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    return n > 0 ? static_cast<size_t>(n) : SIZE_MAX;
}

// Writes the GBK of units of UTF-16 to out, which has room bytes left; the bytes
// written, or SIZE_MAX. The table's writer wants two bytes of room a unit: near the
// end of the result it writes into spare first.
size_t Wide_ToGbk(const wchar_t* wide, size_t units, char* out, size_t room, std::string* spare) {
    if (room == 0) return SIZE_MAX;
    const bool direct = room / 2 >= units;
    if (!direct) spare->resize(2 * units);
    char* to = direct ? out : spare->data();
    size_t bytes = Text_WideToGbk(wide, units, to);
    if (bytes == SIZE_MAX) {  // a surrogate, or no table: the system's own conversion
        int n = WideCharToMultiByte(936, 0, wide, static_cast<int>(units), out,
                                    static_cast<int>(room < static_cast<size_t>(INT_MAX) ? room : INT_MAX), nullptr,
                                    nullptr);
        return n > 0 ? static_cast<size_t>(n) : SIZE_MAX;
    }
    if (bytes > room) return SIZE_MAX;
    if (!direct) memcpy(out, to, bytes);
    return bytes;
}

// UTF-8 to GBK as the system converts the whole text, cut at its first NUL: its
// exact length first, then the bytes, piece by piece.
std::string Utf8ToGbk(std::string_view utf8) {
    // The NUL goes with the text before it, so that bytes cut short just before it
    // convert as they do in the whole; what follows it changes nothing before it.
    const void* nul = memchr(utf8.data(), 0, utf8.size());
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - utf8.data()) + 1 : utf8.size();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::wstring wide;
    size_t total = 0, units = 0;
    bool whole = true;
    for (size_t at = 0; at < n;) {
        const size_t end = Utf8_PieceEnd(s, n, at);
        whole = whole && at == 0 && end == n;
        units = Piece_ToWide(utf8.data() + at, end - at, &wide);
        const size_t bytes = units ? Wide_GbkLength(wide.data(), units) : SIZE_MAX;
        if (bytes == SIZE_MAX || bytes > SIZE_MAX - total) return std::string();
        total += bytes;
        at = end;
    }
    std::string out(total, '\0');
    std::string spare;
    size_t o = 0;
    for (size_t at = 0; at < n;) {
        const size_t end = Utf8_PieceEnd(s, n, at);
        // A text of one piece has its UTF-16 at hand still.
        if (!whole) units = Piece_ToWide(utf8.data() + at, end - at, &wide);
        const size_t bytes = units ? Wide_ToGbk(wide.data(), units, out.data() + o, total - o, &spare) : SIZE_MAX;
        if (bytes == SIZE_MAX) return std::string();
        o += bytes;
        at = end;
    }
    out.resize(nul ? strnlen(out.data(), o) : o);
    return out;
}

}  // namespace

std::string Text_Utf8ToAnsi(std::string_view utf8, unsigned codePage) {
    // A text too large to convert in this address space converts to nothing.
    try {
        if (codePage == 936 && !utf8.empty() && utf8.size() <= static_cast<size_t>(INT_MAX)) return Utf8ToGbk(utf8);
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
