// The conversions shared by every system, on top of the system's iconv_convert.
#include "base/encoding.h"

std::optional<std::string> utf8_to_gbk(std::string_view utf8) {
    std::string area(2 * utf8.size() + 1, '\0');
    std::size_t produced = 0;
    if (iconv_convert("UTF-8", "GBK", utf8.data(), utf8.size(), area.data(), area.size(),
                      &produced) < 0) {
        return std::nullopt;
    }
    area.resize(produced);
    return area;
}

std::optional<std::string> utf8_to_gbk_exact(std::string_view utf8) {
    std::optional<std::string> gbk = utf8_to_gbk(utf8);
    // Whatever was dropped or could not be read makes the way back differ.
    if (!gbk || gbk_to_utf8(*gbk) != utf8) return std::nullopt;
    return gbk;
}
