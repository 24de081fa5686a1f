#pragma once
// Byte builders for picture headers in the probe and worker tests.
#include <cstdint>
#include <string>

namespace picture_bytes {

inline std::string le16(std::uint32_t v) {
    return {char(v), char(v >> 8)};
}
inline std::string le32(std::uint32_t v) {
    return le16(v) + le16(v >> 16);
}
inline std::string be16(std::uint32_t v) {
    return {char(v >> 8), char(v)};
}
inline std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v);
}

// The signature and header chunk of a PNG (the part the probe reads).
inline std::string png_header(std::uint32_t width, std::uint32_t height) {
    return "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x02\0\0\0", 5) + std::string(4, '\0');
}

}  // namespace picture_bytes
