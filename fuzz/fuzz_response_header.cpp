// The response head parser with Location resolution (the resolver itself is fuzzed in
// fuzz_url). The input is the request address, a line feed, then the head.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/response_header.h"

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
    // The resolved target goes into a request line: nothing in it may break one.
    FUZZ_CHECK(header.location.find_first_of(" \t\r\n") == std::string::npos);
    return 0;
}
