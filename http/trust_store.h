#pragma once
// The system's default trusted certificate authorities for one TLS context: OpenSSL's
// default certificate folder and bundle file (or SSL_CERT_DIR / SSL_CERT_FILE). The
// folder is searched by hashed name as a chain needs an issuer; the bundle file, which
// takes tens of milliseconds to parse, is read only when a chain needs an issuer that is
// found nowhere else. The trust is the same as OpenSSL's default paths give.
#include <openssl/types.h>

// Adds the default locations to `store`, which serves one connection (one thread).
void trust_default_store(X509_STORE* store);
