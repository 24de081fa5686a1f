#include "http/http_settings.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <utility>

#include "http/http_client.h"

namespace {

constexpr int kUserAgentMax = 255;

constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/92.0.4515.131 Safari/537.36";
constexpr int kDefaultIoTimeoutMs = 10000;
constexpr int kDefaultConnectWaitMs = 10000;
constexpr int kDefaultTransferTimeoutMs = 300000;
constexpr int kDefaultMinSpeedBytes = 1024;
constexpr int kDefaultMinSpeedWindowMs = 30000;

struct Settings {
    std::mutex lock;
    std::string user_agent = kDefaultUserAgent;
    std::string ca_file;
    std::string service_suffix;
    std::string service_ipv4;
    std::map<std::pair<std::string, int>, ConnectTarget> connect_to;
};

Settings& settings() {
    static Settings instance;
    return instance;
}

std::atomic<int> io_timeout_ms{kDefaultIoTimeoutMs};
std::atomic<int> connect_wait_ms{kDefaultConnectWaitMs};
std::atomic<int> transfer_timeout_ms{kDefaultTransferTimeoutMs};
std::atomic<int> min_speed_bytes{kDefaultMinSpeedBytes};
std::atomic<int> min_speed_window_ms{kDefaultMinSpeedWindowMs};
std::atomic<long long (*)()> clock_override{nullptr};

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string read_locked(std::string Settings::*field) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.*field;
}

// Every byte below 0x20 and DEL: any of them would break the request's header lines.
bool has_control_byte(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string http_settings_user_agent() {
    return read_locked(&Settings::user_agent);
}
std::string http_settings_ca_file() {
    return read_locked(&Settings::ca_file);
}
std::string http_settings_service_suffix() {
    return read_locked(&Settings::service_suffix);
}
std::string http_settings_service_ipv4() {
    return read_locked(&Settings::service_ipv4);
}
int http_settings_io_timeout_ms() {
    return io_timeout_ms.load();
}
int http_settings_connect_wait_ms() {
    return connect_wait_ms.load();
}
int http_settings_transfer_timeout_ms() {
    return transfer_timeout_ms.load();
}
int http_settings_min_speed_bytes() {
    return min_speed_bytes.load();
}
int http_settings_min_speed_window_ms() {
    return min_speed_window_ms.load();
}
long long http_settings_now_ms() {
    long long (*now)() = clock_override.load();
    return now != nullptr ? now() : monotonic_ms();
}

ConnectTarget http_settings_connect_target(const std::string& host, int port) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.connect_to.find({host, port});
    return it != s.connect_to.end() ? it->second : ConnectTarget{host, port};
}

void http_set_connect_wait_ms(int milliseconds) {
    connect_wait_ms.store(milliseconds);
}

void http_set_transfer_limits_ms(int transfer_timeout, int min_speed_window) {
    if (transfer_timeout > 0) transfer_timeout_ms.store(transfer_timeout);
    if (min_speed_window > 0) min_speed_window_ms.store(min_speed_window);
}

void http_set_clock(long long (*now_ms)()) {
    clock_override.store(now_ms);
}

void http_set_transfer_timeout_s(int seconds) {
    // Held below INT_MAX milliseconds.
    if (seconds > 0) transfer_timeout_ms.store(std::min(seconds, INT_MAX / 1000) * 1000);
}

void http_set_min_speed_bytes(int bytes_per_second) {
    if (bytes_per_second >= 0) min_speed_bytes.store(bytes_per_second);
}

int http_set_user_agent(std::string_view user_agent) {
    if (user_agent.size() > kUserAgentMax || has_control_byte(user_agent)) return 0;
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.user_agent = std::string(user_agent);
    return 1;
}

void http_set_ca_file(std::string_view pem_path) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ca_file = std::string(pem_path);
}

void http_set_service_fallback(std::string_view domain_suffix, std::string_view ipv4) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.service_suffix = std::string(domain_suffix);
    s.service_ipv4 = std::string(ipv4);
}

void http_set_io_timeout_ms(int milliseconds) {
    if (milliseconds > 0) io_timeout_ms.store(milliseconds);
}

void http_set_connect_to(std::string_view host, int port, std::string_view target_host,
                         int target_port) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::pair<std::string, int> key{std::string(host), port};
    if (target_host.empty()) {
        s.connect_to.erase(key);
    } else {
        s.connect_to[key] = ConnectTarget{std::string(target_host), target_port};
    }
}

void http_settings_restore_defaults() {
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        s.user_agent = kDefaultUserAgent;
        s.ca_file.clear();
        s.service_suffix.clear();
        s.service_ipv4.clear();
        s.connect_to.clear();
    }
    io_timeout_ms.store(kDefaultIoTimeoutMs);
    connect_wait_ms.store(kDefaultConnectWaitMs);
    transfer_timeout_ms.store(kDefaultTransferTimeoutMs);
    min_speed_bytes.store(kDefaultMinSpeedBytes);
    min_speed_window_ms.store(kDefaultMinSpeedWindowMs);
    clock_override.store(nullptr);
}
