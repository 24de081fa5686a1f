// The Windows side of the code page conversions: GBK is code page 936 of the Windows API,
// with the rules glibc's iconv follows on POSIX (see encoding.h), so that both systems
// give the same bytes. UTF-8 is read and written here, which keeps those rules exact.
#include <windows.h>

#include <cstring>

#include "base/encoding.h"
#include "base/encoding_system.h"

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;

// Code page 936 gives GBK's user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0) the
// private use characters; glibc's GBK has no character there, and neither has this.
bool private_use(char32_t value) {
    return value >= 0xE000 && value <= 0xF8FF;
}

enum class CharSet { Utf8, Gbk };

bool same_name(const char* a, const char* b) {
    return _stricmp(a, b) == 0;
}

bool char_set_named(const char* name, CharSet* set) {
    if (same_name(name, "UTF-8") || same_name(name, "UTF8")) {
        *set = CharSet::Utf8;
        return true;
    }
    if (same_name(name, "GBK") || same_name(name, "CP936")) {
        *set = CharSet::Gbk;
        return true;
    }
    return false;
}

// How one step of reading went: a character, a byte that starts none (dropped or
// marked by the caller), or the input ending inside a character.
enum class Step { Char, Bad, CutOff };

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One UTF-8 character at *at; strict: no overlong forms, surrogates or values above
// U+10FFFF. A bad byte is passed over alone.
Step read_utf8(std::string_view in, std::size_t* at, char32_t* out) {
    const unsigned char lead = static_cast<unsigned char>(in[*at]);
    int length = lead < 0x80                    ? 1
                 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0) {
        ++*at;
        return Step::Bad;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (*at + i >= in.size()) return Step::CutOff;
        const unsigned char next = static_cast<unsigned char>(in[*at + i]);
        // The second byte's range rules out overlong forms, surrogates and values past
        // U+10FFFF.
        bool fits = is_continuation(next);
        if (i == 1 && lead == 0xE0) fits = next >= 0xA0 && next <= 0xBF;
        if (i == 1 && lead == 0xED) fits = next >= 0x80 && next <= 0x9F;
        if (i == 1 && lead == 0xF0) fits = next >= 0x90 && next <= 0xBF;
        if (i == 1 && lead == 0xF4) fits = next >= 0x80 && next <= 0x8F;
        if (!fits) {
            ++*at;
            return Step::Bad;
        }
        value = (value << 6) | (next & 0x3F);
    }
    *at += static_cast<std::size_t>(length);
    *out = value;
    return Step::Char;
}

void write_utf8(char32_t value, std::string* out) {
    if (value < 0x80) {
        *out += static_cast<char>(value);
    } else if (value < 0x800) {
        *out += static_cast<char>(0xC0 | (value >> 6));
        *out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        *out += static_cast<char>(0xE0 | (value >> 12));
        *out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (value >> 18));
        *out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// One GBK character: a byte below 0x80, 0x80 (the euro sign, as in glibc's GBK), or a
// lead byte 0x81-0xFE with a trail byte 0x40-0xFE (not 0x7F) that code page 936 maps
// outside the private use area. A bad lead byte is passed over alone, so that the next
// byte may start a character.
Step read_gbk(std::string_view in, std::size_t* at, char32_t* out) {
    const unsigned char lead = static_cast<unsigned char>(in[*at]);
    if (lead < 0x80) {
        ++*at;
        *out = lead;
        return Step::Char;
    }
    if (lead == 0x80) {
        ++*at;
        *out = kEuro;
        return Step::Char;
    }
    if (lead == 0xFF) {
        ++*at;
        return Step::Bad;
    }
    if (*at + 1 >= in.size()) return Step::CutOff;
    const unsigned char trail = static_cast<unsigned char>(in[*at + 1]);
    wchar_t wide = 0;
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF ||
        MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, in.data() + *at, 2, &wide, 1) !=
            1 ||
        private_use(wide)) {
        ++*at;
        return Step::Bad;
    }
    *at += 2;
    *out = wide;
    return Step::Char;
}

Step read_char(CharSet set, std::string_view in, std::size_t* at, char32_t* out) {
    return set == CharSet::Utf8 ? read_utf8(in, at, out) : read_gbk(in, at, out);
}

// The character in the target set; false when it has no form there (dropped, as iconv's
// //IGNORE does). No "best fit": a character becomes itself or nothing.
bool write_char(CharSet set, char32_t value, std::string* out) {
    if (set == CharSet::Utf8) {
        write_utf8(value, out);
        return true;
    }
    if (value < 0x80) {
        *out += static_cast<char>(value);
        return true;
    }
    // GBK has no character outside the first plane, nor a private use one.
    if (value > 0xFFFF || private_use(value)) return false;
    const wchar_t wide = static_cast<wchar_t>(value);
    char bytes[4];
    BOOL defaulted = FALSE;
    int made = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes,
                                   sizeof bytes, nullptr, &defaulted);
    if (made <= 0 || defaulted) return false;
    out->append(bytes, static_cast<std::size_t>(made));
    return true;
}

}  // namespace

int system_convert(const char* from_set, const char* to_set, const char* input,
                   std::size_t input_length, char* output, std::size_t output_capacity,
                   std::size_t* written) {
    CharSet from{}, to{};
    if (!char_set_named(from_set, &from) || !char_set_named(to_set, &to)) return -1;

    std::string_view in(input, input_length);
    const std::size_t room = output_capacity - 1;  // room for the NUL
    std::size_t produced = 0;
    int result = 0;
    std::string character;
    for (std::size_t at = 0; at < in.size();) {
        char32_t value = 0;
        const std::size_t start = at;
        Step step = read_char(from, in, &at, &value);
        if (step == Step::CutOff) {
            result = -1;
            break;
        }
        // A lead byte and a byte of the trail range (0x40-0xFE, 0x7F too) that make no
        // character are dropped together, as glibc's GBK does.
        // glibc cannot pass over FEA1-FEFE at all: the conversion fails there.
        if (step == Step::Bad && from == CharSet::Gbk && at == start + 1 && at < in.size()) {
            const unsigned char lead = static_cast<unsigned char>(in[start]);
            const unsigned char trail = static_cast<unsigned char>(in[at]);
            if (lead == 0xFE && trail >= 0xA1 && trail <= 0xFE) {
                result = -1;
                break;
            }
            if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE) ++at;
        }
        character.clear();
        if (step == Step::Bad || !write_char(to, value, &character)) continue;
        if (produced + character.size() > room) {
            result = -1;
            break;
        }
        std::memcpy(output + produced, character.data(), character.size());
        produced += character.size();
    }
    *written = produced;
    output[produced] = '\0';
    return result;
}

std::string gbk_to_utf8(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    for (std::size_t at = 0; at < gbk.size();) {
        char32_t value = kReplacement;
        if (read_gbk(gbk, &at, &value) == Step::CutOff) ++at;
        write_utf8(value, &out);
    }
    return out;
}

std::wstring utf8_to_wide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t value = kReplacement;
        if (read_utf8(utf8, &at, &value) == Step::CutOff) at = utf8.size();
        if (value > 0xFFFF) {
            value -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (value >> 10));
            out += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
        } else {
            out += static_cast<wchar_t>(value);
        }
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t value = wide[at];
        const bool high = value >= 0xD800 && value <= 0xDBFF;
        if (high && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 && wide[at + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (wide[++at] - 0xDC00);
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = kReplacement;  // a lone surrogate
        }
        write_utf8(value, &out);
    }
    return out;
}
