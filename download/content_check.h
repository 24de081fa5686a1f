#pragma once
// Whether a saved answer is plainly not a picture: anti-bot and error pages served with
// status 200 would otherwise stay as broken picture files.
#include <optional>
#include <string>

// The failure text (GBK) when the response head (status line and headers) announces
// Content-Type text/html or text/plain, or the file's first byte after white space is
// "<"; nothing when it may be a picture.
std::optional<std::string> not_a_picture(const std::optional<std::string>& head,
                                         const std::string& file_path);
