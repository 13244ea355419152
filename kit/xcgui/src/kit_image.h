// kit_image.h: decoded image pixels (drawn by GDI+), shared by pictures, the resource loader and
// the painter.
#pragma once
#include "kit_core.h"
#include <algorithm>
#include <cstdlib>
using std::max;
using std::min;
#include <gdiplus.h>

namespace kit {

struct ImageData {
    uint32_t* pixels = nullptr;      // premultiplied 0xAARRGGBB, row by row (from malloc)
    Gdiplus::Bitmap* bmp = nullptr;  // GDI+'s view of `pixels`, which it draws from
    int w = 0, h = 0;
    ImageData() = default;
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;
    ~ImageData()
    {
        delete bmp;
        free(pixels);
    }
};

// The pixels of a PNG, JPEG, GIF or BMP file, by the kit's own decoders; nullptr for other bytes
// and for a file that claims more pixels than the kit takes (both with a log line), and for a
// damaged or truncated one. Needs no lock: it touches no kit object.
std::shared_ptr<ImageData> Image_Decode(const void* data, int size);
// A new image over the pixels: cell `cell` of `cells` side by side.
intptr_t Image_Wrap(std::shared_ptr<ImageData> d, int cells, int cell);

}  // namespace kit
