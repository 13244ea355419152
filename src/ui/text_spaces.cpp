// Trimming and removing the spaces of GBK texts.
#include "ui/text_spaces.h"

#include <vector>

namespace {
// One character of the text: its byte span (pos, len) and whether it counts as a space, either an
// ASCII space or the full-width pair A1 A1.
struct Unit {
    size_t pos, len;
    bool space;
};
// The text's characters: a lead byte of 129 or more starts a two-byte one.
std::vector<Unit> Text_Units(std::string_view t)
{
    std::vector<Unit> units;
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        // Any byte from 0x81 up joins the next byte, whatever that byte is; a lead byte in the
        // last position stands alone, so no unit reaches past the end.
        size_t len = (c >= 0x81 && i + 1 < t.size()) ? 2 : 1;
        bool space = len == 1 ? c == ' '
                              : static_cast<unsigned char>(t[i]) == 0xA1 && static_cast<unsigned char>(t[i + 1]) == 0xA1;
        units.push_back({i, len, space});
        i += len;
    }
    return units;
}
}  // namespace

std::string Text_TrimSpaces(std::string_view text)
{
    std::vector<Unit> u = Text_Units(text);
    // a and b bound a half-open range of units, narrowed from both ends: for "  ab " a becomes 2
    // and b 4, giving "ab".
    size_t a = 0, b = u.size();
    while (a < b && u[a].space) ++a;
    while (b > a && u[b - 1].space) --b;
    // An empty text or one of only spaces gives "".
    if (a == b) return {};
    return std::string(text.substr(u[a].pos, u[b - 1].pos + u[b - 1].len - u[a].pos));
}

std::string Text_RemoveSpaces(std::string_view text)
{
    std::string out;
    for (const Unit& u : Text_Units(text))
        if (!u.space) out.append(text.substr(u.pos, u.len));
    return out;
}
