// MD5 digests against the RFC 1321 suite, the padding boundaries and a
// multi-megabyte input (reference digests from an independent implementation).
#include "service/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Each digest is checked in lowercase and, with the second argument true, in uppercase. The
// uppercase copy shifts only the letters a to f.
TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5_HexDigest(c.in), c.hex) << c.in;
        std::string upper = c.hex;
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(Md5_HexDigest(c.in, true), upper) << c.in;
    }
}

// Byte i is (7i + 3) mod 256, which gives a repeatable input of any length.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return s;
}

// 55 bytes is the longest input whose 0x80 pad byte and 8-byte length fit in one 64-byte block, so
// 56 needs a second block. 119 and 120 are the same edge one block later, and 63, 64, 65 and 128
// sit on block ends.
TEST(Md5, PaddingBoundaries) {
    struct Case {
        size_t n;
        const char* hex;
    };
    const Case cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5_HexDigest(Pattern(c.n)), c.hex) << c.n;
}

TEST(Md5, DigestsExactBytesIncludingNulAndLargeInput) {
    // A NUL inside the data is digested, not taken as the end.
    EXPECT_NE(Md5_HexDigest(std::string("ab\0c", 4)), Md5_HexDigest("ab"));
    // Only the view's three bytes are digested, which gives the digest of "abc".
    EXPECT_EQ(Md5_HexDigest(std::string_view("abcdef", 3)), "900150983cd24fb0d6963f7d28e17f72");

    // 5 MiB plus 17 bytes, so the input ends 17 bytes into its last block.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    for (uint64_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(((i * 2654435761ull) >> 13) & 0xff);
    EXPECT_EQ(Md5_HexDigest(big), "f3eb1267f130f473317d72d171952979");
}

TEST(Md5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string data = Pattern(70000);
    const std::string whole = Md5_HexDigest(data, true);
    // Pieces that end inside a block, on a block's end, and span several blocks.
    const size_t steps[][4] = {{1, 1, 1, 1}, {63, 1, 64, 65}, {0, 55, 9, 4096}, {65536, 3, 0, 7}};
    for (const auto& step : steps) {
        Md5Context context;
        Md5_Begin(&context);
        for (size_t at = 0, i = 0; at < data.size(); ++i) {
            // A step of 0 adds an empty piece. Other steps are cut to what remains, so the last
            // piece may be shorter.
            size_t n = step[i % 4] == 0 ? 0 : std::min(step[i % 4], data.size() - at);
            Md5_Add(&context, data.data() + at, n);
            at += n;
        }
        // The streamed uppercase digest must equal the one-shot digest of the whole.
        EXPECT_EQ(whole, Md5_Finish(&context, true)) << step[0] << "," << step[1] << "," << step[2];
    }
    Md5Context empty;
    Md5_Begin(&empty);
    // Adding zero bytes from nullptr leaves the context as it was begun, so Finish gives the
    // empty-input digest, in lowercase without the flag.
    Md5_Add(&empty, nullptr, 0);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Md5_Finish(&empty));
}

}  // namespace
