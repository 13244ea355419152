// Device output parser: pure text functions that reduce the captured answers
// of adb and fastboot to one clean value, and the rule that turns a Huawei
// serial number into its manufacture date.
//
// Texts are GBK. Lengths and positions count bytes; positions are 1-based.
// Marker searches step over two-byte characters as units, so a marker never
// matches inside one. Every function returns a new text and leaves its input
// alone; none of them fails.
#pragma once

#include <string>
#include <string_view>

// The value in a command's captured output: a lock state ("locked",
// "unlocked"), the text after a known prefix up to its line end, a serial in
// front of its mode word, or else every kept line with its CR LF.
std::string DevInfo_ParseOutput(std::string_view output);

// Full-width letters, digits and punctuation and the ideographic space as
// ASCII (the full-width backslash included). Other characters, and bytes that
// do not form a GBK character, stay as they are.
std::string Text_ToHalfWidth(std::string_view text);

// The text without its blank lines (nothing but spaces, half- or full-width)
// and without every line that contains (case-sensitive) one of the non-empty
// markers. Lines end at LF, with or without a CR before it; each kept line is
// returned unchanged and followed by CR LF. "" when nothing is kept.
std::string Text_RemoveLinesWith(std::string_view text, std::string_view marker1 = {},
                                 std::string_view marker2 = {}, std::string_view marker3 = {},
                                 std::string_view marker4 = {}, std::string_view marker5 = {});

// The text between the first start marker (searched from startPos when it is
// 1 or more) and the next end marker behind it; with includeMarkers, the
// markers too. When either marker is missing (an empty one counts as
// missing): the whole text when wholeIfNotFound, else "".
std::string Text_BetweenMarkers(std::string_view text, std::string_view startMarker,
                                std::string_view endMarker, int startPos = 0,
                                bool includeMarkers = false, bool wholeIfNotFound = false,
                                bool ignoreCase = false);

// The text in front of the first occurrence of the marker (with the marker
// when includeMarker). An empty marker gives the whole text; a marker that is
// missing or stands at the very start gives the whole text when
// wholeIfNotFound, else "".
std::string Text_LeftOfMarker(std::string_view text, std::string_view marker, bool includeMarker = false,
                              bool wholeIfNotFound = false, bool ignoreCase = false);

// The manufacture date coded in characters 6 to 10 of a Huawei serial, such
// as 2019年10月5日 (GBK); "" when the serial begins with "0" or carries no
// valid date up to the year 2021.
std::string Huawei_SerialToDate(std::string_view serial);
