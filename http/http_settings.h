#pragma once
// The HTTP client's process-wide settings, read by every exchange and connection.
// The setters are in http/http_client.h; the ones below exist for tests only. Every
// function here may be called from any thread.
#include <string>

struct ConnectTarget {
    std::string host;
    int port;
};

std::string http_settings_user_agent();
std::string http_settings_ca_file();
std::string http_settings_service_suffix();
std::string http_settings_service_ipv4();
int http_settings_io_timeout_ms();
int http_settings_connect_wait_ms();
int http_settings_transfer_timeout_ms();
int http_settings_min_speed_bytes();
int http_settings_min_speed_window_ms();
// The clock of the transfer limits, in milliseconds (monotonic unless a test set one).
long long http_settings_now_ms();
// Where a connection for host:port is really opened (host:port itself unless mapped).
ConnectTarget http_settings_connect_target(const std::string& host, int port);

// How long a connect may take before it fails (default 10000 ms).
void http_set_connect_wait_ms(int milliseconds);
// The transfer limits in milliseconds: the whole transfer, and the time after which
// the average speed is checked (defaults 300000 and 30000; 0 or less is ignored).
void http_set_transfer_limits_ms(int transfer_timeout_ms, int min_speed_window_ms);
// Replaces the clock of the transfer limits (null restores the monotonic clock).
void http_set_clock(long long (*now_ms)());
// Every setting back to the value the process starts with.
void http_settings_restore_defaults();
