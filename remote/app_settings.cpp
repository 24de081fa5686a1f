/*
 * Builds the program's settings from built-in defaults, some of which are kept with every byte
 * lowered at compile time and are revealed by default_app_settings. load_app_settings then lays a
 * parsed Config over them key by key through SettingsReader. A bad value leaves that setting at
 * its default and adds one GBK sentence to a list of problems. Keys that match no entry of
 * setting_docs are reported together with the nearest known key by edit distance. The result goes
 * to the HTTP client through apply_http_settings, apply_http_limits and apply_run_concurrency;
 * save_run_settings writes part of it back, and fill_service_address completes its addresses.
 */
#include "remote/app_settings.h"

#include <algorithm>
#include <cstddef>

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/sockets.h"
#include "base/text_format.h"
#include "base/utf8_check.h"
#include "http/http_client.h"
#include "http/http_default.h"

namespace {

// Amount by which the built-in scrambled texts are lowered in the binary.
constexpr int kBuiltinShift = 3;

// A text lowered by kBuiltinShift while compiling, so the binary holds only the
// scrambled bytes; revealed when the settings are made.
template <std::size_t N>
struct Scrambled {
    char bytes[N];
    // Runs only at compile time. bytes{} leaves the last element zero, so only the N - 1
    // characters before the literal's terminator are lowered, each wrapping modulo 256 through the
    // char cast.
    consteval Scrambled(const char (&plain)[N]) : bytes{} {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            bytes[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) - kBuiltinShift);
        }
    }
    std::string reveal() const {
        std::string plain;
        // Adding kBuiltinShift back undoes the constructor exactly for every nonzero byte of the
        // literal, so the revealed text equals the source text.
        unscramble_text(std::string_view(bytes, N - 1), kBuiltinShift, &plain);
        return plain;
    }
};

constexpr Scrambled kRequestTemplate{"http://{host}/zelvo/settings.asp?v={version}"};
constexpr Scrambled kMsgFetchFailed{
    "无法从服务器获取软件的运行设置，软件将退出。\n\n请检查网络连接，然后重新启动软件。"};
constexpr Scrambled kMsgNotice{"软件有一条新的通知，是否现在打开网页查看？"};
constexpr Scrambled kMsgUpdate{
    "当前版本已停止使用，请下载安装新版本。\n\n点击[确定]按钮，打开新版本的下载页面。"};
constexpr Scrambled kNoticeUrl{"http://{host}/notice.html"};
constexpr Scrambled kUpdateUrl{"http://{host}/download.html"};

// Upper bound of remote.shift as read_shift accepts it; the problem text in read_shift states the
// same 0 to 64 range.
constexpr int kMaxShift = 64;

// Empty text passes, so an empty value is accepted by every reader using this test and clears that
// setting.
bool all_bytes(std::string_view text, bool (*allowed)(unsigned char)) {
    for (unsigned char byte : text) {
        if (!allowed(byte)) return false;
    }
    return true;
}

// Printable ASCII without the space: 0x21 '!' through 0x7E '~'.
bool is_address_byte(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F;
}

// Letters, digits, '.', '-' and ':', so "host:port" passes.
bool is_host_byte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == ':';
}

// Accepts only unsigned digits, at most nine of them, so number stays below 10^9 and cannot
// overflow. Leading zeros pass ("007" gives 7); a sign or a space fails. *value is written only on
// success, which lets callers keep their default. Example: "3600001" with limit 3600000 fails.
bool parse_decimal(std::string_view text, long limit, int* value) {
    if (text.empty() || text.size() > 9) return false;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number > limit) return false;
    *value = static_cast<int>(number);
    return true;
}

// Reads the settings one key at a time, keeping the first error.
class SettingsReader {
public:
    // Holds a reference, so config must outlive the reader.
    explicit SettingsReader(const Config& config) : config_(config) {}

    bool ok() const { return problems_.empty(); }
    const std::vector<std::string>& problems() const { return problems_; }

    // Must run before any read_scrambled call, because shift_ is the amount those calls raise
    // bytes by. A bad value leaves shift_ at 0, so the scrambled keys are then read as plain text.
    void read_shift() {
        if (!config_.has("remote.shift")) return;
        if (!parse_decimal(config_.get("remote.shift"), kMaxShift, &shift_)) {
            fail("remote.shift", "应为 0 到 64 之间的整数");
        }
    }

    // An absent key leaves the default. An empty value passes all_bytes and empties the field,
    // which for service.host means no service.
    void read_plain(std::string_view key, bool (*allowed)(unsigned char), std::string* field) {
        if (!config_.has(key)) return;
        std::string value = config_.get(key);
        if (!all_bytes(value, allowed)) return fail(key, "含有不允许的字符");
        *field = std::move(value);
    }

    // After unscrambling, the whole address must be printable ASCII without spaces; otherwise the
    // built-in address stays.
    void read_scrambled_address(std::string_view key, std::string* field) {
        std::string value;
        if (!read_scrambled(key, &value)) return;
        if (!all_bytes(value, is_address_byte)) return fail(key, "不是有效的网址");
        *field = std::move(value);
    }

    // The file holds UTF-8 while the program's texts are GBK. Invalid UTF-8 and text that
    // utf8_to_gbk cannot convert both lead to the same problem.
    void read_scrambled_message(std::string_view key, std::string* field) {
        std::string value;
        if (!read_scrambled(key, &value)) return;
        std::optional<std::string> gbk;
        if (is_valid_utf8(value)) gbk = utf8_to_gbk(value);
        if (!gbk) return fail(key, "不是有效的 UTF-8 文本");
        *field = std::move(*gbk);
    }

    // An empty value is allowed and clears the fallback; anything else must be a dotted IPv4
    // address that inet_pton accepts, returning 1.
    void read_ipv4(std::string_view key, std::string* field) {
        if (!config_.has(key)) return;
        std::string value = config_.get(key);
        in_addr parsed{};
        if (!value.empty() && inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
            return fail(key, "不是有效的 IPv4 地址");
        }
        *field = std::move(value);
    }

    // `what` names the unit after the range ("整数", "毫秒数").
    void read_number(const NumberSetting& setting, const char* what, int* field) {
        // The high bound is enforced inside parse_decimal and the low bound after it. Example:
        // http.io_timeout_ms = 0 parses to 0, is below low 1, and gives "应为 1 到 3600000 之间的毫秒数".
        if (!config_.has(setting.key)) return;
        int value = 0;
        if (!parse_decimal(config_.get(setting.key), setting.high, &value) || value < setting.low) {
            return fail(setting.key,
                        format_text("应为 %d 到 %d 之间的%s", setting.low, setting.high, what));
        }
        *field = value;
    }

    // Matching is exact and case-sensitive: "ON" or " on" is a problem, and the field keeps its
    // value.
    void read_switch(std::string_view key, bool* field) {
        if (!config_.has(key)) return;
        std::string value = config_.get(key);
        if (value == "1" || value == "on" || value == "true") {
            *field = true;
        } else if (value == "0" || value == "off" || value == "false") {
            *field = false;
        } else {
            fail(key, "应为 on 或 off");
        }
    }

    // "auto" turns HTTP/2 offering on and "1.1" turns it off; save_run_settings writes back these
    // same two spellings.
    void read_http_version(bool* http2) {
        if (!config_.has(kSettingHttpVersion)) return;
        const std::string value = config_.get(kSettingHttpVersion);
        if (value == "auto") {
            *http2 = true;
        } else if (value == "1.1") {
            *http2 = false;
        } else {
            fail(kSettingHttpVersion, "应为 auto 或 1.1");
        }
    }

    // Empty means no extra CA file. A non-empty path must be readable when the settings are
    // loaded, or the problem is reported with its line.
    void read_readable_file(std::string_view key, std::string* field) {
        if (!config_.has(key)) return;
        std::string value = config_.get(key);
        if (!value.empty() && !utf8_file_readable(value)) {
            return fail(key, "指定的文件无法读取");
        }
        *field = std::move(value);
    }

private:
    // Returns false both when the key is absent, which is no problem, and when a byte would leave
    // 1..255 after raising by shift_; only the second records a problem. Example: shift 64 with a
    // stored byte 0xC0 gives 0x100, which fails.
    bool read_scrambled(std::string_view key, std::string* value) {
        if (!config_.has(key)) return false;
        if (!unscramble_text(config_.get(key), shift_, value)) {
            fail(key, "无法按 remote.shift 还原");
            return false;
        }
        return true;
    }

    // Every problem names the key's line through config_line_prefix and says the built-in setting
    // is used. That holds because no reader writes its field after calling fail.
    void fail(std::string_view key, std::string_view reason) {
        problems_.push_back(config_line_prefix(config_.line_of(key)) + "配置项 " +
                            std::string(key) + " 的值无效：" + std::string(reason) +
                            "，此项使用内置设置。");
    }

    const Config& config_;
    // Stays 0 until read_shift reads a valid remote.shift.
    int shift_ = 0;
    // Filled in reading order; ok() is true only while it is empty.
    std::vector<std::string> problems_;
};

// Levenshtein distance: the fewest single-byte insertions, deletions and changes.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Keeps one row of the dynamic-programming table: row[j] is the distance between the first i
    // bytes of a and the first j bytes of b. diagonal holds the previous row's row[j - 1] before
    // it is overwritten. Example: "htp.version" against "http.version" gives 1, one insertion.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// If utf8_to_gbk fails, the key is shown as "?". With no known key near enough, the line is said
// to be ignored; otherwise the nearest key is offered.
std::string unknown_key_warning(const std::string& key, int line) {
    // A key from the file is UTF-8; the warning is GBK like every text inside.
    std::string shown = utf8_to_gbk(key).value_or("?");
    std::string nearest = nearest_setting_key(key);
    return config_line_prefix(line) + shown + ": 未知的配置项" +
           (nearest.empty() ? "，此行已忽略。" : "，是否是 " + nearest + "？");
}

}  // namespace

// Subtraction wraps modulo 256 through the char cast, so any shift gives a result; only the
// reverse can fail.
std::string scramble_text(std::string_view plain, int shift) {
    std::string stored(plain);
    for (char& byte : stored) byte = static_cast<char>(static_cast<unsigned char>(byte) - shift);
    return stored;
}

// Each raised byte must land in 1..255, so a result of 0 or above 255 fails. *plain is written
// only on success. Example: shift 3 and stored 0x3E give 0x41 'A'.
bool unscramble_text(std::string_view stored, int shift, std::string* plain) {
    std::string result(stored.size(), '\0');
    for (std::size_t i = 0; i < stored.size(); ++i) {
        int byte = static_cast<unsigned char>(stored[i]) + shift;
        if (byte < 1 || byte > 0xFF) return false;
        result[i] = static_cast<char>(byte);
    }
    *plain = std::move(result);
    return true;
}

AppSettings default_app_settings() {
    AppSettings settings;
    settings.request_template = kRequestTemplate.reveal();
    settings.msg_fetch_failed = kMsgFetchFailed.reveal();
    settings.msg_notice = kMsgNotice.reveal();
    settings.msg_update = kMsgUpdate.reveal();
    settings.notice_url = kNoticeUrl.reveal();
    settings.update_url = kUpdateUrl.reveal();
    // The only address kept in plain text, matching web.unzip_url being read with read_plain.
    settings.unzip_url = "http://{host}/unzip.html";
    return settings;
}

bool load_app_settings(const Config& config, AppSettings* settings, std::string* error,
                       std::vector<std::string>* problems) {
    *settings = default_app_settings();
    // *settings already holds the defaults, so earlier contents never survive a load.
    SettingsReader reader(config);
    reader.read_plain("service.host", is_host_byte, &settings->service_host);
    reader.read_plain("service.domain_suffix", is_host_byte, &settings->service_domain_suffix);
    reader.read_ipv4("service.fallback_ipv4", &settings->service_fallback_ipv4);
    // Must come before the six remote.* reads below, which unscramble with this shift.
    reader.read_shift();
    reader.read_scrambled_address("remote.request_template", &settings->request_template);
    reader.read_scrambled_message("remote.msg_fetch_failed", &settings->msg_fetch_failed);
    reader.read_scrambled_message("remote.msg_notice", &settings->msg_notice);
    reader.read_scrambled_message("remote.msg_update", &settings->msg_update);
    reader.read_scrambled_address("remote.notice_url", &settings->notice_url);
    reader.read_scrambled_address("remote.update_url", &settings->update_url);
    reader.read_plain("web.unzip_url", is_address_byte, &settings->unzip_url);
    reader.read_readable_file("http.ca_file", &settings->ca_file);
    reader.read_number(kSettingIoTimeout, "毫秒数", &settings->io_timeout_ms);
    reader.read_number(kSettingTransferTimeout, "秒数", &settings->transfer_timeout_s);
    reader.read_number(kSettingMinSpeed, "每秒字节数 (0 为不检查)", &settings->min_speed_bytes);
    reader.read_number(kSettingParallel, "整数", &settings->download_parallel);
    reader.read_number(kSettingRetries, "整数", &settings->download_retries);
    reader.read_switch(kSettingCheckContent, &settings->download_check_content);
    reader.read_number(kSettingStreams, "整数", &settings->download_streams);
    reader.read_http_version(&settings->http2);
    // Problems are ordered as follows: the Config's own warnings, then the readers' problems in
    // the order of the reads above, then unknown keys.
    std::vector<std::string> found = config.warnings();
    found.insert(found.end(), reader.problems().begin(), reader.problems().end());
    for (const std::string& key : config.keys()) {
        // nearest_setting_key returns the key itself only for an exact entry of setting_docs,
        // since distance 0 always beats the threshold of at least 2. So documented keys not read
        // here, such as web.help_url, count as known.
        if (nearest_setting_key(key) == key) continue;
        found.push_back(unknown_key_warning(key, config.line_of(key)));
    }
    // *error gets the first problem only when there is one; otherwise it is left as it was.
    if (!found.empty() && error != nullptr) *error = found.front();
    const bool ok = found.empty();
    if (problems != nullptr) *problems = std::move(found);
    return ok;
}

bool load_app_settings_file(const std::string& utf8_path, AppSettings* settings, std::string* error,
                            std::vector<std::string>* problems, bool must_exist) {
    Config config;
    if (!config.load_file(utf8_path, error, must_exist)) {
        *settings = default_app_settings();
        return false;
    }
    // A loaded file returns true even when its lines had problems. They reach only *problems, and
    // the first one goes into this local, not into *error.
    std::string first;
    load_app_settings(config, settings, &first, problems);
    return true;
}

std::string nearest_setting_key(std::string_view key) {
    std::string nearest;
    // The threshold grows with key length. The 12-byte key "http.verison" starts best at 5, so it
    // allows distance up to 4, and its distance 2 to "http.version" is offered. A one-byte key
    // allows at most 1. On a tie, the earlier entry of setting_docs wins because the test is
    // strict.
    std::size_t best = key.size() / 4 + 2;  // farther is a different word, not a slip
    for (const SettingDoc& doc : setting_docs()) {
        const std::size_t distance = edit_distance(key, doc.key);
        if (distance < best) {
            best = distance;
            nearest = doc.key;
        }
    }
    return nearest;
}

const std::vector<SettingDoc>& setting_docs() {
    // Built once, on the first call. Its order decides the row order of the generated tables and
    // which key wins a tie in nearest_setting_key, and every key listed here counts as known to
    // load_app_settings.
    static const std::vector<SettingDoc> docs = {
        {"service.host", u8"empty",
         u8"the maker's service, `host` or `host:port`. Empty: the program asks no service "
         u8"for anything at start"},
        {"service.domain_suffix", u8"empty",
         u8"host names ending in it are connected at `service.fallback_ipv4` when they cannot "
         u8"be resolved"},
        {"service.fallback_ipv4", u8"empty", u8"that fallback address"},
        {"remote.request_template", u8"`http://{host}/zelvo/settings.asp?v={version}`",
         u8"address of the settings record fetched at start (`{host}`: `service.host`, "
         u8"`{version}`: 8.3)"},
        {"remote.msg_fetch_failed", u8"built-in Chinese text",
         u8"error shown when the record cannot be fetched; the program then ends"},
        {"remote.msg_notice", u8"built-in Chinese text",
         u8"question of notice \"1\"; Yes opens `remote.notice_url`"},
        {"remote.msg_update", u8"built-in Chinese text",
         u8"information of notice \"2\"; then `remote.update_url` opens and the program ends"},
        {"remote.notice_url", u8"`http://{host}/notice.html`", u8"the page of notice \"1\""},
        {"remote.update_url", u8"`http://{host}/download.html`", u8"the page of notice \"2\""},
        {"remote.shift", u8"`0`",
         u8"the six `remote.*` values above are stored scrambled: each byte of the value in "
         u8"this file is lowered by this amount (0 to 64; 0: written plain)"},
        {"web.website_url", u8"empty",
         u8"menu \"官方网站\" and the about box; empty: the entry is hidden"},
        {"web.help_url", u8"empty",
         u8"menu \"使用帮助\"; empty: the guide shipped with the program"},
        {"web.unzip_url", u8"`http://{host}/unzip.html`",
         u8"help page opened when the program is started from inside an archive"},
        {"http.ca_file", u8"empty", u8"an extra trusted CA file (PEM) besides the system's"},
        {kSettingIoTimeout.key, u8"`10000`",
         u8"send and receive time-out of every connection, in milliseconds (1 to 3600000)"},
        {kSettingTransferTimeout.key, u8"`300`",
         u8"the longest one exchange (request to last byte) may take, in seconds (1 to "
         u8"86400); a slower picture fails"},
        {kSettingMinSpeed.key, u8"`1024`",
         u8"an exchange that has run 30 seconds fails when its average is below this many "
         u8"bytes a second (0 to 100000000); `0` turns the check off"},
        {kSettingParallel.key, u8"`6`",
         u8"pictures in transfer at once during a run over HTTP/1.1 connections (1 to 16); 1 "
         u8"fetches each picture when the run reaches it"},
        {kSettingStreams.key, u8"`100`",
         u8"pictures in transfer at once over one host's HTTP/2 connection (1 to 100), fewer "
         u8"when the server allows fewer"},
        {kSettingHttpVersion, u8"`auto`",
         u8"`auto`: https addresses offer HTTP/2 and the server's choice decides (plain http "
         u8"stays HTTP/1.1); `1.1`: HTTP/1.1 only (`zelvo-cli --http1.1` does the same for "
         u8"one run)"},
        {kSettingRetries.key, u8"`2`",
         u8"further tries of a picture whose failure may pass (connect failure or time-out, "
         u8"connection lost, status 5xx, 408, 429), after about 1 s, then 3 s (0 to 10)"},
        {kSettingCheckContent, u8"`on`",
         u8"a page answered in place of a picture (text/html, text/plain, a body starting "
         u8"with `<`) is a failed picture (`on` or `off`)"},
    };
    return docs;
}

void apply_http_settings(const AppSettings& settings) {
    http_set_ca_file(settings.ca_file);
    http_set_service_fallback(settings.service_domain_suffix, settings.service_fallback_ipv4);
    http_set_h2(settings.http2);
    http_set_streams(settings.download_streams);
    // Also applies the time limits, so callers need not call apply_http_limits as well.
    apply_http_limits(settings);
}

int apply_run_concurrency(const AppSettings& settings, int jobs) {
    // Example: with jobs 0, download.parallel 6, HTTP/2 on and 100 streams, each host gets 6
    // connections and 100 pictures are returned, since one HTTP/2 connection can carry them. jobs
    // 3 gives 3 in any case, and HTTP/2 off gives 6.
    const int connections = jobs > 0 ? jobs : settings.download_parallel;
    http_set_connections_per_host(connections);
    if (jobs > 0 || !settings.http2) return connections;
    return std::max(connections, settings.download_streams);
}

void apply_http_limits(const AppSettings& settings) {
    http_set_io_timeout_ms(settings.io_timeout_ms);
    http_set_transfer_timeout_s(settings.transfer_timeout_s);
    http_set_min_speed_bytes(settings.min_speed_bytes);
}

bool save_run_settings(const std::string& utf8_path, const AppSettings& settings,
                       std::string* error) {
    // Values are written in the forms the readers accept, so a saved file loads back to the same
    // settings: switches as "on"/"off" and HTTP/2 as "auto"/"1.1".
    return update_config_file(
        utf8_path,
        {{kSettingParallel.key, std::to_string(settings.download_parallel)},
         {kSettingStreams.key, std::to_string(settings.download_streams)},
         {kSettingRetries.key, std::to_string(settings.download_retries)},
         {kSettingCheckContent, settings.download_check_content ? "on" : "off"},
         {kSettingIoTimeout.key, std::to_string(settings.io_timeout_ms)},
         {kSettingTransferTimeout.key, std::to_string(settings.transfer_timeout_s)},
         {kSettingMinSpeed.key, std::to_string(settings.min_speed_bytes)},
         {kSettingHttpVersion, settings.http2 ? "auto" : "1.1"}},
        error);
}

std::string fill_service_address(std::string_view text, const AppSettings& settings) {
    static constexpr std::string_view kHost = "{host}";
    static constexpr std::string_view kVersion = "{version}";
    std::string filled;
    while (!text.empty()) {
        if (text.starts_with(kHost)) {
            // Returns empty at once, discarding anything already filled, so a caller can tell the
            // address needs a service host that is not set.
            if (settings.service_host.empty()) return {};
            filled += settings.service_host;
            text.remove_prefix(kHost.size());
        } else if (text.starts_with(kVersion)) {
            filled += kProgramVersion;
            text.remove_prefix(kVersion.size());
        } else {
            filled += text.front();
            text.remove_prefix(1);
        }
    }
    return filled;
}
