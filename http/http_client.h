#pragma once
// The program's HTTP/1.0 and HTTP/1.1 client: one GET exchange into memory
// (http_request) or into a file (http_download), over plain TCP or TLS (https),
// with keep-alive pools, redirects, chunked bodies and a 10 MB ceiling. A request lost
// on a pooled connection the server had closed (nothing of an answer came) is sent once
// more without keep-alive; every other failure is returned at once, for the caller's
// retry policy. Every failure is a result, never an exception.
//
// Threads: every function may be called from any thread at any time, except the
// process-wide settings below, which start-up writes before the first exchange
// (the user agent is also written once by the start-up worker).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_error_kind.h"

// ---- results ---------------------------------------------------------------

struct HttpResponse {
    int ok = 0;                       // 1 when the body was received completely
    std::optional<std::string> head;  // status line and headers joined by CR LF
    std::string body;                 // on success the body (body.c_str() is NUL-terminated)
    int length = 0;                   // on success the number of body bytes
    // CannotSend or BadResponse on failure
    HttpErrorKind errorKind = HttpErrorKind::None;
    std::string errorText;       // GBK reason on failure
    int statusCode = 0;          // status of the last response read; 0 when none
    int retryAfterSeconds = -1;  // the last response's Retry-After in seconds; -1 none
    bool transient = false;      // the failure may pass on a later try (see below)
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
    HttpErrorKind errorKind = HttpErrorKind::None;  // any kind but None on failure
    std::string errorText;
    int statusCode = 0;          // as in HttpResponse
    int retryAfterSeconds = -1;  // as in HttpResponse
    // A failure that may pass on a later try: connect failure or time-out, a connection
    // reset or closed before the response was complete, status 5xx, 408 or 429. Never
    // 404 or another 4xx, a body over the limit, a refused encoding or a file error.
    bool transient = false;
};
void download_result_free(DownloadResult* result);
struct DownloadResultDeleter {
    void operator()(DownloadResult* r) const { download_result_free(r); }
};
using DownloadResultPtr = std::unique_ptr<DownloadResult, DownloadResultDeleter>;

// ---- exchanges -------------------------------------------------------------

// How the first request of an exchange goes out. Redirects (at most eight) are always
// followed kept alive; a request lost on a stale pooled connection is made once more
// with Close.
enum class ConnectionMode {
    KeepAlive,  // HTTP/1.1 over a pooled connection
    Close,      // HTTP/1.0 with "Connection: close" over a connection of its own
};

// GET `url` into memory. Never null.
HttpResponsePtr http_request(std::string_view url, ConnectionMode keepAlive);

// GET `url` into the file at `filePath` (a GBK path). The body goes to a temporary
// file beside the target, renamed over it only when complete: a failed download
// leaves no partial file and leaves an earlier file of that name untouched. Never null.
DownloadResultPtr http_download(std::string_view url, ConnectionMode keepAlive,
                                std::string_view filePath);

// ---- process-wide settings -------------------------------------------------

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

// Initialises the plain pool, OpenSSL and the TLS pool, in that order, and ignores
// SIGPIPE so that a peer that went away fails a write instead of ending the process.
// Called once at start-up before the first exchange; calling it again does nothing.
void http_client_init();
