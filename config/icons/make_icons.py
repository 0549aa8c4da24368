#!/usr/bin/env python3
"""Draws the program's icons: a house on a rounded teal square.

Run by hand when the design changes; the images are kept beside this script.
Only the standard library: the PNG and ICO files are written with zlib and struct.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y):
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_house(x, y):
    # Roof: a triangle from (0.18, 0.52) to (0.82, 0.52) with its top at (0.5, 0.2).
    if 0.2 <= y <= 0.52:
        half = (y - 0.2) / 0.32 * 0.32
        if abs(x - 0.5) <= half:
            return True
    # Walls with a door cut out.
    if 0.27 <= x <= 0.73 and 0.5 <= y <= 0.8:
        return not (0.44 <= x <= 0.56 and 0.62 <= y <= 0.8)
    return False


def pixel(px, py, size):
    cover_bg = cover_house = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(x, y):
                cover_bg += 1
                if inside_house(x, y):
                    cover_house += 1
    n = SAMPLES * SAMPLES
    if cover_bg == 0:
        return (0, 0, 0, 0)
    t = py / size  # a soft top-to-bottom shade
    bg = (int(20 + 20 * t), int(140 - 40 * t), int(150 - 30 * t))
    h = cover_house / cover_bg
    rgb = tuple(int(round(b * (1 - h) + 250 * h)) for b in bg)
    return rgb + (int(round(255 * cover_bg / n)),)


def render(size):
    return [[pixel(px, py, size) for px in range(size)] for py in range(size)]


def png(image, pixels_per_metre=None):
    size = len(image)
    rows = bytearray()
    for line in image:
        rows.append(0)
        for rgba in line:
            rows.extend(rgba)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    if pixels_per_metre:
        out += chunk(b"pHYs", struct.pack(">IIB", pixels_per_metre, pixels_per_metre, 1))
    out += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    out += chunk(b"IEND", b"")
    return out


def dib(image):
    # 32-bit BGRA rows bottom-up, then an all-clear AND mask: the alpha channel does the masking.
    size = len(image)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for r, g, b, a in line for c in (b, g, r, a)) for line in reversed(image))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def ico(images):
    # Uncompressed entries: some readers take no PNG inside an icon file.
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for image in images:
        size = len(image)
        blob = dib(image)
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def main():
    images = {size: render(size) for size in (16, 32, 48, 128, 256, 512)}
    files = {
        "32x32.png": png(images[32]),
        "128x128.png": png(images[128]),
        # 144 dpi: 128 x 128 at double density
        "128x128@2x.png": png(images[256], pixels_per_metre=5669),
        "icon.png": png(images[512]),
        "icon.ico": ico([images[s] for s in (16, 32, 48, 128)]),
    }
    for name, blob in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main()
