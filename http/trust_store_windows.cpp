// The Windows side of trust_store.h: the certificates of the system's "ROOT" store,
// read once per process and added to each client's store; and the system's own chain
// check (Crypt32) for a chain whose root OpenSSL does not know.
#include <windows.h>
// After windows.h, which it needs.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/encoding.h"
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

// Adds the certificate to a Crypt32 store; its context there (the caller's to free), or
// null.
const CERT_CONTEXT* add_to_store(HCERTSTORE store, X509* certificate) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0) return nullptr;
    const CERT_CONTEXT* added = nullptr;
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                          CERT_STORE_ADD_USE_EXISTING, &added)) {
        added = nullptr;
    }
    OPENSSL_free(der);
    return added;
}

// The host name the verification is for, as Windows takes it; empty for an address
// literal, whose check stays OpenSSL's alone.
std::wstring server_name(X509_STORE_CTX* ctx) {
    const char* host = X509_VERIFY_PARAM_get0_host(X509_STORE_CTX_get0_param(ctx), 0);
    return host != nullptr ? utf8_to_wide(host) : std::wstring();
}

// The chain Windows builds from `leaf` (with the certificates the peer sent in `sent`),
// checked by the SSL policy for a server of that name: trusted root, dates, usage.
bool chain_passes(const CERT_CONTEXT* leaf, HCERTSTORE sent, const std::wstring& name) {
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {server_auth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf, nullptr, sent, &para, 0, nullptr, &chain)) {
        return false;
    }
    // The chain's own verdict first: a root the system does not trust, a chain that ends
    // before a root, a bad signature or date; then the policy's checks for TLS servers.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        CertFreeCertificateChain(chain);
        return false;
    }
    std::wstring host = name;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = host.empty() ? nullptr : host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const bool passes =
        CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
        status.dwError == 0;
    CertFreeCertificateChain(chain);
    return passes;
}

}  // namespace

void trust_default_store(X509_STORE* store) {
    // Kept for the life of the process, like the store it comes from.
    static const std::vector<X509*> roots = read_root_store();
    for (X509* certificate : roots) X509_STORE_add_cert(store, certificate);
    ERR_clear_error();
}

bool system_trusts_chain(X509_STORE_CTX* ctx) {
    X509* peer = X509_STORE_CTX_get0_cert(ctx);
    if (peer == nullptr) return false;
    HCERTSTORE sent =
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (sent == nullptr) return false;
    bool passes = false;
    if (const CERT_CONTEXT* leaf = add_to_store(sent, peer)) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(ctx);
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            if (const CERT_CONTEXT* added = add_to_store(sent, sk_X509_value(chain, i))) {
                CertFreeCertificateContext(added);
            }
        }
        passes = chain_passes(leaf, sent, server_name(ctx));
        CertFreeCertificateContext(leaf);
    }
    CertCloseStore(sent, 0);
    ERR_clear_error();
    return passes;
}
