#include "http/h2_pool.h"

#include "http/transfer_cancel.h"

namespace {

// How often a wait for another exchange's connect looks at the run's stop.
constexpr auto kCancelCheck = std::chrono::milliseconds(100);

}  // namespace

H2Pool::~H2Pool() {
    close_all();
}

H2Pool::Lease H2Pool::take(const std::string& key, const std::string& url, const Connect& connect,
                           int max_streams, int io_timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    if (!entry.http11 && isolated_.count(url) > 0) {
        return take_alone(entry, lock, connect, io_timeout_ms);
    }
    Lease lease;
    for (bool waited = false;; waited = true) {
        if (entry.http11) {
            lease.http11 = true;
            return lease;
        }
        // The stream is opened here, under the pool's lock, so that a session at its
        // limit of streams sends the caller to a new connection rather than to a refusal.
        if (entry.session != nullptr && (lease.stream = entry.session->open_stream())) {
            lease.session = entry.session;
            return lease;
        }
        if (!entry.connecting || waited) break;
        // The run's stop ends the wait for another exchange's connect at once.
        const int attempts = entry.attempts;
        while (entry.attempts == attempts) {
            if (transfer_cancel_aborts()) {
                lease.cancelled = true;
                return lease;
            }
            connected_.wait_for(lock, kCancelCheck);
        }
    }
    // No session, or the connect awaited failed: this exchange connects itself.
    const bool first = !entry.connecting;
    entry.connecting = true;
    const std::shared_ptr<std::atomic<int>> per_connection = entry.per_connection;
    lock.unlock();
    SslSocket* tls = connect();
    std::shared_ptr<H2Session> session;
    const bool h2 = tls != nullptr && ssl_socket_speaks_h2(tls);
    if (h2) {
        session = H2Session::start(tls, max_streams, io_timeout_ms, per_connection);
        tls = nullptr;  // the session's now, or closed
    }
    if (session != nullptr) lease.stream = session->open_stream();
    lock.lock();
    if (first) {
        entry.connecting = false;
        // Those waiting for this connect look again (a failure sends each its own way).
        ++entry.attempts;
        connected_.notify_all();
    }
    lease.failed = !h2 && tls == nullptr;
    if (h2 && session == nullptr) lease.failed = true;
    if (tls != nullptr) {
        entry.http11 = true;
        lease.http11 = true;
        lease.http11_connection = tls;
    }
    if (session != nullptr) {
        entry.session = session;
        lease.session = std::move(session);
        lease.new_session = true;
    }
    return lease;
}

H2Pool::Lease H2Pool::take_alone(Entry& entry, std::unique_lock<std::mutex>& lock,
                                 const Connect& connect, int io_timeout_ms) {
    lock.unlock();
    Lease lease;
    SslSocket* tls = connect();
    if (tls == nullptr) {
        lease.failed = true;
        return lease;
    }
    if (!ssl_socket_speaks_h2(tls)) {
        lease.http11 = true;
        lease.http11_connection = tls;
        lock.lock();
        entry.http11 = true;
        return lease;
    }
    lease.session = H2Session::start(tls, 1, io_timeout_ms);
    if (lease.session == nullptr) {
        lease.failed = true;
        return lease;
    }
    // One stream, then the connection closes.
    lease.stream = lease.session->open_stream();
    lease.session->close_when_idle();
    return lease;
}

void H2Pool::isolate(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isolated_.size() < kIsolatedMax) isolated_.insert(url);
}

void H2Pool::release(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    isolated_.erase(url);
}

int H2Pool::stream_capacity(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.session == nullptr) return 0;
    return it->second.session->stream_capacity();
}

void H2Pool::close_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, entry] : entries_) {
        if (entry.session != nullptr) entry.session->close_when_idle();
        entry.session.reset();
        entry.http11 = false;
    }
    isolated_.clear();
}
