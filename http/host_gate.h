#pragma once
// How many exchanges run at once per host:port: as many as its HTTP/2 session carries
// streams at once, else the HTTP/1.1 connections a host may have (0: no limit, the
// default). An exchange over the limit waits for a slot; one whose thread is told to
// end at once gives up waiting. Any thread.
#include <string>

// HTTP/1.1 connections per host:port that exchanges may use at once (0: no limit).
void http_set_connections_per_host(int connections);

class HostSlot {
public:
    // Waits for a slot of host:port (tls: whose HTTP/2 session may set the limit).
    HostSlot(const std::string& host, int port, bool tls);
    ~HostSlot();
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;

    // False when the thread was told to end at once before a slot came free.
    bool held() const { return held_; }

private:
    std::string key_;
    bool held_ = false;
};
