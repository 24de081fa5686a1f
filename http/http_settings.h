#pragma once
// The HTTP client's process-wide settings, read by every exchange and connection.
// The setters are in http/http_client.h; the two below exist for tests only. Every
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
// Where a connection for host:port is really opened (host:port itself unless mapped).
ConnectTarget http_settings_connect_target(const std::string& host, int port);

// How long a connect may take before it fails (default 10000 ms).
void http_set_connect_wait_ms(int milliseconds);
