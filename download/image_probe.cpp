#include "download/image_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/files.h"

namespace {

constexpr std::size_t kHeaderBytes = 32;
constexpr std::int64_t kMaxInfoHeaderSide = 100000;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t be16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t le24(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16);
}
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int64_t file_length(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    long length = std::ftell(file);
    return length < 0 ? 0 : length;
}

struct Reading {
    const char* type = nullptr;
    std::int64_t size = 0;  // the file size (from the BMP header, else the real one)
    std::int64_t width = 0;
    std::int64_t height = 0;
};

void read_bmp(const unsigned char* h, Reading* r) {
    // 64-bit so that the absolute value of the smallest 32-bit number is defined.
    r->width = std::llabs(static_cast<std::int32_t>(le32(h + 18)));
    r->height = std::llabs(static_cast<std::int32_t>(le32(h + 22)));
    if (r->width > kMaxInfoHeaderSide || r->height > kMaxInfoHeaderSide) {
        r->width = le16(h + 18);
        r->height = le16(h + 20);
    }
    r->size = le32(h + 2);
}

// A start-of-frame marker: C0 to CF but the three markers that share the range (C4
// Huffman tables, C8 reserved, CC arithmetic coding conditioning), so baseline,
// extended, progressive, lossless and arithmetic-coded frames all count.
bool is_frame_marker(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from file position 2 to the first frame header. false when the
// walk leaves the segment structure or the file ends first.
bool read_jpeg(std::FILE* file, Reading* r) {
    if (std::fseek(file, 2, SEEK_SET) != 0) return false;
    for (;;) {
        unsigned char segment[4];
        if (std::fread(segment, 1, 4, file) != 4 || segment[0] != 0xFF) return false;
        unsigned char marker = segment[1];
        std::uint32_t length = be16(segment + 2);
        if (is_frame_marker(marker)) break;
        // The length counts its own two bytes; anything shorter would walk backwards
        // over the same segment for ever.
        if (length < 2) return false;
        if (std::fseek(file, static_cast<long>(length) - 2, SEEK_CUR) != 0) return false;
    }
    unsigned char frame[5];  // sample precision, height, width
    if (std::fread(frame, 1, 5, file) != 5) return false;
    r->height = be16(frame + 1);
    r->width = be16(frame + 3);
    r->size = file_length(file);
    return true;
}

bool is_webp(const unsigned char* h) {
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0;
}

// The first chunk of a WebP file gives the size: a lossy frame (VP8), a lossless one
// (VP8L) or the extended header's canvas (VP8X). All lie within the first 30 bytes,
// which must all be there: zeros in place of missing bytes would read as a size.
bool read_webp(const unsigned char* h, std::size_t got, Reading* r) {
    constexpr std::size_t kSizeEnd = 30;
    static_assert(kSizeEnd <= kHeaderBytes);
    if (got < kSizeEnd) return false;
    const unsigned char* chunk = h + 12;
    const unsigned char* data = h + 20;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // Frame tag (3 bytes), start code, then 14-bit sizes with a 2-bit scale above.
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return false;
        r->width = le16(data + 6) & 0x3FFF;
        r->height = le16(data + 8) & 0x3FFF;
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        // Signature byte, then width - 1 and height - 1 in 14 bits each.
        if (data[0] != 0x2F) return false;
        const std::uint32_t bits = le32(data + 1);
        r->width = (bits & 0x3FFF) + 1;
        r->height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(chunk, "VP8X", 4) == 0) {
        // Flags and reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
        r->width = le24(data + 4) + 1;
        r->height = le24(data + 7) + 1;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int probe_image_size(const char* gbk_path, ImageInfo* info) {
    FilePtr file(file_open(gbk_path, "rb"));
    if (!file) return 0;
    unsigned char h[kHeaderBytes] = {};
    const std::size_t got = std::fread(h, 1, kHeaderBytes, file.get());
    if (got == 0 && std::ferror(file.get())) return 0;

    Reading r;
    if (h[0] == 'B' && h[1] == 'M') {
        r.type = "BMP";
        read_bmp(h, &r);
    } else if (h[0] == 0xFF && h[1] == 0xD8) {
        r.type = "JPEG";
        if (!read_jpeg(file.get(), &r)) return 0;
    } else if (h[0] == 'G' && h[1] == 'I') {
        r.type = "GIF";
        r.width = le16(h + 6);
        r.height = le16(h + 8);
        r.size = file_length(file.get());
    } else if (h[0] == 0x89 && h[1] == 0x50) {
        r.type = "PNG";
        r.width = be16(h + 18);
        r.height = be16(h + 22);
        r.size = file_length(file.get());
    } else if (is_webp(h)) {
        r.type = "WEBP";
        if (!read_webp(h, got, &r)) return 0;
        r.size = file_length(file.get());
    } else {
        return 0;
    }
    if (r.size <= 0 || r.width <= 0 || r.height == 0) return 0;
    std::memset(info->type, 0, sizeof info->type);
    std::strcpy(info->type, r.type);
    info->width = static_cast<std::int32_t>(r.width);
    info->height = static_cast<std::int32_t>(r.height);
    return 1;
}
