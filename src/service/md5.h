// MD5 message digest of a byte string, as 32 hexadecimal characters, whole or
// taken in pieces (a file read block by block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Digest of exactly the given bytes (no terminator, no conversion); lower-case
// hex unless upperCase is set.
std::string Md5_HexDigest(std::string_view data, bool upperCase = false);

// The same digest over bytes that arrive in pieces: Md5_Add any number of
// times, then Md5_Finish once. The pieces may be of any size.
struct Md5Context {
    uint32_t abcd[4];
    uint64_t count;  // bytes taken in
    unsigned char block[64];
};
void Md5_Begin(Md5Context* context);
void Md5_Add(Md5Context* context, const void* data, size_t size);
std::string Md5_Finish(Md5Context* context, bool upperCase = false);
