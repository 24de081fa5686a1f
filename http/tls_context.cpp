#include "http/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <system_error>
#include <utility>

#include "base/diagnostics.h"
#include "http/trust_store.h"

namespace {

void free_key(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(key);
}

// The index under which an SSL carries the key its sessions are kept by.
int key_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_key);
    return index;
}

// Whether the system trusted the chain being verified: asked once per verification,
// kept in the verification's own data.
int system_verdict_index() {
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool system_verdict(X509_STORE_CTX* ctx) {
    static char trusted, refused;
    void* verdict = X509_STORE_CTX_get_ex_data(ctx, system_verdict_index());
    if (verdict == nullptr) {
        verdict = system_trusts_chain(ctx) ? &trusted : &refused;
        X509_STORE_CTX_set_ex_data(ctx, system_verdict_index(), verdict);
    }
    return verdict == &trusted;
}

// OpenSSL's verdict on each step of the peer's chain. Where it knows no issuer for the
// chain, the system's own check decides (trust_store.h); every other check (the host
// name, the dates, the signatures) stays OpenSSL's and still refuses.
int verify_peer(int preverified, X509_STORE_CTX* ctx) {
    if (preverified) return 1;
    switch (X509_STORE_CTX_get_error(ctx)) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            break;
        default:
            return 0;
    }
    if (!system_verdict(ctx)) return 0;
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

// The program reads no OpenSSL configuration file: neither OPENSSL_CONF nor a file in
// OpenSSL's compiled-in folder may change how its connections are made. OpenSSL's first
// initialisation decides, so it is asked for before any context is made.
SSL_CTX* new_client_ctx() {
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return SSL_CTX_new(TLS_client_method());
}

// The system's authorities, plus those of `ca_file` when it is not empty. Null when
// OpenSSL could not make a store.
TrustStore read_trust(const std::string& ca_file) {
    TrustStore store(X509_STORE_new(), X509_STORE_free);
    if (store == nullptr) return store;
    trust_default_store(store.get());
    if (!ca_file.empty() && X509_STORE_load_locations(store.get(), ca_file.c_str(), nullptr) != 1) {
        diagnostic("CA file " + ca_file + " cannot be loaded");
    }
    ERR_clear_error();
    return store;
}

std::shared_future<TrustStore> read_in_background(std::string ca_file) {
    try {
        return std::async(std::launch::async, read_trust, std::move(ca_file)).share();
    } catch (const std::system_error&) {
        // No thread to be had: read it now.
        std::promise<TrustStore> read;
        read.set_value(read_trust(ca_file));
        return read.get_future().share();
    }
}

// The process's own: every context without a CA file of its own shares it.
struct SystemTrust {
    std::mutex lock;
    std::shared_future<TrustStore> store;
};

SystemTrust& system_trust() {
    static SystemTrust trust;
    return trust;
}

std::shared_future<TrustStore> shared_system_trust() {
    SystemTrust& trust = system_trust();
    std::lock_guard<std::mutex> lock(trust.lock);
    if (!trust.store.valid()) trust.store = read_in_background(std::string());
    return trust.store;
}

}  // namespace

void tls_trust_forget_for_testing() {
    SystemTrust& trust = system_trust();
    std::lock_guard<std::mutex> lock(trust.lock);
    trust.store = std::shared_future<TrustStore>();
}

// Peer verification against the system's store plus the extra CA file, and the system's
// own check of a chain without a known root; the host name (or, for an address literal,
// the IP address) is set on each connection.
TlsContext::TlsContext(const std::string& ca_file) : ctx_(new_client_ctx()) {
    if (ctx_ == nullptr) return;
    trust_ = ca_file.empty() ? shared_system_trust() : read_in_background(ca_file);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, verify_peer);
    SSL_CTX_set_read_ahead(ctx_, 1);
    // The client keeps its sessions itself, by host and port: OpenSSL's own client cache
    // would never be asked.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_app_data(ctx_, this);
    SSL_CTX_sess_set_new_cb(ctx_, on_new_session);
}

TlsContext::~TlsContext() {
    for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
    // Connections still open hold their own reference to the context; none of them may
    // call back into this object any more.
    if (ctx_ != nullptr) {
        SSL_CTX_sess_set_new_cb(ctx_, nullptr);
        SSL_CTX_free(ctx_);
    }
}

void TlsContext::resume(SSL* ssl, const std::string& key) {
    // Without a store nothing verifies, and the handshake fails as it should.
    if (X509_STORE* store = trust()) SSL_set1_verify_cert_store(ssl, store);
    auto* owned = new std::string(key);
    if (SSL_set_ex_data(ssl, key_index(), owned) != 1) delete owned;
    std::lock_guard<std::mutex> guard(lock_);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) SSL_set_session(ssl, it->second);
}

int TlsContext::on_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    auto* key = static_cast<std::string*>(SSL_get_ex_data(ssl, key_index()));
    if (self == nullptr || key == nullptr) return 0;
    self->keep(*key, session);
    return 1;  // the reference is ours now
}

void TlsContext::keep(const std::string& key, SSL_SESSION* session) {
    std::lock_guard<std::mutex> guard(lock_);
    SSL_SESSION*& kept = sessions_[key];
    if (kept != nullptr) SSL_SESSION_free(kept);
    kept = session;
}
