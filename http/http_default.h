#pragma once
// The process's default client and the free calls over it: a convenience at the top of
// http/ for start-up (which configures the client through these), the front ends (which
// pass it to their runs) and tests. Nothing else in http/ reaches the default client: every
// other part works for the client it is given.
#include <string>
#include <string_view>

#include "http/exchange_engine.h"
#include "http/http_client.h"
#include "http/socket_connect.h"

struct HashMap;

// The process's default client, made at its first use; it lives as long as the process.
HttpClient& http_default_client();

// Initialises OpenSSL and the default client, and ignores SIGPIPE so that a peer that
// went away fails a write instead of ending the process. Called once at start-up
// before the first exchange; calling it again does nothing.
void http_client_init();

HttpResponsePtr http_request(std::string_view url, ConnectionMode keepAlive);
DownloadResultPtr http_download(std::string_view url, ConnectionMode keepAlive,
                                std::string_view filePath);
// exchange_run under the default client's settings (tests and fuzzers).
ExchangeOutcome exchange_run(Stream& stream, std::string_view request, std::string_view url,
                             int keepAlive, const ExchangeFlavour& flavour, BodySink& sink);

// ---- its settings ----

// Replaces the user agent sent in every request (at most 255 bytes). A text with
// CR, LF or any other control byte is refused (returns 0, setting unchanged).
int http_set_user_agent(std::string_view user_agent);
// Extra trusted CA file (PEM, a UTF-8 path as the system takes it) checked besides the
// system's store; empty for none.
void http_set_ca_file(std::string_view pem_path);
// The maker's service domain suffix and its fallback IPv4 address; an empty
// suffix means no fallback.
void http_set_service_fallback(std::string_view domain_suffix, std::string_view ipv4);
// Send and receive time-out of every new connection, in milliseconds (default 10000;
// 0 or less is ignored).
void http_set_io_timeout_ms(int milliseconds);
// The longest one exchange may take from its request to its last byte, in seconds
// (default 300; 0 or less is ignored). A server that trickles bytes just within the
// receive time-out still ends.
void http_set_transfer_timeout_s(int seconds);
// The lowest average speed, in bytes a second, of an exchange that has run 30 seconds
// (default 1024; 0 turns the check off, below 0 is ignored).
void http_set_min_speed_bytes(int bytes_per_second);
// Opens connections for host:port at target_host:target_port instead; the request, the
// pool key, the server name sent and the certificate check still use host and port.
// Lets tests and benchmarks reach a TLS server on a free loopback port under an https
// address. An empty target_host removes the mapping.
void http_set_connect_to(std::string_view host, int port, std::string_view target_host,
                         int target_port);
// How long a connect may take before it fails (default 10000 ms).
void http_set_connect_wait_ms(int milliseconds);
// The transfer limits in milliseconds: the whole transfer, and the time after which
// the average speed is checked (defaults 300000 and 30000; 0 or less is ignored).
void http_set_transfer_limits_ms(int transfer_timeout_ms, int min_speed_window_ms);
// Replaces the clock of the transfer limits (null restores the monotonic clock).
void http_set_clock(long long (*now_ms)());
// HTTP/2: whether https offers "h2" (http.version auto; default on) and download.streams
// (clamped to kStreamsMin..kStreamsMax).
void http_set_h2(bool offer);
void http_set_streams(int streams);
// HTTP/1.1 connections per host:port that exchanges may use at once (0: no limit).
void http_set_connections_per_host(int connections);
// Every setting back to the value the process starts with.
void http_settings_restore_defaults();
std::string http_settings_user_agent();
int http_settings_io_timeout_ms();

// ---- its connections ----

// A connection over the default client's settings, with the reason's text only.
int socket_connect(const char* host, int port, std::string* error);
SslSocket* ssl_socket_connect(const char* host, int port, std::string* error);
// The default client's pools: the map of each pool, the take that connects anew when
// nothing is idle, and the put back.
HashMap* socket_pool_init();
HashMap* ssl_socket_pool_init();
int socket_pool_get(const char* host, int port, std::string* error, bool* reused = nullptr);
void socket_pool_put(const char* host, int port, int socket);
SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error,
                               bool* reused = nullptr);
void ssl_socket_pool_put(const char* host, int port, SslSocket* connection);
int connection_pools_idle_count();
// Tests only: closes every idle connection of the default client.
void connection_pools_close_idle();
// Every HTTP/2 session closes once idle and what is known of servers is forgotten (tests).
void http_h2_sessions_close();
// Ends the exchanges running on threads whose flag reads AbortNow (TransferSockets::wake).
// Any thread.
void http_cancel_wake();
