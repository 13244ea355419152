// The kit's picture decoders, through the call the program hands outside bytes to
// (XImage_LoadMemory): every form of PNG, JPEG, GIF and BMP shows as the system's own decoder
// shows it; thousands of damaged files made from those (truncated, flipped bytes, huge sizes,
// bad chunk and segment lengths, broken compressed data) neither crash nor hang it and come back
// as no picture or a picture of a sound size; and a long decode leaves the kit to other threads.
#include "kit_fixture.h"

#include <gdiplus.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shot.h"

namespace {
enum Format { kPng, kJpeg, kGif, kBmp };
const char* const kFormatNames[] = {"PNG", "JPEG", "GIF", "BMP"};

std::string Read(const std::wstring& path)
{
    std::string bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

// Every seed picture, by format: the test archive's own pictures (from the archive's sources) and
// the other forms beside this test (tests/kit/pictures, made by make_pictures.py there).
struct Seed {
    const wchar_t* name;
    Format format;
    bool archived = false;
};
const Seed kSeeds[] = {
    {L"png_grey.png", kPng, true},    {L"png_grey_alpha.png", kPng, true}, {L"png_rgb.png", kPng, true},
    {L"png_rgba.png", kPng, true},    {L"png_palette.png", kPng, true},    {L"png_rgba16.png", kPng, true},
    {L"png_grey1.png", kPng},         {L"png_grey2.png", kPng},            {L"png_grey4_key.png", kPng},
    {L"png_grey16.png", kPng},        {L"png_grey_alpha16.png", kPng},     {L"png_rgb_key.png", kPng},
    {L"png_rgb16.png", kPng},         {L"png_palette1.png", kPng},         {L"png_palette4.png", kPng},
    {L"png_rgba_adam7.png", kPng},    {L"png_palette2_adam7.png", kPng},   {L"jpeg_420.jpg", kJpeg},
    {L"jpeg_444.jpg", kJpeg},         {L"jpeg_progressive.jpg", kJpeg},    {L"jpeg_grey.jpg", kJpeg},
    {L"jpeg_cmyk.jpg", kJpeg},        {L"gif_plain.gif", kGif},            {L"gif_interlaced_clear.gif", kGif},
    {L"gif_offset.gif", kGif},        {L"bmp_1.bmp", kBmp},                {L"bmp_4.bmp", kBmp},
    {L"bmp_8.bmp", kBmp},             {L"bmp_rle8.bmp", kBmp},             {L"bmp_rle4.bmp", kBmp},
    {L"bmp_16_555.bmp", kBmp},        {L"bmp_16_565.bmp", kBmp},           {L"bmp_24.bmp", kBmp},
    {L"bmp_24_topdown.bmp", kBmp},    {L"bmp_32_v5_alpha.bmp", kBmp},      {L"bmp_core_8.bmp", kBmp},
};

// How a seed is held against the system's decoding: of the same file, or of the same picture
// in another file where the system's decoder leaves out what the file says (a BMP's alpha mask);
// to the step, or within a tolerance where two sound decoders may differ: the low bits that
// stretch a 5-bit channel to 8 (the system fills them its own way, within one 5-bit step), and
// the chroma of a 4:2:0 JPEG, held at half size and spread by each decoder its own way, so that
// only the brightness is compared (moved a little where a channel is clamped at its end).
struct Likeness {
    const wchar_t* like = nullptr;
    int tolerance = 0;
    bool brightness = false;
};
Likeness Likeness_Of(const Seed& seed)
{
    if (!wcscmp(seed.name, L"bmp_32_v5_alpha.bmp")) return {L"png_rgba_adam7.png", 0, false};
    if (!wcscmp(seed.name, L"bmp_16_555.bmp")) return {nullptr, 7, false};
    if (!wcscmp(seed.name, L"jpeg_420.jpg") || !wcscmp(seed.name, L"jpeg_progressive.jpg")) return {nullptr, 6, true};
    return {nullptr, 0, false};
}

int Brightness(DWORD c) { return (int)(((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000; }

std::wstring Seed_Path(const Seed& seed)
{
    return std::wstring(seed.archived ? KIT_FIXTURE_IMAGES : KIT_PICTURES) + seed.name;
}

std::string Narrow(const wchar_t* w) { return std::string(w, w + wcslen(w)); }

int Channel_Difference(DWORD a, DWORD b)
{
    int most = 0;
    for (int s = 0; s < 24; s += 8) most = std::max(most, std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF)));
    return most;
}

class KitDecoders : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = XWnd_Create(0, 0, 200, 160, L"decoders", nullptr, 0);
        ASSERT_TRUE(XC_IsHWINDOW(win));
        shape = XShapePic_Create(0, 0, 160, 120, win);
    }
    void TearDown() override
    {
        if (XC_IsHWINDOW(win)) XWnd_CloseWindow(win);
        XTest_WaitIdle(2000);
    }
    // Lets a loaded picture go: the shape takes it and drops it again.
    void Drop(HIMG img)
    {
        XShapePic_SetImage(shape, img);
        XShapePic_SetImage(shape, 0);
    }
    HWINDOW win = 0;
    HXCGUI shape = 0;
};
}  // namespace

namespace {
// Where the first frame of a GIF lies on its screen.
bool Gif_Offset(const std::string& b, int* x, int* y);
}  // namespace

// The kit decodes by itself what the system decoded before: each form must look the same. A GIF
// whose frame covers part of its screen shows the whole screen, clear around the frame (the
// system shows the frame alone).
TEST_F(KitDecoders, EveryFormShowsAsTheSystemDecodesIt)
{
    for (const Seed& seed : kSeeds) {
        SCOPED_TRACE(Narrow(seed.name));
        const Likeness likeness = Likeness_Of(seed);
        const std::wstring path = Seed_Path(seed);
        const std::string bytes = Read(path);
        ASSERT_FALSE(bytes.empty());
        Kit_Pixels system, shown;
        ASSERT_TRUE(Kit_SystemPicture(likeness.like ? std::wstring(KIT_PICTURES) + likeness.like : path, &system));
        HIMG img = XImage_LoadMemory(bytes.data(), (int)bytes.size());
        ASSERT_NE(0, img) << "the kit refused it";
        int ox = 0, oy = 0;
        if (seed.format == kGif) {
            ASSERT_TRUE(Gif_Offset(bytes, &ox, &oy));
        }
        if (!ox && !oy) {
            ASSERT_EQ(system.w, XImage_GetWidth(img));
            ASSERT_EQ(system.h, XImage_GetHeight(img));
        } else {
            ASSERT_LE(system.w + ox, XImage_GetWidth(img));
            ASSERT_LE(system.h + oy, XImage_GetHeight(img));
        }
        ASSERT_TRUE(Kit_ShownPicture(img, &shown));
        int differ = 0, worst = 0, firstX = -1, firstY = -1, outside = 0;
        DWORD firstKit = 0, firstSystem = 0;
        for (int y = 0; y < shown.h; ++y)
            for (int x = 0; x < shown.w; ++x) {
                const bool in = x >= ox && y >= oy && x < ox + system.w && y < oy + system.h;
                if (!in) {
                    outside += shown.At(x, y) != 0xFFFFFF;
                    continue;
                }
                const DWORD a = shown.At(x, y), b = system.At(x - ox, y - oy);
                const int d = likeness.brightness ? std::abs(Brightness(a) - Brightness(b)) : Channel_Difference(a, b);
                if (d > likeness.tolerance && firstX < 0) {
                    firstX = x;
                    firstY = y;
                    firstKit = a;
                    firstSystem = b;
                }
                differ += d > likeness.tolerance;
                worst = std::max(worst, d);
            }
        EXPECT_EQ(0, outside) << "the screen around the frame is not clear";
        EXPECT_EQ(0, differ) << "pixels unlike the system's decoding, by up to " << worst << "; the first at " << firstX
                             << "," << firstY << ": " << std::hex << firstKit << " against " << firstSystem;
    }
    // Every form side by side, scaled up, for a person to look at.
    HWINDOW all = XWnd_Create(0, 0, 1200, 520, L"decoders", nullptr, 0);
    int i = 0;
    for (const Seed& seed : kSeeds) {
        const std::string bytes = Read(Seed_Path(seed));
        HIMG img = XImage_LoadMemory(bytes.data(), (int)bytes.size());
        XShapePic_SetImage(XShapePic_Create(10 + (i % 9) * 130, 10 + (i / 9) * 125, 2 * XImage_GetWidth(img),
                                            2 * XImage_GetHeight(img), all),
                           img);
        ++i;
    }
    XWnd_ShowWindow(all, SW_SHOW);
    XTest_Screenshot(all, Shot_Path(L"kit_decoders").c_str());
    XWnd_CloseWindow(all);
}

namespace {
// ---- damaged files, made deterministically from the seeds ----
struct Rng {
    uint64_t s;
    uint64_t Next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n ? (uint32_t)(Next() % n) : 0; }
};

uint32_t Be32(const std::string& b, size_t at)
{
    return ((uint32_t)(unsigned char)b[at] << 24) | ((uint32_t)(unsigned char)b[at + 1] << 16) |
           ((uint32_t)(unsigned char)b[at + 2] << 8) | (unsigned char)b[at + 3];
}
void PutBe(std::string* b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) (*b)[at + i] = (char)(v >> (8 * (bytes - 1 - i)));
}
void PutLe(std::string* b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) (*b)[at + i] = (char)(v >> (8 * i));
}

// A size or length worth lying with: none, one, the edges of 16 and 32 bits, or anything.
uint32_t Lie(Rng& r, uint32_t honest)
{
    const uint32_t lies[] = {0, 1, 2, honest - 1, honest + 1, honest * 2, 0x7FFF, 0xFFFF, 0x10000,
                             100000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 46341};
    return r.Below(4) == 0 ? (uint32_t)r.Next() : lies[r.Below(sizeof lies / sizeof lies[0])];
}

// PNG chunks: where each one's length field starts.
std::vector<size_t> Png_Chunks(const std::string& b)
{
    std::vector<size_t> at;
    for (size_t p = 8; p + 12 <= b.size(); p += 12 + Be32(b, p)) {
        at.push_back(p);
        if (Be32(b, p) > b.size()) break;
    }
    return at;
}
void Png_FixCrc(std::string* b, size_t chunk)
{
    const uint32_t len = Be32(*b, chunk);
    if (chunk + 12 + (size_t)len > b->size()) return;
    PutBe(b, chunk + 8 + len, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(b->data() + chunk + 4), len + 4), 4);
}

// The pixel data of a PNG inflated, damaged and packed again, so that a decoder meets broken
// rows (filter types, short or long data) behind checksums that hold.
bool Png_Repack(std::string* b, Rng& r)
{
    std::string packed, rebuilt = b->substr(0, 8);
    bool placed = false;
    for (size_t c : Png_Chunks(*b))
        if (b->compare(c + 4, 4, "IDAT") == 0) packed += b->substr(c + 8, Be32(*b, c));
    std::string raw(1 << 20, '\0');
    uLongf n = (uLongf)raw.size();
    if (packed.empty() || uncompress(reinterpret_cast<Bytef*>(&raw[0]), &n,
                                     reinterpret_cast<const Bytef*>(packed.data()), (uLong)packed.size()) != Z_OK)
        return false;
    raw.resize(n);
    switch (r.Below(3)) {
    case 0: raw.resize(r.Below((uint32_t)raw.size())); break;
    case 1: raw += std::string(1 + r.Below(64), (char)r.Next()); break;
    default:
        for (int i = 1 + (int)r.Below(6); i > 0 && !raw.empty(); --i) raw[r.Below((uint32_t)raw.size())] = (char)r.Next();
    }
    std::string out(compressBound((uLong)raw.size()), '\0');
    uLongf m = (uLongf)out.size();
    compress(reinterpret_cast<Bytef*>(&out[0]), &m, reinterpret_cast<const Bytef*>(raw.data()), (uLong)raw.size());
    out.resize(m);
    for (size_t c : Png_Chunks(*b)) {
        if (c + 12 + (size_t)Be32(*b, c) > b->size()) return false;
        if (b->compare(c + 4, 4, "IDAT") != 0) {
            rebuilt += b->substr(c, 12 + Be32(*b, c));
        } else if (!placed) {
            std::string chunk(8, '\0');
            PutBe(&chunk, 0, (uint32_t)out.size(), 4);
            chunk.replace(4, 4, "IDAT");
            chunk += out + std::string(4, '\0');
            rebuilt += chunk;
            Png_FixCrc(&rebuilt, rebuilt.size() - chunk.size());
            placed = true;
        }
    }
    *b = rebuilt;
    return true;
}

// JPEG segments before the image data: where each marker stands.
std::vector<size_t> Jpeg_Segments(const std::string& b, size_t* scan)
{
    std::vector<size_t> at;
    *scan = b.size();
    for (size_t p = 2; p + 4 <= b.size() && (unsigned char)b[p] == 0xFF;) {
        const unsigned char m = (unsigned char)b[p + 1];
        at.push_back(p);
        const size_t len = ((size_t)(unsigned char)b[p + 2] << 8) | (unsigned char)b[p + 3];
        if (m == 0xDA) {
            *scan = p + 2 + len;
            break;
        }
        p += 2 + len;
    }
    return at;
}

// GIF: the first frame's descriptor and its data's first sub-block.
bool Gif_Frame(const std::string& b, size_t* desc, size_t* data)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
    size_t at = 13 + ((p[10] & 0x80) ? 3u * (2u << (p[10] & 7)) : 0);
    while (at < b.size() && p[at] == 0x21) {
        at += 2;
        while (at < b.size() && p[at]) at += p[at] + 1u;
        ++at;
    }
    if (at + 10 > b.size() || p[at] != 0x2C) return false;
    *desc = at;
    *data = at + 10 + ((p[at + 9] & 0x80) ? 3u * (2u << (p[at + 9] & 7)) : 0);
    return *data < b.size();
}

bool Gif_Offset(const std::string& b, int* x, int* y)
{
    size_t desc = 0, data = 0;
    if (!Gif_Frame(b, &desc, &data)) return false;
    *x = (unsigned char)b[desc + 1] | ((unsigned char)b[desc + 2] << 8);
    *y = (unsigned char)b[desc + 3] | ((unsigned char)b[desc + 4] << 8);
    return true;
}

// One damaged copy of a seed.
std::string Mutate(const std::string& seed, Format f, Rng& r)
{
    std::string b = seed;
    const uint32_t n = (uint32_t)b.size();
    switch (r.Below(8)) {
    case 0:  // cut short
        b.resize(r.Below(n));
        return b;
    case 1:  // a few bytes anywhere
        for (int i = 1 + (int)r.Below(8); i > 0; --i) b[r.Below(n)] = (char)r.Next();
        return b;
    case 2: {  // a stretch copied over another place
        const uint32_t from = r.Below(n), to = r.Below(n), len = 1 + r.Below(std::min<uint32_t>(n - std::max(from, to), 64));
        b.replace(to, len, seed.substr(from, len));
        return b;
    }
    case 3:  // bytes added or taken out
        if (r.Below(2))
            b.insert(r.Below(n), std::string(1 + r.Below(16), (char)r.Next()));
        else
            b.erase(r.Below(n), 1 + r.Below(16));
        return b;
    default: break;
    }
    // The format's own sizes and lengths.
    const bool size = r.Below(2) == 0;
    switch (f) {
    case kPng: {
        std::vector<size_t> chunks = Png_Chunks(b);
        if (size) {
            PutBe(&b, 16 + 4 * r.Below(2), Lie(r, Be32(b, 16)), 4);
            if (r.Below(2)) b[24 + r.Below(5)] = (char)r.Below(20);  // depth, colour type, methods
            Png_FixCrc(&b, 8);
        } else if (r.Below(3) == 0) {
            const size_t c = chunks[r.Below((uint32_t)chunks.size())];
            PutBe(&b, c, Lie(r, Be32(b, c)), 4);
        } else if (r.Below(2) == 0) {  // damage inside a chunk that its checksum then vouches for
            const size_t c = chunks[r.Below((uint32_t)chunks.size())];
            const uint32_t len = Be32(b, c);
            for (int i = 1 + (int)r.Below(4); i > 0 && len; --i) b[c + 8 + r.Below(len)] = (char)r.Next();
            Png_FixCrc(&b, c);
        } else if (!Png_Repack(&b, r)) {
            b.resize(r.Below(n));
        }
        return b;
    }
    case kJpeg: {
        size_t scan = 0;
        std::vector<size_t> segs = Jpeg_Segments(b, &scan);
        if (segs.empty()) return b;
        if (size) {
            for (size_t s : segs) {
                const unsigned char m = (unsigned char)b[s + 1];
                if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && s + 10 <= b.size()) {
                    const size_t field = s + 4 + r.Below(6);  // precision, height, width, components
                    if (r.Below(2)) PutBe(&b, field, Lie(r, 0), 1);
                    else PutBe(&b, s + 5 + 2 * r.Below(2), Lie(r, 0) & 0xFFFF, 2);
                }
            }
        } else if (r.Below(2)) {
            const size_t s = segs[r.Below((uint32_t)segs.size())];
            PutBe(&b, s + 2, Lie(r, 0) & 0xFFFF, 2);
        } else {  // damage in the tables or the image data behind them
            const size_t from = r.Below(2) ? scan : segs[r.Below((uint32_t)segs.size())] + 4;
            for (int i = 1 + (int)r.Below(6); i > 0 && from < b.size(); --i)
                b[from + r.Below((uint32_t)(b.size() - from))] = (char)r.Next();
        }
        return b;
    }
    case kGif: {
        size_t desc = 0, data = 0;
        if (!Gif_Frame(b, &desc, &data)) return b;
        if (size) {
            const size_t field = r.Below(2) ? 6 + 2 * r.Below(2) : desc + 1 + 2 * r.Below(4);
            PutLe(&b, field, Lie(r, 0), 2);
            if (r.Below(3) == 0) b[r.Below(2) ? 10 : desc + 9] = (char)r.Next();  // colour table flags
        } else if (r.Below(3) == 0) {
            b[data] = (char)(r.Below(2) ? r.Below(16) : r.Next());  // the code size
        } else if (r.Below(2)) {  // a sub-block's length
            size_t at = data + 1;
            for (uint32_t skip = r.Below(4); skip > 0 && at < b.size() && b[at]; --skip) at += (unsigned char)b[at] + 1u;
            if (at < b.size()) b[at] = (char)r.Next();
        } else {
            for (int i = 1 + (int)r.Below(6); i > 0 && data < b.size(); --i)
                b[data + r.Below((uint32_t)(b.size() - data))] = (char)r.Next();
        }
        return b;
    }
    case kBmp: {
        if (b.size() < 54) return b;
        const bool core = (unsigned char)b[14] == 12;
        if (size) {
            if (core) PutLe(&b, 18 + 2 * r.Below(3), Lie(r, 0), 2);
            else PutLe(&b, 18 + 4 * r.Below(2), Lie(r, 0), 4);
            if (r.Below(3) == 0) PutLe(&b, core ? 24 : 28, r.Below(3) ? 1u << r.Below(6) : r.Below(70), 2);  // bits
            if (r.Below(3) == 0 && !core) PutLe(&b, 30, r.Below(8), 4);  // compression
        } else if (r.Below(2)) {
            const size_t fields[] = {2, 10, 14, 34, 46};  // file size, pixel offset, header, image size, colours
            PutLe(&b, fields[r.Below(core ? 3 : 5)], Lie(r, 0), 4);
        } else {
            const uint32_t off = std::min<uint32_t>((uint32_t)(unsigned char)b[10] | ((uint32_t)(unsigned char)b[11] << 8), n - 1);
            for (int i = 1 + (int)r.Below(6); i > 0; --i) b[off + r.Below(n - off)] = (char)r.Next();
        }
        return b;
    }
    }
    return b;
}

int Count_From_Environment(const char* name, int fallback)
{
    const char* v = getenv(name);
    const int n = v ? atoi(v) : 0;
    return n > 0 ? n : fallback;
}

double Now_Ms()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}
}  // namespace

// The decoders meet damaged files as they come from a broken answer or a damaged disk. None may
// crash or hang the kit; each comes back at once as no picture or as a picture of a sound size
// that paints; nothing is left behind. TARVOMI_FUZZ_PICTURES sets the count for each format.
TEST_F(KitDecoders, DamagedFilesNeverCrashOrHangAndComeBackAsNoPicture)
{
    const int count = Count_From_Environment("TARVOMI_FUZZ_PICTURES", 2500);
    XWnd_ShowWindow(win, SW_SHOW);
    const int before = XTest_LiveObjectCount();
    for (int f = kPng; f <= kBmp; ++f) {
        std::vector<std::string> seeds;
        for (const Seed& s : kSeeds)
            if (s.format == f) seeds.push_back(Read(Seed_Path(s)));
        ASSERT_FALSE(seeds.empty());
        Rng r{0x5EED0000ull + (uint64_t)f};
        int shown = 0, refused = 0, cutRefused = 0, cuts = 0;
        double slowest = 0;
        const double start = Now_Ms();
        for (int i = 0; i < count; ++i) {
            const std::string& seed = seeds[(size_t)i % seeds.size()];
            const std::string bad = Mutate(seed, (Format)f, r);
            const double t0 = Now_Ms();
            HIMG img = XImage_LoadMemory(bad.empty() ? "" : bad.data(), (int)bad.size());
            slowest = std::max(slowest, Now_Ms() - t0);
            if (!img) {
                ++refused;
            } else {
                ++shown;
                const int w = XImage_GetWidth(img), h = XImage_GetHeight(img);
                ASSERT_TRUE(w > 0 && h > 0 && (int64_t)w * h <= (32 << 20))
                    << kFormatNames[f] << " damaged file " << i << " gave a picture of " << w << " x " << h;
                XShapePic_SetImage(shape, img);
                if (shown % 40 == 0) XWnd_RedrawWnd(win, TRUE);  // now and then a damaged picture is painted
                XShapePic_SetImage(shape, 0);
            }
            // A file cut inside its first 24 bytes has no whole header of any of the four kinds.
            if (bad.size() < 24 && bad.size() < seed.size()) {
                ++cuts;
                cutRefused += img == 0;
            }
        }
        EXPECT_EQ(cuts, cutRefused) << kFormatNames[f];
        EXPECT_GT(refused, count / 10) << kFormatNames[f] << ": the damage reached the decoder's checks";
        EXPECT_GT(shown, 0) << kFormatNames[f] << ": some damage still leaves a picture";
        // A hang shows as a decode of seconds; each of these takes a millisecond or so.
        EXPECT_LT(slowest, 3000.0) << kFormatNames[f];
        RecordProperty(std::string(kFormatNames[f]) + "_shown_refused_slowest_ms",
                       std::to_string(shown) + " / " + std::to_string(refused) + " / " + std::to_string((int)slowest));
        printf("%s: %d damaged files in %.0f ms, %d shown, %d refused, the slowest %.1f ms\n", kFormatNames[f], count,
               Now_Ms() - start, shown, refused, slowest);
    }
    XTest_WaitIdle(2000);
    EXPECT_EQ(before, XTest_LiveObjectCount()) << "every picture went again";
}

namespace {
// A PNG of w x h grey pixels, one IDAT: small on disk, a long decode.
std::string Big_Png(uint32_t w, uint32_t h)
{
    std::string raw((size_t)(w * 3 + 1) * h, (char)0x80);
    for (uint32_t y = 0; y < h; ++y) raw[(size_t)y * (w * 3 + 1)] = 0;
    std::string packed(compressBound((uLong)raw.size()), '\0');
    uLongf n = (uLongf)packed.size();
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), (uLong)raw.size(), 1);
    packed.resize(n);
    auto Chunk = [](const char* tag, const std::string& body) {
        std::string c(4, '\0');
        PutBe(&c, 0, (uint32_t)body.size(), 4);
        c += std::string(tag, 4) + body;
        std::string crc(4, '\0');
        PutBe(&crc, 0, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), (uInt)(body.size() + 4)), 4);
        return c + crc;
    };
    std::string head(13, '\0');
    PutBe(&head, 0, w, 4);
    PutBe(&head, 4, h, 4);
    head[8] = 8;
    head[9] = 2;
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", head) + Chunk("IDAT", packed) + Chunk("IEND", "");
}
}  // namespace

// A picture that takes long to decode (here 2048 x 2048) must not hold the kit: a thread loading
// it leaves the other threads' kit calls (the UI thread's painting) going on meanwhile.
TEST_F(KitDecoders, ALongDecodeLeavesTheKitToTheOtherThreads)
{
    const std::string big = Big_Png(2048, 2048);
    std::atomic<int> stage{0};  // 1 while the loading thread is inside the load
    HIMG loaded = 0;
    double took = 0;
    std::thread loader([&] {
        stage = 1;
        const double t0 = Now_Ms();
        loaded = XImage_LoadMemory(big.data(), (int)big.size());
        took = Now_Ms() - t0;
        stage = 2;
    });
    while (stage.load() == 0) Sleep(0);
    int during = 0;
    while (stage.load() == 1) {
        if (XC_IsHWINDOW(win) && stage.load() == 1) ++during;
    }
    loader.join();
    ASSERT_NE(0, loaded);
    EXPECT_EQ(2048, XImage_GetWidth(loaded));
    Drop(loaded);
    EXPECT_GE(during, 3) << "kit calls waited for the whole decode";
    printf("a decode of %.0f ms, %d kit calls of another thread meanwhile\n", took, during);
}
