/*
 * Keeps one process-wide HttpClient and forwards the free functions to it: pool access, settings
 * getters and setters, connecting and whole requests. Each getter reads a copy of the settings
 * taken under the client's lock, so values read together come from one moment only when they come
 * from one settings() call. http_client_init prepares OpenSSL, creates the client and starts the
 * socket layer, once however many threads call it.
 */
#include "http/http_default.h"

#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <utility>

#include "base/sockets.h"
#include "http/connection_pool.h"
#include "http/h2_pool.h"
#include "http/http_settings.h"
#include "http/transfer_cancel.h"

HashMap* socket_pool_init() {
    return http_default_client().pools().plain_map();
}
HashMap* ssl_socket_pool_init() {
    return http_default_client().pools().tls_map();
}

// A socket from the idle pool is returned as it is, with *reused true. Otherwise a new one is
// connected with the settings of now and *reused is false, also when that connect fails.
int socket_pool_get(const char* host, int port, std::string* error, bool* reused) {
    int socket = http_default_client().pools().take_plain(host, port);
    if (reused != nullptr) *reused = socket != kNoSocket;
    return socket != kNoSocket ? socket : socket_connect(host, port, error);
}

void socket_pool_put(const char* host, int port, int socket) {
    http_default_client().pools().put_plain(host, port, socket);
}

// Works as socket_pool_get does, for TLS; a new connection uses the client's shared TLS context.
SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error, bool* reused) {
    SslSocket* connection = http_default_client().pools().take_tls(host, port);
    if (reused != nullptr) *reused = connection != nullptr;
    return connection != nullptr ? connection : ssl_socket_connect(host, port, error);
}

void ssl_socket_pool_put(const char* host, int port, SslSocket* connection) {
    http_default_client().pools().put_tls(host, port, connection);
}

int connection_pools_idle_count() {
    return http_default_client().pools().idle_count();
}

void connection_pools_close_idle() {
    http_default_client().pools().close_idle();
}

// Takes the settings at the moment of the call, so a setter called during the exchange does not
// reach it.
ExchangeOutcome exchange_run(Stream& stream, std::string_view request, std::string_view url,
                             int keepAlive, const ExchangeFlavour& flavour, BodySink& sink) {
    return exchange_run(stream, request, url, keepAlive, flavour, sink,
                        http_default_client().settings());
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

void http_set_h2(bool offer) {
    http_default_client().set_h2(offer);
}
void http_set_streams(int streams) {
    http_default_client().set_streams(streams);
}

void http_h2_sessions_close() {
    http_default_client().h2_sessions().close_all();
}

void http_set_connections_per_host(int connections) {
    http_default_client().set_connections_per_host(connections);
}

void http_cancel_wake() {
    http_default_client().cancel_wake();
}

// Only the failure's text reaches the caller; *error is written only when no socket came, so it
// must point somewhere then.
int socket_connect(const char* host, int port, std::string* error) {
    ExchangeError failure;
    HttpClient& client = http_default_client();
    int socket = socket_connect(client.settings(), host, port, &failure);
    if (socket == kNoSocket) *error = std::move(failure.text);
    return socket;
}

// The TLS context is made here at its first use, with the CA file set at that time.
SslSocket* ssl_socket_connect(const char* host, int port, std::string* error) {
    ExchangeError failure;
    HttpClient& client = http_default_client();
    SslSocket* connection =
        ssl_socket_connect(client.settings(), client.tls_context(), host, port, &failure);
    if (connection == nullptr) *error = std::move(failure.text);
    return connection;
}

// A function-local static is initialised once even with threads racing, and a pointer that is
// never deleted has no destructor to run at exit.
HttpClient& http_default_client() {
    // Never destroyed: threads still transferring when the process ends may use it.
    static HttpClient* const client = new HttpClient();
    return *client;
}

HttpResponsePtr http_request(std::string_view url, ConnectionMode keepAlive) {
    return http_default_client().request(url, keepAlive);
}

DownloadResultPtr http_download(std::string_view url, ConnectionMode keepAlive,
                                std::string_view filePath) {
    return http_default_client().download(url, keepAlive, filePath);
}

// Returns 1 when the agent is taken, and 0 when it is longer than 255 bytes or holds a control
// byte, leaving the old one in place.
int http_set_user_agent(std::string_view user_agent) {
    return http_default_client().set_user_agent(user_agent) ? 1 : 0;
}
void http_set_ca_file(std::string_view pem_path) {
    http_default_client().set_ca_file(pem_path);
}
void http_set_service_fallback(std::string_view domain_suffix, std::string_view ipv4) {
    http_default_client().set_service_fallback(domain_suffix, ipv4);
}
void http_set_io_timeout_ms(int milliseconds) {
    http_default_client().set_io_timeout_ms(milliseconds);
}
void http_set_transfer_timeout_s(int seconds) {
    http_default_client().set_transfer_timeout_s(seconds);
}
void http_set_min_speed_bytes(int bytes_per_second) {
    http_default_client().set_min_speed_bytes(bytes_per_second);
}
void http_set_connect_to(std::string_view host, int port, std::string_view target_host,
                         int target_port) {
    http_default_client().set_connect_to(host, port, target_host, target_port);
}

void http_client_init() {
    static std::once_flag once;
    // call_once makes later and concurrent callers wait until this lambda has finished.
    std::call_once(once, [] {
        // No configuration file (see tls_context.cpp).
        OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS |
                             OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr);
        // The client exists before sockets_start runs.
        http_default_client();
        sockets_start();
    });
}
