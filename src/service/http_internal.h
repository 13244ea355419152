// Small text helpers shared by the two halves of HttpClient.
#pragma once

#include <string>
#include <string_view>

namespace httpc {

std::string_view Trim(std::string_view s);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Position of needle in hay, ASCII case ignored; npos when absent.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0);
// Rest of the header line "CR LF name:" in a raw header block, trimmed; false when absent.
bool FindHeader(std::string_view block, std::string_view name, std::string_view* value);
// "Content-Length" text as a number; -1 for absent, zero, negative, malformed or over INT32.
int ParseContentLength(std::string_view value);

}  // namespace httpc
