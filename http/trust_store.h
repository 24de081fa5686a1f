#pragma once
// The system's default trusted certificate authorities, added to one TLS context's store:
// OpenSSL's default folder and bundle (or SSL_CERT_DIR / SSL_CERT_FILE) on POSIX, the
// system's "ROOT" store on Windows. The build picks the side.
#include <openssl/types.h>

void trust_default_store(X509_STORE* store);
