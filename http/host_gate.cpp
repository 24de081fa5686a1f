#include "http/host_gate.h"

#include "http/h2_exchange.h"
#include "http/h2_pool.h"
#include "http/http_client.h"
#include "http/transfer_cancel.h"

namespace {

// How often a waiting exchange looks again for its thread's stop, and, as a fall-back, for
// a limit that grew (a new HTTP/2 session tells at once through limits_changed).
constexpr auto kLookAgain = std::chrono::milliseconds(100);

}  // namespace

void http_set_connections_per_host(int connections) {
    http_default_client().set_connections_per_host(connections);
}

void HostGate::limits_changed() {
    // Taken first so that an exchange between its look and its wait is not missed.
    { std::lock_guard<std::mutex> lock(mutex_); }
    freed_.notify_all();
}

HostSlot::HostSlot(HostGate& gate, const H2Pool& sessions, const HttpSettings& settings,
                   const std::string& host, int port, bool tls)
    : gate_(gate), key_(h2_pool_key(host, port)) {
    std::unique_lock<std::mutex> lock(gate_.mutex_);
    for (;;) {
        const int streams = tls ? sessions.stream_capacity(key_) : 0;
        const int limit = streams > 0 ? streams : settings.connections_per_host;
        if (limit <= 0 || gate_.running_[key_] < limit) break;
        if (transfer_cancel_aborts()) return;
        gate_.freed_.wait_for(lock, kLookAgain);
    }
    ++gate_.running_[key_];
    held_ = true;
}

HostSlot::~HostSlot() {
    if (!held_) return;
    {
        std::lock_guard<std::mutex> lock(gate_.mutex_);
        --gate_.running_[key_];
    }
    gate_.freed_.notify_all();
}
