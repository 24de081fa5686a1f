// The Windows side of the trust: the system's ROOT store fills OpenSSL's store, and a chain
// without a root OpenSSL knows is left to Windows' own check, which the host name and the
// other checks still follow.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <wincrypt.h>

#include <string>

#include "http/http_client.h"
#include "http/trust_store.h"
#include "tests/support/h2_fault_server.h"
#include "tests/support/test_certs.h"

namespace {

using test_support::H2FaultServer;
using test_support::H2ServerOptions;
using test_support::test_certs;
using test_support::TlsIdentity;

TEST(TrustStoreWindows, RootStoreFillsOpenSslStore) {
    X509_STORE* store = X509_STORE_new();
    ASSERT_NE(store, nullptr);
    trust_default_store(store);
    const int roots = sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
    EXPECT_GT(roots, 10);
    // A second store gets the same certificates (read once, shared by reference).
    X509_STORE* again = X509_STORE_new();
    trust_default_store(again);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(again)), roots);
    X509_STORE_free(again);
    X509_STORE_free(store);
}

// A certificate (PEM file) in the current user's ROOT store while the object lives, as a
// root Windows fetched on demand would be.
class UserRoot {
public:
    explicit UserRoot(const std::string& pem_path) {
        ever_added = true;
        store_ =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        BIO* file = BIO_new_file(pem_path.c_str(), "r");
        X509* certificate =
            file != nullptr ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(file);
        unsigned char* der = nullptr;
        const int size = certificate != nullptr ? i2d_X509(certificate, &der) : 0;
        if (store_ != nullptr && size > 0 &&
            !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der,
                                              static_cast<DWORD>(size),
                                              CERT_STORE_ADD_REPLACE_EXISTING, &added_)) {
            added_ = nullptr;
        }
        OPENSSL_free(der);
        X509_free(certificate);
        // A registry store writes its changes when told to (or when closed).
        if (added_ != nullptr) CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~UserRoot() {
        if (added_ != nullptr) {
            CertDeleteCertificateFromStore(added_);
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        }
        if (store_ != nullptr) CertCloseStore(store_, 0);
    }
    bool added() const { return added_ != nullptr; }
    // Wine's chain engine keeps the ROOT store it read for the life of the process.
    static inline bool ever_added = false;

private:
    HCERTSTORE store_ = nullptr;
    const CERT_CONTEXT* added_ = nullptr;
};

// What a client without a CA file of its own gets from a server presenting `identity`
// under the name "localhost".
HttpFailure fetch(const TlsIdentity& identity) {
    H2ServerOptions options;
    options.identity = identity;
    options.resources["/a.jpg"].body = "picture";
    H2FaultServer server(options);
    if (!server.ok()) return HttpFailure::ConnectFailed;
    HttpClient client;
    client.set_connect_to("localhost", server.port(), "127.0.0.1", server.port());
    HttpResponsePtr got = client.request(server.url("/a.jpg", "localhost"), ConnectionMode::Close);
    return got->ok == 1 && got->body == "picture" ? HttpFailure::None : got->failure;
}

// A root Windows knows and OpenSSL's store does not (as one Windows fetches on demand):
// the process reads the ROOT store into OpenSSL's store once, at its first connection,
// and the test CA joins the ROOT store only after that, so a connection that passes with
// it passed by Windows' check. Wine's chain engine reads the ROOT store once too, at its
// first chain, so nothing before the addition asks it for one (a self-signed certificate
// is refused by OpenSSL alone).
TEST(TrustStoreWindows, ChainWithoutAKnownRootIsLeftToWindows) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    EXPECT_EQ(fetch(test_certs().self_signed), HttpFailure::Certificate);
    UserRoot root(test_certs().ca_cert);
    ASSERT_TRUE(root.added());
    EXPECT_EQ(fetch(test_certs().localhost), HttpFailure::None);
    // Signed by the same CA for another name: the host name check stays.
    EXPECT_EQ(fetch(test_certs().other_name), HttpFailure::Certificate);
    EXPECT_EQ(fetch(test_certs().self_signed), HttpFailure::Certificate);
}

// A chain whose root neither OpenSSL nor Windows knows is refused. (Each test runs in a
// process of its own under ctest.)
TEST(TrustStoreWindows, ChainWithAnUnknownRootIsRefused) {
    if (UserRoot::ever_added) GTEST_SKIP() << "this process's chain engine knows the test CA";
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    EXPECT_EQ(fetch(test_certs().localhost), HttpFailure::Certificate);
}

}  // namespace
