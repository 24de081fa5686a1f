// Connections and pools against loopback servers: every failure of a connect, the
// pools' order and keys, and the certificate checks of TLS.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/diagnostics.h"
#include "http/connection_pool.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "http/http_settings.h"
#include "http/socket_connect.h"
#include "http/tls_context.h"
#include "http/transfer_cancel.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

// The engine's diagnostic lines of a test, each ended by a line end.
std::string& diagnostics() {
    // One buffer for the whole process; each test that reads it clears it first.
    static std::string lines;
    return lines;
}
void keep_diagnostic(std::string_view line) {
    diagnostics().append(line).append("\n");
}

using test_support::idle;
using test_support::read_file;
using test_support::receive;
using test_support::ScriptedServer;
using test_support::ServerScript;
using test_support::TempDir;
using test_support::test_certs;

// Skips the "." and ".." entries. The descriptor opendir holds is counted by every call alike, so
// comparing two counts still shows a leak.
int open_descriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// A loopback port nobody listens on: connects to it are refused.
int refused_port() {
    // Binding to port 0 lets the kernel choose a free port; getsockname reads it back, and closing
    // the socket leaves the port with no listener.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Restores an environment variable when the test leaves.
class ScopedEnvironment {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the string
    // literals used here do.
    explicit ScopedEnvironment(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        if (value != nullptr) saved_ = value;
        had_ = value != nullptr;
    }
    ~ScopedEnvironment() {
        if (had_) {
            setenv(name_, saved_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string saved_;
    bool had_;
};

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override { http_client_init(); }
    // Restores the real socket calls and the default connect wait, and closes pooled idle
    // connections so that no test finds another test's sockets in the pools.
    void TearDown() override {
        socket_calls_replace(nullptr);
        http_set_connect_wait_ms(10000);
        connection_pools_close_idle();
    }
};

// A server that accepts connections and never sends anything.
ServerScript idle_connections() {
    return ServerScript{{{idle()}}};
}

TEST_F(ConnectTest, PlainConnectWithTimeouts) {
    ScriptedServer server(idle_connections());
    ASSERT_TRUE(server.ok()) << server.error();
    http_set_io_timeout_ms(1500);
    std::string error = "untouched";
    // On success the error text is left as it was.
    int s = socket_connect("127.0.0.1", server.port() + 65536, &error);  // low 16 bits count
    ASSERT_NE(s, kNoSocket) << error;
    EXPECT_EQ(error, "untouched");
    timeval send_timeout{}, receive_timeout{};
    socklen_t length = sizeof send_timeout;
    getsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, &length);
    getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, &length);
    // 1500 ms is 1 s plus 500000 µs, set for both directions from the I/O time-out.
    EXPECT_EQ(send_timeout.tv_sec * 1000 + send_timeout.tv_usec / 1000, 1500);
    EXPECT_EQ(receive_timeout.tv_sec * 1000 + receive_timeout.tv_usec / 1000, 1500);
    // The connect itself runs non-blocking, so the socket must come back in blocking mode.
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    socket_close(s);
    EXPECT_EQ(server.connections(), 1);
}

// The connect's system calls, each made to fail in turn.
int fail_open() {
    return -1;
}
// Fails only when non-blocking mode is turned on, so the connect has to do without it.
int fail_nonblocking(int, bool on) {
    return on ? -1 : 0;
}
// Turning non-blocking on works, but turning it back off fails, after the connect has already gone
// through.
int fail_blocking_again(int s, bool on) {
    return on ? socket_calls_default().set_nonblocking(s, on) : -1;
}
int wait_fails(int, int) {
    return -1;
}
// 0 is what a wait returns when its time is up with the socket still not writable.
int wait_times_out(int, int) {
    return 0;
}
// Unreachable addresses fail at once, without sending anything anywhere.
int connect_host_unreachable(int, const sockaddr_in*) {
    // errno is set so that the system's own words for the error end the text, as in "No route to
    // host".
    errno = EHOSTUNREACH;
    return -1;
}
int connect_network_unreachable(int, const sockaddr_in*) {
    errno = ENETUNREACH;
    return -1;
}

TEST_F(ConnectTest, EveryFailureHasItsText) {
    ScriptedServer server(idle_connections());
    ASSERT_TRUE(server.ok()) << server.error();
    const SocketCalls base = socket_calls_default();
    struct Case {
        const char* name;
        SocketCalls calls;
        int port;
        const char* text;
    };
    // Each case replaces a single one of the four calls, except "refused", which uses the real
    // calls against a port with no listener.
    const Case cases[] = {
        {"socket",
         {fail_open, base.set_nonblocking, base.connect, base.wait_writable},
         server.port(),
         "INVALID_SOCKET"},
        {"refused", base, refused_port(), "连接被拒绝: Connection refused"},
        {"host unreachable",
         {base.open_socket, base.set_nonblocking, connect_host_unreachable, base.wait_writable},
         server.port(),
         "无法到达主机: No route to host"},
        {"network unreachable",
         {base.open_socket, base.set_nonblocking, connect_network_unreachable, base.wait_writable},
         server.port(),
         "无法到达网络: Network is unreachable"},
        {"no answer",
         {base.open_socket, base.set_nonblocking, base.connect, wait_times_out},
         server.port(),
         "使用非阻塞方式连接超时。"},
        {"wait",
         {base.open_socket, base.set_nonblocking, base.connect, wait_fails},
         server.port(),
         "使用非阻塞方式连接发生错误，错误码:-1"},
        {"blocking again",
         {base.open_socket, fail_blocking_again, base.connect, base.wait_writable},
         server.port(),
         "将socket重置为阻塞模式出错, 错误码:-1\n"},
        {"blocking fallback",
         {base.open_socket, fail_nonblocking, base.connect, base.wait_writable},
         refused_port(),
         "socket bio connect() failed"},
    };
    // The trust store is read on a thread of its own from the first TLS context on: read
    // before the descriptors are counted.
    http_default_client().tls_context()->trust();
    int descriptors = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socket_calls_replace(&c.calls);
        std::string error;
        // Both the plain and the TLS connect must fail, and the descriptor count shows that
        // neither leaves a socket open on any path.
        EXPECT_EQ(socket_connect("127.0.0.1", c.port, &error), kNoSocket);
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(ssl_socket_connect("127.0.0.1", c.port, &error), nullptr);
        EXPECT_EQ(open_descriptors(), descriptors);
    }
    socket_calls_replace(nullptr);
    std::string error;
    // A null host fails before anything is opened.
    EXPECT_EQ(socket_connect(nullptr, 80, &error), kNoSocket);
    EXPECT_EQ(error, "域名 = null");
    // Two dots make a name the resolver refuses locally, without asking any server.
    EXPECT_EQ(socket_connect("no..such.invalid", 80, &error), kNoSocket);
    EXPECT_EQ(error, "无法解析域名: no..such.invalid");
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ConnectTest, BlockingFallbackConnects) {
    ScriptedServer server(idle_connections());
    ASSERT_TRUE(server.ok()) << server.error();
    const SocketCalls base = socket_calls_default();
    // When the socket cannot be made non-blocking, the connect falls back to a blocking one, which
    // still succeeds.
    const SocketCalls calls{base.open_socket, fail_nonblocking, base.connect, base.wait_writable};
    socket_calls_replace(&calls);
    std::string error;
    int s = socket_connect("127.0.0.1", server.port(), &error);
    EXPECT_NE(s, kNoSocket) << error;
    socket_close(s);
}

// A listener whose accept queue is full drops further SYNs, so a connect to it neither
// completes nor fails: the connect wait runs out.
TEST_F(ConnectTest, ConnectWaitRunsOut) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // A backlog of 0 with the filler's connection already queued keeps the test's connect pending.
    ASSERT_EQ(listen(listener, 0), 0);
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A short wait makes the time-out arrive quickly; TearDown restores 10000 ms.
    http_set_connect_wait_ms(300);
    std::string error;
    EXPECT_EQ(socket_connect("127.0.0.1", ntohs(address.sin_port), &error), kNoSocket);
    EXPECT_EQ(error, "使用非阻塞方式连接超时。");
    close(filler);
    close(listener);
}

TEST_F(ConnectTest, ServiceNameFallsBackToItsAddress) {
    ScriptedServer server(idle_connections());
    ASSERT_TRUE(server.ok()) << server.error();
    std::string error;
    http_set_service_fallback("", "127.0.0.1");
    EXPECT_EQ(socket_connect("svc..zelvo-test", server.port(), &error), kNoSocket);
    EXPECT_EQ(error, "无法解析域名: svc..zelvo-test");
    http_set_service_fallback("..zelvo-test", "127.0.0.1");
    int s = socket_connect("svc..zelvo-test", server.port(), &error);
    EXPECT_NE(s, kNoSocket) << error;
    socket_close(s);
    EXPECT_EQ(socket_connect("svc..other-test", server.port(), &error), kNoSocket);
    http_set_service_fallback("", "");
}

TEST_F(ConnectTest, PoolIsLastInFirstOutPerKey) {
    ScriptedServer server(idle_connections());
    ScriptedServer other_port(idle_connections());
    ASSERT_TRUE(server.ok() && other_port.ok()) << server.error() << other_port.error();
    const int port = server.port();
    std::string error;
    // Both are new connections, since the pool starts empty.
    int a = socket_pool_get("127.0.0.1", port, &error);
    int b = socket_pool_get("127.0.0.1", port, &error);
    ASSERT_NE(a, kNoSocket);
    ASSERT_NE(b, kNoSocket);
    socket_pool_put("127.0.0.1", port, a);
    socket_pool_put("127.0.0.1", port, b);
    // Another spelling of the host or another port is another key.
    int lower = socket_pool_get("localhost", port, &error);
    socket_pool_put("localhost", port, lower);
    int upper = socket_pool_get("LOCALHOST", port, &error);
    int elsewhere = socket_pool_get("127.0.0.1", other_port.port(), &error);
    // a, b, lower and upper: LOCALHOST did not take the connection pooled under localhost.
    EXPECT_EQ(server.connections(), 4);
    EXPECT_EQ(other_port.connections(), 1);
    EXPECT_EQ(socket_pool_get("localhost", port, &error), lower);
    // b was put back last, so it comes out first.
    EXPECT_EQ(socket_pool_get("127.0.0.1", port, &error), b);
    EXPECT_EQ(socket_pool_get("127.0.0.1", port, &error), a);
    // The key's pool is empty again, so this opens the fifth connection.
    int fresh = socket_pool_get("127.0.0.1", port, &error);
    EXPECT_EQ(server.connections(), 5);
    for (int s : {a, b, fresh, lower, upper, elsewhere}) socket_close(s);
}

class TlsTest : public ConnectTest {
protected:
    // The test CA is trusted by default; cases that need otherwise set the CA file themselves.
    void SetUp() override {
        ConnectTest::SetUp();
        ASSERT_TRUE(test_certs().ok) << test_certs().error;
        http_set_ca_file(test_certs().ca_cert);
    }
    // Removes the host overrides and the CA file so that later tests connect directly and use
    // system trust.
    void TearDown() override {
        http_set_connect_to("localhost", 443, "", 0);
        http_set_connect_to("127.0.0.1", 443, "", 0);
        http_set_ca_file("");
        ConnectTest::TearDown();
    }
};

// A listener that never accepts: with its accept queue full a connect stalls (further SYNs
// are dropped); with room, the kernel completes TCP and nobody answers the TLS hello.
// Either way the run's stop ends the wait at once, not after the 20 s it may last.
TEST_F(TlsTest, RunsStopEndsAConnectAndAHandshakeAtOnce) {
    // TearDown resets only the connect wait, so the I/O time-out is saved here and restored at the
    // end.
    const int io_timeout_ms = http_settings_io_timeout_ms();
    http_set_connect_wait_ms(20000);
    http_set_io_timeout_ms(20000);
    for (const bool stall_connect : {true, false}) {
        SCOPED_TRACE(stall_connect ? "connect" : "handshake");
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // Backlog 0 plus the filler stalls the TCP connect; a backlog of 8 lets TCP complete, and
        // then the handshake waits for a reply that never comes.
        ASSERT_EQ(listen(listener, stall_connect ? 0 : 8), 0);
        int filler = -1;
        if (stall_connect) {
            filler = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        // The stop is set after 200 ms from another thread; the connect must notice it while
        // waiting, long before either 20000 ms limit.
        std::atomic<int> cancel{kTransferGoOn};
        http_set_thread_cancel(&cancel);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel.store(kTransferAbortNow);
        });
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        SslSocket* made = ssl_socket_connect("127.0.0.1", ntohs(address.sin_port), &error);
        const auto took = std::chrono::steady_clock::now() - started;
        stopper.join();
        http_set_thread_cancel(nullptr);
        EXPECT_EQ(made, nullptr);
        ssl_socket_close(made);
        EXPECT_EQ(error, "连接已取消");
        EXPECT_LT(took, std::chrono::seconds(3));
        if (filler >= 0) close(filler);
        close(listener);
    }
    http_set_io_timeout_ms(io_timeout_ms);
}

TEST_F(TlsTest, CertificateChainAndNameAreChecked) {
    const auto& certs = test_certs();
    struct Case {
        const char* name;
        test_support::TlsIdentity identity;
        const char* host;
        bool trust_test_ca;
        bool accepted;
        const char* reason;  // after the fixed first words, when refused
    };
    const Case cases[] = {
        {"good chain", certs.localhost, "localhost", true, true, ""},
        {"address in the certificate", certs.localhost, "127.0.0.1", true, true, ""},
        {"other host name", certs.other_name, "localhost", true, false,
         "证书错误：服务器的证书不属于这个网址（hostname mismatch）"},
        {"self-signed", certs.self_signed, "localhost", true, false,
         "证书错误：服务器的证书是自签名的，不受信任"},
        {"CA not trusted", certs.localhost, "localhost", false, false,
         "证书错误：找不到签发服务器证书的受信任根证书（系统的根证书可能不全）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(idle_connections(), c.identity);
        ASSERT_TRUE(server.ok()) << server.error();
        // The connection goes to the loopback server while c.host stays the name checked against
        // the certificate.
        http_set_connect_to(c.host, 443, "127.0.0.1", server.port());
        // An empty CA file leaves only the system's trust, which lacks the test CA.
        http_set_ca_file(c.trust_test_ca ? certs.ca_cert : "");
        int descriptors = open_descriptors();
        std::string error;
        diagnostics().clear();
        // Diagnostics are captured only around the connect, so an accepted handshake must print
        // nothing at all.
        set_diagnostic_sink(keep_diagnostic);
        SslSocket* tls = ssl_socket_connect(c.host, 443, &error);
        set_diagnostic_sink(nullptr);
        const std::string console = diagnostics();
        if (c.accepted) {
            ASSERT_NE(tls, nullptr) << error;
            EXPECT_EQ(console, "");
            ssl_socket_close(tls);
        } else {
            EXPECT_EQ(tls, nullptr);
            // The fixed words, then the reason a user can act on.
            EXPECT_EQ(error.rfind(std::string("BIO_do_connect(ssl_bio) Error. ") + c.reason, 0), 0u)
                << error;
            // The handshake's own errors from the TLS library follow the first line.
            EXPECT_EQ(console.rfind("BIO_do_connect(ssl_bio) 错误:\n", 0), 0u) << console;
        }
        EXPECT_EQ(open_descriptors(), descriptors);
    }
}

// With no extra CA file, trust comes from the system's locations: the bundle file and
// the hashed folder, each standing in here for the test CA. The process reads them once,
// from its first TLS context on: each case has it forget them and a client of its own.
TEST_F(TlsTest, SystemTrustFromTheDefaultBundleAndFolder) {
    const auto& certs = test_certs();
    std::string ca_pem;
    ASSERT_TRUE(read_file(certs.ca_cert, &ca_pem));
    TempDir empty, hashed;
    std::FILE* file = std::fopen(certs.ca_cert.c_str(), "r");
    X509* ca = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    char hashed_name[16];
    // OpenSSL finds a certificate in a hashed folder by the hash of its subject name, written as
    // eight hex digits and ".0"; 16 bytes leave room for this.
    std::snprintf(hashed_name, sizeof hashed_name, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    ASSERT_TRUE(hashed.write(hashed_name, ca_pem));
    struct Case {
        const char* name;
        std::string bundle;
        std::string folder;
        bool accepted;
    };
    // "none.pem" is never written, so in these cases the bundle file does not exist.
    const Case cases[] = {
        {"bundle", certs.ca_cert, empty.path(), true},
        {"hashed folder", empty.file("none.pem"), hashed.path(), true},
        {"neither", empty.file("none.pem"), empty.path(), false},
    };
    // SSL_CERT_FILE and SSL_CERT_DIR override OpenSSL's default bundle file and folder; both are
    // restored when the test ends.
    ScopedEnvironment bundle_variable("SSL_CERT_FILE"), folder_variable("SSL_CERT_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(idle_connections(), certs.localhost);
        ASSERT_TRUE(server.ok()) << server.error();
        HttpClient client;
        client.set_connect_to("localhost", 443, "127.0.0.1", server.port());
        setenv("SSL_CERT_FILE", c.bundle.c_str(), 1);
        setenv("SSL_CERT_DIR", c.folder.c_str(), 1);
        tls_trust_forget_for_testing();
        ExchangeError error;
        set_diagnostic_sink(keep_diagnostic);
        // This form takes the client's settings and TLS context and reports errors through
        // ExchangeError.
        SslSocket* tls =
            ssl_socket_connect(client.settings(), client.tls_context(), "localhost", 443, &error);
        set_diagnostic_sink(nullptr);
        EXPECT_EQ(tls != nullptr, c.accepted) << error.text;
        ssl_socket_close(tls);
    }
}

TEST_F(TlsTest, PoolKeepsTlsConnectionsApart) {
    ScriptedServer server(idle_connections(), test_certs().localhost);
    ASSERT_TRUE(server.ok()) << server.error();
    http_set_connect_to("localhost", 443, "127.0.0.1", server.port());
    std::string error;
    SslSocket* a = ssl_socket_pool_get("localhost", 443, &error);
    SslSocket* b = ssl_socket_pool_get("localhost", 443, &error);
    ASSERT_TRUE(a != nullptr && b != nullptr) << error;
    ssl_socket_pool_put("localhost", 443, a);
    ssl_socket_pool_put("localhost", 443, b);
    // The plain pool has nothing under the same key: it connects anew.
    int plain = socket_pool_get("localhost", 443, &error);
    EXPECT_NE(plain, kNoSocket);
    EXPECT_EQ(server.connections(), 3);
    // As in the plain pool, the connection put back last is handed out first.
    EXPECT_EQ(ssl_socket_pool_get("localhost", 443, &error), b);
    EXPECT_EQ(ssl_socket_pool_get("localhost", 443, &error), a);
    ssl_socket_close(a);
    ssl_socket_close(b);
    socket_close(plain);
}

}  // namespace
