// The Windows side of trust_store.h: the certificates of the system's "ROOT" store,
// read once per process and added to each client's store.
#include <windows.h>
// After windows.h, which it needs.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <wincrypt.h>

#include <vector>

#include "http/trust_store.h"

namespace {

std::vector<X509*> read_root_store() {
    std::vector<X509*> certificates;
    HCERTSTORE system_store = CertOpenSystemStoreW(0, L"ROOT");
    if (system_store == nullptr) return certificates;
    const CERT_CONTEXT* context = nullptr;
    while ((context = CertEnumCertificatesInStore(system_store, context)) != nullptr) {
        const unsigned char* der = context->pbCertEncoded;
        if (X509* certificate =
                d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded))) {
            certificates.push_back(certificate);
        }
    }
    CertCloseStore(system_store, 0);
    ERR_clear_error();
    return certificates;
}

}  // namespace

void trust_default_store(X509_STORE* store) {
    // Kept for the life of the process, like the store it comes from.
    static const std::vector<X509*> roots = read_root_store();
    for (X509* certificate : roots) X509_STORE_add_cert(store, certificate);
    ERR_clear_error();
}
