/*
 * Walks the text one sequence at a time: the lead byte fixes the sequence length and, for some
 * leads, narrows the second byte's range, and every later byte must be 0x80-0xBF; any other lead
 * (a continuation byte, 0xC0, 0xC1, 0xF5 and up) fails at once.
 */
#include "base/utf8_check.h"

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Compares against the bytes that remain, so a lone 0xE4 as the last byte leaves 1 < 3 and
        // fails.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char byte = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (byte < low || byte > high) : (byte < 0x80 || byte > 0xBF)) return false;
        }
        i += length;
    }
    return true;
}
