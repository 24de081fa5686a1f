#pragma once
// One HTTP/2 session per host:port, shared by every exchange to it. The first exchange
// to a host:port connects (offering h2); the others asking meanwhile wait for that
// connection instead of opening their own. A server that chose HTTP/1.1 is remembered,
// so its later exchanges go straight to the HTTP/1.1 pools. A session that takes no new
// stream (GOAWAY, failed, closing, suspect after a time-out) is replaced by a new
// connection at the next take; it ends by itself once its streams are done. What the
// host's connections served before a GOAWAY cut the rest is the host's own limit of
// streams per connection. An address whose answer drew a connection error is asked on a
// connection of its own, so that it cannot take the other streams down again. Any thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "http/h2_session.h"

class H2Pool {
public:
    struct Lease {
        std::shared_ptr<H2Session> session;  // set when the host:port speaks h2
        std::unique_ptr<H2Stream> stream;    // a stream of it, opened for the caller
        bool http11 = false;                 // the server chose HTTP/1.1
        // A new connection on which the server just chose HTTP/1.1: the caller's, for its
        // exchange (null when the choice was known before).
        SslSocket* http11_connection = nullptr;
        bool failed = false;       // the caller's connect failed (it kept the reason)
        bool cancelled = false;    // the run stopped while the caller waited for a connect
        bool new_session = false;  // this take made the session (its streams are new room)
    };
    // Makes a TLS connection offering h2, or null (the caller keeps why).
    using Connect = std::function<SslSocket*()>;

    H2Pool() = default;
    ~H2Pool();
    H2Pool(const H2Pool&) = delete;
    H2Pool& operator=(const H2Pool&) = delete;

    // A stream of the session for `key` ("host:port"), connecting with `connect` when
    // there is none that takes streams; of a session of its own when `url` is isolated.
    // max_streams and io_timeout_ms as H2Session::start takes them.
    Lease take(const std::string& key, const std::string& url, const Connect& connect,
               int max_streams, int io_timeout_ms);
    // `url`'s answer drew a connection error: its next exchanges get a connection of their
    // own, until one completes (at most kIsolatedMax addresses at once).
    void isolate(const std::string& url);
    void release(const std::string& url);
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
        // Streams the host serves on one connection before a GOAWAY (0: no limit seen).
        std::shared_ptr<std::atomic<int>> per_connection = std::make_shared<std::atomic<int>>(0);
    };
    static constexpr std::size_t kIsolatedMax = 256;

    // A connection for the caller alone, outside the entry.
    Lease take_alone(Entry& entry, std::unique_lock<std::mutex>& lock, const Connect& connect,
                     int io_timeout_ms);

    mutable std::mutex mutex_;
    std::condition_variable connected_;
    std::map<std::string, Entry> entries_;
    std::set<std::string> isolated_;
};
