#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "base/text_utils.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int decimal_to_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), limit);
    }
    if (negative) return static_cast<int>(-value);
    return static_cast<int>(std::min(value, static_cast<long long>(INT_MAX)));
}

int url_parse(std::string_view address_view, UrlParts* parts) {
    if (parts == nullptr || address_view.find('\0') != std::string_view::npos) return 0;
    std::string address(address_view);
    if (!text_starts_with_nocase(address.c_str(), "http") && address.compare(0, 2, "//") != 0) {
        return 0;
    }
    std::size_t first_slash = address.find('/');
    if (first_slash == std::string::npos) return 0;
    // The host starts after the two slashes that follow the scheme. An address too
    // short to have them ("http/") has no host part at all.
    std::size_t host_start = first_slash + 2;
    if (host_start > address.size()) return 0;
    std::size_t path_start = address.find('/', host_start);
    if (path_start == std::string::npos) {
        address.push_back('/');
        path_start = address.size() - 1;
    }
    std::string_view authority(address.data() + host_start, path_start - host_start);

    UrlParts result;
    result.path = address.substr(path_start);
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        result.host = std::string(authority.substr(0, colon));
        result.port = decimal_to_int(authority.substr(colon + 1));
    } else {
        result.host = std::string(authority);
        result.port = address.compare(0, 6, "https:") == 0 ? 443 : 80;
    }
    *parts = std::move(result);
    return 1;
}

void url_parts_free(UrlParts* parts) {
    if (parts == nullptr) return;
    parts->host.clear();
    parts->host.shrink_to_fit();
    parts->path.clear();
    parts->path.shrink_to_fit();
}

int url_decode(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        if (buffer != nullptr) buffer[0] = '\0';
        return 0;
    }
    int out = 0;
    for (int in = 0; in < length; ++in) {
        char c = buffer[in];
        int remaining = length - in - 1;
        if (c == '+') {
            buffer[out++] = ' ';
        } else if (c == '%' && remaining >= 2 && hex_digit(buffer[in + 1]) >= 0 &&
                   hex_digit(buffer[in + 2]) >= 0) {
            buffer[out++] =
                static_cast<char>(hex_digit(buffer[in + 1]) * 16 + hex_digit(buffer[in + 2]));
            in += 2;
        } else {
            buffer[out++] = c;
        }
    }
    buffer[out] = '\0';
    return out;
}

char* url_file_extension(const char* address, char* out, int max_length) {
    if (out == nullptr) return nullptr;
    out[0] = '\0';
    if (address == nullptr || max_length <= 0) return nullptr;
    const char* last_slash = std::strrchr(address, '/');
    if (last_slash == nullptr) return nullptr;
    const char* dot = std::strrchr(last_slash, '.');
    if (dot == nullptr) return nullptr;
    const char* start = dot + 1;
    const char* end = std::strchr(start, '?');
    if (end == nullptr) end = std::strchr(start, '#');
    std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
    if (length > static_cast<std::size_t>(max_length))
        length = static_cast<std::size_t>(max_length);
    if (length == 0) return nullptr;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return out;
}

int32_t hex_to_int(const char* text) {
    if (text == nullptr) return 0;
    // The first byte is not examined: "0x1A" and "Zx1A" read alike.
    if (text[0] != '\0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    for (int digit; (digit = hex_digit(*text)) >= 0; ++text) {
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}
