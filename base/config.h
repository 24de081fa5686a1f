#pragma once
// Settings of the implementation (the maker's service, web addresses, trusted CA
// file and the like): built-in defaults in the code that uses them, overridden by a
// configuration file of "key = value" lines (UTF-8; '#' starts a comment line).
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A configuration file is a few lines; a larger one is refused, not read on.
inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

class Config {
public:
    // Reads a file. A missing file is an empty configuration (returns true) unless
    // `must_exist`; an unreadable file or one over kMaxConfigBytes returns false with
    // error set and changes nothing. A line without "=" is left out with a warning.
    bool load_file(const std::string& utf8_path, std::string* error, bool must_exist = false);
    // The value as written in the file (UTF-8, trimmed), or the fallback when absent.
    std::string get(std::string_view key, std::string_view fallback = {}) const;
    bool has(std::string_view key) const;
    void set(std::string key, std::string value) {
        values_[std::move(key)] = {std::move(value), 0};
    }
    // The file's line a key was read from (its last one); 0 for a key set in code.
    int line_of(std::string_view key) const;
    std::vector<std::string> keys() const;
    // The lines the last file read left out, each naming its line (GBK, whole sentences).
    const std::vector<std::string>& warnings() const { return warnings_; }

    // $ZELVO_CONFIG when set, else $XDG_CONFIG_HOME (or ~/.config)/ZelvoPictrove/zelvo.conf.
    static std::string default_path();
    // True when default_path() is a file the user named (ZELVO_CONFIG), which must exist.
    static bool default_path_named();
    // $XDG_CONFIG_HOME (or ~/.config)/ZelvoPictrove, UTF-8.
    static std::string user_folder();

private:
    struct Entry {
        std::string value;
        int line = 0;
    };
    std::map<std::string, Entry, std::less<>> values_;
    std::vector<std::string> warnings_;
};

// "配置文件第 N 行：" before a problem of that line; nothing for line 0 (set in code).
std::string config_line_prefix(int line);

// Sets each key to its value in the configuration file, keeping every other line as it
// is (comments, blank lines, other keys, lines without "="): the key's last line gets
// the new value, a key without a line gets one at the end. The file is replaced whole
// or not at all (written beside it, then renamed over it) and keeps its permissions; its
// folder is made when missing. False with a GBK error when the file cannot be read (it
// is then left alone) or written.
bool update_config_file(const std::string& utf8_path,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        std::string* error);
