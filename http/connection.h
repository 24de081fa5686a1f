#pragma once
// The transport of one exchange, plain or TLS, behind the Stream interface so the
// exchange never branches on it. The exchange owns its Connection until it hands it
// back to its pool (put_back) or lets it go (close, or the destructor).
#include <memory>
#include <string>

#include "http/http_failure.h"
#include "http/http_settings.h"
#include "http/socket_connect.h"
#include "http/stream.h"

class HttpClient;

class Connection : public Stream {
public:
    // Closes the transport when it was neither put back nor closed.
    ~Connection() override = default;
    virtual void close() = 0;
    // Gives the transport to the pool of its kind under host:port; the object is then empty.
    virtual void put_back(const std::string& host, int port) = 0;
    // Taken from a pool, where it had carried an earlier exchange.
    bool reused() const { return reused_; }

protected:
    explicit Connection(bool reused) : reused_(reused) {}

private:
    bool reused_;
};

// A TLS connection when `tls` (the address's scheme is https, whatever the port),
// else plain TCP, of `client` (its pools, its TLS context, its cancellation) with the
// settings the exchange copied; each kind has its own pool, so the two never mix under
// one host:port. keepAlive takes an idle connection from the pool when there is one;
// otherwise a new connection bypasses the pools. Null with *error set when no
// connection could be had.
std::unique_ptr<Connection> connection_open(HttpClient& client, const HttpSettings& settings,
                                            const std::string& host, int port, bool tls,
                                            bool keepAlive, ExchangeError* error);

// A new TLS connection of `client` made by the caller (its server chose HTTP/1.1 by
// ALPN), as the connection of one exchange; put back into the client's TLS pool like
// any other.
std::unique_ptr<Connection> connection_adopt_tls(HttpClient& client, SslSocket* tls);
