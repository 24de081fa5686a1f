#pragma once
// How many exchanges of one client run at once per host:port: as many as its HTTP/2
// session carries streams at once, else the HTTP/1.1 connections a host may have
// (HttpSettings::connections_per_host; 0: no limit, the default). An exchange over the
// limit waits for a slot; one whose thread is told to end at once gives up waiting. Any
// thread.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "http/http_settings.h"

class H2Pool;

// The default client's HTTP/1.1 connections per host:port that exchanges may use at once
// (0: no limit).
void http_set_connections_per_host(int connections);

// The slots of one client, by host:port.
class HostGate {
public:
    // A host's limit may have grown (its HTTP/2 session is up): the waiting look again now.
    void limits_changed() { freed_.notify_all(); }

private:
    friend class HostSlot;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::map<std::string, int> running_;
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
