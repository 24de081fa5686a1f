// The POSIX side of the code page conversions: glibc's iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "base/encoding.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// glibc reports -1/EILSEQ after it has dropped characters under //IGNORE, and on
// long inputs it may even stop early at an internal buffer boundary. So the call is
// repeated while it still makes progress; what counts is whether the whole input
// was consumed. A truncated sequence at the end stops progress and stays a failure.
int convert_all(iconv_t cd, const char** in, std::size_t* in_left, char** out,
                std::size_t* out_left) {
    for (;;) {
        const char* before = *in;
        std::size_t result = iconv(cd, const_cast<char**>(in), in_left, out, out_left);
        if (result != static_cast<std::size_t>(-1)) return static_cast<int>(result);
        if (errno != EILSEQ) return -1;
        if (*in_left == 0) return 0;
        if (*in == before) return -1;
    }
}

}  // namespace

int iconv_convert(const char* from_set, const char* to_set, const char* input,
                  std::size_t input_length, char* output, std::size_t output_capacity,
                  std::size_t* written) {
    if (from_set == nullptr || to_set == nullptr || output == nullptr || output_capacity == 0 ||
        written == nullptr || (input == nullptr && input_length > 0)) {
        return -1;
    }
    std::string target = std::string(to_set) + "//IGNORE";
    iconv_t cd = iconv_open(target.c_str(), from_set);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;

    const char* in = input != nullptr ? input : "";
    std::size_t in_left = input_length;
    char* out = output;
    std::size_t out_left = output_capacity - 1;  // room for the NUL
    int result = convert_all(cd, &in, &in_left, &out, &out_left);
    *written = static_cast<std::size_t>(out - output);
    *out = '\0';
    iconv_close(cd);
    return result;
}

std::string gbk_to_utf8(std::string_view gbk) {
    // One GBK byte gives at most three UTF-8 bytes (a lone byte becomes U+FFFD).
    std::string area(3 * gbk.size() + 1, '\0');
    const char* in = gbk.data();
    std::size_t in_left = gbk.size();
    char* out = area.data();
    std::size_t out_left = area.size();

    iconv_t cd = iconv_open("UTF-8", "GBK");
    while (in_left > 0) {
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            iconv(cd, const_cast<char**>(&in), &in_left, &out, &out_left) !=
                static_cast<std::size_t>(-1)) {
            break;
        }
        if (in_left == 0) break;
        // An invalid or cut-off character: mark it and go on with the next byte. Without
        // a converter, ASCII passes and every other byte is marked.
        unsigned char byte = static_cast<unsigned char>(*in);
        if (cd == reinterpret_cast<iconv_t>(-1) && byte < 0x80) {
            *out++ = static_cast<char>(byte);
            --out_left;
        } else if (out_left >= 3) {
            std::memcpy(out, kReplacement, 3);
            out += 3;
            out_left -= 3;
        }
        ++in;
        --in_left;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    area.resize(static_cast<std::size_t>(out - area.data()));
    return area;
}
