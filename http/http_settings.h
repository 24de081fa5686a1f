#pragma once
// The settings of one HTTP client (HttpClient, http/http_client.h): a value that each
// exchange copies when it starts, so a change reaches the exchanges that start after it.
// The free functions below read and change the process's default client; the setters
// with a public face are in http/http_client.h, the ones here exist for tests only.
#include <map>
#include <string>
#include <utility>

// Streams one HTTP/2 connection carries at once at most, besides the server's own limit.
inline constexpr int kStreamsMin = 1;
inline constexpr int kStreamsMax = 100;
// As many as common servers allow (nginx 128, most others 100): at a 50 ms round trip 380
// pictures took 1.5x the time over 32 streams that they took over 100.
inline constexpr int kStreamsDefault = 100;

struct ConnectTarget {
    std::string host;
    int port;
};

struct HttpSettings {
    std::string user_agent;  // the program's own unless set
    std::string ca_file;     // extra trusted CA file (PEM); empty for none
    std::string service_suffix;
    std::string service_ipv4;
    int io_timeout_ms = 10000;
    int connect_wait_ms = 10000;
    int transfer_timeout_ms = 300000;
    int min_speed_bytes = 1024;
    int min_speed_window_ms = 30000;
    long long (*clock)() = nullptr;  // the transfer limits' clock; null: monotonic
    std::map<std::pair<std::string, int>, ConnectTarget> connect_to;
    bool offer_h2 = true;           // kept-alive https offers "h2" (http.version auto)
    int streams = kStreamsDefault;  // download.streams, kStreamsMin..kStreamsMax
    int connections_per_host = 0;   // HTTP/1.1 exchanges per host:port at once; 0: no limit

    HttpSettings();
    // The clock of the transfer limits, in milliseconds.
    long long now_ms() const;
    // Where a connection for host:port is really opened (host:port itself unless mapped).
    ConnectTarget connect_target(const std::string& host, int port) const;
};
