#pragma once
// The system's default trusted certificate authorities, added to one TLS context's store:
// OpenSSL's default folder and bundle (or SSL_CERT_DIR / SSL_CERT_FILE) on POSIX, the
// system's "ROOT" store on Windows. The build picks the side.
#include <openssl/types.h>

void trust_default_store(X509_STORE* store);

// Asks the system to build and check the chain of `ctx` (the peer's certificate and the
// chain it sent) for a TLS server of the host name the verification names, after
// OpenSSL found no trusted root for it: Windows knows roots that are not in its store
// yet and fetches them on demand, as its browsers do. False when the system refuses
// the chain or has no such check (POSIX: OpenSSL's store is all there is).
bool system_trusts_chain(X509_STORE_CTX* ctx);
