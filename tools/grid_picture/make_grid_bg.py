#!/usr/bin/env python3
"""Writes assets/images/grid_bg.png: the faint grid drawn over the settings profile banner.

White lines every 16 pixels on a transparent 256x256 square, with a brighter dot where they cross.
Standard library only, so it runs anywhere the project builds.
"""
import struct
import sys
import zlib

SIZE = 256
STEP = 16


def pixel(x, y):
    on_x = x % STEP == 0
    on_y = y % STEP == 0
    if on_x and on_y:
        return (255, 255, 255, 200)
    if on_x or on_y:
        return (255, 255, 255, 110)
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(b"\x00" + bytes(v for x in range(SIZE) for v in pixel(x, y)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/images/grid_bg.png")
