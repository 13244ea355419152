// kit_gif.cpp: decodes the first frame of a GIF with giflib, read from memory: the frame on its
// logical screen (grown to the frame where the frame reaches past it), clear where the frame
// does not cover it and where its transparent colour stands. The size is checked before any
// pixel is read; a frame whose data breaks or ends early is refused.
#include "kit_core.h"
#include "kit_decode.h"
#include <gif_lib.h>
#include <algorithm>
#include <cstring>

namespace kit {

namespace {
struct Source {
    const unsigned char* p;
    size_t n, at;
};

int Gif_Read(GifFileType* gif, GifByteType* buf, int len)
{
    Source* s = static_cast<Source*>(gif->UserData);
    if (len <= 0) return 0;
    const size_t k = std::min((size_t)len, s->n - s->at);
    memcpy(buf, s->p + s->at, k);
    s->at += k;
    return (int)k;
}

// Reads the first frame's rows (interlaced ones in their four passes) onto the screen.
bool Read_Frame(GifFileType* gif, int transparent, uint64_t maxPixels, Pixels* out)
{
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& f = gif->Image;
    if (f.Left < 0 || f.Top < 0 || f.Width <= 0 || f.Height <= 0) return false;
    const ColorMapObject* map = f.ColorMap ? f.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return false;
    const uint64_t w = std::max<uint64_t>((uint64_t)gif->SWidth, (uint64_t)f.Left + f.Width);
    const uint64_t h = std::max<uint64_t>((uint64_t)gif->SHeight, (uint64_t)f.Top + f.Height);
    if (w * h > maxPixels) return false;
    if (!out->Allocate((int)w, (int)h)) return false;
    std::vector<GifPixelType> line((size_t)f.Width);
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = f.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = f.Interlace ? kStep[pass] : 1;
        for (int y = f.Interlace ? kStart[pass] : 0; y < f.Height; y += step) {
            if (DGifGetLine(gif, line.data(), f.Width) == GIF_ERROR) return false;
            uint32_t* row = out->argb + (size_t)(f.Top + y) * w + f.Left;
            for (int x = 0; x < f.Width; ++x) {
                const int i = line[(size_t)x];
                if (i == transparent) continue;
                if (i >= map->ColorCount) {
                    row[x] = 0xFF000000u;
                    continue;
                }
                const GifColorType& c = map->Colors[i];
                row[x] = 0xFF000000u | ((uint32_t)c.Red << 16) | ((uint32_t)c.Green << 8) | c.Blue;
            }
        }
    }
    return true;
}
}  // namespace

bool Gif_Decode(const void* data, size_t size, uint64_t maxPixels, Pixels* out)
{
    if (!data || size < 13) return false;
    Source src{static_cast<const unsigned char*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &Gif_Read, &error);
    if (!gif) return false;
    int transparent = NO_TRANSPARENT_COLOR;
    bool ok = false;
    for (bool more = true; more;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            ok = Read_Frame(gif, transparent, maxPixels, out);
            break;
        }
        if (type != EXTENSION_RECORD_TYPE) break;  // the end, or no record at all: no frame
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
        // the graphic control block before the frame names its transparent colour
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparent = (block[1] & 1) ? block[4] : NO_TRANSPARENT_COLOR;
        while (block && more) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) more = false;
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

}  // namespace kit
