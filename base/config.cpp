#include "base/config.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/encoding.h"

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n";
    std::size_t first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

// Error texts are GBK like every text of the program; the path arrives as UTF-8.
std::string gbk_path_for_message(const std::string& utf8_path) {
    return utf8_to_gbk(utf8_path).value_or(utf8_path);
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Reads the file, at most limit + 1 bytes, so that a larger file shows as one and a
// device without end (/dev/zero) is not read on. Opened without blocking so that a
// pipe without a writer cannot hang the open; then read as usual. False with errno
// kept when it cannot be opened or read.
bool read_file_bounded(const std::string& path, std::size_t limit, std::string* content) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char block[4096];
    bool failed = false;
    while (content->size() <= limit) {
        std::size_t want = std::min(sizeof block, limit + 1 - content->size());
        ssize_t got = read(fd, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        content->append(block, static_cast<std::size_t>(got));
    }
    int cause = errno;
    close(fd);
    errno = cause;
    return !failed;
}

}  // namespace

bool Config::load_file(const std::string& utf8_path, std::string* error) {
    std::string content;
    if (!read_file_bounded(utf8_path, kMaxConfigBytes, &content)) {
        int cause = errno;
        if (cause == ENOENT) return true;
        if (error != nullptr) {
            *error =
                "无法读取配置文件 " + gbk_path_for_message(utf8_path) + ": " + std::strerror(cause);
        }
        return false;
    }
    if (content.size() > kMaxConfigBytes) {
        if (error != nullptr) {
            *error = "配置文件 " + gbk_path_for_message(utf8_path) + " 过大（最多 " +
                     std::to_string(kMaxConfigBytes) + " 字节）";
        }
        return false;
    }
    std::string_view rest = content;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    std::map<std::string, std::string, std::less<>> read;
    for (int number = 1; !rest.empty(); ++number) {
        std::size_t end = rest.find('\n');
        std::string_view text = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (text.empty() || text.front() == '#') continue;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            if (error != nullptr) {
                *error = "配置文件 " + gbk_path_for_message(utf8_path) + " 第 " +
                         std::to_string(number) + " 行没有 \"=\"";
            }
            return false;
        }
        read[std::string(trim(text.substr(0, equals)))] =
            std::string(trim(text.substr(equals + 1)));
    }
    // Only a file that was read whole changes the configuration.
    for (auto& [key, value] : read) values_[key] = std::move(value);
    return true;
}

std::string Config::get(std::string_view key, std::string_view fallback) const {
    auto found = values_.find(key);
    return found != values_.end() ? found->second : std::string(fallback);
}

bool Config::has(std::string_view key) const {
    return values_.find(key) != values_.end();
}

std::string Config::default_path() {
    const char* chosen = std::getenv("ZELVO_CONFIG");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return user_folder() + "/zelvo.conf";
}

std::string Config::user_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base =
        (xdg != nullptr && *xdg == '/') ? std::string(xdg) : home_folder() + "/.config";
    return base + "/ZelvoPictrove";
}
