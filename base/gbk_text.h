#pragma once
// The GBK character rule, once for the whole program: a lead byte 0x81..0xFE followed by a
// trail byte 0x40..0xFE (not 0x7F) is one two-byte character; any other byte is a character
// of its own. Texts from outside may be no valid GBK, so a lead byte without its trail is
// kept as one byte rather than swallowing the byte after it.
//
// Pure functions; safe on any thread.
#include <cstddef>
#include <string_view>

constexpr bool gbk_is_lead_byte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool gbk_is_trail_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}
// Bytes of the character that starts at `at` (< text.size()): 2 or 1.
std::size_t gbk_char_width(std::string_view text, std::size_t at);
// The longest prefix of `text` of at most `max_bytes` bytes that does not split a character.
std::string_view gbk_cut(std::string_view text, std::size_t max_bytes);

// The file-name walk's own rule: a byte 0xA1..0xFE (the GB2312 lead range) takes the byte
// after it, whatever it is. Names made with this rule must stay the names they always were.
constexpr bool gb2312_is_lead_byte(unsigned char byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}
