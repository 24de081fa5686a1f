#include "http/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

namespace {

const char* default_bundle_file() {
    const char* from_environment = std::getenv(X509_get_default_cert_file_env());
    return from_environment != nullptr ? from_environment : X509_get_default_cert_file();
}

// Loads the bundle into the store the first time an issuer is asked for, then answers
// from the store. The lookup's method data marks that the bundle was read.
int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* found) {
    if (type != X509_LU_X509) return 0;
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (X509_LOOKUP_get_method_data(lookup) == nullptr) {
        X509_LOOKUP_set_method_data(lookup, store);
        X509_load_cert_crl_file(lookup, default_bundle_file(), X509_FILETYPE_PEM);
        ERR_clear_error();
    }
    if (!X509_STORE_lock(store)) return 0;
    X509_OBJECT* object =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
    X509* certificate = X509_OBJECT_get0_X509(object);
    // The caller takes its own reference to what a lookup answers, as it does from the
    // folder lookup: hand the certificate over without keeping one here.
    int ok = certificate != nullptr && X509_OBJECT_set1_X509(found, certificate);
    if (ok) X509_free(certificate);
    X509_STORE_unlock(store);
    return ok;
}

X509_LOOKUP_METHOD* bundle_on_demand() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("default bundle on demand");
        if (made != nullptr) X509_LOOKUP_meth_set_get_by_subject(made, bundle_by_subject);
        return made;
    }();
    return method;
}

}  // namespace

void trust_default_store(X509_STORE* store) {
    // The folder first: it answers by reading just the certificate asked for.
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    }
    if (X509_LOOKUP_METHOD* method = bundle_on_demand()) {
        X509_STORE_add_lookup(store, method);
    } else {
        X509_STORE_set_default_paths(store);
    }
    ERR_clear_error();
}
