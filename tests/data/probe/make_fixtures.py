#!/usr/bin/env python3
"""Writes the BMP and GIF probe fixtures with the standard library only, and the WebP ones
with the system's libwebp through ctypes (run in this folder)."""
import ctypes
import ctypes.util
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


def webp(name, width, height, lossless=False, alpha=False):
    """Lossy (VP8), lossless (VP8L), or lossy with a transparent part (VP8X and ALPH)."""
    lib = ctypes.CDLL(ctypes.util.find_library("webp") or "libwebp.so.7")
    channels = 4 if alpha else 3
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes((x * 255 // width, y * 255 // height, 128))
            if alpha:
                pixels.append(0 if x < width // 2 else 255)
    encode = {(False, False): lib.WebPEncodeRGB, (False, True): lib.WebPEncodeRGBA,
              (True, False): lib.WebPEncodeLosslessRGB}[(lossless, alpha)]
    out = ctypes.POINTER(ctypes.c_uint8)()
    src = (ctypes.c_uint8 * len(pixels)).from_buffer(pixels)
    args = [src, width, height, width * channels]
    if not lossless:
        encode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_float,
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8))]
        args.append(75.0)
    size = encode(*args, ctypes.byref(out))
    with open(name, "wb") as f:
        f.write(ctypes.string_at(out, size))
    lib.WebPFree(out)


bmp("bottom_up_5x3.bmp", 5, 3)
gif("handmade_19x7.gif", 19, 7)
webp("encoded_lossy_29x13.webp", 29, 13)
webp("encoded_lossless_23x11.webp", 23, 11, lossless=True)
webp("encoded_alpha_35x6.webp", 35, 6, alpha=True)
