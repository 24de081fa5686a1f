/*
 * Supplies HttpSettings' defaults and its two lookups: the clock of the transfer limits and the
 * connect-to mapping.
 */
#include "http/http_settings.h"

#include <time.h>

namespace {

constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/92.0.4515.131 Safari/537.36";

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds from an unspecified start; only the difference of two readings means
    // anything.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

HttpSettings::HttpSettings() : user_agent(kDefaultUserAgent) {}

long long HttpSettings::now_ms() const {
    return clock != nullptr ? clock() : monotonic_ms();
}

ConnectTarget HttpSettings::connect_target(const std::string& host, int port) const {
    // The key is the exact host string and port; an unmapped pair connects to itself.
    auto it = connect_to.find({host, port});
    return it != connect_to.end() ? it->second : ConnectTarget{host, port};
}
