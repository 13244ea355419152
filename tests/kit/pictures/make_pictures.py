# Writes the small pictures the kit's decoder tests read: every form of PNG and BMP the kit
# decodes, drawn here byte by byte, and JPEG and GIF files made with ImageMagick (/usr/bin/convert)
# from one of them. Run once by hand; the files are kept in the tree.
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 37, 23  # odd sizes: partial bytes of small depths, interlace passes that end early


def rgba(x, y):
    """A picture with gradients, hard edges and partial transparency."""
    r, g, b = (x * 255) // (W - 1), (y * 255) // (H - 1), ((x + y) * 255) // (W + H - 2)
    if 5 <= x < 14 and 4 <= y < 12:
        r, g, b = 230, 30, 30
    if 20 <= x < 30 and 10 <= y < 19:
        r, g, b = 20, 140, 60
    a = 255 if x < 25 else (x - 25) * 20 + 15
    return r, g, b, a


PALETTE = [(0, 0, 0), (255, 255, 255), (230, 30, 30), (20, 140, 60), (30, 60, 200), (250, 200, 0),
           (128, 128, 128), (0, 200, 220), (90, 40, 10), (255, 120, 180), (60, 60, 60), (200, 200, 200),
           (10, 90, 40), (140, 0, 140), (250, 250, 120), (40, 20, 90)]


def index(x, y, colours):
    r, g, b, _ = rgba(x, y)
    best = min(range(colours), key=lambda i: sum((p - q) ** 2 for p, q in zip(PALETTE[i % 16], (r, g, b))))
    return best


def grey(x, y):
    r, g, b, _ = rgba(x, y)
    return (r * 30 + g * 59 + b * 11) // 100


# ---- PNG ----
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack(samples, depth):
    """One row's samples at a depth of 1, 2, 4, 8 or 16 bits."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for v in samples:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def filtered(rows, bpp):
    """The rows with each of the five filters in turn."""
    out, prev = bytearray(), bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = n % 5
        f = bytearray()
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                v -= a
            elif kind == 2:
                v -= b
            elif kind == 3:
                v -= (a + b) // 2
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                v -= a if pa <= pb and pa <= pc else b if pb <= pc else c
            f.append(v & 0xFF)
        out += bytes([kind]) + f
        prev = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(name, kind, depth, pixel, channels, interlace=False, extra=b""):
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    data = b""
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, W, dx), range(y0, H, dy)
        if not xs or not ys:
            continue
        rows = [pack([s for x in xs for s in pixel(x, y)], depth) for y in ys]
        data += filtered(rows, bpp)
    head = struct.pack(">IIBBBBB", W, H, depth, kind, 0, 0, 1 if interlace else 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra + chunk(b"IDAT", zlib.compress(data, 9)) +
                chunk(b"IEND", b""))


def plte(n):
    return chunk(b"PLTE", b"".join(bytes(PALETTE[i % 16]) for i in range(n)))


def write_pngs():
    png("png_grey1.png", 0, 1, lambda x, y: [grey(x, y) >> 7], 1)
    png("png_grey2.png", 0, 2, lambda x, y: [grey(x, y) >> 6], 1)
    png("png_grey4_key.png", 0, 4, lambda x, y: [grey(x, y) >> 4], 1, extra=chunk(b"tRNS", struct.pack(">H", 9)))
    png("png_grey16.png", 0, 16, lambda x, y: [grey(x, y) * 256 + (x * 7) % 256], 1)
    png("png_rgb_key.png", 2, 8, lambda x, y: list(rgba(x, y)[:3]), 3,
        extra=chunk(b"tRNS", struct.pack(">HHH", 230, 30, 30)))
    png("png_rgb16.png", 2, 16, lambda x, y: [v * 257 for v in rgba(x, y)[:3]], 3)
    png("png_grey_alpha16.png", 4, 16, lambda x, y: [grey(x, y) * 257, rgba(x, y)[3] * 257], 2)
    png("png_palette1.png", 3, 1, lambda x, y: [index(x, y, 2)], 1, extra=plte(2))
    png("png_palette4.png", 3, 4, lambda x, y: [index(x, y, 16)], 1,
        extra=plte(16) + chunk(b"tRNS", bytes([255, 255, 128, 0])))
    png("png_rgba_adam7.png", 6, 8, lambda x, y: list(rgba(x, y)), 4, interlace=True)
    png("png_palette2_adam7.png", 3, 2, lambda x, y: [index(x, y, 4)], 1, interlace=True, extra=plte(4))


# ---- BMP ----
def bmp(name, header, pixels, palette=b"", masks=b""):
    off = 14 + len(header) + len(masks) + len(palette)
    body = header + masks + palette + pixels
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off) + body)


def info(bpp, compression=0, height=H, colours=0, size=40, size_image=0):
    h = struct.pack("<IiiHHIIiiII", size, W, height, 1, bpp, compression, size_image, 2835, 2835, colours, 0)
    return h + bytes(size - 40)


def rows(bpp, pixel, top_down=False):
    out = b""
    for y in (range(H) if top_down else reversed(range(H))):
        if bpp <= 8:
            row = pack([pixel(x, y) for x in range(W)], bpp)
        else:
            row = b"".join(pixel(x, y) for x in range(W))
        out += row + bytes((-len(row)) % 4)
    return out


def bgr0(n):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in (PALETTE[i % 16] for i in range(n)))


def rle8():
    out = b""
    for y in reversed(range(H)):
        line = [index(x, y, 16) for x in range(W)]
        x = 0
        while x < W:
            run = 1
            while x + run < W and run < 255 and line[x + run] == line[x]:
                run += 1
            if run >= 3 or W - x < 3:
                out += bytes((run, line[x]))
                x += run
            else:
                lit = line[x:x + 5]
                out += bytes((0, len(lit))) + bytes(lit) + (b"\0" if len(lit) % 2 else b"")
                x += len(lit)
        out += b"\0\0"
    return out + b"\0\1"


def rle4():
    out = b""
    for y in reversed(range(H)):
        line = [index(x, y, 16) for x in range(W)]
        x = 0
        while x < W:
            if y == H - 4 and x == 10:  # a jump over five pixels of this row
                out += b"\0\2\5\0"
                x += 5
            elif W - x >= 6 and y % 2 == 0:  # literal runs of 6 pixels on even rows
                lit = line[x:x + 6]
                out += bytes((0, 6)) + bytes((lit[0] << 4 | lit[1], lit[2] << 4 | lit[3], lit[4] << 4 | lit[5])) + b"\0"
                x += 6
            else:
                run = min(W - x, 4)
                out += bytes((run, line[x] << 4 | line[min(x + 1, W - 1)]))
                x += run
        out += b"\0\0"
    return out + b"\0\1"


def write_bmps():
    def b24(x, y):
        r, g, b, _ = rgba(x, y)
        return bytes((b, g, r))

    def b565(x, y):
        r, g, b, _ = rgba(x, y)
        return struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)

    def b555(x, y):
        r, g, b, _ = rgba(x, y)
        return struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)

    def b32(x, y):
        r, g, b, a = rgba(x, y)
        return bytes((b, g, r, a))

    bmp("bmp_1.bmp", info(1, colours=2), rows(1, lambda x, y: index(x, y, 2)), bgr0(2))
    bmp("bmp_4.bmp", info(4), rows(4, lambda x, y: index(x, y, 16)), bgr0(16))
    bmp("bmp_8.bmp", info(8, colours=16), rows(8, lambda x, y: index(x, y, 16)), bgr0(16))
    bmp("bmp_rle8.bmp", info(8, 1, colours=16), rle8(), bgr0(16))
    bmp("bmp_rle4.bmp", info(4, 2, colours=16), rle4(), bgr0(16))
    bmp("bmp_16_555.bmp", info(16), rows(16, b555))
    bmp("bmp_16_565.bmp", info(16, 3), rows(16, b565), masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    bmp("bmp_24.bmp", info(24), rows(24, b24))
    bmp("bmp_24_topdown.bmp", info(24, height=-H), rows(24, b24, top_down=True))
    v5 = info(32, 3, size=124)
    v5 = v5[:40] + struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"BGRs" + v5[60:]
    bmp("bmp_32_v5_alpha.bmp", v5, rows(32, b32))
    core = struct.pack("<IHHHH", 12, W, H, 1, 8)
    bmp("bmp_core_8.bmp", core, rows(8, lambda x, y: index(x, y, 16)),
        b"".join(bytes((b, g, r)) for r, g, b in (PALETTE[i % 16] for i in range(256))))


# ---- JPEG and GIF, by ImageMagick from a plain PNG ----
def write_converted():
    base = os.path.join(HERE, "base_rgb.png")
    png("base_rgb.png", 2, 8, lambda x, y: list(rgba(x, y)[:3]), 3)
    im = "/usr/bin/convert"
    jobs = [
        ("jpeg_420.jpg", ["-quality", "85", "-sampling-factor", "2x2"]),
        ("jpeg_444.jpg", ["-quality", "92", "-sampling-factor", "1x1"]),
        ("jpeg_progressive.jpg", ["-quality", "85", "-interlace", "JPEG"]),
        ("jpeg_grey.jpg", ["-colorspace", "Gray", "-quality", "85"]),
        ("jpeg_cmyk.jpg", ["-colorspace", "CMYK", "-quality", "90"]),
        ("gif_plain.gif", ["-colors", "64"]),
        ("gif_interlaced_clear.gif", ["-colors", "32", "-interlace", "GIF", "-fuzz", "8%", "-transparent", "#E61E1E"]),
        ("gif_offset.gif", ["-colors", "16", "-repage", "51x33+9+6"]),
    ]
    for name, args in jobs:
        subprocess.run([im, base, "-strip"] + args + [os.path.join(HERE, name)], check=True)
    os.remove(base)
    # The offset frame's colours as its own (local) table instead of the file's global one.
    path = os.path.join(HERE, "gif_offset.gif")
    data = bytearray(open(path, "rb").read())
    flags = data[10]
    assert flags & 0x80
    size = 3 * (2 << (flags & 7))
    table = data[13:13 + size]
    del data[13:13 + size]
    data[10] = flags & 0x70
    at = 13
    while data[at] == 0x21:  # extensions before the frame
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    assert data[at] == 0x2C
    data[at + 9] = (data[at + 9] & 0x40) | 0x80 | (flags & 7)
    data[at + 10:at + 10] = table
    open(path, "wb").write(bytes(data))


if __name__ == "__main__":
    write_pngs()
    write_bmps()
    write_converted()
