#!/usr/bin/env python3
"""Draws the updater's icon and writes it as one .ico holding 16, 24, 32, 48 and 256 pixel
images: a rounded square in the skin's blue (its buttons' #4A84F0 at the top to #2458B8 at the
bottom) with a white arrow down into a tray. Every size is drawn from the same shapes, each pixel
covered by a grid of samples for smooth edges. The small sizes are stored as 32-bit bitmaps (every
Windows reads those), the 256 pixel one as PNG, as Windows takes it at that size.

    make_icon.py OUT.ico [--png SIZE OUT.png]
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
TOP = (0x4A, 0x84, 0xF0)
BOTTOM = (0x24, 0x58, 0xB8)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def in_symbol(x, y, size):
    # Strokes grow a little at the smallest sizes, so that they stay a whole pixel wide.
    w = 0.085 if size > 24 else 0.10
    shaft = abs(x - 0.5) <= w and 0.19 <= y <= 0.50
    head = in_triangle(x, y, (0.25, 0.45), (0.75, 0.45), (0.5, 0.70))
    tray_bottom = 0.24 <= x <= 0.76 and 0.80 - w <= y <= 0.80 + w * 0.6
    tray_sides = (abs(x - 0.24 - w / 2) <= w / 2 or abs(x - 0.76 + w / 2) <= w / 2) and \
        0.64 <= y <= 0.80
    return shaft or head or tray_bottom or tray_sides


def draw(size):
    """Rows of (r, g, b, a), top row first, straight (not premultiplied) alpha."""
    samples = 4 if size <= 48 else 3
    margin = 0.5 / size if size <= 24 else 1.0 / size
    radius = 0.2
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cover = white = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    if in_rounded_square(x, y, margin, radius):
                        cover += 1
                        if in_symbol(x, y, size):
                            white += 1
            total = samples * samples
            if cover == 0:
                row.append((0, 0, 0, 0))
                continue
            t = (py + 0.5) / size
            blue = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            f = white / cover
            rgb = tuple(int(round(blue[i] + (WHITE[i] - blue[i]) * f)) for i in range(3))
            row.append(rgb + (int(round(255 * cover / total)),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit mask (set where clear)."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    color = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + color + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 4) or (len(args) == 4 and args[1] != "--png"):
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
        if len(args) == 4 and int(args[2]) == size:
            with open(args[3], "wb") as f:
                f.write(png(rows))
    with open(args[0], "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
