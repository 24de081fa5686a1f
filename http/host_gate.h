#pragma once
// How many exchanges of one client run at once per host:port: as many as its HTTP/2
// session carries streams at once, else the HTTP/1.1 connections a host may have
// (HttpSettings::connections_per_host; 0: no limit, the default). An exchange over the
// limit waits for a slot; a slot that frees goes to one waiter only, the one whose
// thread's order (http/transfer_cancel.h) comes first, the earliest to arrive among
// equals. One whose thread is told to end at once gives up waiting. Any thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "http/http_settings.h"

class H2Pool;

// The slots of one client, by host:port.
class HostGate {
public:
    // A host's limit may have grown (its HTTP/2 session is up): the waiting exchanges get
    // their slots now rather than at their next look, and the watcher hears of it.
    void limits_changed();
    // Called by limits_changed with no lock of the gate held; null for none. Setting it
    // waits for a call under way.
    void set_watcher(std::function<void()> watcher);

private:
    friend class HostSlot;
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
    };
    struct Host {
        int running = 0;
        // How the limit is read, from the last exchange that asked.
        const H2Pool* sessions = nullptr;
        bool tls = false;
        int connections = 0;
        // By (order, arrival).
        std::map<std::pair<long long, long long>, Waiter*> waiting;
    };
    int limit_locked(const std::string& key, const Host& host) const;
    void grant_locked(const std::string& key, Host& host);

    std::mutex mutex_;
    std::map<std::string, Host> hosts_;
    long long arrivals_ = 0;
    std::mutex watcher_mutex_;
    std::function<void()> watcher_;
};

class HostSlot {
public:
    // Waits for a slot of host:port in `gate` (tls: whose HTTP/2 session in `sessions`
    // may set the limit).
    HostSlot(HostGate& gate, const H2Pool& sessions, const HttpSettings& settings,
             const std::string& host, int port, bool tls);
    ~HostSlot();
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;

    // False when the thread was told to end at once before a slot came free.
    bool held() const { return held_; }

private:
    HostGate& gate_;
    std::string key_;
    bool held_ = false;
};

// Where a run's exchanges go: one entry per host:port and scheme.
struct GateHost {
    std::string host;
    int port = 0;
    bool tls = false;
    bool operator<(const GateHost& other) const {
        return std::tie(host, port, tls) < std::tie(other.host, other.port, other.tls);
    }
};

// The exchanges a client with `settings` and HTTP/2 `sessions` lets run at once to `hosts`
// as it knows them now: each one's HTTP/2 streams if its session is up, else its HTTP/1.1
// connections; -1 when one of them has no limit.
int host_gate_capacity(const HttpSettings& settings, const H2Pool& sessions,
                       const std::vector<GateHost>& hosts);
