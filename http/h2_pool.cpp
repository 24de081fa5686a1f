#include "http/h2_pool.h"

H2Pool::~H2Pool() {
    close_all();
}

H2Pool::Lease H2Pool::take(const std::string& key, const Connect& connect, int max_streams,
                           int io_timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    Lease lease;
    for (bool waited = false;; waited = true) {
        if (entry.http11) {
            lease.http11 = true;
            return lease;
        }
        if (entry.session != nullptr && entry.session->takes_streams()) {
            lease.session = entry.session;
            return lease;
        }
        if (!entry.connecting || waited) break;
        const int attempts = entry.attempts;
        connected_.wait(lock, [&] { return entry.attempts != attempts; });
    }
    // No session, or the connect awaited failed: this exchange connects itself.
    const bool first = !entry.connecting;
    entry.connecting = true;
    lock.unlock();
    SslSocket* tls = connect();
    std::shared_ptr<H2Session> session;
    const bool h2 = tls != nullptr && ssl_socket_speaks_h2(tls);
    if (h2) {
        session = H2Session::start(tls, max_streams, io_timeout_ms);
        tls = nullptr;  // the session's now, or closed
    }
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
}
