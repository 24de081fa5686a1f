#pragma once
// The two process-wide keep-alive pools, plain and TLS, keyed "%s:%d" by host (as
// parsed, case kept) and port. Each key holds a list of idle connections; a get takes
// the one put back last, untested, and otherwise opens a new connection. The pools
// never test, age or cap what they hold; a stale connection is found out by the
// exchange that takes it. Each pool has one lock, held only while its map and lists
// change; lookups, connects and handshakes run outside it. Any thread may call these.
#include <string>

#include "http/hashmap.h"
#include "http/socket_connect.h"

// Create each pool once (later calls return the same map).
HashMap* socket_pool_init();
HashMap* ssl_socket_pool_init();

// An idle socket for host:port, else socket_connect's result (kNoSocket on failure).
int socket_pool_get(const char* host, int port, std::string* error);
// Makes the socket available to later gets for host:port.
void socket_pool_put(const char* host, int port, int socket);

SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error);
void ssl_socket_pool_put(const char* host, int port, SslSocket* connection);

// Tests only: closes every idle connection of both pools (the keys stay).
void connection_pools_close_idle();
