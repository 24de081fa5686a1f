#include "http/response_header.h"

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
    while (char* line = text_cut_at(&cursor, "\r\n")) {
        std::string_view value;
        if (value_after(line, "Content-Length: ", &value)) {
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
