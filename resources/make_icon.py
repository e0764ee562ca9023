#!/usr/bin/env python3
"""Draws tavlo-pc-link.png: the 32 x 32, 256-colour (palette) program icon.

A blue tile with a green play sign over a serial connector. Run it again
after changing the drawing; the PNG is committed, so builds need no Python.
"""
import struct
import zlib
from pathlib import Path

SIZE = 32
BACKGROUND = (0, 0, 0)  # transparent, see tRNS below
TILE = (31, 78, 121)
TILE_EDGE = (15, 40, 64)
PLAY = (0, 230, 0)
PLAY_EDGE = (0, 110, 0)
PLUG = (220, 220, 220)
PIN = (40, 40, 40)
PALETTE = [BACKGROUND, TILE, TILE_EDGE, PLAY, PLAY_EDGE, PLUG, PIN]


def inside_rounded(x, y, left, top, right, bottom, r):
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def inside_plug(x, y):
    # A D-shaped connector shell: wider at the top than at the bottom.
    top, bottom = 22.0, 28.0
    if not top <= y <= bottom:
        return False
    inset = (y - top) / (bottom - top) * 2.5
    return 7.0 + inset <= x <= 25.0 - inset


def colour_at(px, py):
    x, y = px + 0.5, py + 0.5
    if not inside_rounded(x, y, 1, 1, 31, 31, 5):
        return 0
    if not inside_rounded(x, y, 2, 2, 30, 30, 4.5):
        return 2
    if inside_plug(x, y):
        pins = 24.0 <= y <= 26.0 and int(x) in (10, 13, 16, 19, 22)
        return 6 if pins else 5
    triangle = ((11, 5), (11, 20), (23, 12.5))
    if inside_triangle(x, y, *triangle):
        inner = ((12.3, 7.3), (12.3, 17.7), (20.8, 12.5))
        return 3 if inside_triangle(x, y, *inner) else 4
    return 1


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\x00" + bytes(colour_at(x, y) for x in range(SIZE)) for y in range(SIZE))
    palette = b"".join(bytes(c) for c in PALETTE)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
           + chunk(b"PLTE", palette)
           + chunk(b"tRNS", b"\x00")
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    Path(__file__).with_name("tavlo-pc-link.png").write_bytes(png)


if __name__ == "__main__":
    main()
