// kit_bmp.cpp: decodes BMP pictures: the core and info headers up to version 5, 1, 4 and 8 bits
// through a palette (plain or run-length packed), 16 and 32 bits through channel masks, and 24
// bits. Every offset and length is checked against the file; a file that ends before its pixels
// do is refused.
#include "kit_core.h"
#include "kit_decode.h"
#include <cstring>

namespace kit {

namespace {
uint32_t Le16(const unsigned char* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a masked pixel, cut to 8 bits or stretched to them by repeating its bits (so
// 5 bits of 31 give 255, as the system shows them).
struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    void Set(uint32_t m)
    {
        mask = m;
        shift = bits = 0;
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint32_t Of(uint32_t px, uint32_t none) const
    {
        if (!bits) return none;
        const uint32_t v = (px & mask) >> shift;
        const uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        if (bits >= 8) return (v & top) >> (bits - 8);
        const uint32_t high = (v & top) << (8 - bits);
        uint32_t out = high;
        for (int filled = bits; filled < 8; filled += bits) out |= high >> filled;
        return out;
    }
};

struct Info {
    int64_t w = 0, h = 0;
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = kRgb;
    uint32_t palette[256];
    uint32_t colours = 0;  // palette entries read
    Channel r, g, b, a;
};

bool Read_Header(const unsigned char* p, size_t n, Info* in)
{
    if (n < 14 + 12 || p[0] != 'B' || p[1] != 'M') return false;
    const uint32_t hsize = Le32(p + 14);
    if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 108 && hsize != 124) return false;
    if (14 + (size_t)hsize > n) return false;
    const unsigned char* h = p + 14;
    uint32_t used = 0;
    size_t entry = 4;
    if (hsize == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
        in->w = Le16(h + 4);
        in->h = Le16(h + 6);
        in->bpp = (int)Le16(h + 10);
        entry = 3;
    } else {
        in->w = (int32_t)Le32(h + 4);
        const int64_t height = (int32_t)Le32(h + 8);
        in->topDown = height < 0;
        in->h = height < 0 ? -height : height;
        in->bpp = (int)Le16(h + 14);
        in->compression = Le32(h + 16);
        used = Le32(h + 32);
    }
    if (in->w <= 0 || in->h <= 0) return false;
    switch (in->compression) {
    case kRgb:
        if (in->bpp != 1 && in->bpp != 4 && in->bpp != 8 && in->bpp != 16 && in->bpp != 24 && in->bpp != 32) return false;
        break;
    case kRle8:
    case kRle4:
        if (in->bpp != (in->compression == kRle8 ? 8 : 4) || in->topDown) return false;
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (in->bpp != 16 && in->bpp != 32) return false;
        break;
    default: return false;  // embedded JPEG or PNG and the rest: not taken
    }
    if (in->bpp == 16 || in->bpp == 32) {
        if (in->compression == kRgb) {
            in->r.Set(in->bpp == 16 ? 0x7C00 : 0xFF0000);
            in->g.Set(in->bpp == 16 ? 0x03E0 : 0xFF00);
            in->b.Set(in->bpp == 16 ? 0x001F : 0xFF);
        } else {
            // the masks follow a plain info header or stand in the longer ones at the same place
            const bool alpha = in->compression == kAlphaBitFields || hsize >= 56;
            if (14 + 40 + (alpha ? 16 : 12) > n) return false;
            in->r.Set(Le32(h + 40));
            in->g.Set(Le32(h + 44));
            in->b.Set(Le32(h + 48));
            if (alpha) in->a.Set(Le32(h + 52));
        }
    }
    if (in->bpp <= 8) {
        const uint32_t most = 1u << in->bpp;
        in->colours = used == 0 || used > most ? most : used;
        size_t at = 14 + hsize;
        if (at + (size_t)in->colours * entry > n) return false;
        for (uint32_t i = 0; i < in->colours; ++i, at += entry)
            in->palette[i] = 0xFF000000u | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 1] << 8) | p[at];
    }
    return true;
}

uint32_t Colour(const Info& in, uint32_t index) { return index < in.colours ? in.palette[index] : 0xFF000000u; }

// Run-length packed rows (bottom-up): runs, literal stretches, line ends and jumps. Pixels a jump
// passes over stay clear; the data must reach its end code.
bool Unpack_Rle(const unsigned char* p, size_t n, const Info& in, Pixels* out)
{
    const bool four = in.compression == kRle4;
    const int64_t w = in.w, h = in.h;
    int64_t x = 0, y = 0;
    auto Put = [&](uint32_t index) {
        if (x < w && y < h) out->argb[(size_t)((h - 1 - y) * w + x)] = Colour(in, index);
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= n) {
        const unsigned count = p[at], value = p[at + 1];
        at += 2;
        if (count) {
            for (unsigned i = 0; i < count && x < w; ++i) Put(four ? (i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // a jump right and up
            if (at + 2 > n) return false;
            x += p[at];
            y += p[at + 1];
            at += 2;
        } else {  // `value` pixels as they are, padded to an even number of bytes
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > n) return false;
            for (unsigned i = 0; i < value; ++i) Put(four ? (i & 1 ? p[at + i / 2] & 15 : p[at + i / 2] >> 4) : p[at + i]);
            at += bytes + (bytes & 1);
        }
        if (y > h) return false;
    }
    return false;
}

// Whether the file holds every row (the last may come without its padding).
bool Rows_Present(size_t n, const Info& in)
{
    const uint64_t row = ((uint64_t)in.w * in.bpp + 7) / 8, stride = (row + 3) & ~(uint64_t)3;
    return stride * (uint64_t)(in.h - 1) + row <= n;
}

void Unpack_Rows(const unsigned char* p, const Info& in, Pixels* out)
{
    const uint64_t row = ((uint64_t)in.w * in.bpp + 7) / 8, stride = (row + 3) & ~(uint64_t)3;
    for (int64_t y = 0; y < in.h; ++y) {
        const unsigned char* src = p + stride * (uint64_t)y;
        uint32_t* dst = out->argb + (size_t)((in.topDown ? y : in.h - 1 - y) * in.w);
        for (int64_t x = 0; x < in.w; ++x) {
            switch (in.bpp) {
            case 1: dst[x] = Colour(in, (src[x / 8] >> (7 - x % 8)) & 1); break;
            case 4: dst[x] = Colour(in, (src[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
            case 8: dst[x] = Colour(in, src[x]); break;
            case 24:
                dst[x] = 0xFF000000u | ((uint32_t)src[3 * x + 2] << 16) | ((uint32_t)src[3 * x + 1] << 8) | src[3 * x];
                break;
            default: {
                const uint32_t px = in.bpp == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
                dst[x] = Premultiplied((in.a.Of(px, 255) << 24) | (in.r.Of(px, 0) << 16) | (in.g.Of(px, 0) << 8) |
                                       in.b.Of(px, 0));
                break;
            }
            }
        }
    }
}
}  // namespace

bool Bmp_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    Info in;
    if (!p || !Read_Header(p, size, &in)) return false;
    if ((uint64_t)in.w * (uint64_t)in.h > maxPixels) return false;
    const uint32_t offset = Le32(p + 10);
    if (offset < 14 + 12 || offset >= size) return false;
    const bool rle = in.compression == kRle8 || in.compression == kRle4;
    // rows that are not there are found missing before their memory is taken
    if (!rle && !Rows_Present(size - offset, in)) return false;
    if (!out->Allocate((int)in.w, (int)in.h)) return false;
    if (rle) return Unpack_Rle(p + offset, size - offset, in, out);
    Unpack_Rows(p + offset, in, out);
    return true;
}

}  // namespace kit
