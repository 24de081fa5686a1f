#pragma once
// The parsed head of a response, as the exchange needs it. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

// The largest values the exchange accepts; a longer value fails the exchange instead
// of being cut into a different address or value.
inline constexpr std::size_t kLocationMax = 511;
inline constexpr std::size_t kConnectionMax = 15;
inline constexpr std::size_t kContentEncodingMax = 31;

struct ResponseHeader {
    int statusCode = 0;          // three digits after "HTTP/1.x "; 0 when the status line has none
    int retryAfterSeconds = -1;  // Retry-After in delta-seconds; -1 when absent or a date
    int contentLength = -1;      // -1 when the head has none
    int isChunked = 0;           // 1 for the line "Transfer-Encoding: chunked"
    std::string location;        // resolved against the request address; empty when absent
    std::string connection;      // value of the Connection line; empty when absent
    std::string contentEncoding;
};

// Fills *header from the head (status line and header lines joined by CR LF, read as
// a text: it ends at a NUL byte). Names match ignoring case with exactly one space
// after the colon; a repeated line overwrites the earlier value.
void http_parse_header(std::string_view request_url, std::string_view head, ResponseHeader* header);

// A Location value resolved against the address that received it: absolute values as
// they stand, "/x" after the request's scheme and host, anything else after the request
// address's last "/".
std::string resolve_location(std::string_view request_url, std::string_view value);
