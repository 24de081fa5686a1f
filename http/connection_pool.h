#pragma once
// The two process-wide keep-alive pools, plain and TLS, keyed "%s:%d" by host (as
// parsed, case kept) and port. Each key holds a list of idle connections; a get takes
// the one put back last and otherwise opens a new connection. A connection on which
// the server has sent anything (bytes or its close) is never kept nor handed out: it
// is closed when put back or taken. Both pools together hold at most
// kIdleConnectionsMax idle connections; beyond that the one put back longest ago is
// closed. One lock serves both pools, held only while their maps and lists change;
// lookups, connects, handshakes and closes run outside it. Any thread may call these.
#include <string>

#include "http/hashmap.h"
#include "http/socket_connect.h"

inline constexpr int kIdleConnectionsMax = 32;

// Create each pool once (later calls return the same map).
HashMap* socket_pool_init();
HashMap* ssl_socket_pool_init();

// An idle socket for host:port, else socket_connect's result (kNoSocket on failure).
// *reused (when given) tells which: a reused connection may have been closed by the
// server just now, which only the exchange over it finds out.
int socket_pool_get(const char* host, int port, std::string* error, bool* reused = nullptr);
// Makes the socket available to later gets for host:port.
void socket_pool_put(const char* host, int port, int socket);

SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error,
                               bool* reused = nullptr);
void ssl_socket_pool_put(const char* host, int port, SslSocket* connection);

// Idle connections in both pools.
int connection_pools_idle_count();
// Tests only: closes every idle connection of both pools (the keys stay).
void connection_pools_close_idle();
