#pragma once
// A small HTTP/2 server over TLS on loopback, built on nghttp2's server side, whose
// answers can break the protocol's rules on purpose: each path names its fault. It runs
// on threads of the test's own process (one per connection), listens on 127.0.0.1 on a
// port the kernel picks, and stops (closing every connection, joining every thread) in
// stop() or the destructor.
//
// Example:
//   H2FaultServer server({.identity = test_certs().localhost,
//                         .resources = {{"/a.jpg", {.body = "abc"}}}});
//   ASSERT_TRUE(server.ok()) << server.error();
//   ... server.url("/a.jpg") ...
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/tls_identity.h"

namespace test_support {

enum class H2Fault {
    None,                // 200 with content-length and the whole body
    ResetMidBody,        // half the body, then RST_STREAM (INTERNAL_ERROR)
    Refused,             // RST_STREAM (REFUSED_STREAM) for the first `refusals` requests
    LongerThanLength,    // content-length one byte short of the body, whose last byte
                         // comes 100 ms later in a DATA frame of its own
    ShorterThanLength,   // content-length ten bytes more than the body, then END_STREAM
    HugeHeaders,         // a response header block of 100 KB
    Trickle,             // half the body, then one byte every 100 ms, as a window that
                         // barely opens would let through
    CutMidBody,          // half the body, then TCP closes without TLS close_notify
    ProtocolError,       // half the body, then a DATA frame on stream 0 (a connection error)
    ResetCleanNoLength,  // no content-length, half the body, then RST_STREAM (NO_ERROR)
    BadHpack,            // a HEADERS frame naming an HPACK index out of range (a connection
                         // error that the stream's own frame draws)
};

struct H2Resource {
    std::string body;
    H2Fault fault = H2Fault::None;
    int refusals = 1;                                               // Refused
    std::vector<std::pair<std::string, std::string>> headers = {};  // extra response fields
    int status = 200;                                               // e.g. 302 with a location
};

struct H2ServerOptions {
    TlsIdentity identity;
    std::map<std::string, H2Resource> resources;  // by request path; others get 404
    // ALPN chooses "http/1.1": requests are then answered over HTTP/1.1 (same resources).
    bool http11_only = false;
    // > 0: the first connection waits for this many requests, then sends GOAWAY with the
    // last-stream-id of its first request, answers only that one and closes. Later
    // connections serve normally.
    int goaway_after = 0;
    // > 0: every connection answers this many requests, sending GOAWAY with the last one's
    // stream id as its last-stream-id when that one arrives, and closes once they are done.
    int requests_per_connection = 0;
    // Every connection answers its first request with GOAWAY (last-stream-id 0), then closes.
    bool goaway_zero = false;
    // > 0: every connection answers this many requests and closes (TCP, without a word) as
    // the next one arrives, as a server closing an idle kept-alive connection does.
    int close_after = 0;
    // > 0: the first connection answers this many requests, then neither reads nor writes
    // and stays open (a connection whose NAT entry was dropped).
    int silent_after = 0;
    uint32_t max_concurrent_streams = 100;
};

class H2FaultServer {
public:
    explicit H2FaultServer(H2ServerOptions options);
    ~H2FaultServer();
    H2FaultServer(const H2FaultServer&) = delete;
    H2FaultServer& operator=(const H2FaultServer&) = delete;

    bool ok() const { return port_ > 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "https://<host>:<port><path>".
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    int connections() const { return connections_.load(); }
    // Request paths in the order their requests arrived (every connection).
    std::vector<std::string> paths() const;
    // Headers of every request, "name: value" lines, in arrival order.
    std::vector<std::string> request_fields() const;

    void stop();

    // For the connection threads.
    struct Shared;

private:
    void accept_loop();

    std::shared_ptr<Shared> shared_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_accepting_{false};  // the acceptor looks every kPollMs
    int port_ = 0;
    std::string error_;
    std::atomic<int> connections_{0};
    std::thread acceptor_;
};

}  // namespace test_support
