#pragma once
#include <string>

namespace test_support {

// A certificate and its private key (PEM files) a test server presents.
struct TlsIdentity {
    std::string cert_file;
    std::string key_file;
};

}  // namespace test_support
