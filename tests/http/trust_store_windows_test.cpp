// The Windows side of the default trust: the system's ROOT store fills OpenSSL's store.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "http/trust_store.h"

namespace {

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

}  // namespace
