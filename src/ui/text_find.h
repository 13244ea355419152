// Marker searches in GBK texts that step over two-byte characters as units, so
// a marker never matches inside one, and the text between two markers.
#pragma once

#include <string>
#include <string_view>

// Length of the character at byte i: 2 for a GBK lead byte with a valid trail
// byte, else 1.
size_t Gbk_CharLen(std::string_view text, size_t i);
// 0-based offset of the first occurrence starting at or after byte `from`, or
// npos. An empty marker is never found. ignoreCase folds ASCII letters only.
size_t Gbk_Find(std::string_view text, std::string_view marker, size_t from = 0, bool ignoreCase = false);

// The text between the first start marker (searched from the 1-based position
// startPos when it is 1 or more) and the next end marker behind it; with
// includeMarkers, the markers too. When either marker is missing (an empty
// one counts as missing): the whole text when wholeIfNotFound, else "".
std::string Text_Between(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                         int startPos = 0, bool includeMarkers = false, bool wholeIfNotFound = false,
                         bool ignoreCase = false);
