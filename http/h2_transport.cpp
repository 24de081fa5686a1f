#include "http/h2_transport.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "base/socket_waiter.h"
#include "base/sockets.h"

namespace {

class TlsTransport final : public H2Transport {
public:
    TlsTransport(SslSocket* tls, SSL* ssl) : tls_(tls), ssl_(ssl) {
        socket_set_nonblocking(tls_->socket, true);
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    ~TlsTransport() override { ssl_socket_close(tls_); }
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    bool ok() const { return waiter_.ok(); }

    int send(const char* data, int length) override {
        const int n = SSL_write(ssl_, data, length);
        if (n > 0) return n;
        return waits(n) ? 0 : -1;
    }

    // Fills the buffer with as many records as have come (SSL_read gives one at a time),
    // so that the session works through them as one batch. An end or a failure after
    // some bytes shows at the next call.
    int receive(char* buffer, int capacity) override {
        int total = 0;
        while (total < capacity) {
            const int n = SSL_read(ssl_, buffer + total, capacity - total);
            if (n <= 0) {
                if (total > 0) return total;
                return waits(n) ? 0 : -1;
            }
            total += n;
        }
        return total;
    }

    void wait(bool want_send, int timeout_ms) override {
        // Bytes OpenSSL decrypted already are not on the socket any more.
        if (SSL_pending(ssl_) > 0) return;
        waiter_.wait(tls_->socket, want_send, timeout_ms);
    }

    void wake() override { waiter_.wake(); }

private:
    // The call only has to wait for the socket (a renegotiation's record counts as that).
    bool waits(int result) const {
        const int error = SSL_get_error(ssl_, result);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }

    SslSocket* tls_;
    SSL* ssl_;
    SocketWaiter waiter_;
};

}  // namespace

std::unique_ptr<H2Transport> h2_tls_transport(SslSocket* tls) {
    SSL* ssl = nullptr;
    BIO_get_ssl(tls->bio, &ssl);
    if (ssl == nullptr) {
        ssl_socket_close(tls);
        return nullptr;
    }
    auto transport = std::make_unique<TlsTransport>(tls, ssl);
    if (!transport->ok()) return nullptr;
    return transport;
}
