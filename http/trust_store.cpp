// The POSIX side of trust_store.h: OpenSSL's own default locations.
#include "http/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

void trust_default_store(X509_STORE* store) {
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
}

bool system_trusts_chain(X509_STORE_CTX*) {
    return false;
}
