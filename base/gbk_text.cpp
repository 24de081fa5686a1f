/*
 * Measures GBK characters by their lead and trail bytes and cuts a text to a byte budget without
 * splitting a two-byte character.
 */
#include "base/gbk_text.h"

std::size_t gbk_char_width(std::string_view text, std::size_t at) {
    bool pair = gbk_is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                gbk_is_trail_byte(static_cast<unsigned char>(text[at + 1]));
    return pair ? 2 : 1;
}

std::string_view gbk_cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t width = gbk_char_width(text, end);
        // With max_bytes 2 on "a", lead, trail, "b": "a" fits (end 1), the pair would end at 3, so
        // the cut is "a".
        if (end + width > max_bytes) break;
        end += width;
    }
    return text.substr(0, end);
}
