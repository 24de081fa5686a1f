#include "http/host_gate.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "http/h2_exchange.h"
#include "http/transfer_cancel.h"

namespace {

// How often a waiting exchange looks again: at its thread's stop, and at a limit that
// grew because the host's HTTP/2 session now says how many streams it carries.
constexpr auto kLookAgain = std::chrono::milliseconds(100);

std::atomic<int> connections_per_host{0};

struct Gate {
    std::mutex mutex;
    std::condition_variable freed;
    std::map<std::string, int> running;  // by host:port
};

Gate& gate() {
    static Gate instance;
    return instance;
}

int limit_of(const std::string& host, int port, bool tls) {
    if (tls) {
        const int streams = http_h2_stream_capacity(host, port);
        if (streams > 0) return streams;
    }
    return connections_per_host.load();
}

}  // namespace

void http_set_connections_per_host(int connections) {
    connections_per_host = connections > 0 ? connections : 0;
}

HostSlot::HostSlot(const std::string& host, int port, bool tls)
    : key_(host + ":" + std::to_string(port)) {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    for (;;) {
        const int limit = limit_of(host, port, tls);
        if (limit <= 0 || g.running[key_] < limit) break;
        if (transfer_cancel_aborting()) return;
        g.freed.wait_for(lock, kLookAgain);
    }
    ++g.running[key_];
    held_ = true;
}

HostSlot::~HostSlot() {
    if (!held_) return;
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.running[key_];
    }
    g.freed.notify_all();
}
