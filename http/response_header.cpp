#include "http/response_header.h"

#include "base/text_utils.h"
#include "http/url.h"

namespace {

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
            // An empty value names no target: resolved, it would be the request itself.
            header->location = value.empty() ? std::string() : url_resolve(request_url, value);
        } else if (value_after(line, "Connection: ", &value)) {
            header->connection = std::string(value);
        } else if (value_after(line, "Content-Encoding: ", &value)) {
            header->contentEncoding = std::string(value);
        }
    }
}
