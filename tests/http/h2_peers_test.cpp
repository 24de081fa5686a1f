// HTTP/2 against real peers: Debian's nginx with http2 and nghttpd, each started on a
// free loopback port and stopped by its process id.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/http/h2_test_support.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h2_test;

using H2PeersTest = H2SessionTest;

// Writes `count` pictures under `root` as /r0.jpg, /r1.jpg and so on. Sizes grow by 3001 bytes
// from 5000, so /r2.jpg is 11002 bytes. Each body is recorded in `bodies` under its path so that
// fetched bodies can be compared later. Returns the paths in writing order.
std::vector<std::string> write_pictures(const std::string& root, int count,
                                        std::map<std::string, std::string>* bodies) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back("/r" + std::to_string(i) + ".jpg");
        (*bodies)[paths.back()] = picture_bytes(5000 + i * 3001, i);
        test_support::write_file(root + paths.back(), (*bodies)[paths.back()]);
    }
    return paths;
}

// `results` must be in the same order as `paths`. `bodies` is taken non-const because operator[]
// is used to look bodies up.
void expect_all_fetched(const std::vector<Fetched>& results, const std::vector<std::string>& paths,
                        std::map<std::string, std::string>& bodies) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // The error text is streamed only to explain a failed expectation; the body comparison
        // below runs either way.
        EXPECT_EQ(results[i].end, H2StreamEnd::Complete) << results[i].outcome.error.text;
        EXPECT_TRUE(results[i].body == bodies[paths[i]]);
    }
}

// nginx speaking h2 (and HTTP/1.1) over TLS.
test_support::NginxOptions h2_nginx() {
    test_support::NginxOptions options;
    options.tls = test_certs().localhost;
    options.http2 = true;
    return options;
}

// nginx's log has `requests` entries, all on one connection.
void expect_one_connection(test_support::NginxServer& nginx, std::size_t requests) {
    // The log is read only after it holds `requests` entries, so the comparison never runs on a
    // partly written log.
    ASSERT_TRUE(nginx.wait_for_log_entries(requests));
    std::vector<test_support::AccessEntry> log = nginx.access_log();
    // Every entry's connection must equal the first entry's, which proves one connection carried
    // all requests.
    for (const auto& entry : log) EXPECT_EQ(entry.connection, log.front().connection);
}

// Thirty pictures are fetched at once over one HTTP/2 session. nginx's own access log must then
// show that a single connection carried them.
TEST_F(H2PeersTest, NginxServesEveryStreamOverOneConnection) {
    test_support::NginxServer nginx(h2_nginx());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(nginx.root(), 30, &bodies);
    auto session = connect_h2(nginx.port());
    ASSERT_NE(session, nullptr);

    expect_all_fetched(fetch_all(*session, nginx.port(), paths), paths, bodies);
    expect_one_connection(nginx, paths.size());
}

// nghttpd on a free loopback port, serving `root`; stopped by its process id.
class Nghttpd {
public:
    explicit Nghttpd(const std::string& root) {
        // The probe is bound to port 0 on loopback, so the kernel picks a free port, which
        // getsockname reads back. The probe is closed before nghttpd binds that port itself.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::close(probe);
        // In the child, execl replaces the process with nghttpd. _exit(127) runs only if execl
        // returns, and it skips the test process's destructors and atexit handlers.
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            ::execl("/usr/sbin/nghttpd", "nghttpd", "--address=127.0.0.1", "-d", root.c_str(),
                    port.c_str(), test_certs().localhost.key_file.c_str(),
                    test_certs().localhost.cert_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls up to 250 times at 20 ms, about five seconds, until a connect succeeds. The test
        // still asserts listening() itself afterwards.
        for (int tries = 0; tries < 250 && !listening(); ++tries) ::usleep(20000);
    }
    // Only a started child is signalled. waitpid reaps it so that it does not stay behind as a
    // zombie.
    ~Nghttpd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // Opens a fresh socket on each call. A successful connect means something is accepting on the
    // port.
    bool listening() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const bool connected =
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        return connected;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The pictures are written before nghttpd starts, so they are already in place when the first
// stream asks for them.
TEST_F(H2PeersTest, NghttpdServesEveryStream) {
    test_support::TempDir root("zelvo-nghttpd");
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(root.path(), 30, &bodies);
    Nghttpd nghttpd(root.path());
    ASSERT_TRUE(nghttpd.listening());
    auto session = connect_h2(nghttpd.port());
    ASSERT_NE(session, nullptr);
    expect_all_fetched(fetch_all(*session, nghttpd.port(), paths), paths, bodies);
}

// This test goes through the client's request_all, not a hand-made session. All 24 pictures must
// still reach nginx over one connection.
TEST_F(H2PeersTest, NginxLogsOneConnectionForEveryPicture) {
    test_support::NginxServer nginx(h2_nginx());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(nginx.root(), 24, &bodies);
    std::vector<std::string> urls;
    for (const std::string& path : paths) urls.push_back(nginx.url(path));

    // Responses come back in the order of `urls`, which the loop relies on to pair each response
    // with its path.
    std::vector<HttpResponsePtr> responses = request_all(urls);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(responses[i]->ok, 1) << responses[i]->errorText;
        EXPECT_TRUE(responses[i]->body == bodies[paths[i]]);
    }
    expect_one_connection(nginx, paths.size());
}

}  // namespace
