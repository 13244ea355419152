// kit_image.h: decoded image pixels (GDI+), shared by pictures, the resource loader and the painter.
#pragma once
#include "kit_core.h"
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

namespace kit {

struct ImageData {
    Gdiplus::Bitmap* bmp = nullptr;  // 32-bit premultiplied copy, independent of the source bytes
    int w = 0, h = 0;
    ~ImageData() { delete bmp; }
};

// The pixels of a PNG, JPEG, GIF or BMP file; nullptr (with a log line) for other bytes and for a
// file that claims more pixels than the kit takes. `archived`: one of the resource archives' own
// pictures, decoded without the system's codecs when it is a plain PNG.
std::shared_ptr<ImageData> Image_Decode(const void* data, int size, bool archived = false);
// A new image over the pixels: cell `cell` of `cells` side by side.
intptr_t Image_Wrap(std::shared_ptr<ImageData> d, int cells, int cell);

}  // namespace kit
