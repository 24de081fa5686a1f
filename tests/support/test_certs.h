#pragma once
// A throw-away certificate authority and server certificates for TLS tests, made with
// OpenSSL in a temporary folder the first time they are asked for (once per process) and
// removed when the process exits. Keys are P-256, certificates valid from a day ago for
// ten years.
//
// Call test_certs() before the test starts threads (it is not synchronised), e.g. before
// starting a ScriptedServer with one of the identities.
#include <string>

#include "tests/support/tls_identity.h"

namespace test_support {

struct TestCerts {
    std::string dir;      // the temporary folder holding every file below
    std::string ca_cert;  // the test CA's certificate (PEM): give it to http_set_ca_file
    // Signed by the test CA: CN "localhost", subjectAltName DNS:localhost, IP:127.0.0.1.
    TlsIdentity localhost;
    // Signed by the test CA: CN "other.test", subjectAltName DNS:other.test.
    TlsIdentity other_name;
    // Self-signed, CN "localhost", SAN DNS:localhost, IP:127.0.0.1: not trusted by the CA.
    TlsIdentity self_signed;
    bool ok = false;  // false when making them failed; `error` says why
    std::string error;
};

const TestCerts& test_certs();

}  // namespace test_support
