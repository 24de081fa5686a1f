#include "http/http_settings.h"

#include <time.h>

#include "http/http_client.h"

namespace {

constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/92.0.4515.131 Safari/537.36";

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

HttpSettings::HttpSettings() : user_agent(kDefaultUserAgent) {}

long long HttpSettings::now_ms() const {
    return clock != nullptr ? clock() : monotonic_ms();
}

ConnectTarget HttpSettings::connect_target(const std::string& host, int port) const {
    auto it = connect_to.find({host, port});
    return it != connect_to.end() ? it->second : ConnectTarget{host, port};
}

std::string http_settings_user_agent() {
    return http_default_client().settings().user_agent;
}
int http_settings_io_timeout_ms() {
    return http_default_client().settings().io_timeout_ms;
}
void http_set_connect_wait_ms(int milliseconds) {
    http_default_client().set_connect_wait_ms(milliseconds);
}
void http_set_transfer_limits_ms(int transfer_timeout_ms, int min_speed_window_ms) {
    http_default_client().set_transfer_limits_ms(transfer_timeout_ms, min_speed_window_ms);
}
void http_set_clock(long long (*now_ms)()) {
    http_default_client().set_clock(now_ms);
}
void http_settings_restore_defaults() {
    http_default_client().restore_defaults();
}
