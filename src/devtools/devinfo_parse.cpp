// Device output parser: cleaning adb and fastboot answers down to one value,
// the marker searches it is built from, and the Huawei serial date rule.
#include "devtools/devinfo_parse.h"

#include <windows.h>

#include <climits>

#include "ui/text_find.h"
#include "ui/text_spaces.h"

namespace {

// Kept lines end with this pair, and DevInfo_ParseOutput uses it as the end marker, so a value
// taken after a prefix stops at the end of its own line.
const char kCrLf[] = "\r\n";

// The cast to unsigned makes the comparisons with GBK lead and trail bytes such as 0xA1 work even
// where char is signed; the index is not checked.
inline unsigned char Byte(std::string_view t, size_t i) { return static_cast<unsigned char>(t[i]); }

inline bool Gbk_Contains(std::string_view t, std::string_view marker)
{
    return Gbk_Find(t, marker) != std::string_view::npos;
}

// The full-width forms that have an ASCII twin: row A3 of GBK and the
// ideographic space. Other characters never reach the case mapping, which
// would turn the ones without a half-width form in GBK into "?".
inline bool Gbk_IsFullWidthForm(std::string_view t, size_t i)
{
    // Reads byte i + 1 unchecked; callers reach this only after Gbk_CharLen found a character
    // longer than one byte at i.
    const unsigned char c = Byte(t, i), d = Byte(t, i + 1);
    // Example: A3 C1 is the full-width A and falls in row A3; A1 A1 is the ideographic space.
    return (c == 0xA3 && d >= 0xA1 && d <= 0xFE) || (c == 0xA1 && d == 0xA1);
}

std::string HalfWidth_Map(std::string_view run)
{
    // 2052 is the Simplified Chinese locale, whose ANSI code page is the GBK one, so LCMapStringA
    // reads and writes the run as GBK.
    const LCID zhCn = 2052;
    // The API takes the length as an int; a run too long for it comes back unmapped.
    if (run.size() > INT_MAX / 2) return std::string(run);
    // A null buffer with size 0 only asks how many bytes the mapped text needs.
    int n = LCMapStringA(zhCn, LCMAP_HALFWIDTH, run.data(), static_cast<int>(run.size()), nullptr, 0);
    // On any failure the run is returned as it came, so no text is lost.
    if (n <= 0) return std::string(run);
    std::string out(static_cast<size_t>(n), '\0');
    n = LCMapStringA(zhCn, LCMAP_HALFWIDTH, run.data(), static_cast<int>(run.size()), out.data(), n);
    if (n <= 0) return std::string(run);
    // Trims the buffer to the count the second call actually wrote.
    out.resize(static_cast<size_t>(n));
    return out;
}

// Nothing but ASCII and full-width spaces (an empty piece included).
bool Gbk_IsBlank(std::string_view piece)
{
    // Example: "  " followed by A1 A1 is blank; a lone A1 at the end is not, because it is not a
    // whole full-width space.
    size_t i = 0;
    while (i < piece.size()) {
        if (piece[i] == ' ')
            ++i;
        else if (i + 1 < piece.size() && Byte(piece, i) == 0xA1 && Byte(piece, i + 1) == 0xA1)
            i += 2;
        else
            return false;
    }
    return true;
}

}  // namespace

// Single-byte characters are copied as they are, and each unbroken run of full-width forms goes
// through one LCMapStringA call.
std::string Text_ToHalfWidth(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t len = Gbk_CharLen(text, i);
        if (len == 1) {
            out.push_back(text[i++]);
            continue;
        }
        if (Byte(text, i) == 0xA3 && Byte(text, i + 1) == 0xDC) {
            // The mapping leaves the full-width backslash alone.
            out.push_back('\\');
            i += 2;
            continue;
        }
        // Two-byte characters without an ASCII twin, such as Chinese characters, are copied
        // unchanged.
        if (!Gbk_IsFullWidthForm(text, i)) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        size_t end = i;
        // The run ends at a one-byte character, at a character with no twin, or before the
        // full-width backslash, which the next pass turns into '\' itself. Example: A3 C1, A3 C2,
        // A1 A1 becomes "AB ".
        while (end < text.size() && Gbk_CharLen(text, end) == 2 && Gbk_IsFullWidthForm(text, end) &&
               !(Byte(text, end) == 0xA3 && Byte(text, end + 1) == 0xDC))
            end += 2;
        out += HalfWidth_Map(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string Text_RemoveLinesWith(std::string_view text, std::string_view marker1, std::string_view marker2,
                                 std::string_view marker3, std::string_view marker4, std::string_view marker5)
{
    const std::string_view markers[] = {marker1, marker2, marker3, marker4, marker5};
    std::string out;
    size_t start = 0;
    // The <= also visits the text after the last LF; when the text ends with LF that piece is
    // empty, counts as blank, and is dropped.
    while (start <= text.size()) {
        size_t lf = text.find('\n', start);
        size_t stop = lf == std::string_view::npos ? text.size() : lf;
        std::string_view piece = text.substr(start, stop - start);
        // The CR is removed before the blank test and before output, so a kept line never ends in
        // CR CR LF.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        start = stop + 1;
        if (Gbk_IsBlank(piece)) continue;
        bool drop = false;
        for (std::string_view m : markers)
            if (!m.empty() && Gbk_Contains(piece, m)) {
                drop = true;
                break;
            }
        if (drop) continue;
        out.append(piece);
        out.append(kCrLf);
    }
    return out;
}

std::string Text_BetweenMarkers(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                                int startPos, bool includeMarkers, bool wholeIfNotFound, bool ignoreCase)
{
    return Text_Between(text, startMarker, endMarker, startPos, includeMarkers, wholeIfNotFound, ignoreCase);
}

std::string Text_LeftOfMarker(std::string_view text, std::string_view marker, bool includeMarker,
                              bool wholeIfNotFound, bool ignoreCase)
{
    // An empty marker gives the whole text whatever the flags say.
    if (marker.empty()) return std::string(text);
    size_t at = Gbk_Find(text, marker, 0, ignoreCase);
    // A marker at position 0 is treated like a missing one. Example: "fastboot" at the very start
    // gives "" with the default flags.
    if (at != std::string_view::npos && at > 0)
        return std::string(text.substr(0, includeMarker ? at + marker.size() : at));
    return wholeIfNotFound ? std::string(text) : std::string();
}

std::string DevInfo_ParseOutput(std::string_view output)
{
    // Runs first, so that full-width letters in the output match the ASCII markers below.
    std::string t = Text_ToHalfWidth(output);
    // Removes the noise lines of adb and fastboot (status, daemon and error lines, placeholders)
    // before any value is looked for.
    t = Text_RemoveLinesWith(t, "List of devices attached", "daemon not running", "daemon started successfully",
                             "adb server", "waiting for");
    t = Text_RemoveLinesWith(t, "NO DEVICEMODEL", "NO VENDORCOUNTRY");
    t = Text_RemoveLinesWith(t, "???", "***", "<null>");
    t = Text_RemoveLinesWith(t, "Finished", "OKAY", "FAILED", "Error");

    std::string value;
    bool found = false;
    // A lock state wins over every other rule, even when a prefix line is also present.
    if (Gbk_Contains(t, "Lock state is lock") || Gbk_Contains(t, "Lock State: LOCKED")) {
        value = "locked";
        found = true;
    } else if (Gbk_Contains(t, "Lock state is unlock") || Gbk_Contains(t, "Lock State: UNLOCKED")) {
        value = "unlocked";
        found = true;
    }
    if (!found && Gbk_Contains(t, "Device style:")) {
        // Always finds the end marker, because every kept line ends in CR LF.
        value = Text_BetweenMarkers(t, "Device style:", kCrLf);
        found = true;
    }
    if (!found) {
        // The longer prefixes are tried first: the shorter ones, such as "(bootloader)" and ":",
        // also match inside them and would leave the rest of the prefix in the value.
        for (std::string_view m : {"(bootloader) INFO", "(bootloader) HUAWEI", "(bootloader) :", "(bootloader)", ":"})
            if (Gbk_Contains(t, m)) {
                value = Text_BetweenMarkers(t, m, kCrLf);
                found = true;
                break;
            }
    }
    if (!found) {
        // Without any known prefix, the value is every kept line together.
        value = t;
        for (std::string_view m : {"devices", "recovery", "sideload", "fastboot"})
            if (Gbk_Contains(t, m)) {
                // Example: "ABC123\tfastboot" gives "ABC123\t", and the trim below then gives
                // "ABC123".
                value = Text_LeftOfMarker(t, m);
                break;
            }
    }
    // Tabs become spaces so that Text_TrimSpaces can remove them.
    for (char& c : value)
        if (c == '\t') c = ' ';
    return Text_TrimSpaces(value);
}

std::string Huawei_SerialToDate(std::string_view serial)
{
    // Character n (1-based) as a text of its own; "" past the end.
    auto ch = [serial](size_t n) { return n <= serial.size() ? serial.substr(n - 1, 1) : std::string_view(); };
    // Leading decimal digits as the C library reads them; 0 without any.
    auto number = [](std::string_view digits) {
        // Stops at the first non-digit. Example: "1A" gives 1 and "A1" gives 0.
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') break;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    // A serial that begins with "0" has no date.
    if (!serial.empty() && serial[0] == '0') return std::string();
    const std::string_view c6 = ch(6);
    int year;
    // When character 6 is 0, 1 or 2, characters 6 and 7 hold a two-digit year; otherwise character
    // 7 holds one digit added to 2020, and a non-digit there gives 2020. Example: "ABCDE19A05"
    // gives 2019.
    if (c6 == "0" || c6 == "1" || c6 == "2")
        year = 2000 + number(serial.substr(5, 2));
    else
        year = 2020 + number(ch(7));
    const std::string_view c8 = ch(8);
    const std::string_view months = "123456789ABC";
    // The month is one character: 1 to 9, then A, B, C for 10 to 12. Any other character gives 0,
    // which is rejected below.
    const size_t at = c8.empty() ? std::string_view::npos : months.find(c8[0]);
    int month = at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    int day = 0;
    if (serial.size() >= 10) {
        int d = number(serial.substr(8, 2));
        // Characters 9 and 10 must both be digits, with the first from 0 to 3, and together give 1
        // to 31. Example: "05" gives day 5, so "ABCDE19A05" gives 2019年10月5日.
        if (serial[8] >= '0' && serial[8] <= '3' && serial[9] >= '0' && serial[9] <= '9' && d >= 1 && d <= 31)
            day = d;
    }
    // A year after 2021 is rejected, as in 2025 from "25" or 2029 from a 9 in character 7.
    if (year > 2021 || month < 1 || month > 12 || day < 1 || day > 31) return std::string();
    // 年, 月, 日 in GBK.
    return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
}
