#!/usr/bin/env python3
"""Draws the program's icon (a picture with a download arrow on an orange tile) as PNG
files of 16, 32, 48 and 256 pixels, and the same four pictures as one Windows icon
(zelvo.ico, PNG entries, built into zelvo.exe). Plain Python: shapes are tested per sample point,
4 x 4 samples per pixel smooth the edges.  Usage: make_icons.py OUTPUT_FOLDER"""
import os
import struct
import sys
import zlib

SAMPLES = 4


def rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mix(top, bottom, t):
    return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))


def colour_at(x, y):
    """The icon's colour at a point of the unit square, or None outside it."""
    arrow_shaft = 0.43 <= x <= 0.57 and 0.56 <= y <= 0.74
    arrow_head = triangle(x, y, (0.29, 0.70), (0.71, 0.70), (0.5, 0.89))
    arrow_rim_shaft = 0.39 <= x <= 0.61 and 0.52 <= y <= 0.76
    arrow_rim_head = triangle(x, y, (0.22, 0.67), (0.78, 0.67), (0.5, 0.94))
    if arrow_shaft or arrow_head:
        return (255, 255, 255)
    if arrow_rim_shaft or arrow_rim_head:
        return (178, 52, 0)
    if rounded_rect(x, y, 0.16, 0.14, 0.84, 0.70, 0.05):
        if not rounded_rect(x, y, 0.20, 0.18, 0.80, 0.66, 0.02):
            return (255, 255, 255)
        if circle(x, y, 0.64, 0.31, 0.07):
            return (255, 206, 58)
        if triangle(x, y, (0.20, 0.66), (0.42, 0.36), (0.64, 0.66)):
            return (46, 150, 80)
        if triangle(x, y, (0.44, 0.66), (0.62, 0.46), (0.80, 0.66)):
            return (30, 118, 62)
        return mix((150, 210, 255), (215, 238, 255), (y - 0.18) / 0.48)
    if rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.20):
        return mix((255, 128, 32), (230, 72, 0), y)
    return None


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                       (py + (sy + 0.5) / SAMPLES) / size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes([r // a, g // a, b // a, 255 * a // (SAMPLES * SAMPLES)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def ico(pictures):
    """An icon file of PNG entries: its header, one directory entry per picture, the PNGs."""
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries = b""
    for size, data in pictures:
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in pictures)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "icons")
    os.makedirs(folder, exist_ok=True)
    pictures = []
    for size in (16, 32, 48, 256):
        pictures.append((size, png(size, render(size))))
        with open(os.path.join(folder, "zelvo-%d.png" % size), "wb") as out:
            out.write(pictures[-1][1])
    with open(os.path.join(folder, "zelvo.ico"), "wb") as out:
        out.write(ico(pictures))


if __name__ == "__main__":
    main()
