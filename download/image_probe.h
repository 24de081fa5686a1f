#pragma once
// Reads a saved picture's pixel size from its header without decoding it, for the
// size filter of description pictures. Knows BMP, JPEG (every kind of frame), GIF, PNG
// and WebP (lossy, lossless and extended); anything else, and any header that gives no
// usable size, is unreadable.
//
// PNG: only the low 16 bits of the width and height are read (a 70000-pixel width
// reads 4464). BMP: a width or height above 100000 in the info header means the old
// core header, whose 16-bit fields are read instead. Safe on any thread.
#include <cstdint>

struct ImageInfo {
    char type[8];  // "BMP", "JPEG", "GIF", "PNG" or "WEBP"
    std::int32_t width;
    std::int32_t height;
};

// 1 and *info filled, or 0 with *info untouched. `gbk_path` is a program (GBK) path.
int probe_image_size(const char* gbk_path, ImageInfo* info);
