/*
 * Builds the TLS test fixtures with OpenSSL. make_all creates a P-256 CA key and a self-signed CA
 * certificate and writes them out. It then makes three leaf identities: two are signed by that CA
 * and one by its own key. make_cert fills in the fields and extensions and signs, and write_pem
 * stores each certificate or key as a PEM file. test_certs keeps make_all's result in a static.
 */
#include "tests/support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

// These are unique_ptr deleters, so keys and certificates are freed on every return path.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passing both issuer and subject lets the "hash" and "keyid:always" values derive key
    // identifiers from their public keys. Without a config database, every value must be literal.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so the local extension is freed whatever the outcome.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `cn` with public key `key`, signed by `issuer_key` (and named after
// `issuer`, or self-issued when `issuer` is null).
Cert make_cert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
               bool is_ca, const char* san) {
    Cert cert(X509_new());
    // The version field is zero-based: 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    // Valid until 10*365*24*3600 = 315,360,000 seconds from now.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zelvo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // With no issuer the certificate is its own signer, so its issuer name equals its subject
    // name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = add_extension(cert.get(), signer, NID_basic_constraints,
                            is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
              add_extension(cert.get(), signer, NID_key_usage,
                            is_ca ? "critical,keyCertSign,cRLSign"
                                  : "critical,digitalSignature,keyEncipherment") &&
              add_extension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              (!issuer ||
               add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always")) &&
              (!san || add_extension(cert.get(), signer, NID_subject_alt_name, san)) &&
              (is_ca || add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth")) &&
              X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0;
    // Any failed extension or a failed signature yields a null certificate.
    if (!ok) cert.reset();
    return cert;
}

bool write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    if (!bio) return false;
    // Writes the certificate when one is given. Otherwise it writes the private key with no
    // cipher, so the key file is unencrypted.
    bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                   : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    return ok;
}

// Makes a key and a certificate and writes both; the identity's paths are set either way.
bool make_identity(const std::string& dir, const char* stem, const char* cn, const char* san,
                   X509* issuer, EVP_PKEY* issuer_key, long serial, TlsIdentity* out) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return false;
    // For stem "localhost" the files are dir/localhost.crt and dir/localhost.key.
    out->cert_file = dir + "/" + stem + ".crt";
    out->key_file = dir + "/" + stem + ".key";
    Cert cert =
        make_cert(cn, key.get(), issuer, issuer ? issuer_key : key.get(), serial, false, san);
    return cert && write_pem(out->cert_file, cert.get(), nullptr) &&
           write_pem(out->key_file, nullptr, key.get());
}

TestCerts make_all() {
    TestCerts certs;
    // Static, so the folder outlives this call. The files stay until process exit, when TempDir's
    // destructor removes them.
    static TempDir folder("zelvo-certs");
    certs.dir = folder.path();
    if (certs.dir.empty()) {
        certs.error = "cannot create a temporary folder";
        return certs;
    }
    Key ca_key(EVP_EC_gen("P-256"));
    Cert ca =
        ca_key ? make_cert("Zelvo Test CA", ca_key.get(), nullptr, ca_key.get(), 1, true, nullptr)
               : nullptr;
    certs.ca_cert = certs.dir + "/ca.crt";
    const char* local_san = "DNS:localhost,IP:127.0.0.1";
    // The && chain stops at the first failure. The CA comes first because the two CA-signed leaves
    // use ca and ca_key. Serials 1 to 4 give every certificate a distinct number.
    certs.ok = ca && write_pem(certs.ca_cert, ca.get(), nullptr) &&
               make_identity(certs.dir, "localhost", "localhost", local_san, ca.get(), ca_key.get(),
                             2, &certs.localhost) &&
               make_identity(certs.dir, "other", "other.test", "DNS:other.test", ca.get(),
                             ca_key.get(), 3, &certs.other_name) &&
               make_identity(certs.dir, "self-signed", "localhost", local_san, nullptr, nullptr, 4,
                             &certs.self_signed);
    if (!certs.ok) certs.error = "OpenSSL could not make the test certificates in " + certs.dir;
    return certs;
}

}  // namespace

const TestCerts& test_certs() {
    // Built on the first call only; later calls return the same object.
    static const TestCerts certs = make_all();
    return certs;
}

}  // namespace test_support
