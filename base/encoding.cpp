// The conversions shared by every system, on top of the system's converter (encoding_system.h).
#include "base/encoding.h"

#include "base/encoding_system.h"

int iconv_convert(const char* from_set, const char* to_set, const char* input,
                  std::size_t input_length, char* output, std::size_t output_capacity,
                  std::size_t* written) {
    if (from_set == nullptr || to_set == nullptr || output == nullptr || output_capacity == 0 ||
        written == nullptr || (input == nullptr && input_length > 0)) {
        return -1;
    }
    return system_convert(from_set, to_set, input != nullptr ? input : "", input_length, output,
                          output_capacity, written);
}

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
