#pragma once
// Opening and closing the transport of an exchange: a plain TCP connection with a
// bounded connect wait and send/receive time-outs, and TLS over such a connection.
// On failure the functions put a one-line GBK reason into *error (left alone on
// success). Any thread may call them; they share nothing but the settings.
#include <netinet/in.h>
#include <openssl/types.h>
#include <poll.h>

#include <string>

// "No connection". Descriptor 0 is a valid socket on POSIX.
inline constexpr int kNoSocket = -1;

// A connected IPv4 stream socket to host:port (its low 16 bits), or kNoSocket. Only
// the first address of the lookup is tried; a name under the maker's service domain
// that cannot be looked up is connected at the fallback address.
int socket_connect(const char* host, int port, std::string* error);
void socket_close(int socket);

// One TLS connection. Reads and writes go through `bio` (the SSL filter of the chain);
// `ctx` is made for this connection alone; `socket` carries the traffic.
struct SslSocket {
    BIO* bio;
    SSL_CTX* ctx;
    int socket;
};

// The failure text of a TLS handshake that failed (a refused certificate).
inline constexpr const char* kTlsHandshakeFailedText = "BIO_do_connect(ssl_bio) Error.";

// A new SslSocket after a completed handshake whose certificate chain and host name
// checked out, or null (everything released). offer_h2: ALPN offers "h2" and
// "http/1.1" and the server chooses; otherwise no ALPN is sent and HTTP/1.1 is spoken.
SslSocket* ssl_socket_connect(const char* host, int port, std::string* error,
                              bool offer_h2 = false);
// Whether the server chose "h2" in the handshake.
bool ssl_socket_speaks_h2(const SslSocket* connection);
// Shuts TLS down, frees the chain, closes the socket, frees the context and the record.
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
