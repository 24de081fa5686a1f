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
    bool isHttp10 = false;       // the status line begins "HTTP/1.0 "
    int retryAfterSeconds = -1;  // Retry-After in delta-seconds; -1 when absent or a date
    int contentLength = -1;      // -1 when the head has none (INT_MAX for larger values)
    bool contentLengthValid = true;  // false: a value that is not a plain decimal number,
                                     // or two different values
    std::string contentLengthText;   // every Content-Length value, joined by ", "
    int isChunked = 0;               // 1 when the transfer coding is exactly "chunked"
    std::string transferEncoding;    // every Transfer-Encoding value, joined by ", "
    std::string location;            // resolved against the request address; empty when absent
    std::string connection;          // value of the Connection line; empty when absent
    std::string contentEncoding;     // every coding other than "identity", joined by ", "
    std::string contentType;         // media type of Content-Type, lower case, without its
                                     // parameters; empty when absent
    bool contentTypeAgrees = true;   // false: two Content-Type lines name different types
    std::string contentTypeText;     // every Content-Type value as sent, joined by ", "
};

// Fills *header from the head (status line and header lines joined by CR LF, read as
// a text: it ends at a NUL byte). Names match ignoring case, the value without the
// spaces and tabs around it. Repeated Content-Length lines must agree, repeated
// Content-Type lines must name one type; repeated coding lines add to the list; any
// other repeated line overwrites the earlier value. A Location
// value is resolved against request_url with url_resolve.
void http_parse_header(std::string_view request_url, std::string_view head, ResponseHeader* header);

// Whether the Connection value lists `token` (ignoring case).
bool connection_has_token(const ResponseHeader& header, std::string_view token);
// Whether the connection may carry another exchange after this response: not with
// "close"; an HTTP/1.0 response only with "keep-alive".
bool response_keeps_connection(const ResponseHeader& header);
