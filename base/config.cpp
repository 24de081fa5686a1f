/*
 * Parses "key = value" text into a map that records each key's value and the line it came from,
 * and rewrites such a file for chosen keys. load_file reads the file up to a size bound, drops a
 * UTF-8 byte order mark, skips blank and '#' lines and records a warning for each line without
 * "="; get, has, line_of and keys then read the map. update_config_file splits the file into lines
 * that keep their own ends, replaces each key's last line or appends a new one, and replaces the
 * whole file. Paths in error texts are converted to GBK.
 */
#include "base/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/encoding.h"
#include "base/files.h"
#include "base/system.h"

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n";
    std::size_t first = text.find_first_not_of(kWhite);
    // Empty or all-whitespace text gives an empty view.
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

// Error texts are GBK like every text of the program; the path arrives as UTF-8.
std::string gbk_path_for_message(const std::string& utf8_path) {
    // If the path does not convert, the raw UTF-8 path is used in the message.
    return utf8_to_gbk(utf8_path).value_or(utf8_path);
}

// The key of a "key = value" line, or empty for a comment, a blank line or a line
// without "=".
std::string_view key_of_line(std::string_view line) {
    std::string_view text = trim(line);
    // A '#' counts only at the start of the trimmed line, so "a = b # c" keeps "b # c" as its
    // value.
    if (text.empty() || text.front() == '#') return {};
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return {};
    // The split is at the first "=", so "a = b = c" has the key "a".
    return trim(text.substr(0, equals));
}

}  // namespace

bool Config::load_file(const std::string& utf8_path, std::string* error, bool must_exist) {
    std::string content;
    if (!utf8_file_read_bounded(utf8_path, kMaxConfigBytes, &content)) {
        // errno is saved before building the message, which may change it.
        int cause = errno;
        if (cause == ENOENT && !must_exist) return true;
        if (error != nullptr) {
            *error =
                "无法读取配置文件 " + gbk_path_for_message(utf8_path) + ": " + std::strerror(cause);
        }
        return false;
    }
    // The bounded read stops at limit + 1 bytes, so a size above the limit means a larger file.
    if (content.size() > kMaxConfigBytes) {
        if (error != nullptr) {
            *error = "配置文件 " + gbk_path_for_message(utf8_path) + " 过大（最多 " +
                     std::to_string(kMaxConfigBytes) + " 字节）";
        }
        return false;
    }
    std::string_view rest = content;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    // Only the warnings are reset: keys from earlier loads or from set() stay, and a key in this
    // file overrides them.
    warnings_.clear();
    for (int number = 1; !rest.empty(); ++number) {
        std::size_t end = rest.find('\n');
        std::string_view text = trim(rest.substr(0, end));
        // A last line without '\n' is still read, and a final '\n' leaves rest empty, so no extra
        // line is counted.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (text.empty() || text.front() == '#') continue;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            // Only this line is lost; what the other lines set still counts.
            warnings_.push_back(config_line_prefix(number) + "没有 \"=\"，此行已忽略。");
            continue;
        }
        values_[std::string(trim(text.substr(0, equals)))] = {
            std::string(trim(text.substr(equals + 1))), number};
    }
    return true;
}

std::string config_line_prefix(int line) {
    return line > 0 ? "配置文件第 " + std::to_string(line) + " 行：" : std::string();
}

std::string Config::get(std::string_view key, std::string_view fallback) const {
    // The comparator std::less<> lets a string_view search the map without building a string.
    auto found = values_.find(key);
    return found != values_.end() ? found->second.value : std::string(fallback);
}

bool Config::has(std::string_view key) const {
    return values_.find(key) != values_.end();
}

int Config::line_of(std::string_view key) const {
    auto found = values_.find(key);
    return found != values_.end() ? found->second.line : 0;
}

std::vector<std::string> Config::keys() const {
    std::vector<std::string> keys;
    // The keys come in map order, sorted by bytes.
    for (const auto& entry : values_) keys.push_back(entry.first);
    return keys;
}

std::string Config::default_path() {
    std::string chosen = environment_utf8("ZELVO_CONFIG");
    // An empty variable counts as unset.
    if (!chosen.empty()) return chosen;
    return user_folder() + "/zelvo.conf";
}

bool Config::default_path_named() {
    return !environment_utf8("ZELVO_CONFIG").empty();
}

std::string Config::user_folder() {
    return user_settings_base() + "/ZelvoPictrove";
}

bool update_config_file(const std::string& utf8_path,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        std::string* error) {
    std::string content;
    // A missing file counts as empty content, so the new file holds only the appended lines.
    if (!utf8_file_read_bounded(utf8_path, kMaxConfigBytes, &content) && errno != ENOENT) {
        *error =
            "无法读取配置文件 " + gbk_path_for_message(utf8_path) + ": " + std::strerror(errno);
        return false;
    }
    if (content.size() > kMaxConfigBytes) {
        *error = "配置文件 " + gbk_path_for_message(utf8_path) + " 过大（最多 " +
                 std::to_string(kMaxConfigBytes) + " 字节）";
        return false;
    }
    // Lines with their own ends, so that CR LF files stay CR LF.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < content.size();) {
        std::size_t end = content.find('\n', at);
        // Each line keeps its '\n'; only the last line may lack one.
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(at, end - at));
        at = end;
    }
    const std::string line_end =
        content.find("\r\n") != std::string::npos ? std::string("\r\n") : std::string("\n");
    for (const auto& [key, value] : values) {
        std::string line = key + " = " + value;
        std::size_t last = lines.size();
        // All lines are scanned so that the last match wins, matching the line whose value
        // load_file keeps.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view text = lines[i];
            // A byte order mark on the first line would otherwise become part of that line's key.
            if (i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
            if (key_of_line(text) == key) last = i;
        }
        if (last == lines.size()) {
            // Example: for "a = 1\r\nb = 2", adding c gives "b = 2\r\n" and then "c = 4\r\n".
            if (!lines.empty() && lines.back().back() != '\n') lines.back() += line_end;
            lines.push_back(line + line_end);
            continue;
        }
        std::string& old = lines[last];
        const std::size_t body_end = old.find_first_of("\r\n");
        const std::string kept_end = body_end == std::string::npos ? "" : old.substr(body_end);
        const bool bom = last == 0 && old.substr(0, 3) == "\xEF\xBB\xBF";
        // The old line's end and any byte order mark are kept; only the text between them is
        // replaced.
        old = (bom ? "\xEF\xBB\xBF" : "") + line + kept_end;
    }
    std::string updated;
    for (const std::string& line : lines) updated += line;

    if (!utf8_file_replace(utf8_path, updated)) {
        *error =
            "无法写入配置文件 " + gbk_path_for_message(utf8_path) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
