#pragma once
// The TLS side of one client: one SSL_CTX whose trust store (the system's default
// authorities and the client's extra CA file) is loaded once and shared by every
// connection, and the client's session cache, so that a new connection to a host:port
// resumes the session of the last one instead of a full handshake. Sessions are kept
// by the address's host and port (not where a connection is really opened), and only
// from handshakes whose certificate checked out. Any thread.
#include <openssl/ssl.h>

#include <map>
#include <mutex>
#include <string>

class TlsContext {
public:
    explicit TlsContext(const std::string& ca_file);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // Null when OpenSSL could not make one.
    SSL_CTX* ctx() const { return ctx_; }
    // Offers `ssl` the session last kept for `key` and keeps the ones it receives.
    void resume(SSL* ssl, const std::string& key);

private:
    static int on_new_session(SSL* ssl, SSL_SESSION* session);
    void keep(const std::string& key, SSL_SESSION* session);

    SSL_CTX* ctx_;
    std::mutex lock_;
    std::map<std::string, SSL_SESSION*> sessions_;  // each holds one reference
};
