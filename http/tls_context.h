#pragma once
// The TLS side of one client: one SSL_CTX, a trust store (the system's default
// authorities and the client's extra CA file) shared by every connection, and the
// client's session cache, so that a new connection to a host:port
// resumes the session of the last one instead of a full handshake. Sessions are kept
// by the address's host and port (not where a connection is really opened), and only
// from handshakes whose certificate checked out. Any thread.
//
// Reading the system's authorities takes tens of milliseconds, so it happens once per
// process, on a thread of its own, from the moment the first context is made; a connection waits
// for it only once its TCP connect is done, just before its handshake. A client with an extra CA
// file reads its own store the same way.
#include <openssl/ssl.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using TrustStore = std::shared_ptr<X509_STORE>;

// The next context reads the system's authorities anew (tests that change where they are).
void tls_trust_forget_for_testing();

class TlsContext {
public:
    explicit TlsContext(const std::string& ca_file);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // Null when OpenSSL could not make one.
    SSL_CTX* ctx() const { return ctx_; }
    // The trust store, once read (waits for it); null when none could be made.
    X509_STORE* trust() const { return trust_.get().get(); }
    // Gives `ssl` the trust store (waiting for it to be read), offers it the session last
    // kept for `key` and keeps the ones it receives. Just before the handshake.
    void resume(SSL* ssl, const std::string& key);

private:
    static int on_new_session(SSL* ssl, SSL_SESSION* session);
    void keep(const std::string& key, SSL_SESSION* session);

    SSL_CTX* ctx_;
    std::shared_future<TrustStore> trust_;
    std::mutex lock_;
    std::map<std::string, SSL_SESSION*> sessions_;  // each holds one reference
};
