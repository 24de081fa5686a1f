// Address utilities. Byte 0 is the extension's largest length; the rest is the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int max_length = data[0] % 24;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    UrlParts parts;
    if (url_parse(text, &parts)) {
        FUZZ_CHECK(!parts.path.empty() && parts.path[0] == '/');
        FUZZ_CHECK(parts.host.find('/') == std::string::npos);
        FUZZ_CHECK(parts.host.size() + parts.path.size() <= text.size() + 1);
        url_parts_free(&parts);
        FUZZ_CHECK(parts.host.empty() && parts.path.empty());
    }

    std::vector<char> decoded(text.begin(), text.end());
    decoded.push_back('\0');
    int length = url_decode(decoded.data(), static_cast<int>(text.size()));
    FUZZ_CHECK(length >= 0 && length <= static_cast<int>(text.size()));
    FUZZ_CHECK(decoded[static_cast<std::size_t>(length)] == '\0');

    std::vector<char> extension(static_cast<std::size_t>(max_length) + 1, '\x7F');
    char* found = url_file_extension(text.c_str(), extension.data(), max_length);
    std::size_t found_length = std::strlen(extension.data());
    FUZZ_CHECK(found_length <= static_cast<std::size_t>(max_length));
    FUZZ_CHECK((found == nullptr) == (found_length == 0));
    if (found != nullptr) FUZZ_CHECK(std::strchr(found, '/') == nullptr);

    // Overflow in either number reader is undefined behaviour, which UBSan reports.
    (void)hex_to_int(text.c_str());
    (void)decimal_to_int(text);
    return 0;
}
