#pragma once
// The program's HTTP/1.0 and HTTP/1.1 client: one GET exchange into memory
// (request) or into a file (download), over plain TCP or TLS (https), with keep-alive
// pools, redirects, chunked bodies and a 10 MB ceiling. A request lost on a pooled
// connection the server had closed (nothing of an answer came) is sent once more
// without keep-alive; every other failure is returned at once, for the caller's retry
// policy (is_transient). Every failure is a result, never an exception.
//
// An HttpClient owns its settings, its pools, its TLS context (trust store and session
// cache) and the cancellation of its transfers. The free functions are the same calls
// on the process's default client.
//
// Threads: every function may be called from any thread at any time; a setting changed
// reaches the exchanges that start after the change.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/connection_pool.h"
#include "http/h2_pool.h"
#include "http/host_gate.h"
#include "http/http_failure.h"
#include "http/http_settings.h"
#include "http/response_header.h"
#include "http/transfer_cancel.h"

class Connection;
class TlsContext;

// ---- results ---------------------------------------------------------------

struct HttpResponse {
    int ok = 0;                       // 1 when the body was received completely
    std::optional<std::string> head;  // status line and headers joined by CR LF
    std::string body;                 // on success the body (body.c_str() is NUL-terminated)
    int length = 0;                   // on success the number of body bytes
    HttpFailure failure = HttpFailure::None;  // what ended it, on failure
    SinkFailure sinkFailure = SinkFailure::None;
    // CannotSend or BadResponse on failure (derived from the two above)
    HttpErrorKind errorKind = HttpErrorKind::None;
    std::string errorText;       // GBK reason on failure
    int statusCode = 0;          // status of the last response read; 0 when none
    int retryAfterSeconds = -1;  // the last response's Retry-After in seconds; -1 none
    ResponseHeader header;       // the last response's parsed head (empty when none)
    bool transient = false;      // is_transient(failure, statusCode)
};
void http_response_free(HttpResponse* response);
struct HttpResponseDeleter {
    void operator()(HttpResponse* r) const { http_response_free(r); }
};
using HttpResponsePtr = std::unique_ptr<HttpResponse, HttpResponseDeleter>;

struct DownloadResult {
    int ok = 0;  // 1 when the whole body was written
    std::optional<std::string> head;
    int bytesWritten = 0;
    HttpFailure failure = HttpFailure::None;  // as in HttpResponse; None for a file error
    SinkFailure sinkFailure = SinkFailure::None;
    HttpErrorKind errorKind = HttpErrorKind::None;  // any kind but None on failure
    std::string errorText;
    int statusCode = 0;          // as in HttpResponse
    int retryAfterSeconds = -1;  // as in HttpResponse
    ResponseHeader header;       // as in HttpResponse
    bool transient = false;      // as in HttpResponse
    std::string file;            // download_in_folder: the file holding the body
};
void download_result_free(DownloadResult* result);
struct DownloadResultDeleter {
    void operator()(DownloadResult* r) const { download_result_free(r); }
};
using DownloadResultPtr = std::unique_ptr<DownloadResult, DownloadResultDeleter>;

// ---- the client -------------------------------------------------------------

// How the first request of an exchange goes out. Redirects (at most eight) are always
// followed kept alive; a request lost on a stale pooled connection is made once more
// with Close.
enum class ConnectionMode {
    KeepAlive,  // HTTP/1.1 over a pooled connection
    Close,      // HTTP/1.0 with "Connection: close" over a connection of its own
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `url` into memory. Never null.
    HttpResponsePtr request(std::string_view url, ConnectionMode keepAlive);
    // GET `url` into the file at `filePath` (a GBK path). The body goes to a temporary
    // file beside the target, renamed over it only when complete: a failed download
    // leaves no partial file and leaves an earlier file of that name untouched. Never null.
    DownloadResultPtr download(std::string_view url, ConnectionMode keepAlive,
                               std::string_view filePath);
    // GET `url` into a new temporary file in `folder` (GBK; base/temporary_files.h),
    // written where it is: on success the result's `file` names it, the caller's to move
    // into place or to remove; a failure leaves none. Never null.
    DownloadResultPtr download_in_folder(std::string_view url, ConnectionMode keepAlive,
                                         std::string_view folder);

    // ---- settings (the free setters below say what each does) ----
    HttpSettings settings() const;
    bool set_user_agent(std::string_view user_agent);
    // Trust then changes for new connections only; sessions kept so far are dropped.
    void set_ca_file(std::string_view pem_path);
    void set_service_fallback(std::string_view domain_suffix, std::string_view ipv4);
    void set_io_timeout_ms(int milliseconds);
    void set_connect_wait_ms(int milliseconds);
    void set_transfer_timeout_s(int seconds);
    void set_transfer_limits_ms(int transfer_timeout_ms, int min_speed_window_ms);
    void set_min_speed_bytes(int bytes_per_second);
    void set_clock(long long (*now_ms)());
    void set_connect_to(std::string_view host, int port, std::string_view target_host,
                        int target_port);
    void set_h2(bool offer);
    // Clamped to kStreamsMin..kStreamsMax.
    void set_streams(int streams);
    // 0 or less: no limit.
    void set_connections_per_host(int connections);
    void restore_defaults();

    // ---- connections ----
    // Where an exchange gets its connection for host:port: an idle one of the pools
    // (keepAlive) or a new one. Null with *error set when none could be had.
    std::unique_ptr<Connection> open_connection(const HttpSettings& settings,
                                                const std::string& host, int port, bool tls,
                                                bool keepAlive, ExchangeError* error);
    ConnectionPools& pools() { return pools_; }
    // The HTTP/2 session of each host:port (http/h2_exchange.h).
    H2Pool& h2_sessions() { return h2_sessions_; }
    // The exchanges running per host:port (http/host_gate.h).
    HostGate& host_gate() { return host_gate_; }
    // The TLS context of new connections: made at its first use with the CA file of
    // then, shared by every connection, and kept while one of them lives.
    std::shared_ptr<TlsContext> tls_context();
    TransferSockets& transfer_sockets() { return sockets_; }
    // Ends the exchanges of this client running on threads whose flag reads AbortNow
    // (http/transfer_cancel.h). Any thread.
    void cancel_wake() { sockets_.wake(); }

private:
    mutable std::mutex lock_;  // guards settings_ and tls_
    HttpSettings settings_;
    std::shared_ptr<TlsContext> tls_;
    TransferSockets sockets_;
    HostGate host_gate_;
    H2Pool h2_sessions_;
    ConnectionPools pools_;  // last: its idle connections close first
};

// The exchanges `client` lets run at once to `hosts` (host_gate_capacity).
int host_gate_capacity(HttpClient& client, const std::vector<GateHost>& hosts);
