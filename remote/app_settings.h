#pragma once
// Settings of the implementation: the maker's service and its web addresses, the
// texts of the start-up notices, and the HTTP client's process-wide settings.
// Built-in defaults live in the program; a configuration file (base/config.h) may
// override each of them.
//
// The request template, the three notice texts and the two notice addresses are kept
// scrambled, as the program has always kept them: every byte lowered by a small amount.
// The built-in values are stored that way in the binary; values in the configuration
// file are lowered by "remote.shift" (0 by default, so a person may write them plain).
//
// Texts here are GBK; addresses and host names are ASCII.
#include <string>
#include <string_view>
#include <vector>

#include "http/h2_exchange.h"

class Config;

struct AppSettings {
    // "host" or "host:port" of the maker's service; empty: there is no service and
    // nothing is asked of it at start.
    std::string service_host;
    // Address of the remote settings record, with "{host}" and "{version}" placeholders.
    std::string request_template;
    std::string msg_fetch_failed;  // error box when the record cannot be fetched
    std::string msg_notice;        // question of notice "1" (Yes opens notice_url)
    std::string msg_update;        // information of notice "2" (then update_url, then exit)
    std::string notice_url;        // may use "{host}"
    std::string update_url;        // may use "{host}"
    std::string unzip_url;         // help page on unpacking the program; may use "{host}"

    std::string service_domain_suffix;  // names under it fall back to service_fallback_ipv4
    std::string service_fallback_ipv4;
    std::string ca_file;  // extra trusted CA file (PEM, UTF-8 path); empty for none
    int io_timeout_ms = 10000;
    int transfer_timeout_s = 300;  // the longest one exchange may take
    int min_speed_bytes = 1024;    // lowest average speed after 30 s; 0: no check

    // Download runs: pictures in transfer at once, further tries of a failure that may
    // pass, and whether a page answered in place of a picture is a failure.
    int download_parallel = 6;
    int download_retries = 2;
    bool download_check_content = true;
    // HTTP/2: https offers it and the server's choice decides (http.version auto), or
    // HTTP/1.1 only ("1.1"); the streams one connection carries at once at most.
    bool http2 = true;
    int download_streams = kStreamsDefault;
};

inline constexpr int kParallelMin = 1;
inline constexpr int kParallelMax = 16;
inline constexpr int kRetriesMax = 10;

// A whole-number setting of download runs, its key and its range, as the configuration
// file and the window's settings dialog take it.
struct NumberSetting {
    const char* key;
    int low;
    int high;
};
inline constexpr NumberSetting kSettingParallel{"download.parallel", kParallelMin, kParallelMax};
inline constexpr NumberSetting kSettingStreams{"download.streams", kStreamsMin, kStreamsMax};
inline constexpr NumberSetting kSettingRetries{"download.retries", 0, kRetriesMax};
inline constexpr NumberSetting kSettingIoTimeout{"http.io_timeout_ms", 1, 3600000};
inline constexpr NumberSetting kSettingTransferTimeout{"http.transfer_timeout_s", 1, 86400};
inline constexpr NumberSetting kSettingMinSpeed{"http.min_speed_bytes", 0, 100000000};
inline constexpr const char* kSettingCheckContent = "download.check_content";
inline constexpr const char* kSettingHttpVersion = "http.version";  // "auto" or "1.1"

// The settings with every built-in default.
AppSettings default_app_settings();

// One key of the configuration file as the README and the manual pages show it: its
// default and meaning (UTF-8, `code` between backquotes). Those tables are generated
// from this list, and a key of the file that is not in it is warned about.
struct SettingDoc {
    const char* key;
    const char8_t* default_text;
    const char8_t* meaning;
};
const std::vector<SettingDoc>& setting_docs();

// The rule of both programs for a configuration file: a bad line or a bad value is left
// out alone, with a warning naming its line, and everything else still counts.
//
// Applies the configuration over the built-in defaults. A bad value leaves that setting
// at its default and the others as given. Returns false when something was left out:
// *error gets the first problem, *problems every one (GBK, whole sentences, each naming
// its line): the file's lines without "=", "配置项 KEY 的值无效：REASON，此项使用内置设置。"
// and "KEY: 未知的配置项，是否是 NEAREST？" for a key no setting has.
bool load_app_settings(const Config& config, AppSettings* settings, std::string* error,
                       std::vector<std::string>* problems = nullptr);

// Loads the file and applies it as above. False only when the file cannot be read (then
// with the built-in settings and *error set), or when `must_exist` and it is missing; the
// problems of its lines go to *problems.
bool load_app_settings_file(const std::string& utf8_path, AppSettings* settings, std::string* error,
                            std::vector<std::string>* problems = nullptr, bool must_exist = false);

// The known key nearest to `key` by edit distance, or empty when none is near.
std::string nearest_setting_key(std::string_view key);

// Gives the HTTP client its settings (CA file, service fallback, time-out). Called
// before the first exchange.
void apply_http_settings(const AppSettings& settings);
// Only its time limits (time-outs and lowest speed), which a run may change.
void apply_http_limits(const AppSettings& settings);

// The pictures a run has in transfer at once, and the HTTP/1.1 connections per host
// it gives the client: `jobs` when above 0, else download.parallel; with HTTP/2, as
// many pictures as download.streams lets one connection carry (the client holds the
// others of a host to what its connection allows).
int apply_run_concurrency(const AppSettings& settings, int jobs);

// Writes the settings of download runs (the keys above) into the configuration file,
// keeping its other lines. False with a GBK error when it cannot be read or written.
bool save_run_settings(const std::string& utf8_path, const AppSettings& settings,
                       std::string* error);

// The template (or address) with "{host}" replaced by the service host and "{version}"
// by the program version ("8.3"). Empty when the text needs a host and none is set.
std::string fill_service_address(std::string_view text, const AppSettings& settings);

// Scrambling as the stored texts use it: every byte lowered (scramble) or raised
// (unscramble) by `shift`. Unscramble fails (false) when a byte would leave 1..255.
std::string scramble_text(std::string_view plain, int shift);
bool unscramble_text(std::string_view stored, int shift, std::string* plain);

// The program version as the service expects it.
inline constexpr const char* kProgramVersion = "8.3";
