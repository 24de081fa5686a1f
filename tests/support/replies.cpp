// Reply builders and the reading of recorded requests.
#include <strings.h>

#include <cstdio>

#include "tests/support/scripted_server.h"

namespace test_support {

// Builds raw HTTP/1.1 replies for scripted servers and parses recorded request heads. reply() lays
// out the status line, the header lines and the body; status_reply, ok_reply, chunked_reply and
// redirect_reply put their own framing field first and the caller's headers after it.
// RecordedRequest's methods all work on raw, the request head as received, up to and including its
// blank line.
std::string reply(std::string_view status, const std::vector<std::string>& headers,
                  std::string_view body) {
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\n";
    for (const auto& h : headers) {
        out += h;
        out += "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

std::string ok_reply(std::string_view body, const std::vector<std::string>& headers) {
    return status_reply(200, "OK", body, headers);
}

std::string status_reply(int code, std::string_view reason, std::string_view body,
                         const std::vector<std::string>& headers) {
    // The length is always body.size(); the caller's headers follow it.
    std::vector<std::string> all{"Content-Length: " + std::to_string(body.size())};
    all.insert(all.end(), headers.begin(), headers.end());
    return reply(std::to_string(code) + " " + std::string(reason), all, body);
}

// Empty pieces are skipped because a zero-size chunk would end the body; "0123456789" becomes
// "a\r\n0123456789\r\n", then the "0\r\n\r\n" terminator.
std::string chunked_body(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& p : pieces) {
        if (p.empty()) continue;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", p.size());
        out += size;
        out += p;
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

std::string chunked_reply(const std::vector<std::string>& pieces,
                          const std::vector<std::string>& headers) {
    std::vector<std::string> all{"Transfer-Encoding: chunked"};
    all.insert(all.end(), headers.begin(), headers.end());
    return reply("200 OK", all, chunked_body(pieces));
}

std::string redirect_reply(int code, std::string_view location,
                           const std::vector<std::string>& headers) {
    std::vector<std::string> all{"Location: " + std::string(location), "Content-Length: 0"};
    all.insert(all.end(), headers.begin(), headers.end());
    // The reason phrase is "Moved" whatever the code, and the body is empty to match
    // Content-Length: 0.
    return reply(std::to_string(code) + " Moved", all);
}

std::string RecordedRequest::request_line() const {
    return raw.substr(0, raw.find("\r\n"));
}

// Takes the text between the first and second space: "GET /a?x=1 HTTP/1.1" gives "/a?x=1"; a line
// without a space gives "".
std::string RecordedRequest::target() const {
    std::string line = request_line();
    std::size_t start = line.find(' ');
    if (start == std::string::npos) return {};
    std::size_t end = line.find(' ', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Walks the lines after the request line and stops at the blank line; the name matches
// case-insensitively only when ':' follows it directly, leading spaces of the value are dropped,
// and the first match wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    std::size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos + 2 < raw.size()) {
        std::size_t start = pos + 2;
        std::size_t end = raw.find("\r\n", start);
        if (end == std::string::npos || end == start) break;
        std::string_view line(raw.data() + start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::size_t value = name.size() + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            return std::string(line.substr(value));
        }
        pos = end;
    }
    return std::nullopt;
}

}  // namespace test_support
