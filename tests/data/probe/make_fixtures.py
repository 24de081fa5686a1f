#!/usr/bin/env python3
"""Writes the BMP and GIF probe fixtures with the standard library only (run in this folder)."""
import struct


def bmp(name, width, height):
    row = bytes((x * 40) % 256 for x in range(width * 3))
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(name, "wb") as f:
        f.write(head + info + pixels)


def gif(name, width, height):
    # Four-colour palette, LZW with a clear code after every two literals so the code
    # width stays at three bits.
    clear, end = 4, 5
    codes = [clear]
    for i in range(width * height):
        if i and i % 2 == 0:
            codes.append(clear)
        codes.append(i % 4)
    codes.append(end)
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    with open(name, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0))
        f.write(bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]))
        f.write(b"," + struct.pack("<HHHHB", 0, 0, width, height, 0))
        f.write(bytes([2]) + blocks + b"\0;")


bmp("bottom_up_5x3.bmp", 5, 3)
gif("handmade_19x7.gif", 19, 7)
