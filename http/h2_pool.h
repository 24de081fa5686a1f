#pragma once
// One HTTP/2 session per host:port, shared by every exchange to it. The first exchange
// to a host:port connects (offering h2); the others asking meanwhile wait for that
// connection instead of opening their own. A server that chose HTTP/1.1 is remembered,
// so its later exchanges go straight to the HTTP/1.1 pools. A session that takes no new
// stream (GOAWAY, failed, closing) is replaced by a new connection at the next take; it
// ends by itself once its streams are done. Any thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "http/h2_session.h"

class H2Pool {
public:
    struct Lease {
        std::shared_ptr<H2Session> session;  // set when the host:port speaks h2
        bool http11 = false;                 // the server chose HTTP/1.1
        // A new connection on which the server just chose HTTP/1.1: the caller's, for its
        // exchange (null when the choice was known before).
        SslSocket* http11_connection = nullptr;
        bool failed = false;  // the caller's connect failed (it kept the reason)
    };
    // Makes a TLS connection offering h2, or null (the caller keeps why).
    using Connect = std::function<SslSocket*()>;

    // `session_started` (optional) is called, without the pool's lock, after a new session
    // was made: the host's exchanges waiting for a slot may now run as streams.
    explicit H2Pool(std::function<void()> session_started = {})
        : session_started_(std::move(session_started)) {}
    ~H2Pool();
    H2Pool(const H2Pool&) = delete;
    H2Pool& operator=(const H2Pool&) = delete;

    // The session for `key` ("host:port"), connecting with `connect` when there is none
    // that takes streams. max_streams and io_timeout_ms as H2Session::start takes them.
    Lease take(const std::string& key, const Connect& connect, int max_streams, int io_timeout_ms);
    // Streams the session for `key` carries at once; 0 when there is none (yet), or the
    // server speaks HTTP/1.1.
    int stream_capacity(const std::string& key) const;
    // Every session closes once its streams have ended; what is known of servers is
    // forgotten.
    void close_all();

private:
    struct Entry {
        std::shared_ptr<H2Session> session;
        bool connecting = false;
        bool http11 = false;
        int attempts = 0;  // connects finished, so a waiter sees that one failed
    };

    std::function<void()> session_started_;
    mutable std::mutex mutex_;
    std::condition_variable connected_;
    std::map<std::string, Entry> entries_;
};
