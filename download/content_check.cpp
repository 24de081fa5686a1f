#include "download/content_check.h"

#include <cstdio>
#include <string_view>

#include "base/files.h"
#include "base/text_format.h"
#include "base/text_utils.h"

namespace {

// Bytes of the file looked at for the first character that is not white space.
constexpr std::size_t kLeadingBytes = 512;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The media type of the Content-Type header (without parameters), or empty.
std::string content_type(const std::string& head) {
    std::size_t line = 0;
    while ((line = head.find("\r\n", line)) != std::string::npos) {
        line += 2;
        const char* start = head.c_str() + line;
        if (!text_starts_with_nocase(start, "content-type:")) continue;
        std::string_view value(start + 13);
        value = value.substr(0, value.find("\r\n"));
        value = value.substr(0, value.find(';'));
        while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
        while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
        return std::string(value);
    }
    return {};
}

bool starts_with_markup(const std::string& file_path) {
    std::FILE* file = file_open(file_path.c_str(), "rb");
    if (file == nullptr) return false;
    char bytes[kLeadingBytes];
    std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    for (std::size_t i = 0; i < got; ++i) {
        if (!is_space(bytes[i])) return bytes[i] == '<';
    }
    return false;
}

}  // namespace

std::optional<std::string> not_a_picture(const std::optional<std::string>& head,
                                         const std::string& file_path) {
    if (head) {
        std::string type = content_type(*head);
        for (const char* page : {"text/html", "text/plain"}) {
            if (type.size() == std::string_view(page).size() &&
                text_starts_with_nocase(type.c_str(), page)) {
                return format_text("返回的内容不是图片（Content-Type: %.64s）", type.c_str());
            }
        }
    }
    if (starts_with_markup(file_path)) return std::string("返回的内容不是图片（内容以 < 开头）");
    return std::nullopt;
}
