// kit_png.cpp: decodes PNG pictures with zlib alone: every colour type and bit depth, Adam7
// interlacing, palette and colour-key transparency. Every chunk length is checked against what
// is left of the file and every chunk's checksum must hold; the pixel data must inflate to
// exactly what the header's size needs before a pixel is taken from it.
#include "kit_core.h"
#include "kit_decode.h"
#include <zlib.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace kit {

namespace {
uint32_t Be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
uint32_t Be16(const unsigned char* p) { return ((uint32_t)p[0] << 8) | p[1]; }

// deflate cannot turn one byte into more than 1032: pixel data claimed beyond that is a lie that
// must not cost an allocation of its size.
const uint64_t kMaxInflateRatio = 1032;

struct Header {
    uint32_t w = 0, h = 0;
    int depth = 0, type = -1;
    bool interlaced = false;
};

int Channels(int type) { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }

bool Depth_Allowed(int type, int depth)
{
    switch (type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The seven passes of Adam7 (one pass covering everything when not interlaced).
struct Pass {
    uint32_t x0, y0, dx, dy;
};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWhole = {0, 0, 1, 1};

uint32_t Span(uint32_t size, uint32_t start, uint32_t step) { return size > start ? (size - start + step - 1) / step : 0; }

size_t Row_Bytes(uint32_t w, const Header& hd) { return (size_t)(((uint64_t)w * Channels(hd.type) * hd.depth + 7) / 8); }

int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Reverses the row filters of one pass in place; rows are 1 filter byte + stride bytes, `bpp`
// the bytes of a whole pixel (at least 1). Each filter has its own loop: this is the decoder's
// inner loop, run over every byte of the picture.
bool Unfilter(unsigned char* raw, uint32_t rows, size_t stride, size_t bpp)
{
    const unsigned char* prev = nullptr;
    for (uint32_t y = 0; y < rows; ++y) {
        unsigned char* row = raw + (size_t)y * (stride + 1);
        const int type = row[0];
        unsigned char* px = row + 1;
        const size_t lead = std::min(bpp, stride);
        switch (type) {
        case 0: break;
        case 1:
            for (size_t i = bpp; i < stride; ++i) px[i] = (unsigned char)(px[i] + px[i - bpp]);
            break;
        case 2:
            if (prev)
                for (size_t i = 0; i < stride; ++i) px[i] = (unsigned char)(px[i] + prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < lead; ++i) px[i] = (unsigned char)(px[i] + (prev ? prev[i] : 0) / 2);
            for (size_t i = lead; i < stride; ++i)
                px[i] = (unsigned char)(px[i] + ((int)px[i - bpp] + (prev ? prev[i] : 0)) / 2);
            break;
        case 4:
            if (!prev) {  // with no row above, Paeth picks the left neighbour
                for (size_t i = bpp; i < stride; ++i) px[i] = (unsigned char)(px[i] + px[i - bpp]);
                break;
            }
            for (size_t i = 0; i < lead; ++i) px[i] = (unsigned char)(px[i] + prev[i]);
            for (size_t i = lead; i < stride; ++i)
                px[i] = (unsigned char)(px[i] + Paeth(px[i - bpp], prev[i], prev[i - bpp]));
            break;
        default: return false;
        }
        prev = px;
    }
    return true;
}

struct Colours {
    uint32_t palette[256];
    int paletteSize = 0;
    bool key = false;               // a colour key (tRNS of grey or RGB pictures)
    uint32_t keyGrey = 0, keyR = 0, keyG = 0, keyB = 0;  // at the picture's depth
};

// Sample `i` of a row at the picture's depth.
uint32_t Sample(const unsigned char* row, size_t i, int depth)
{
    switch (depth) {
    case 16: return Be16(row + 2 * i);
    case 8: return row[i];
    default: {
        const size_t bit = i * (size_t)depth;
        return (row[bit / 8] >> (8 - depth - (int)(bit % 8))) & ((1u << depth) - 1);
    }
    }
}

// A sample at the picture's depth, as 8 bits: the high byte of 16, small depths stretched.
uint32_t To8(uint32_t v, int depth)
{
    if (depth == 16) return v >> 8;
    if (depth == 8) return v;
    return v * 255 / ((1u << depth) - 1);
}

// The pixels of one pass's rows into their places in the picture.
bool Put_Pass(const unsigned char* raw, uint32_t pw, uint32_t ph, size_t stride, const Pass& pass, const Header& hd,
              const Colours& cs, Pixels* out)
{
    const int ch = Channels(hd.type), d = hd.depth;
    for (uint32_t y = 0; y < ph; ++y) {
        const unsigned char* row = raw + (size_t)y * (stride + 1) + 1;
        uint32_t* line = out->argb + (size_t)(pass.y0 + y * pass.dy) * hd.w;
        // the common forms of photos and drawings, byte by byte
        if (d == 8 && (hd.type == 6 || (hd.type == 2 && !cs.key))) {
            for (uint32_t x = 0; x < pw; ++x, row += ch) {
                const uint32_t a = hd.type == 6 ? (uint32_t)row[3] << 24 : 0xFF000000u;
                line[pass.x0 + x * pass.dx] = Premultiplied(a | ((uint32_t)row[0] << 16) | ((uint32_t)row[1] << 8) | row[2]);
            }
            continue;
        }
        for (uint32_t x = 0; x < pw; ++x) {
            const size_t s = (size_t)x * ch;
            uint32_t argb = 0;
            switch (hd.type) {
            case 0: {
                const uint32_t v = Sample(row, s, d), g = To8(v, d);
                argb = ((cs.key && v == cs.keyGrey) ? 0u : 0xFF000000u) | g * 0x010101u;
                break;
            }
            case 2: {
                const uint32_t r = Sample(row, s, d), g = Sample(row, s + 1, d), b = Sample(row, s + 2, d);
                const bool clear = cs.key && r == cs.keyR && g == cs.keyG && b == cs.keyB;
                argb = (clear ? 0u : 0xFF000000u) | (To8(r, d) << 16) | (To8(g, d) << 8) | To8(b, d);
                break;
            }
            case 3: {
                const uint32_t i = Sample(row, s, d);
                if ((int)i >= cs.paletteSize) return false;
                argb = cs.palette[i];
                break;
            }
            case 4: argb = (To8(Sample(row, s + 1, d), d) << 24) | To8(Sample(row, s, d), d) * 0x010101u; break;
            default:
                argb = (To8(Sample(row, s + 3, d), d) << 24) | (To8(Sample(row, s, d), d) << 16) |
                       (To8(Sample(row, s + 1, d), d) << 8) | To8(Sample(row, s + 2, d), d);
                break;
            }
            line[pass.x0 + x * pass.dx] = Premultiplied(argb);
        }
    }
    return true;
}

// The chunks: header, palette, transparency and the packed pixel data. false for a damaged or
// truncated file, a checksum that does not hold, or a header the decoder does not take.
bool Read_Chunks(const unsigned char* p, size_t size, uint64_t maxPixels, Header* hd, Colours* cs, std::string* packed)
{
    bool seenHeader = false;
    for (size_t at = 8;;) {
        if (size - at < 12) return false;  // the file ends before its end chunk
        const uint32_t len = Be32(p + at);
        if (len > size - at - 12) return false;
        const unsigned char* tag = p + at + 4;
        const unsigned char* body = p + at + 8;
        if ((uint32_t)crc32(crc32(0L, nullptr, 0), tag, len + 4) != Be32(body + len)) return false;
        at += 12 + (size_t)len;
        if (!seenHeader) {
            if (memcmp(tag, "IHDR", 4) != 0 || len != 13) return false;
            hd->w = Be32(body);
            hd->h = Be32(body + 4);
            hd->depth = body[8];
            hd->type = body[9];
            // compression and filter method 0 are the only ones there are
            if (body[10] || body[11] || body[12] > 1 || !Depth_Allowed(hd->type, hd->depth)) return false;
            hd->interlaced = body[12] == 1;
            if (hd->w == 0 || hd->h == 0 || hd->w > 0x7FFFFFFF || hd->h > 0x7FFFFFFF ||
                (uint64_t)hd->w * hd->h > maxPixels)
                return false;
            seenHeader = true;
        } else if (!memcmp(tag, "PLTE", 4)) {
            if (len == 0 || len % 3 || len / 3 > 256 || cs->paletteSize) return false;
            cs->paletteSize = (int)(len / 3);
            for (int i = 0; i < cs->paletteSize; ++i)
                cs->palette[i] = 0xFF000000u | ((uint32_t)body[i * 3] << 16) | ((uint32_t)body[i * 3 + 1] << 8) |
                                 body[i * 3 + 2];
        } else if (!memcmp(tag, "tRNS", 4)) {
            if (hd->type == 3) {
                if (len > (uint32_t)cs->paletteSize) return false;
                for (uint32_t i = 0; i < len; ++i) cs->palette[i] = (cs->palette[i] & 0x00FFFFFFu) | ((uint32_t)body[i] << 24);
            } else if (hd->type == 0) {
                if (len != 2) return false;
                cs->key = true;
                cs->keyGrey = Be16(body);
            } else if (hd->type == 2) {
                if (len != 6) return false;
                cs->key = true;
                cs->keyR = Be16(body);
                cs->keyG = Be16(body + 2);
                cs->keyB = Be16(body + 4);
            }
            // pictures with an alpha channel have no use for one: it is left out
        } else if (!memcmp(tag, "IDAT", 4)) {
            packed->append(reinterpret_cast<const char*>(body), len);
        } else if (!memcmp(tag, "IEND", 4)) {
            break;
        } else if (!(tag[0] & 0x20)) {
            return false;  // a critical chunk this does not know
        }
    }
    return seenHeader && !packed->empty() && (hd->type != 3 || cs->paletteSize > 0);
}
}  // namespace

bool Png_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out)
{
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || size < 8 + 25 || memcmp(p, kSig, 8) != 0) return false;
    Header hd;
    Colours cs;
    std::string packed;
    if (!Read_Chunks(p, size, maxPixels, &hd, &cs, &packed)) return false;

    const int passes = hd.interlaced ? 7 : 1;
    const Pass* table = hd.interlaced ? kAdam7 : &kWhole;
    uint64_t total = 0;
    for (int i = 0; i < passes; ++i) {
        const uint32_t pw = Span(hd.w, table[i].x0, table[i].dx), ph = Span(hd.h, table[i].y0, table[i].dy);
        if (pw && ph) total += (uint64_t)ph * (Row_Bytes(pw, hd) + 1);
    }
    if (total > 0xFFFFFFFFu || total > (uint64_t)packed.size() * kMaxInflateRatio + 1024) return false;

    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[(size_t)total]);
    if (!raw) return false;
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(packed.data());
    s.avail_in = (uInt)packed.size();
    s.next_out = raw.get();
    s.avail_out = (uInt)total;
    const int rc = inflate(&s, Z_FINISH);
    const uint64_t got = s.total_out;
    inflateEnd(&s);
    // Data left over after every row arrived is no harm; a stream that breaks or ends early is.
    if (got != total || (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)) return false;

    if (!out->Allocate((int)hd.w, (int)hd.h)) return false;
    const size_t bpp = std::max<size_t>(1, (size_t)Channels(hd.type) * hd.depth / 8);
    unsigned char* at = raw.get();
    for (int i = 0; i < passes; ++i) {
        const uint32_t pw = Span(hd.w, table[i].x0, table[i].dx), ph = Span(hd.h, table[i].y0, table[i].dy);
        if (!pw || !ph) continue;
        const size_t stride = Row_Bytes(pw, hd);
        if (!Unfilter(at, ph, stride, bpp) || !Put_Pass(at, pw, ph, stride, table[i], hd, cs, out)) return false;
        at += (size_t)ph * (stride + 1);
    }
    return true;
}

}  // namespace kit
