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
    int contentLength = -1;  // -1 when the head has none
    int isChunked = 0;       // 1 for the line "Transfer-Encoding: chunked"
    std::string location;    // resolved against the request address; empty when absent
    std::string connection;  // value of the Connection line; empty when absent
    std::string contentEncoding;
};

// Fills *header from the head (status line and header lines joined by CR LF, read as
// a text: it ends at a NUL byte). Names match ignoring case with exactly one space
// after the colon; a repeated line overwrites the earlier value. A Location value is
// resolved against request_url with url_resolve.
void http_parse_header(std::string_view request_url, std::string_view head, ResponseHeader* header);
