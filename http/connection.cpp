#include "http/connection.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <new>

#include "http/connection_pool.h"
#include "http/transfer_cancel.h"

namespace {

class PlainConnection final : public Connection {
public:
    PlainConnection(int socket, bool reused) : Connection(reused), socket_(socket) {
        transfer_socket_in_use(socket_, true);
    }
    ~PlainConnection() override { close(); }

    int read(char* buffer, int capacity) override {
        if (socket_ == kNoSocket) return -1;
        ssize_t got;
        do got = ::recv(socket_, buffer, static_cast<size_t>(capacity), 0);
        while (got < 0 && errno == EINTR);
        return static_cast<int>(got);
    }

    int write(const char* data, int length) override {
        if (socket_ == kNoSocket) return -1;
        for (int sent = 0; sent < length;) {
            // MSG_NOSIGNAL: a peer that has gone away is a failed send, not SIGPIPE.
            ssize_t n =
                ::send(socket_, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            sent += static_cast<int>(n);
        }
        return length;
    }

    void close() override {
        transfer_socket_in_use(socket_, false);
        socket_close(socket_);
        socket_ = kNoSocket;
    }

    void put_back(const std::string& host, int port) override {
        if (socket_ == kNoSocket) return;
        transfer_socket_in_use(socket_, false);
        socket_pool_put(host.c_str(), port, socket_);
        socket_ = kNoSocket;
    }

private:
    int socket_;
};

class TlsConnection final : public Connection {
public:
    TlsConnection(SslSocket* tls, bool reused) : Connection(reused), tls_(tls) {
        transfer_socket_in_use(tls_->socket, true);
    }
    ~TlsConnection() override { close(); }

    // 0 only for the server's close_notify: a TLS stream that simply stops (a close
    // without it, a reset, a time-out) may have been cut by anyone on the way.
    int read(char* buffer, int capacity) override {
        if (tls_ == nullptr) return -1;
        SSL* ssl = nullptr;
        BIO_get_ssl(tls_->bio, &ssl);
        if (ssl == nullptr) return -1;
        ERR_clear_error();
        errno = 0;  // set again only by a failed system call
        int got = SSL_read(ssl, buffer, capacity);
        if (got > 0) return got;
        return SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }

    int write(const char* data, int length) override {
        if (tls_ == nullptr) return -1;
        for (int sent = 0; sent < length;) {
            int n = BIO_write(tls_->bio, data + sent, length - sent);
            if (n <= 0) return -1;
            sent += n;
        }
        return length;
    }

    void close() override {
        if (tls_ != nullptr) transfer_socket_in_use(tls_->socket, false);
        ssl_socket_close(tls_);
        tls_ = nullptr;
    }

    void put_back(const std::string& host, int port) override {
        if (tls_ == nullptr) return;
        transfer_socket_in_use(tls_->socket, false);
        ssl_socket_pool_put(host.c_str(), port, tls_);
        tls_ = nullptr;
    }

private:
    SslSocket* tls_;
};

}  // namespace

std::unique_ptr<Connection> connection_open(const std::string& host, int port, bool tls,
                                            bool keepAlive, std::string* error) {
    bool reused = false;
    if (tls) {
        SslSocket* tls = keepAlive ? ssl_socket_pool_get(host.c_str(), port, error, &reused)
                                   : ssl_socket_connect(host.c_str(), port, error);
        if (tls == nullptr) return nullptr;
        std::unique_ptr<Connection> connection(new (std::nothrow) TlsConnection(tls, reused));
        if (connection == nullptr) ssl_socket_close(tls);
        return connection;
    }
    int socket = keepAlive ? socket_pool_get(host.c_str(), port, error, &reused)
                           : socket_connect(host.c_str(), port, error);
    if (socket == kNoSocket) return nullptr;
    std::unique_ptr<Connection> connection(new (std::nothrow) PlainConnection(socket, reused));
    if (connection == nullptr) socket_close(socket);
    return connection;
}

std::unique_ptr<Connection> connection_adopt_tls(SslSocket* tls) {
    std::unique_ptr<Connection> connection(new (std::nothrow) TlsConnection(tls, false));
    if (connection == nullptr) ssl_socket_close(tls);
    return connection;
}
