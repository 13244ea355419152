// kit_image.cpp: pictures: the check of the kind and size a file claims, decoding by the kit's
// own decoders into pixels that GDI+ draws, strips, the holds elements keep on pictures and the
// release of a picture nothing holds any more, and the XImage exports.
#include "kit_image.h"
#include "kit_decode.h"
#include <cstring>
#include <new>

namespace kit {

namespace {
// 128 MiB of 32-bit pixels: a board photo fits many times over, a header claiming a wall of
// pixels (to exhaust the memory of a 32-bit process) does not.
const uint64_t kMaxImagePixels = 32u << 20;

uint32_t Le16(const unsigned char* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint32_t Be16(const unsigned char* p) { return ((uint32_t)p[0] << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) { return (Be16(p) << 16) | Be16(p + 2); }

bool Png_Size(const unsigned char* p, size_t n, uint64_t* w, uint64_t* h)
{
    if (n < 24 || memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(p + 12, "IHDR", 4) != 0) return false;
    *w = Be32(p + 16);
    *h = Be32(p + 20);
    return true;
}

bool Bmp_Size(const unsigned char* p, size_t n, uint64_t* w, uint64_t* h)
{
    if (n < 26 || p[0] != 'B' || p[1] != 'M') return false;
    uint32_t header = Le32(p + 14);
    if (header == 12) {  // the old core header: 16-bit sizes
        *w = Le16(p + 18);
        *h = Le16(p + 20);
        return true;
    }
    if (header < 40) return false;
    // a negative height is a top-down picture
    int64_t sw = (int32_t)Le32(p + 18), sh = (int32_t)Le32(p + 22);
    *w = (uint64_t)(sw < 0 ? -sw : sw);
    *h = (uint64_t)(sh < 0 ? -sh : sh);
    return true;
}

// The logical screen, grown to the first frame where that frame reaches past it.
bool Gif_Size(const unsigned char* p, size_t n, uint64_t* w, uint64_t* h)
{
    if (n < 13 || (memcmp(p, "GIF87a", 6) != 0 && memcmp(p, "GIF89a", 6) != 0)) return false;
    *w = Le16(p + 6);
    *h = Le16(p + 8);
    size_t pos = 13;
    if (p[10] & 0x80) pos += 3u * (2u << (p[10] & 7));
    while (pos < n && p[pos] == 0x21) {  // extensions: a label, then sub-blocks up to an empty one
        pos += 2;
        while (pos < n && p[pos]) pos += p[pos] + 1u;
        ++pos;
    }
    if (pos + 9 > n || p[pos] != 0x2C) return true;
    *w = std::max<uint64_t>(*w, (uint64_t)Le16(p + pos + 1) + Le16(p + pos + 5));
    *h = std::max<uint64_t>(*h, (uint64_t)Le16(p + pos + 3) + Le16(p + pos + 7));
    return true;
}

// The first frame header's size; the markers before it are skipped by their lengths.
bool Jpeg_Size(const unsigned char* p, size_t n, uint64_t* w, uint64_t* h)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    size_t pos = 2;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF) return false;
        unsigned char m = p[pos + 1];
        if (m == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
            pos += 2;
            continue;
        }
        if (m == 0xDA || m == 0xD9) return false;  // image data or the end before any frame header
        uint32_t len = Be16(p + pos + 2);
        if (len < 2) return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (pos + 9 > n) return false;
            *h = Be16(p + pos + 5);
            *w = Be16(p + pos + 7);
            return true;
        }
        pos += 2 + len;
    }
    return false;
}

enum Format { kNone, kPng, kJpeg, kGif, kBmp };

// Which kind of picture the bytes are and whether its size is one the kit takes, read from the
// file's header before anything is decoded; a refusal says why in the kit's log.
Format Format_Acceptable(const void* data, int size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t n = (size_t)size;
    uint64_t w = 0, h = 0;
    Format f = Png_Size(p, n, &w, &h)    ? kPng
               : Jpeg_Size(p, n, &w, &h) ? kJpeg
               : Gif_Size(p, n, &w, &h)  ? kGif
               : Bmp_Size(p, n, &w, &h)  ? kBmp
                                         : kNone;
    if (f == kNone) {
        Kit_Log("picture refused: %d bytes that are no PNG, JPEG, GIF or BMP file", size);
        return kNone;
    }
    if (w == 0 || h == 0 || w * h > kMaxImagePixels) {
        Kit_Log("picture refused: it claims %llu x %llu pixels (at most %llu pixels are taken)",
                (unsigned long long)w, (unsigned long long)h, (unsigned long long)kMaxImagePixels);
        return kNone;
    }
    return f;
}

// GDI+'s view of the decoded pixels, which it draws from as they are.
std::shared_ptr<ImageData> Image_Of(Pixels* px)
{
    auto out = std::make_shared<ImageData>();
    out->w = px->w;
    out->h = px->h;
    out->pixels = px->Release();
    // GDI+'s objects come from its own allocator, which answers null when memory is short and
    // throws nothing: the object is built only in storage that it gave (its delete gives it back).
    void* room = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Bitmap));
    if (!room) {
        Kit_Log("picture refused: no memory for its %d x %d bitmap", out->w, out->h);
        return nullptr;
    }
    out->bmp = ::new (room) Gdiplus::Bitmap(out->w, out->h, out->w * 4, PixelFormat32bppPARGB,
                                            reinterpret_cast<BYTE*>(out->pixels));
    if (out->bmp->GetLastStatus() != Gdiplus::Ok) return nullptr;
    return out;
}

uint32_t* Pixels_Store(void* ctx, int width, int height)
{
    Pixels* px = static_cast<Pixels*>(ctx);
    return px->Allocate(width, height) ? px->argb : nullptr;
}
}  // namespace

bool Jpeg_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out)
{
    return Jpeg_DecodeInto(data, size, maxPixels, &Pixels_Store, out) != 0;
}

std::shared_ptr<ImageData> Image_Decode(const void* data, int size)
{
    if (!data || size <= 0) return nullptr;
    const Format f = Format_Acceptable(data, size);
    if (f == kNone) return nullptr;
    // Every picture, from the archives or from outside, goes through the kit's own checked
    // decoders: the system's codecs are never handed bytes the kit did not read itself.
    Pixels px;
    bool ok = false;
    try {
        switch (f) {
        case kPng: ok = Png_Decode(data, (size_t)size, kMaxImagePixels, &px); break;
        case kJpeg: ok = Jpeg_Decode(data, (size_t)size, kMaxImagePixels, &px); break;
        case kGif: ok = Gif_Decode(data, (size_t)size, kMaxImagePixels, &px); break;
        default: ok = Bmp_Decode(data, (size_t)size, kMaxImagePixels, &px); break;
        }
    } catch (const std::bad_alloc&) {
        ok = false;  // a picture too large for the memory left is refused like a damaged one
    }
    if (!ok || !px.argb || px.w <= 0 || px.h <= 0) return nullptr;
    return Image_Of(&px);
}

intptr_t Image_Wrap(std::shared_ptr<ImageData> d, int cells, int cell)
{
    if (!d) return 0;
    Image* img = new Image();
    img->kind = XC_IMAGE;
    img->data = d;
    if (cells < 1) cells = 1;
    if (cell < 0 || cell >= cells) cell = 0;
    img->sw = d->w / cells;
    img->sx = img->sw * cell;
    img->sy = 0;
    img->sh = d->h;
    return Handle_Add(img);
}

intptr_t Image_FromMemory(const void* data, int size)
{
    // Decoding takes time in proportion to the picture: it runs before the kit's lock is taken,
    // so the other threads' calls (the UI thread's painting) go on meanwhile.
    std::shared_ptr<ImageData> d = Image_Decode(data, size);
    Guard g;
    intptr_t h = Image_Wrap(d, 1, 0);
    if (Image* img = Image_Get(h)) img->autoRelease = true;
    return h;
}

int Image_Width(Image* img) { return img ? img->sw : 0; }
int Image_Height(Image* img) { return img ? img->sh : 0; }

void ImageRef::Set(intptr_t h)
{
    if (h == h_) return;
    Guard g;
    Image* next = Image_Get(h);
    if (next) ++next->holders;
    intptr_t old = h_;
    h_ = next ? h : 0;
    Image* prev = Image_Get(old);
    if (prev && --prev->holders <= 0 && prev->autoRelease) Handle_Remove(old);
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API HIMG XC_CALL XImage_LoadMemory(const void* pBuffer, int nSize) { return Image_FromMemory(pBuffer, nSize); }

XC_API void XC_CALL XImage_SetRotateAngle(HIMG hImage, float fAngle)
{
    Guard g;
    if (Image* img = Image_Get(hImage)) img->angle = fAngle;
}

XC_API int XC_CALL XImage_GetWidth(HIMG hImage)
{
    Guard g;
    return Image_Width(Image_Get(hImage));
}

XC_API int XC_CALL XImage_GetHeight(HIMG hImage)
{
    Guard g;
    return Image_Height(Image_Get(hImage));
}

}  // extern "C"
