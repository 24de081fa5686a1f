/*
 * Limits how many exchanges run at once to each host:port. A HostSlot records how its host's limit
 * is read and queues a stack Waiter under the gate mutex, keyed by (thread order, arrival count).
 * It then loops: grant_locked hands free slots to waiters in key order, and the slot leaves once
 * granted, gives up when its thread must abort, or waits at most kLookAgain before looking again.
 * A held slot's destructor frees its place and grants again. limits_changed re-grants every host,
 * then calls the watcher outside the gate mutex.
 */
#include "http/host_gate.h"

#include "http/h2_exchange.h"
#include "http/h2_pool.h"
#include "http/transfer_cancel.h"

namespace {

// How often a waiting exchange looks again for its thread's stop, and, as a fall-back, for
// a limit that grew (a new HTTP/2 session tells at once through limits_changed).
constexpr auto kLookAgain = std::chrono::milliseconds(100);

// A positive HTTP/2 stream capacity wins only for TLS with a pool; otherwise the connection count
// is the limit. For example, capacity 100 with 6 connections gives 100, capacity 0 gives 6, and 0
// connections give 0, which grant_locked reads as no limit.
int limit_of(const H2Pool* sessions, const std::string& key, bool tls, int connections) {
    const int streams = tls && sessions != nullptr ? sessions->stream_capacity(key) : 0;
    return streams > 0 ? streams : connections;
}

}  // namespace

int HostGate::limit_locked(const std::string& key, const Host& host) const {
    return limit_of(host.sessions, key, host.tls, host.connections);
}

// Slots that are free go to the waiters in order, each woken alone.
void HostGate::grant_locked(const std::string& key, Host& host) {
    if (host.waiting.empty()) return;
    const int limit = limit_locked(key, host);
    while (!host.waiting.empty() && (limit <= 0 || host.running < limit)) {
        Waiter* first = host.waiting.begin()->second;
        host.waiting.erase(host.waiting.begin());
        ++host.running;
        // Set under the mutex before the wake, so a waiter that is not yet asleep still sees it at
        // its next check.
        first->granted = true;
        first->wake.notify_one();
    }
}

void HostGate::limits_changed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [key, host] : hosts_) grant_locked(key, host);
    }
    std::lock_guard<std::mutex> lock(watcher_mutex_);
    if (watcher_) watcher_();
}

void HostGate::set_watcher(std::function<void()> watcher) {
    std::lock_guard<std::mutex> lock(watcher_mutex_);
    watcher_ = std::move(watcher);
}

HostSlot::HostSlot(HostGate& gate, const H2Pool& sessions, const HttpSettings& settings,
                   const std::string& host, int port, bool tls)
    : gate_(gate), key_(h2_pool_key(host, port)) {
    std::unique_lock<std::mutex> lock(gate_.mutex_);
    HostGate::Host& entry = gate_.hosts_[key_];
    entry.sessions = &sessions;
    entry.tls = tls;
    entry.connections = settings.connections_per_host;
    HostGate::Waiter waiter;
    const auto place =
        entry.waiting.emplace(std::make_pair(transfer_thread_order(), gate_.arrivals_++), &waiter);
    for (;;) {
        gate_.grant_locked(key_, entry);
        if (waiter.granted) break;
        if (transfer_cancel_aborts()) {
            // The waiter was never granted, so running was never counted; held_ stays false and
            // the destructor does nothing.
            entry.waiting.erase(place.first);
            return;
        }
        waiter.wake.wait_for(lock, kLookAgain);
    }
    held_ = true;
}

HostSlot::~HostSlot() {
    if (!held_) return;
    std::lock_guard<std::mutex> lock(gate_.mutex_);
    HostGate::Host& entry = gate_.hosts_[key_];
    --entry.running;
    gate_.grant_locked(key_, entry);
}

int host_gate_capacity(const HttpSettings& settings, const H2Pool& sessions,
                       const std::vector<GateHost>& hosts) {
    int total = 0;
    for (const GateHost& host : hosts) {
        const std::string key = h2_pool_key(host.host, host.port);
        const bool h2 = host.tls && settings.offer_h2;
        const int limit =
            limit_of(h2 ? &sessions : nullptr, key, h2, settings.connections_per_host);
        if (limit <= 0) return -1;
        total += limit;
    }
    return total;
}
