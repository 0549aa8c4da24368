#!/usr/bin/env python3
"""Decodes an 8-bit RGBA or RGB PNG into a C++ array of RGBA bytes, for the build.

usage: png_to_rgba.py IN.png OUT.cpp WIDTH HEIGHT
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(blob):
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        data = blob[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("only 8-bit RGB or RGBA PNGs without interlacing")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append(line)
        prev = line
    out = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            out.extend(px if channels == 4 else px + b"\xff")
    return width, height, bytes(out)


def main():
    src, dst, want_w, want_h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(src, "rb") as f:
        width, height, rgba = decode(f.read())
    if (width, height) != (want_w, want_h):
        sys.exit(f"{src}: {width}x{height}, expected {want_w}x{want_h}")
    body = ",\n".join(", ".join(str(b) for b in rgba[i:i + 16]) for i in range(0, len(rgba), 16))
    with open(dst, "w") as f:
        f.write('// Generated from the 32x32 icon by png_to_rgba.py.\n'
                '#include "config/default_icon.hpp"\n\n'
                'namespace varni::config {\n'
                f'const std::array<std::uint8_t, {len(rgba)}> default_icon_rgba{{{{\n{body}\n}}}};\n'
                '}  // namespace varni::config\n')


if __name__ == "__main__":
    main()
