// kit_png.cpp: decodes the plain PNG pictures of the resource archives (8-bit grey, grey with
// alpha, RGB, RGBA or palette, not interlaced) with zlib alone. The system's picture decoding
// loads a codec framework on its first use, which cost the start more than all of its other
// pictures together; what this does not cover goes that way still.
#include "kit_core.h"
#include <zlib.h>

namespace kit {

namespace {
uint32_t Be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Reverses the row filters in place; rows are 1 filter byte + stride bytes.
bool Unfilter(unsigned char* raw, uint32_t h, size_t stride, int bpp)
{
    const unsigned char* prev = nullptr;
    for (uint32_t y = 0; y < h; ++y) {
        unsigned char* row = raw + y * (stride + 1);
        int type = row[0];
        unsigned char* px = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            int a = i >= (size_t)bpp ? px[i - bpp] : 0;
            int b = prev ? prev[i] : 0;
            int c = prev && i >= (size_t)bpp ? prev[i - bpp] : 0;
            int add;
            switch (type) {
            case 0: add = 0; break;
            case 1: add = a; break;
            case 2: add = b; break;
            case 3: add = (a + b) / 2; break;
            case 4: add = Paeth(a, b, c); break;
            default: return false;
            }
            px[i] = (unsigned char)(px[i] + add);
        }
        prev = px;
    }
    return true;
}
}  // namespace

bool Png_Decode(const void* data, size_t size, int* width, int* height, std::vector<uint32_t>* argb)
{
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || size < 8 + 25 || memcmp(p, kSig, 8) != 0) return false;
    uint32_t w = 0, h = 0;
    int type = -1;
    uint32_t palette[256];
    int paletteSize = 0;
    bool seenHeader = false, seenEnd = false;
    std::string packed;
    for (size_t at = 8; at + 12 <= size && !seenEnd;) {
        uint32_t len = Be32(p + at);
        if (len > size - at - 12) return false;
        const unsigned char* tag = p + at + 4;
        const unsigned char* body = p + at + 8;
        if ((uint32_t)crc32(crc32(0L, nullptr, 0), tag, len + 4) != Be32(body + len)) return false;
        if (!seenHeader) {
            if (memcmp(tag, "IHDR", 4) != 0 || len != 13) return false;
            w = Be32(body);
            h = Be32(body + 4);
            int depth = body[8];
            type = body[9];
            // compression, filter method and interlace: only the plain forms
            if (depth != 8 || body[10] || body[11] || body[12]) return false;
            if (type != 0 && type != 2 && type != 3 && type != 4 && type != 6) return false;
            if (w == 0 || h == 0 || w > 16384 || h > 16384 || (uint64_t)w * h > (1u << 24)) return false;
            seenHeader = true;
        } else if (!memcmp(tag, "PLTE", 4)) {
            if (len % 3 || len / 3 > 256) return false;
            paletteSize = (int)(len / 3);
            for (int i = 0; i < paletteSize; ++i)
                palette[i] = 0xFF000000u | ((uint32_t)body[i * 3] << 16) | ((uint32_t)body[i * 3 + 1] << 8) | body[i * 3 + 2];
        } else if (!memcmp(tag, "tRNS", 4)) {
            // a colour key of grey or RGB pictures is left to the system
            if (type != 3 || len > (uint32_t)paletteSize) return false;
            for (uint32_t i = 0; i < len; ++i) palette[i] = (palette[i] & 0x00FFFFFFu) | ((uint32_t)body[i] << 24);
        } else if (!memcmp(tag, "IDAT", 4)) {
            packed.append(reinterpret_cast<const char*>(body), len);
        } else if (!memcmp(tag, "IEND", 4)) {
            seenEnd = true;
        } else if (!(tag[0] & 0x20)) {
            return false;  // a critical chunk this does not know
        }
        at += 12 + (size_t)len;
    }
    if (!seenHeader || !seenEnd || packed.empty() || (type == 3 && paletteSize == 0)) return false;
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
    const size_t stride = (size_t)w * channels;
    const size_t total = (stride + 1) * h;
    std::vector<unsigned char> raw(total);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(packed.data());
    s.avail_in = (uInt)packed.size();
    s.next_out = raw.data();
    s.avail_out = (uInt)total;
    int rc = inflate(&s, Z_FINISH);
    size_t got = s.total_out;
    inflateEnd(&s);
    if (rc != Z_STREAM_END || got != total) return false;
    if (!Unfilter(raw.data(), h, stride, channels)) return false;
    argb->resize((size_t)w * h);
    for (uint32_t y = 0; y < h; ++y) {
        const unsigned char* q = raw.data() + y * (stride + 1) + 1;
        uint32_t* out = argb->data() + (size_t)y * w;
        for (uint32_t x = 0; x < w; ++x, q += channels) {
            switch (type) {
            case 0: out[x] = 0xFF000000u | (uint32_t)q[0] * 0x010101u; break;
            case 2: out[x] = 0xFF000000u | ((uint32_t)q[0] << 16) | ((uint32_t)q[1] << 8) | q[2]; break;
            case 3:
                if (q[0] >= paletteSize) return false;
                out[x] = palette[q[0]];
                break;
            case 4: out[x] = ((uint32_t)q[1] << 24) | (uint32_t)q[0] * 0x010101u; break;
            default: out[x] = ((uint32_t)q[3] << 24) | ((uint32_t)q[0] << 16) | ((uint32_t)q[1] << 8) | q[2]; break;
            }
        }
    }
    *width = (int)w;
    *height = (int)h;
    return true;
}

}  // namespace kit
