#include "http/response_header.h"

#include <algorithm>
#include <climits>

#include "base/text_utils.h"
#include "http/url.h"

namespace {

// Searches start at the ninth byte, past "https://" or "http://h".
constexpr std::size_t kPastScheme = 8;

// The rest of `line` after `name` when the line starts with it (ignoring case).
bool value_after(const char* line, const char* name, std::string_view* value) {
    if (!text_starts_with_nocase(line, name)) return false;
    *value = std::string_view(line).substr(std::string_view(name).size());
    return true;
}

bool equals_nocase(const char* text, const char* other) {
    return std::string_view(text).size() == std::string_view(other).size() &&
           text_starts_with_nocase(text, other);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.0" or "HTTP/1.1", one space, exactly three digits, then a space or the end.
int status_code(std::string_view line) {
    std::string version(line.substr(0, 9));
    if (line.size() < 12 || !(equals_nocase(version.c_str(), "HTTP/1.0 ") ||
                              equals_nocase(version.c_str(), "HTTP/1.1 "))) {
        return 0;
    }
    std::string_view code = line.substr(9, 3);
    if (!is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2])) return 0;
    if (line.size() > 12 && line[12] != ' ') return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Delta-seconds (digits only, large values held at INT_MAX); -1 for anything else,
// an HTTP-date included.
int delta_seconds(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return -1;
    long long seconds = 0;
    for (char c : value) {
        if (!is_digit(c)) return -1;
        seconds = std::min<long long>(seconds * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(seconds);
}

}  // namespace

std::string resolve_location(std::string_view request_url, std::string_view value) {
    std::string value_text(value);
    if (text_starts_with_nocase(value_text.c_str(), "http:") ||
        text_starts_with_nocase(value_text.c_str(), "https:")) {
        return value_text;
    }
    std::size_t slash = std::string_view::npos;
    if (request_url.size() > kPastScheme) {
        slash =
            value.starts_with('/') ? request_url.find('/', kPastScheme) : request_url.rfind('/');
        if (slash != std::string_view::npos && slash < kPastScheme) slash = std::string_view::npos;
    }
    if (slash == std::string_view::npos) {
        return std::string(request_url) + (value.starts_with('/') ? "" : "/") + value_text;
    }
    // "/x" replaces everything from the path on; "x" replaces the last segment.
    std::size_t keep = value.starts_with('/') ? slash : slash + 1;
    return std::string(request_url.substr(0, keep)) + value_text;
}

void http_parse_header(std::string_view request_url, std::string_view head,
                       ResponseHeader* header) {
    *header = ResponseHeader{};
    std::string text(head.substr(0, head.find('\0')));
    char* cursor = text.data();
    bool status_line = true;
    while (char* line = text_cut_at(&cursor, "\r\n")) {
        std::string_view value;
        if (status_line) {
            header->statusCode = status_code(line);
            status_line = false;
        }
        if (value_after(line, "Retry-After:", &value)) {
            header->retryAfterSeconds = delta_seconds(value);
        } else if (value_after(line, "Content-Length: ", &value)) {
            header->contentLength = decimal_to_int(value);
        } else if (equals_nocase(line, "Transfer-Encoding: chunked")) {
            header->isChunked = 1;
        } else if (value_after(line, "Location: ", &value)) {
            header->location = resolve_location(request_url, value);
        } else if (value_after(line, "Connection: ", &value)) {
            header->connection = std::string(value);
        } else if (value_after(line, "Content-Encoding: ", &value)) {
            header->contentEncoding = std::string(value);
        }
    }
}
