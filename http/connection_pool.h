#pragma once
// The keep-alive pools of one client, plain and TLS, keyed "%s:%d" by host (as parsed,
// case kept) and port. Each key holds a list of idle connections; a take hands out the
// one put back last. A connection on which the server has sent anything (bytes or its
// close) is never kept nor handed out: it is closed when put back or taken. Both pools
// together hold at most kIdleConnectionsMax idle connections; beyond that the one put
// back longest ago is closed. One lock serves both pools, held only while their maps
// and lists change; closes run outside it. Any thread may call these.
#include <mutex>
#include <string>

#include "http/hashmap.h"
#include "http/socket_connect.h"

inline constexpr int kIdleConnectionsMax = 32;

class ConnectionPools {
public:
    ConnectionPools();
    // Closes every idle connection.
    ~ConnectionPools();
    ConnectionPools(const ConnectionPools&) = delete;
    ConnectionPools& operator=(const ConnectionPools&) = delete;

    // An idle connection for host:port, or kNoSocket / null when there is none. A taken
    // connection may have been closed by the server just now, which only the exchange
    // over it finds out.
    int take_plain(const char* host, int port);
    SslSocket* take_tls(const char* host, int port);
    // Makes the connection available to later takes for host:port.
    void put_plain(const char* host, int port, int socket);
    void put_tls(const char* host, int port, SslSocket* connection);

    // Idle connections in both pools.
    int idle_count();
    // Closes every idle connection of both pools (the keys stay).
    void close_idle();

    HashMap* plain_map() { return plain_; }
    HashMap* tls_map() { return tls_; }

    struct Idle;  // one idle connection

private:
    Idle* take(HashMap* pool, const char* host, int port);
    void add(HashMap* pool, const char* host, int port, Idle* idle);
    Idle* take_least_recent();

    std::mutex lock_;
    HashMap* plain_;
    HashMap* tls_;
    int idle_count_ = 0;                 // in both pools
    unsigned long long next_stamp_ = 0;  // of the next connection put back
};
