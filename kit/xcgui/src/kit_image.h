// kit_image.h: decoded image pixels (GDI+), shared by the resource loader and the painter.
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

}  // namespace kit
