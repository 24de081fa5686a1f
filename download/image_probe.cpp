#include "download/image_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/files.h"

namespace {

constexpr int kHeaderBytes = 32;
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

// Walks the segments from file position 2 to the first baseline or progressive frame
// header. false when the walk leaves the segment structure or the file ends first.
bool read_jpeg(std::FILE* file, Reading* r) {
    if (std::fseek(file, 2, SEEK_SET) != 0) return false;
    for (;;) {
        unsigned char segment[4];
        if (std::fread(segment, 1, 4, file) != 4 || segment[0] != 0xFF) return false;
        unsigned char marker = segment[1];
        std::uint32_t length = be16(segment + 2);
        if (marker == 0xC0 || marker == 0xC2) break;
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

}  // namespace

int probe_image_size(const char* gbk_path, ImageInfo* info) {
    FilePtr file(file_open(gbk_path, "rb"));
    if (!file) return 0;
    unsigned char h[kHeaderBytes] = {};
    if (std::fread(h, 1, kHeaderBytes, file.get()) == 0 && std::ferror(file.get())) return 0;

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
