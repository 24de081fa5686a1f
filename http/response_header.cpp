#include "http/response_header.h"

#include <algorithm>
#include <climits>

#include "base/text_utils.h"
#include "http/url.h"

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// `text` without the spaces and tabs around it.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool equals_nocase(std::string_view text, std::string_view other) {
    if (text.size() != other.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(text[i]) != fold(other[i])) return false;
    }
    return true;
}

// A header line "name:value": the value without the white space around it when the
// name (the bytes before the colon) is `name`, ignoring case.
bool value_of(std::string_view line, std::string_view name, std::string_view* value) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !equals_nocase(line.substr(0, name.size()), name)) {
        return false;
    }
    *value = trim_spaces(line.substr(name.size() + 1));
    return true;
}

// A repeated list header is one list: its values joined by ", " (empty ones add nothing).
void add_to_list(std::string* list, std::string_view value) {
    if (value.empty()) return;
    if (!list->empty()) *list += ", ";
    *list += value;
}

// Only a plain decimal number; large values are held at INT_MAX (beyond every limit).
bool plain_decimal(std::string_view text, int* value) {
    if (text.empty()) return false;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
    }
    *value = static_cast<int>(number);
    return true;
}

// Every Content-Length value (a line may hold a list) must be the same plain number.
void take_content_length(std::string_view value, ResponseHeader* header) {
    add_to_list(&header->contentLengthText, value);
    while (true) {
        std::size_t comma = value.find(',');
        int number;
        if (!plain_decimal(trim_spaces(value.substr(0, comma)), &number) ||
            (header->contentLength != -1 && header->contentLength != number)) {
            header->contentLengthValid = false;
        } else {
            header->contentLength = number;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

// The media type of a Content-Type value: before its parameters, lower case.
std::string media_type(std::string_view value) {
    std::string type(trim_spaces(value.substr(0, value.find(';'))));
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return type;
}

// Every Content-Type line must name the same type: a head that names two may be read
// either way.
// An empty value names no type.
void take_content_type(std::string_view value, ResponseHeader* header) {
    add_to_list(&header->contentTypeText, value);
    std::string type = media_type(value);
    if (type.empty()) return;
    if (header->contentType.empty()) {
        header->contentType = std::move(type);
    } else if (type != header->contentType) {
        header->contentTypeAgrees = false;
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.0" or "HTTP/1.1", one space, exactly three digits, then a space or the end.
int status_code(std::string_view line) {
    if (line.size() < 12 || !(equals_nocase(line.substr(0, 9), "HTTP/1.0 ") ||
                              equals_nocase(line.substr(0, 9), "HTTP/1.1 "))) {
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
    int seconds;
    return plain_decimal(value, &seconds) ? seconds : -1;
}

}  // namespace

void http_parse_header(std::string_view request_url, std::string_view head,
                       ResponseHeader* header) {
    *header = ResponseHeader{};
    std::string text(head.substr(0, head.find('\0')));
    char* cursor = text.data();
    bool status_line = true;
    while (char* line_start = text_cut_at(&cursor, "\r\n")) {
        std::string_view line(line_start), value;
        if (status_line) {
            header->statusCode = status_code(line);
            header->isHttp10 = equals_nocase(line.substr(0, 9), "HTTP/1.0 ");
            status_line = false;
        } else if (value_of(line, "Content-Length", &value)) {
            take_content_length(value, header);
        } else if (value_of(line, "Transfer-Encoding", &value)) {
            add_to_list(&header->transferEncoding, value);
        } else if (value_of(line, "Location", &value)) {
            // An empty value names no target: resolved, it would be the request itself.
            header->location = value.empty() ? std::string() : url_resolve(request_url, value);
        } else if (value_of(line, "Connection", &value)) {
            header->connection = std::string(value);
        } else if (value_of(line, "Content-Encoding", &value)) {
            // "identity" is no coding at all.
            if (!equals_nocase(value, "identity")) add_to_list(&header->contentEncoding, value);
        } else if (value_of(line, "Content-Type", &value)) {
            take_content_type(value, header);
        } else if (value_of(line, "Retry-After", &value)) {
            header->retryAfterSeconds = delta_seconds(value);
        }
    }
    header->isChunked = equals_nocase(header->transferEncoding, "chunked") ? 1 : 0;
}

bool connection_has_token(const ResponseHeader& header, std::string_view token) {
    std::string_view list(header.connection);
    while (true) {
        std::size_t comma = list.find(',');
        if (equals_nocase(trim_spaces(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

bool response_keeps_connection(const ResponseHeader& header) {
    if (connection_has_token(header, "close")) return false;
    return !header.isHttp10 || connection_has_token(header, "keep-alive");
}
