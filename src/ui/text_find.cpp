// GBK-aware marker search and the text between two markers.
#include "ui/text_find.h"

namespace {
inline unsigned char Byte(std::string_view t, size_t i) { return static_cast<unsigned char>(t[i]); }

inline char Ascii_Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Does the marker stand at character start i and end on a character boundary?
bool Gbk_MatchAt(std::string_view t, size_t i, std::string_view marker, bool ignoreCase)
{
    if (marker.size() > t.size() - i) return false;
    size_t j = 0;
    while (j < marker.size()) {
        size_t len = Gbk_CharLen(t, i + j);
        if (j + len > marker.size()) return false;  // would end inside a character
        if (len == 1) {
            char a = t[i + j], b = marker[j];
            if (ignoreCase ? Ascii_Lower(a) != Ascii_Lower(b) : a != b) return false;
        } else if (t[i + j] != marker[j] || t[i + j + 1] != marker[j + 1]) {
            return false;
        }
        j += len;
    }
    return true;
}
}  // namespace

// A lone or broken lead byte is a character of its own, so line ends and ASCII
// after it are never swallowed.
size_t Gbk_CharLen(std::string_view t, size_t i)
{
    const unsigned char c = Byte(t, i);
    if (c < 0x81 || c == 0xFF || i + 1 >= t.size()) return 1;
    const unsigned char d = Byte(t, i + 1);
    return (d >= 0x40 && d <= 0xFE && d != 0x7F) ? 2 : 1;
}

size_t Gbk_Find(std::string_view t, std::string_view marker, size_t from, bool ignoreCase)
{
    if (marker.empty()) return std::string_view::npos;
    for (size_t i = 0; i < t.size(); i += Gbk_CharLen(t, i)) {
        if (i < from) continue;
        if (t.size() - i < marker.size()) break;
        if (Gbk_MatchAt(t, i, marker, ignoreCase)) return i;
    }
    return std::string_view::npos;
}

std::string Text_Between(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                         int startPos, bool includeMarkers, bool wholeIfNotFound, bool ignoreCase)
{
    const std::string notFound = wholeIfNotFound ? std::string(text) : std::string();
    const size_t from = startPos > 1 ? static_cast<size_t>(startPos) - 1 : 0;
    if (from > text.size()) return notFound;
    const size_t a = Gbk_Find(text, startMarker, from, ignoreCase);
    if (a == std::string_view::npos) return notFound;
    const size_t inner = a + startMarker.size();
    const size_t b = Gbk_Find(text, endMarker, inner, ignoreCase);
    if (b == std::string_view::npos) return notFound;
    if (includeMarkers) return std::string(text.substr(a, b + endMarker.size() - a));
    return std::string(text.substr(inner, b - inner));
}
