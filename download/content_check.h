#pragma once
// Whether a saved answer is a picture, judged by what its body is: anti-bot and error
// pages (HTML, JSON, text in any encoding) served with status 200 would otherwise stay
// as broken picture files. A picture starts with the signature of JPEG, PNG, GIF, BMP,
// WebP, AVIF/HEIF, TIFF or ICO; an SVG counts only when the head types it
// image/svg+xml and the body is XML whose root is <svg>. Any thread.
#include <optional>
#include <string>

#include "http/response_header.h"

// The failure text (GBK) naming the Content-Type and the body's first bytes, escaped,
// when the body at `file_path` is not a picture, or the parsed head the client received
// has Content-Type lines that name different types; nothing when it is a picture.
std::optional<std::string> not_a_picture(const ResponseHeader& header,
                                         const std::string& file_path);
