/*
 * Converts between HTTP/1.1 text and HTTP/2 header fields, keeping no state. h2_request_fields()
 * parses a GET request head line by line into the four pseudo-header fields followed by the
 * remaining headers, using helpers that lower-case names, trim spaces and tabs and drop
 * connection-specific headers. h2_response_head() goes the other way, writing a status line and
 * one header line per field.
 */
#include "http/h2_messages.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lowered;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool connection_specific(std::string_view lowered_name) {
    constexpr std::array<std::string_view, 5> kNames{"connection", "keep-alive", "proxy-connection",
                                                     "transfer-encoding", "upgrade"};
    return std::find(kNames.begin(), kNames.end(), lowered_name) != kNames.end();
}

// "GET <target> HTTP/1.x": the target.
bool request_target(std::string_view line, std::string_view* target) {
    constexpr std::string_view kGet = "GET ";
    if (!line.starts_with(kGet)) return false;
    line.remove_prefix(kGet.size());
    const std::size_t space = line.find(' ');
    // The target must be non-empty and followed by a space: "GET  HTTP/1.1", with two spaces,
    // fails because space is 0.
    if (space == 0 || space == std::string_view::npos) return false;
    if (!line.substr(space + 1).starts_with("HTTP/1.")) return false;
    *target = line.substr(0, space);
    return true;
}

}  // namespace

bool h2_request_fields(std::string_view request, std::vector<H2Field>* fields) {
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    // head keeps the last header line's CR LF but not the blank line, so every line in it ends in
    // CR LF and the loop below needs no special last case.
    std::string_view head = request.substr(0, head_end + kLineEnd.size());
    const std::size_t first_end = head.find(kLineEnd);
    std::string_view target;
    if (!request_target(head.substr(0, first_end), &target)) return false;
    head.remove_prefix(first_end + kLineEnd.size());

    // :authority starts empty at index 2 and takes Host's value below, which keeps the four
    // pseudo-header fields ahead of every other field.
    std::vector<H2Field> out{{":method", "GET"},
                             {":scheme", "https"},
                             {":authority", ""},
                             {":path", std::string(target)}};
    bool has_host = false;
    while (!head.empty()) {
        const std::size_t end = head.find(kLineEnd);
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        // Any header line without a name before its colon rejects the whole request.
        if (colon == 0 || colon == std::string_view::npos) return false;
        std::string name = lower_case(trim_spaces(line.substr(0, colon)));
        const std::string_view value = trim_spaces(line.substr(colon + 1));
        // Matched after lower-casing, so "HOST" counts too; a repeated Host leaves the last value.
        if (name == "host") {
            out[2].value = std::string(value);
            has_host = true;
        } else if (!connection_specific(name)) {
            out.push_back({std::move(name), std::string(value)});
        }
    }
    // Without a Host line :authority would stay empty, so the request is rejected.
    if (!has_host) return false;
    *fields = std::move(out);
    return true;
}

std::string h2_response_head(int status, const std::vector<H2Field>& fields) {
    // Example: status 200 with field content-type: text/html gives "HTTP/1.1 200", CR LF,
    // "content-type: text/html", with no reason phrase.
    std::string head = "HTTP/1.1 " + std::to_string(status);
    for (const H2Field& field : fields) {
        head += kLineEnd;
        head += field.name;
        head += ": ";
        head += field.value;
    }
    return head;
}
