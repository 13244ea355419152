// MD5 message digest of a byte string, as 32 hexadecimal characters.
#pragma once

#include <string>
#include <string_view>

// Digest of exactly the given bytes (no terminator, no conversion); lower-case
// hex unless upperCase is set.
std::string Md5_HexDigest(std::string_view data, bool upperCase = false);
