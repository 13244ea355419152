// kit_decode.h: the kit's picture decoders. Each takes the bytes of one file and gives its first
// picture as premultiplied 0xAARRGGBB pixels (as GDI+ draws them), or fails: no decoder reads
// past the bytes it was given, trusts a length it did not check, or takes more than `maxPixels`
// pixels, whatever the file claims. The JPEG one is C (its library leaves an error by a long
// jump).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Storage for width x height pixels that the caller keeps; NULL when it cannot be had.
typedef uint32_t* (*Kit_PixelStore)(void* ctx, int width, int height);

// 1 when the JPEG decoded into the storage `store` gave, else 0 (also for a file that ends early).
int Jpeg_DecodeInto(const void* data, size_t size, uint64_t maxPixels, Kit_PixelStore store, void* ctx);

#ifdef __cplusplus
}

#include <stdlib.h>

namespace kit {

// A pixel of a colour and its opacity as GDI+ draws it: the colour premultiplied by the opacity.
inline uint32_t Premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    return (a << 24) | (((argb >> 16 & 0xFF) * a + 127) / 255 << 16) | (((argb >> 8 & 0xFF) * a + 127) / 255 << 8) |
           ((argb & 0xFF) * a + 127) / 255;
}

// The decoded pixels, w * h row by row from the top. Taken zeroed from the heap, whose large
// blocks come as fresh pages: the clear part of a picture (a GIF's screen around its frame, the
// rows a packed BMP skips) costs nothing until it is drawn.
struct Pixels {
    int w = 0, h = 0;
    uint32_t* argb = nullptr;
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() { free(argb); }
    // false when the memory cannot be had
    bool Allocate(int width, int height)
    {
        free(argb);
        argb = static_cast<uint32_t*>(calloc((size_t)width * (size_t)height, sizeof(uint32_t)));
        w = argb ? width : 0;
        h = argb ? height : 0;
        return argb != nullptr;
    }
    uint32_t* Release()
    {
        uint32_t* p = argb;
        argb = nullptr;
        return p;
    }
};

bool Png_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out);
bool Jpeg_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out);
bool Gif_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out);
bool Bmp_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out);

}  // namespace kit
#endif
