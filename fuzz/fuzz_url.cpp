// Address utilities. Byte 0 is the extension's largest length; the rest is the text.
// The resolver takes the text up to its first line feed as the base and the rest as the
// reference, once as it stands and once with the base as an exchange would give it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "http/url.h"

namespace {

bool is_dot_segment(std::string_view segment) {
    return segment == "." || segment == "..";
}

// The path of an absolute result: after "scheme:" and "//authority", up to "?" or "#".
std::string_view path_of(std::string_view resolved) {
    std::size_t colon = resolved.find_first_of(":/?#");
    if (colon != std::string_view::npos && resolved[colon] == ':')
        resolved.remove_prefix(colon + 1);
    if (resolved.starts_with("//")) {
        resolved.remove_prefix(std::min(resolved.find_first_of("/?#", 2), resolved.size()));
    }
    return resolved.substr(0, resolved.find_first_of("?#"));
}

void check_resolved(const std::string& resolved, bool dot_segments_gone) {
    // It goes into a request line: only printable ASCII other than space.
    for (char c : resolved) {
        auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte > 0x20 && byte < 0x7F);
    }
    if (!dot_segments_gone) return;
    std::string_view path = path_of(resolved);
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        FUZZ_CHECK(!is_dot_segment(path.substr(start, end - start)));
        start = end + 1;
    }
}

void fuzz_resolver(std::string_view text) {
    std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return;
    std::string_view base = text.substr(0, newline);
    std::string_view reference = text.substr(newline + 1);
    check_resolved(url_resolve(base, reference), false);
    UrlParts parts;
    if (!url_parse(base, &parts)) return;
    std::string resolved = url_resolve(url_text(parts), reference);
    check_resolved(resolved, true);
    // Resolving again changes nothing, and what an exchange would send keeps to the rules.
    FUZZ_CHECK(url_resolve(resolved, "") == resolved.substr(0, resolved.find('#')));
    UrlParts next;
    if (url_parse(resolved, &next)) {
        FUZZ_CHECK(next.path.starts_with('/'));
        FUZZ_CHECK(next.path.find('#') == std::string::npos);
        check_resolved(next.path, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int max_length = data[0] % 24;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    UrlParts parts;
    if (url_parse(text, &parts)) {
        FUZZ_CHECK(!parts.path.empty() && parts.path[0] == '/');
        FUZZ_CHECK(!parts.host.empty() && parts.host.find_first_of("/?#@") == std::string::npos);
        FUZZ_CHECK(parts.port >= 1 && parts.port <= 65535);
        check_resolved(parts.path, true);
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

    fuzz_resolver(text);
    return 0;
}
