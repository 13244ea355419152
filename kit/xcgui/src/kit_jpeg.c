/* kit_jpeg.c: decodes JPEG pictures with libjpeg-turbo, read from memory. Its errors come back
   here by a long jump (so this is C: no destructor is skipped). Warnings about damaged data are
   not fatal and not printed, as every viewer shows such a picture. Refused: a file that ends
   before its picture does, one that claims more pixels than its size can hold, and one of more
   scans or memory than a real picture takes, so that a few bytes never cost the decoding (or the
   buffers) of a large picture. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "jpeglib.h"
#include "jerror.h"

#include "kit_decode.h"

/* A progressive file's every scan passes over the whole picture: real ones have a dozen or so. */
#define KIT_JPEG_MAX_SCANS 100
/* The buffers of a multi-scan picture (the largest the kit takes fits within this). */
#define KIT_JPEG_MAX_MEMORY (256L << 20)
/* Every 8 x 8 block of every component takes a Huffman code of at least one bit for its DC value
   (in a sequential scan or a progressive one's first): a file holds no more blocks than bits. */
#define KIT_JPEG_BLOCKS_PER_BYTE 8

struct Jpeg_Failure {
    struct jpeg_error_mgr pub;
    jmp_buf at;
};

static void Jpeg_OnError(j_common_ptr c) { longjmp(((struct Jpeg_Failure*)c->err)->at, 1); }
static void Jpeg_OnMessage(j_common_ptr c, int level)
{
    (void)c;
    (void)level;
}
static void Jpeg_OnOutput(j_common_ptr c) { (void)c; }

static void Jpeg_OnProgress(j_common_ptr c)
{
    if (((j_decompress_ptr)c)->input_scan_number > KIT_JPEG_MAX_SCANS) ERREXIT(c, JERR_NOT_COMPILED);
}

static void Src_Init(j_decompress_ptr d) { (void)d; }
static boolean Src_Fill(j_decompress_ptr d)
{
    ERREXIT(d, JERR_INPUT_EOF);
    return FALSE;
}
static void Src_Skip(j_decompress_ptr d, long n)
{
    if (n <= 0) return;
    if ((size_t)n > d->src->bytes_in_buffer) ERREXIT(d, JERR_INPUT_EOF);
    d->src->next_input_byte += n;
    d->src->bytes_in_buffer -= (size_t)n;
}
static void Src_Term(j_decompress_ptr d) { (void)d; }

/* Adobe's CMYK files hold the inks inverted; others as they are. In place, 4 bytes a pixel. */
static void Cmyk_ToBgra(unsigned char* px, JDIMENSION n, int inverted)
{
    for (JDIMENSION i = 0; i < n; ++i, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        px[0] = (unsigned char)(y * k / 255);
        px[1] = (unsigned char)(m * k / 255);
        px[2] = (unsigned char)(c * k / 255);
        px[3] = 255;
    }
}

int Jpeg_DecodeInto(const void* data, size_t size, uint64_t maxPixels, Kit_PixelStore store, void* ctx)
{
    struct jpeg_decompress_struct d;
    struct Jpeg_Failure fail;
    struct jpeg_source_mgr src;
    struct jpeg_progress_mgr progress;
    if (!data || size < 4 || !store) return 0;
    memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&fail.pub);
    fail.pub.error_exit = Jpeg_OnError;
    fail.pub.emit_message = Jpeg_OnMessage;
    fail.pub.output_message = Jpeg_OnOutput;
    if (setjmp(fail.at)) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = KIT_JPEG_MAX_MEMORY;
    memset(&src, 0, sizeof src);
    src.init_source = Src_Init;
    src.fill_input_buffer = Src_Fill;
    src.skip_input_data = Src_Skip;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = Src_Term;
    src.next_input_byte = (const JOCTET*)data;
    src.bytes_in_buffer = size;
    d.src = &src;
    memset(&progress, 0, sizeof progress);
    progress.progress_monitor = Jpeg_OnProgress;
    d.progress = &progress;

    jpeg_read_header(&d, TRUE);
    const uint64_t claimed = (uint64_t)d.image_width * d.image_height;
    if (claimed == 0 || claimed > maxPixels) ERREXIT(&d, JERR_IMAGE_TOO_BIG);
    uint64_t blocks = 0;
    for (int i = 0; i < d.num_components; ++i)
        blocks += (uint64_t)d.comp_info[i].width_in_blocks * d.comp_info[i].height_in_blocks;
    if (blocks > (uint64_t)size * KIT_JPEG_BLOCKS_PER_BYTE) ERREXIT(&d, JERR_IMAGE_TOO_BIG);
    const int cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    if (d.output_components != 4 || (uint64_t)d.output_width * d.output_height > maxPixels)
        ERREXIT(&d, JERR_IMAGE_TOO_BIG);
    unsigned char* px = (unsigned char*)store(ctx, (int)d.output_width, (int)d.output_height);
    if (!px) ERREXIT1(&d, JERR_OUT_OF_MEMORY, 0);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = px + (size_t)d.output_scanline * d.output_width * 4;
        if (jpeg_read_scanlines(&d, &row, 1) != 1) ERREXIT(&d, JERR_INPUT_EOF);
        if (cmyk) Cmyk_ToBgra(row, d.output_width, d.saw_Adobe_marker);
    }
    /* What follows the last row (the end marker, trailing bytes) does not change the picture. */
    jpeg_destroy_decompress(&d);
    return 1;
}
