/*
 * Shortens a failure text to one log line. The text is split into lines; when the second line is a
 * status line ("HTTP/"), only the first line, that status line and the explaining head fields are
 * kept, and the body after the blank line is dropped. Otherwise every non-empty line is joined
 * with spaces.
 */
#include "download/failure_line.h"

#include <vector>

#include "base/text_utils.h"

namespace {

constexpr const char* kExplainingFields[] = {"Content-Type", "Content-Length", "Retry-After"};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A head sent with CRLF line ends would otherwise keep a '\r' in each field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "Name: value" when the line is one of the explaining fields, in any case.
bool explains(std::string_view line) {
    for (const char* name : kExplainingFields) {
        const std::string_view field(name);
        // The colon must follow the name directly, so "Content-Typed: x" does not count.
        if (line.size() > field.size() && line[field.size()] == ':' &&
            text_starts_with_nocase(std::string(line).c_str(), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string failure_log_text(std::string_view error) {
    const std::vector<std::string_view> lines = lines_of(error);
    if (lines.size() <= 1) return std::string(error);
    std::string shown(lines[0]);
    const bool head = lines[1].substr(0, 5) == "HTTP/";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (head && lines[i].empty()) break;  // the head ends; the body is left out
        if (head && i > 1 && !explains(lines[i])) continue;
        if (lines[i].empty()) continue;
        // For "Timeout\nHTTP/1.1 503\nServer: x\nRetry-After: 5\n\nbody" this gives "Timeout
        // HTTP/1.1 503，Retry-After: 5".
        shown += (head && i > 2) ? "，" : " ";
        shown += lines[i];
    }
    return shown;
}
