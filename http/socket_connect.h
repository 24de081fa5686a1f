#pragma once
// Opening and closing the transport of an exchange: a plain TCP connection with a
// bounded connect wait and send/receive time-outs, and TLS over such a connection.
// On failure the functions say what happened and give a one-line GBK reason in *error
// (left alone on success). Any thread may call them; they share nothing but the client's
// settings and TLS context they are given.
#include <openssl/types.h>

#include <memory>
#include <string>

#include "base/sockets.h"
#include "http/http_failure.h"
#include "http/http_settings.h"

class TlsContext;

// "No connection". Descriptor 0 is a valid socket on POSIX.
inline constexpr int kNoSocket = -1;

// A connected IPv4 stream socket to host:port (its low 16 bits), or kNoSocket. Only
// the first address of the lookup is tried; a name under the maker's service domain
// that cannot be looked up is connected at the fallback address.
int socket_connect(const HttpSettings& settings, const char* host, int port, ExchangeError* error);
void socket_close(int socket);

// One TLS connection. Reads and writes go through `bio` (the SSL filter of the chain);
// `context` is its client's, kept while the connection lives; `socket` carries the traffic.
struct SslSocket {
    BIO* bio;
    std::shared_ptr<TlsContext> context;
    int socket;
};

// A new SslSocket after a completed handshake whose certificate chain and host name
// checked out, or null (everything released). It resumes the context's session for
// host:port when the server still knows it. offer_h2: ALPN offers "h2" and "http/1.1"
// and the server chooses; otherwise no ALPN is sent and HTTP/1.1 is spoken.
SslSocket* ssl_socket_connect(const HttpSettings& settings,
                              const std::shared_ptr<TlsContext>& context, const char* host,
                              int port, ExchangeError* error, bool offer_h2 = false);
// Whether the server chose "h2" in the handshake.
bool ssl_socket_speaks_h2(const SslSocket* connection);
// Shuts TLS down, frees the chain, closes the socket and the record.
void ssl_socket_close(SslSocket* connection);

// The system calls of the connect, replaceable so tests can make each of them fail.
struct SocketCalls {
    int (*open_socket)();                                  // socket(); -1 on failure
    int (*set_nonblocking)(int socket, bool nonblocking);  // 0 on success
    int (*connect)(int socket, const sockaddr_in* address);
    int (*wait_writable)(int socket, int timeout_ms);  // poll()'s result
};
const SocketCalls& socket_calls_default();
// Tests only: use `calls` from now on (null restores the defaults).
void socket_calls_replace(const SocketCalls* calls);
