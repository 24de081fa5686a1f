/*
 * Implements the plain and TLS transports behind Connection. Each marks its socket in use in the
 * client's transfer sockets while it holds it, and clears the mark when it closes the socket or
 * hands it to the client's pool for its kind. connection_open tries that pool first when
 * keep-alive is on, connects afresh otherwise, and records which happened as reused.
 * connection_adopt_tls wraps a TLS connection made elsewhere. After close or put_back an object
 * holds no transport, and its reads and writes return -1.
 */
#include "http/connection.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <climits>
#include <new>

#include "base/sockets.h"
#include "http/connection_pool.h"
#include "http/http_client.h"
#include "http/transfer_cancel.h"

namespace {

class PlainConnection final : public Connection {
public:
    PlainConnection(HttpClient& client, int socket, bool reused)
        : Connection(reused), client_(client), socket_(socket) {
        // The mark lasts while this object owns the socket; close and put_back clear it.
        client_.transfer_sockets().in_use(socket_, true);
    }
    ~PlainConnection() override { close(); }

    int read(char* buffer, int capacity) override {
        if (socket_ == kNoSocket) return -1;
        return socket_receive(socket_, buffer, capacity);
    }

    int write(const char* data, int length) override {
        if (socket_ == kNoSocket) return -1;
        // Loops because a send may take only part of the data. Any send returning 0 or less fails
        // the whole write with -1, even when some bytes already went out.
        for (int sent = 0; sent < length;) {
            int n = socket_send(socket_, data + sent, length - sent);
            if (n <= 0) return -1;
            sent += static_cast<int>(n);
        }
        return length;
    }

    void close() override {
        client_.transfer_sockets().in_use(socket_, false);
        socket_close(socket_);
        socket_ = kNoSocket;
    }

    // Clears the mark before the pool takes the socket, and empties the object so the destructor's
    // close no longer refers to the pooled socket.
    void put_back(const std::string& host, int port) override {
        if (socket_ == kNoSocket) return;
        client_.transfer_sockets().in_use(socket_, false);
        client_.pools().put_plain(host.c_str(), port, socket_);
        socket_ = kNoSocket;
    }

private:
    HttpClient& client_;
    int socket_;
};

class TlsConnection final : public Connection {
public:
    TlsConnection(HttpClient& client, SslSocket* tls, bool reused)
        : Connection(reused), client_(client), tls_(tls) {
        client_.transfer_sockets().in_use(tls_->socket, true);
    }
    ~TlsConnection() override { close(); }

    // 0 only for the server's close_notify: a TLS stream that simply stops (a close
    // without it, a reset, a time-out) may have been cut by anyone on the way.
    int read(char* buffer, int capacity) override {
        if (tls_ == nullptr) return -1;
        SSL* ssl = nullptr;
        BIO_get_ssl(tls_->bio, &ssl);
        if (ssl == nullptr) return -1;
        // Clears the OpenSSL error queue, errno and the socket's last error first, so what
        // SSL_get_error and errno show afterwards comes from this read alone.
        ERR_clear_error();
        errno = 0;  // set again only by a failed system call
        socket_clear_last_error();
        int got = SSL_read(ssl, buffer, capacity);
        if (got > 0) return got;
        const int kind = SSL_get_error(ssl, got);
        // A clean close_notify is the only end of stream reported as 0; every other failure is -1.
        if (kind == SSL_ERROR_ZERO_RETURN) return 0;
        // A receive time-out must read as one (EAGAIN), wherever the system keeps it.
        if (kind == SSL_ERROR_SYSCALL && errno == 0) errno = socket_last_error();
        return -1;
    }

    int write(const char* data, int length) override {
        if (tls_ == nullptr) return -1;
        for (int sent = 0; sent < length;) {
            // BIO_write may accept part of the data, hence the loop; 0 or less fails the write
            // with -1.
            int n = BIO_write(tls_->bio, data + sent, length - sent);
            if (n <= 0) return -1;
            sent += n;
        }
        return length;
    }

    void close() override {
        // The mark is cleared only while a connection is still held, since tls_ is null after
        // put_back or an earlier close.
        if (tls_ != nullptr) client_.transfer_sockets().in_use(tls_->socket, false);
        ssl_socket_close(tls_);
        tls_ = nullptr;
    }

    void put_back(const std::string& host, int port) override {
        if (tls_ == nullptr) return;
        client_.transfer_sockets().in_use(tls_->socket, false);
        client_.pools().put_tls(host.c_str(), port, tls_);
        tls_ = nullptr;
    }

private:
    HttpClient& client_;
    SslSocket* tls_;
};

}  // namespace

std::unique_ptr<Connection> connection_open(HttpClient& client, const HttpSettings& settings,
                                            const std::string& host, int port, bool tls,
                                            bool keepAlive, ExchangeError* error) {
    ConnectionPools& pools = client.pools();
    if (tls) {
        // Without keep-alive the pool is never consulted, so each exchange connects anew.
        SslSocket* connection = keepAlive ? pools.take_tls(host.c_str(), port) : nullptr;
        const bool reused = connection != nullptr;
        if (!reused) {
            connection =
                ssl_socket_connect(settings, client.tls_context(), host.c_str(), port, error);
        }
        if (connection == nullptr) return nullptr;
        // With nothrow new, a wrapper that cannot be allocated leads to the connection being
        // closed here and null returned.
        std::unique_ptr<Connection> made(new (std::nothrow)
                                             TlsConnection(client, connection, reused));
        if (made == nullptr) ssl_socket_close(connection);
        return made;
    }
    int socket = keepAlive ? pools.take_plain(host.c_str(), port) : kNoSocket;
    const bool reused = socket != kNoSocket;
    // A failed connect leaves kNoSocket, which returns null.
    if (!reused) socket = socket_connect(settings, host.c_str(), port, error);
    if (socket == kNoSocket) return nullptr;
    std::unique_ptr<Connection> made(new (std::nothrow) PlainConnection(client, socket, reused));
    if (made == nullptr) socket_close(socket);
    return made;
}

std::unique_ptr<Connection> connection_adopt_tls(HttpClient& client, SslSocket* tls) {
    // Adopted connections always count as fresh, never reused.
    std::unique_ptr<Connection> connection(new (std::nothrow) TlsConnection(client, tls, false));
    if (connection == nullptr) ssl_socket_close(tls);
    return connection;
}
