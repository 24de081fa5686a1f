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
    // Reads a file. A missing file is an empty configuration (returns true); an
    // unreadable file, one over kMaxConfigBytes or a line without "=" returns false
    // with error set.
    bool load_file(const std::string& utf8_path, std::string* error);
    // The value as written in the file (UTF-8, trimmed), or the fallback when absent.
    std::string get(std::string_view key, std::string_view fallback = {}) const;
    bool has(std::string_view key) const;
    void set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

    // $ZELVO_CONFIG when set, else $XDG_CONFIG_HOME (or ~/.config)/ZelvoPictrove/zelvo.conf.
    static std::string default_path();
    // $XDG_CONFIG_HOME (or ~/.config)/ZelvoPictrove, UTF-8.
    static std::string user_folder();

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// Sets each key to its value in the configuration file, keeping every other line as it
// is (comments, blank lines, other keys, lines without "="): the key's last line gets
// the new value, a key without a line gets one at the end. The file is replaced whole
// or not at all (written beside it, then renamed over it) and keeps its permissions; its
// folder is made when missing. False with a GBK error when the file cannot be read (it
// is then left alone) or written.
bool update_config_file(const std::string& utf8_path,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        std::string* error);
