// MD5 (RFC 1321): block compression, the running state, padding and the
// hexadecimal digest text.
#include "service/md5.h"

#include <cstdint>
#include <cstring>

namespace {

// The shift s always comes from kShift, which holds only values from 4 to 23, so 32 - s never
// reaches 32 and neither shift is out of range.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// One constant is added at each of the 64 steps, indexed by the step number i.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts: the row is the round (i / 16) and the column is i & 3, so each round cycles
// through its four amounts.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Compresses one 64-byte block into the four state words.
void Md5_Transform(uint32_t abcd[4], const unsigned char block[64]) {
    uint32_t x[16];
    // Each word is assembled little-endian byte by byte, so the result depends neither on the
    // host's byte order nor on the block's alignment; for example, bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];
    // Four rounds of 16 steps, each with its own mixing function f and word order g; for example,
    // step 17 is in round 1 and uses word (5*17+1)&15 = 6.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        int round = i / 16;
        switch (round) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
            default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // The four registers rotate one place: a takes the old d, d the old c, c the old b, and b
        // the new value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[g], kShift[round][i & 3]);
        a = t;
    }
    // The block's result is added onto the state, not stored over it, which chains every block to
    // those before.
    abcd[0] += a;
    abcd[1] += b;
    abcd[2] += c;
    abcd[3] += d;
}

}  // namespace

void Md5_Begin(Md5Context* st) {
    *st = Md5Context{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, 0, {}};
}

// The count has 64 bits, so large files still get the right length.
void Md5_Add(Md5Context* st, const void* bytes, size_t len) {
    // used is the number of bytes left waiting from earlier calls; for example, after 70 bytes
    // used = 6, and an Add of 100 bytes fills the block with 58, compresses it, and keeps the
    // remaining 42.
    if (len == 0) return;
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    size_t used = static_cast<size_t>(st->count & 63);
    st->count += len;
    if (used > 0) {
        size_t take = 64 - used < len ? 64 - used : len;
        memcpy(st->block + used, data, take);
        data += take;
        len -= take;
        // The block is still short, so its bytes wait for the next call.
        if (used + take < 64) return;
        Md5_Transform(st->abcd, st->block);
    }
    // Whole blocks are compressed straight from the caller's memory without a copy.
    while (len >= 64) {
        Md5_Transform(st->abcd, data);
        data += 64;
        len -= 64;
    }
    if (len > 0) memcpy(st->block, data, len);
}

std::string Md5_Finish(Md5Context* context, bool upperCase) {
    Md5Context& st = *context;
    const uint64_t bits = st.count * 8;
    size_t used = static_cast<size_t>(st.count & 63);
    // used is below 64, so the 0x80 marker always fits; past 56 there is no room for the 8-byte
    // length, so, for example, used 60 becomes 61, the rest is zeroed and compressed, and the
    // length goes into a fresh zeroed block.
    st.block[used++] = 0x80;
    if (used > 56) {
        memset(st.block + used, 0, 64 - used);
        Md5_Transform(st.abcd, st.block);
        used = 0;
    }
    memset(st.block + used, 0, 56 - used);
    // The bit length is stored little-endian in the last eight bytes; count * 8 wraps modulo 2^64.
    for (int i = 0; i < 8; ++i) st.block[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Md5_Transform(st.abcd, st.block);

    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Each state word gives four digest bytes, low byte first, and each byte gives two digits,
    // high nibble first.
    std::string hex(32, '0');
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) {
            unsigned v = (st.abcd[w] >> (8 * b)) & 0xff;
            hex[(w * 4 + b) * 2] = digits[v >> 4];
            hex[(w * 4 + b) * 2 + 1] = digits[v & 15];
        }
    return hex;
}

std::string Md5_HexDigest(std::string_view data, bool upperCase) {
    Md5Context st;
    Md5_Begin(&st);
    Md5_Add(&st, data.data(), data.size());
    return Md5_Finish(&st, upperCase);
}
