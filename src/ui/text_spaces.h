// Spaces in user texts (GBK): ASCII spaces and full-width spaces (A1 A1),
// stepping over two-byte characters as units; tabs and line breaks stay.
#pragma once

#include <string>
#include <string_view>

std::string Text_TrimSpaces(std::string_view text);
std::string Text_RemoveSpaces(std::string_view text);
