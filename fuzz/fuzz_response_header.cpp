// The response head parser with Location resolution. The input is the request address,
// a line feed, then the head.
#include <cstdint>
#include <string>

#include "base/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "http/response_header.h"

namespace {

// Whatever the value, the result is the value after a piece of the request address
// (its start, or all of it with a "/"), or the absolute value itself.
void check_resolved(std::string_view url, std::string_view value, const std::string& resolved) {
    FUZZ_CHECK(resolved.size() >= value.size());
    FUZZ_CHECK(std::string_view(resolved).substr(resolved.size() - value.size()) == value);
    std::string_view before = std::string_view(resolved).substr(0, resolved.size() - value.size());
    if (before.empty()) return;
    std::string with_slash = std::string(url) + "/";
    FUZZ_CHECK(std::string_view(with_slash).starts_with(before));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    std::string_view url = input.substr(0, newline);
    std::string_view head = input.substr(newline + 1);

    ResponseHeader header;
    http_parse_header(url, head, &header);
    FUZZ_CHECK(header.isChunked == 0 || header.isChunked == 1);
    FUZZ_CHECK(header.isChunked == 0 ||
               text_starts_with_nocase(header.transferEncoding.c_str(), "chunked"));
    FUZZ_CHECK(header.statusCode >= 0 && header.statusCode <= 999);
    FUZZ_CHECK(header.contentLength >= -1);
    FUZZ_CHECK(header.retryAfterSeconds >= -1);
    // Values never keep the white space around them.
    for (const std::string* value : {&header.connection, &header.transferEncoding}) {
        FUZZ_CHECK(value->empty() || (value->front() != ' ' && value->front() != '\t' &&
                                      value->back() != ' ' && value->back() != '\t'));
    }
    FUZZ_CHECK(header.connection.find("\r\n") == std::string::npos);

    // The rest of the input as one Location value.
    std::string value(head.substr(0, head.find('\0')));
    check_resolved(url, value, resolve_location(url, value));
    return 0;
}
