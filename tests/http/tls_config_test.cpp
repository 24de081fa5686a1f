// No OpenSSL configuration file changes how the program's connections are made: one
// demanding TLS 1.3, named by OPENSSL_CONF and planted where OpenSSL's compiled-in folder
// points, leaves a TLS 1.2-only server reachable. The folder is written where a test may
// write it: under wine (the prefix's C: drive is the test's own) and on Linux inside a
// private mount namespace (ctest's tls_config_openssldir case); elsewhere only
// OPENSSL_CONF is tried. A test executable of its own: OpenSSL's first initialisation in
// the process decides, and here it is the program's.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/sockets.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::test_certs;
using test_support::TlsIdentity;

namespace {

constexpr char kDemandTls13[] =
    "openssl_conf = conf\n"
    "[conf]\n"
    "ssl_conf = ssl\n"
    "[ssl]\n"
    "system_default = tls13\n"
    "[tls13]\n"
    "MinProtocol = TLSv1.3\n";

// Answers every connection on 127.0.0.1 with a 200 "ok", speaking TLS 1.2 at most.
class Tls12Server {
public:
    explicit Tls12Server(const TlsIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
        if (ctx_ == nullptr || SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate_chain_file(ctx_, identity.cert_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, identity.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
            return;
        }
        listener_ = socket_open_tcp();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Tls12Server() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) socket_close_now(listener_);
        SSL_CTX_free(ctx_);
    }
    Tls12Server(const Tls12Server&) = delete;
    Tls12Server& operator=(const Tls12Server&) = delete;

    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            if (socket_wait(listener_, POLLIN, 50) <= 0) continue;
            const int fd = static_cast<int>(::accept(listener_, nullptr, nullptr));
            if (fd < 0) continue;
            socket_set_io_options(fd, 5000);
            SSL* ssl = SSL_new(ctx_);
            if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
                std::string request;
                char buffer[1024];
                int got = 0;
                while (request.find("\r\n\r\n") == std::string::npos &&
                       (got = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
                    request.append(buffer, got);
                }
                constexpr char kReply[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                SSL_write(ssl, kReply, sizeof kReply - 1);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            socket_close_now(fd);
        }
    }

    SSL_CTX* ctx_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Whether this run must plant the file in OpenSSL's compiled-in folder: always on
// Windows, on Linux when ctest runs it in a private mount namespace.
bool must_plant_in_openssldir() {
#ifdef _WIN32
    return true;
#else
    return std::getenv("ZELVO_TEST_PLANT_OPENSSLDIR") != nullptr;
#endif
}

// Puts `text` at <OpenSSL's folder>/openssl.cnf, removed again when it goes.
class PlantedFile {
public:
    explicit PlantedFile(const std::string& text)
        : path_(fs::path(X509_get_default_cert_area()) / "openssl.cnf") {
        std::error_code error;
        made_dir_ = fs::create_directories(path_.parent_path(), error);
        planted_ = !fs::exists(path_, error) && test_support::write_file(path_, text);
    }
    ~PlantedFile() {
        std::error_code error;
        if (planted_) fs::remove(path_, error);
        if (made_dir_) fs::remove_all(path_.parent_path(), error);
    }
    bool planted() const { return planted_; }
    std::string where() const { return path_.string(); }

private:
    fs::path path_;
    bool made_dir_ = false;
    bool planted_ = false;
};

// The program starts, then connects to the TLS 1.2-only server.
void expect_tls12_server_reached() {
    http_client_init();  // the program's own start: the first use of OpenSSL here
    const auto& certs = test_certs();
    ASSERT_TRUE(certs.ok) << certs.error;
    Tls12Server server(certs.localhost);
    ASSERT_GT(server.port(), 0);
    http_set_ca_file(certs.ca_cert);

    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/a.jpg";
    HttpResponsePtr response = http_request(url, ConnectionMode::Close);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->ok, 1) << response->errorText;
    EXPECT_EQ(response->body, "ok");
}

// Each case needs a process of its own (ctest runs each so).
TEST(TlsConfigFile, NamedByOpensslConfChangesNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.write("openssl.cnf", kDemandTls13));
    ScopedEnv conf("OPENSSL_CONF", dir.file("openssl.cnf").c_str());
    expect_tls12_server_reached();
}

TEST(TlsConfigFile, InOpensslsFolderChangesNothing) {
    if (!must_plant_in_openssldir()) GTEST_SKIP() << "OpenSSL's folder is the system's here";
    ScopedEnv conf("OPENSSL_CONF", nullptr);  // else OpenSSL would read that file instead
    PlantedFile planted(kDemandTls13);
    ASSERT_TRUE(planted.planted()) << planted.where();
    expect_tls12_server_reached();
}

}  // namespace
