#pragma once
// Debian's nginx (/usr/sbin/nginx) on a loopback port, as a real peer for the HTTP client
// in tests and benchmarks.
//
// Everything nginx writes lives in a fresh temporary folder: its configuration, pid file,
// error and access logs, temporary paths and the document root (root()), which the caller
// fills. The listening socket is made here on 127.0.0.1 with a port the kernel picks and
// handed to nginx, so there is no window in which another process could take the port, and
// connections made at once simply wait in the socket's queue until nginx serves them.
// nginx runs in the foreground as our child (a master and one worker); stop() (or the
// destructor) ends it by its process id and reaps it. It works as root (the worker keeps
// the user so it can read the folder) and as an ordinary user.
//
// Besides the files under root(), the server offers:
//   /chunked/<file>   the file sent with "Transfer-Encoding: chunked" (length unknown to nginx)
//   /redirect/<path>  "301 Moved Permanently" to /<path> (absolute Location: the same port
//                     for plain HTTP; for TLS no port, as clients reach it as https://host/)
//   a folder without its final "/"  nginx's own 301 to the folder with "/"
//
// The access log has one line per request, which access_log() reads back: the connection's
// serial number (equal numbers = one kept-alive connection), the request's number on it,
// the status, the body bytes sent and the request target.
//
// Start it before the test starts threads. Not thread-safe; the test's thread owns it.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tls_identity.h"

namespace test_support {

struct NginxOptions {
    std::optional<TlsIdentity> tls;  // serve HTTPS with this certificate (e.g. test_certs())
    std::string extra;               // more directives for the server block (locations...)
    std::string root;                // serve this existing folder instead of a fresh one
    bool http2 = false;              // with tls: offer HTTP/2 (ALPN "h2") as well
};

struct AccessEntry {
    long connection = 0;             // nginx's connection serial number
    long request_on_connection = 0;  // 1 for the first request on a connection
    int status = 0;
    long body_bytes = 0;
    std::string target;  // request target as sent ("/a.jpg?x=1")
};

class NginxServer {
public:
    // Starts nginx and returns once it has taken over the socket. On failure ok() is false
    // and error() holds the reason with the end of nginx's error log.
    explicit NginxServer(NginxOptions options = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool ok() const { return pid_ > 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool tls() const { return tls_; }
    // The document root; write the files to serve here (write_file does so).
    const std::string& root() const { return root_; }
    bool write_file(std::string_view relative_path, std::string_view bytes) const;

    // "http://<host>:<port><path>" ("https://" with TLS). `path` starts with "/".
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    // The access log so far. A line is written just after its response is sent, so
    // wait_for_log_entries() first when the client has only just read the response.
    std::vector<AccessEntry> access_log() const;
    // Waits until the access log has at least `count` lines; false after timeout_ms.
    bool wait_for_log_entries(std::size_t count, int timeout_ms = 20000) const;
    std::string error_log() const;

    // Ends nginx (graceful, then forced if it lingers) and reaps it. Idempotent.
    void stop();

private:
    bool start(const NginxOptions& options);
    bool wait_until_running();

    TempDir folder_{"zelvo-nginx"};
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int port_ = 0;
    bool tls_ = false;
    std::string root_;
    std::string error_;
};

}  // namespace test_support
