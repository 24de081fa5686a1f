/*
 * Builds the ExchangeError for each failure an exchange can report, pairing an HttpFailure kind
 * with a readable text made from that failure's figures. Bytes from the server are cut to a limit
 * and have control bytes escaped before they enter a text. Every function here stands alone and
 * keeps no state.
 */
#include "http/failure_text.h"

#include "base/text_format.h"
#include "base/text_utils.h"

// The cut comes before escaping, so the result may be longer than limit; a limit above the size
// keeps every byte.
std::string shown_server_bytes(std::string_view bytes, std::size_t limit) {
    return escape_control_bytes(bytes.substr(0, limit));
}

ExchangeError status_failure(int status, std::string_view received) {
    // Only 404 gets a fixed text; any other status shows up to kShownServerBytes of what was
    // received.
    if (status == 404) return ExchangeError::of(HttpFailure::Status, "404 Not Found - 文件不存在");
    // The server's bytes escaped, as they go into the log and onto terminals, but the
    // head's lines shown as lines.
    return ExchangeError::of(HttpFailure::Status, "返回错误的http状态码:\n" +
                                                      escape_control_bytes_but_line_ends(
                                                          received.substr(0, kShownServerBytes)));
}

ExchangeError value_too_long_failure(const char* name, std::size_t length, std::size_t max) {
    // %d takes an int, so a length above INT32_MAX is shown as INT32_MAX.
    const int shown_length = length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
    return ExchangeError::of(HttpFailure::MalformedHead,
                             format_text("响应头 %s 过长: %d 字节, 上限 %d 字节", name,
                                         shown_length, static_cast<int>(max)));
}

ExchangeError refused_coding_failure(std::string_view codings) {
    return ExchangeError::of(HttpFailure::RefusedCoding,
                             "暂不支持处理 header.contentEncoding:" + shown_server_bytes(codings));
}

ExchangeError bad_length_failure(std::string_view values) {
    return ExchangeError::of(HttpFailure::MalformedHead,
                             "响应头 Content-Length 无效: " + shown_server_bytes(values, 64));
}

ExchangeError announced_too_large_failure(uint32_t length, int64_t ceiling, bool names_limit) {
    return ExchangeError::of(HttpFailure::TooLarge,
                             names_limit
                                 ? format_text("header.contentLength: %u, >允许的最大值: %d",
                                               length, static_cast<int>(ceiling))
                                 : format_text("header.contentLength: %u, 大于10M", length));
}

ExchangeError empty_body_failure() {
    return ExchangeError::of(HttpFailure::EmptyBody, "服务器返回的文件是空的: 0 字节");
}

// The time-out is shown in whole seconds, truncated: 9500 ms shows as 9.
ExchangeError deadline_failure(int timeout_ms, long long received) {
    return ExchangeError::of(
        HttpFailure::TooSlow,
        format_text("传输超时: %d 秒内没有收完, 已收到 %lld 字节", timeout_ms / 1000, received));
}

// The speed is received*1000/elapsed_ms: 30000 bytes over 15000 ms shows 15 seconds and 2000 bytes
// per second.
ExchangeError too_slow_failure(long long elapsed_ms, long long received, int min_speed) {
    return ExchangeError::of(
        HttpFailure::TooSlow,
        format_text("传输太慢: %lld 秒内平均每秒 %lld 字节, 低于每秒 %d 字节", elapsed_ms / 1000,
                    received * 1000 / elapsed_ms, min_speed));
}

ExchangeError redirect_limit_failure() {
    return ExchangeError::of(HttpFailure::RedirectLimit, "HTTP连继跳转已超过允许的次数。");
}
