// HTTP/2 sessions: many exchanges as streams of one TLS connection, HTTP/2's own failures
// against the scripted fault server, and the real peers nginx and nghttpd.
#include "http/h2_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/exchange_engine.h"
#include "http/h2_exchange.h"
#include "http/http_client.h"
#include "http/memory_sink.h"
#include "http/transfer_cancel.h"
#include "tests/support/client_fixture.h"
#include "tests/support/h2_fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

using test_support::H2Fault;
using test_support::H2FaultServer;
using test_support::H2Resource;
using test_support::H2ServerOptions;
using test_support::test_certs;

constexpr int kIoTimeoutMs = 5000;

struct Fetched {
    ExchangeOutcome outcome;
    std::string body;
    H2StreamEnd end = H2StreamEnd::Open;
};

// One exchange over a new stream of `session`, as the client makes it.
Fetched fetch(H2Session& session, int port, const std::string& path) {
    Fetched fetched;
    std::unique_ptr<H2Stream> stream = session.open_stream();
    if (stream == nullptr) {
        fetched.end = H2StreamEnd::Unprocessed;
        return fetched;
    }
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nAccept: */*\r\nUser-Agent: zelvo-test\r\nHost: " + authority +
        "\r\nConnection: keep-alive\r\n\r\n";
    MemorySink sink(1 << 16);
    fetched.outcome =
        exchange_run(*stream, request, "https://" + authority + path, 1, kMemoryExchange, sink);
    if (fetched.outcome.end == ExchangeEnd::Complete) fetched.body = sink.take_body();
    fetched.end = stream->end();
    return fetched;
}

// A TLS connection of the default client to 127.0.0.1:port.
SslSocket* tls_connect(int port, ExchangeError* error, bool offer_h2) {
    HttpClient& client = http_default_client();
    return ssl_socket_connect(client.settings(), client.tls_context(), "127.0.0.1", port, error,
                              offer_h2);
}

std::shared_ptr<H2Session> connect_h2(int port) {
    ExchangeError error;
    SslSocket* tls = tls_connect(port, &error, true);
    if (tls == nullptr) {
        ADD_FAILURE() << error.text;
        return nullptr;
    }
    if (!ssl_socket_speaks_h2(tls)) {
        ADD_FAILURE() << "the server did not choose h2";
        ssl_socket_close(tls);
        return nullptr;
    }
    return H2Session::start(tls, 32, kIoTimeoutMs);
}

std::string picture_bytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// Fetches every path at once, one thread each; the results in the paths' order.
std::vector<Fetched> fetch_all(H2Session& session, int port,
                               const std::vector<std::string>& paths) {
    std::vector<Fetched> results(paths.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = fetch(session, port, paths[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
}

class H2SessionTest : public test_support::ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(test_certs().ok) << test_certs().error;
        http_set_ca_file(test_certs().ca_cert);
    }

    H2ServerOptions options(std::map<std::string, H2Resource> resources) {
        H2ServerOptions made;
        made.identity = test_certs().localhost;
        made.resources = std::move(resources);
        return made;
    }
};

TEST_F(H2SessionTest, ManyPicturesAtOnceShareOneConnection) {
    std::map<std::string, H2Resource> resources;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back("/p" + std::to_string(i) + ".jpg");
        resources[paths.back()].body = picture_bytes(1000 + i * 7919, i);
    }
    // Beyond one stream's window: its window opens as the exchange reads.
    paths.push_back("/large.jpg");
    resources[paths.back()].body = picture_bytes(kH2StreamWindow + 123457, 99);
    H2FaultServer server(options(resources));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    std::vector<Fetched> results = fetch_all(*session, server.port(), paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(results[i].outcome.end, ExchangeEnd::Complete) << results[i].outcome.error.text;
        EXPECT_EQ(results[i].end, H2StreamEnd::Complete);
        EXPECT_TRUE(results[i].body == resources[paths[i]].body);
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.paths().size(), paths.size());
    // The request's own headers, without HTTP/1.1's connection headers.
    const std::vector<std::string> fields = server.request_fields();
    EXPECT_NE(std::find(fields.begin(), fields.end(), "user-agent: zelvo-test"), fields.end());
    EXPECT_NE(std::find(fields.begin(), fields.end(),
                        ":authority: 127.0.0.1:" + std::to_string(server.port())),
              fields.end());
    for (const std::string& field : fields) EXPECT_FALSE(field.starts_with("connection"));
}

TEST_F(H2SessionTest, BrokenAnswersFailTheirStream) {
    struct Case {
        const char* name;
        H2Fault fault;
        bool transient;
        const char* text;  // the start of the failure text, or empty
    };
    const Case cases[] = {
        {"reset mid-body", H2Fault::ResetMidBody, true, ""},
        {"TLS cut without close_notify", H2Fault::CutMidBody, true, ""},
        {"connection-level protocol error", H2Fault::ProtocolError, true, ""},
        {"body longer than content-length", H2Fault::LongerThanLength, true, ""},
        {"body shorter than content-length", H2Fault::ShorterThanLength, true, ""},
        {"header block above 64 KB", H2Fault::HugeHeaders, false,
         "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H2Resource resource;
        resource.body = picture_bytes(200000, 1);
        resource.fault = c.fault;
        H2FaultServer server(options({{"/a.jpg", resource}, {"/b.jpg", {.body = "fine"}}}));
        ASSERT_TRUE(server.ok()) << server.error();
        auto session = connect_h2(server.port());
        ASSERT_NE(session, nullptr);
        Fetched fetched = fetch(*session, server.port(), "/a.jpg");
        EXPECT_EQ(fetched.outcome.end, ExchangeEnd::Failed);
        EXPECT_EQ(fetched.end, H2StreamEnd::Failed);
        EXPECT_EQ(is_transient(fetched.outcome.error.failure, fetched.outcome.header.statusCode),
                  c.transient)
            << fetched.outcome.error.text;
        EXPECT_TRUE(fetched.outcome.error.text.starts_with(c.text)) << fetched.outcome.error.text;
    }
}

TEST_F(H2SessionTest, RefusedStreamIsUnprocessedAndTheNextStreamIsAnswered) {
    H2Resource refused{.body = "picture", .fault = H2Fault::Refused, .refusals = 1};
    H2FaultServer server(options({{"/a.jpg", refused}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    Fetched first = fetch(*session, server.port(), "/a.jpg");
    EXPECT_EQ(first.outcome.end, ExchangeEnd::Failed);
    EXPECT_EQ(first.end, H2StreamEnd::Unprocessed);
    EXPECT_TRUE(first.outcome.lostUnanswered);
    EXPECT_TRUE(session->takes_streams());
    Fetched again = fetch(*session, server.port(), "/a.jpg");
    EXPECT_EQ(again.end, H2StreamEnd::Complete);
    EXPECT_EQ(again.body, "picture");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(H2SessionTest, GoawayCompletesLowerStreamsAndLeavesHigherOnesUnprocessed) {
    H2ServerOptions goaway =
        options({{"/a.jpg", {.body = "a"}}, {"/b.jpg", {.body = "b"}}, {"/c.jpg", {.body = "c"}}});
    goaway.goaway_after = 3;
    H2FaultServer server(goaway);
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    std::vector<Fetched> results =
        fetch_all(*session, server.port(), {"/a.jpg", "/b.jpg", "/c.jpg"});
    int complete = 0, unprocessed = 0;
    for (const Fetched& fetched : results) {
        complete += fetched.end == H2StreamEnd::Complete;
        unprocessed += fetched.end == H2StreamEnd::Unprocessed;
    }
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(unprocessed, 2);
    EXPECT_FALSE(session->takes_streams());
    EXPECT_EQ(session->open_stream(), nullptr);
}

TEST_F(H2SessionTest, StreamThatBarelyMovesEndsByTheMinimumSpeed) {
    http_set_min_speed_bytes(100000);
    http_set_transfer_limits_ms(300000, 300);
    H2Resource slow{.body = picture_bytes(10000, 2), .fault = H2Fault::Trickle};
    H2FaultServer server(options({{"/slow.jpg", slow}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    Fetched fetched = fetch(*session, server.port(), "/slow.jpg");
    EXPECT_EQ(fetched.outcome.end, ExchangeEnd::Failed);
    EXPECT_EQ(fetched.outcome.error.failure, HttpFailure::TooSlow) << fetched.outcome.error.text;
    EXPECT_TRUE(is_transient(fetched.outcome.error.failure, fetched.outcome.header.statusCode));
}

TEST_F(H2SessionTest, StopResetsTheStreamAndTheSessionClosesWhenIdle) {
    H2Resource slow{.body = picture_bytes(10000, 3), .fault = H2Fault::Trickle};
    H2FaultServer server(options({{"/slow.jpg", slow}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    std::atomic<int> cancel{kTransferGoOn};
    Fetched fetched;
    std::thread transfer([&] {
        http_set_thread_cancel(&cancel);
        fetched = fetch(*session, server.port(), "/slow.jpg");
        http_set_thread_cancel(nullptr);
    });
    while (server.paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = kTransferAbortNow;
    http_cancel_wake();
    transfer.join();
    EXPECT_EQ(fetched.outcome.end, ExchangeEnd::Failed);
    EXPECT_FALSE(session->takes_streams());
}

TEST_F(H2SessionTest, ServerThatOffersOnlyHttp11IsNotSpokenToInH2) {
    H2ServerOptions http11 = options({{"/a.jpg", {.body = "a"}}});
    http11.http11_only = true;
    H2FaultServer server(http11);
    ASSERT_TRUE(server.ok()) << server.error();
    ExchangeError error;
    SslSocket* tls = tls_connect(server.port(), &error, true);
    ASSERT_NE(tls, nullptr) << error.text;
    EXPECT_FALSE(ssl_socket_speaks_h2(tls));
    ssl_socket_close(tls);

    // Without the offer, an h2 server is spoken to in HTTP/1.1 as before.
    H2FaultServer h2(options({{"/a.jpg", {.body = "a"}}}));
    tls = tls_connect(h2.port(), &error, false);
    ASSERT_NE(tls, nullptr) << error.text;
    EXPECT_FALSE(ssl_socket_speaks_h2(tls));
    ssl_socket_close(tls);
}

// ---- real peers ----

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

void expect_all_fetched(const std::vector<Fetched>& results, const std::vector<std::string>& paths,
                        std::map<std::string, std::string>& bodies) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(results[i].end, H2StreamEnd::Complete) << results[i].outcome.error.text;
        EXPECT_TRUE(results[i].body == bodies[paths[i]]);
    }
}

TEST_F(H2SessionTest, NginxServesEveryStreamOverOneConnection) {
    test_support::NginxOptions nginx_options;
    nginx_options.tls = test_certs().localhost;
    nginx_options.http2 = true;
    test_support::NginxServer nginx(nginx_options);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(nginx.root(), 30, &bodies);
    auto session = connect_h2(nginx.port());
    ASSERT_NE(session, nullptr);

    expect_all_fetched(fetch_all(*session, nginx.port(), paths), paths, bodies);
    ASSERT_TRUE(nginx.wait_for_log_entries(paths.size()));
    std::vector<test_support::AccessEntry> log = nginx.access_log();
    for (const auto& entry : log) EXPECT_EQ(entry.connection, log.front().connection);
}

// nghttpd on a free loopback port, serving `root`; stopped by its process id.
class Nghttpd {
public:
    explicit Nghttpd(const std::string& root) {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::close(probe);
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            ::execl("/usr/sbin/nghttpd", "nghttpd", "--address=127.0.0.1", "-d", root.c_str(),
                    port.c_str(), test_certs().localhost.key_file.c_str(),
                    test_certs().localhost.cert_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int tries = 0; tries < 250 && !listening(); ++tries) ::usleep(20000);
    }
    ~Nghttpd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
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

TEST_F(H2SessionTest, NghttpdServesEveryStream) {
    test_support::TempDir root("zelvo-nghttpd");
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(root.path(), 30, &bodies);
    Nghttpd nghttpd(root.path());
    ASSERT_TRUE(nghttpd.listening());
    auto session = connect_h2(nghttpd.port());
    ASSERT_NE(session, nullptr);
    expect_all_fetched(fetch_all(*session, nghttpd.port(), paths), paths, bodies);
}

// ---- the client's exchanges over HTTP/2 ----

using H2ClientTest = H2SessionTest;

// http_request of every path at once, one thread each.
std::vector<HttpResponsePtr> request_all(const std::vector<std::string>& urls) {
    std::vector<HttpResponsePtr> responses(urls.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        threads.emplace_back(
            [&, i] { responses[i] = http_request(urls[i], ConnectionMode::KeepAlive); });
    }
    for (std::thread& thread : threads) thread.join();
    return responses;
}

TEST_F(H2ClientTest, UnprocessedRequestsAreAskedAgain) {
    H2ServerOptions goaway =
        options({{"/a.jpg", {.body = "a"}},
                 {"/b.jpg", {.body = "b"}},
                 {"/c.jpg", {.body = "c"}},
                 {"/refused.jpg", {.body = "r", .fault = H2Fault::Refused, .refusals = 2}}});
    goaway.goaway_after = 3;
    H2FaultServer server(goaway);
    ASSERT_TRUE(server.ok()) << server.error();

    std::vector<HttpResponsePtr> responses =
        request_all({server.url("/a.jpg"), server.url("/b.jpg"), server.url("/c.jpg")});
    for (const HttpResponsePtr& response : responses) {
        EXPECT_EQ(response->ok, 1) << response->errorText;
    }
    EXPECT_EQ(responses[0]->body + responses[1]->body + responses[2]->body, "abc");
    // The two behind the GOAWAY went out again on a second connection.
    EXPECT_EQ(server.connections(), 2);

    HttpResponsePtr refused = http_request(server.url("/refused.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(refused->ok, 1) << refused->errorText;
    EXPECT_EQ(refused->body, "r");
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(H2ClientTest, RedirectsFollowTheExchangeRules) {
    H2Resource moved{.body = "", .headers = {{"location", "b.jpg_.webp"}}, .status = 302};
    H2FaultServer server(options({{"/dir/a.jpg", moved}, {"/dir/b.jpg", {.body = "picture"}}}));
    ASSERT_TRUE(server.ok()) << server.error();
    test_support::TempDir folder;
    const std::string target = folder.file("a.jpg");
    DownloadResultPtr result =
        http_download(server.url("/dir/a.jpg"), ConnectionMode::KeepAlive, target);
    EXPECT_EQ(result->ok, 1) << result->errorText;
    std::string saved;
    ASSERT_TRUE(test_support::read_file(target, &saved));
    EXPECT_EQ(saved, "picture");
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/dir/a.jpg", "/dir/b.jpg"}));
}

TEST_F(H2ClientTest, Http11ServersAndTheHttp11SettingKeepHttp11) {
    H2ServerOptions http11 = options({{"/a.jpg", {.body = "a"}}});
    http11.http11_only = true;
    H2FaultServer only11(http11);
    ASSERT_TRUE(only11.ok()) << only11.error();
    for (int i = 0; i < 2; ++i) {
        HttpResponsePtr response = http_request(only11.url("/a.jpg"), ConnectionMode::KeepAlive);
        EXPECT_EQ(response->ok, 1) << response->errorText;
    }
    // The connection on which the server chose HTTP/1.1 carried both.
    EXPECT_EQ(only11.connections(), 1);

    http_set_h2(false);
    H2FaultServer h2(options({{"/a.jpg", {.body = "a"}}}));
    HttpResponsePtr response = http_request(h2.url("/a.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(response->ok, 1) << response->errorText;
    EXPECT_TRUE(h2.request_fields().empty());  // no HTTP/2 request came
}

TEST_F(H2ClientTest, NginxLogsOneConnectionForEveryPicture) {
    test_support::NginxOptions nginx_options;
    nginx_options.tls = test_certs().localhost;
    nginx_options.http2 = true;
    test_support::NginxServer nginx(nginx_options);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::map<std::string, std::string> bodies;
    std::vector<std::string> paths = write_pictures(nginx.root(), 24, &bodies);
    std::vector<std::string> urls;
    for (const std::string& path : paths) urls.push_back(nginx.url(path));

    std::vector<HttpResponsePtr> responses = request_all(urls);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(responses[i]->ok, 1) << responses[i]->errorText;
        EXPECT_TRUE(responses[i]->body == bodies[paths[i]]);
    }
    ASSERT_TRUE(nginx.wait_for_log_entries(paths.size()));
    std::vector<test_support::AccessEntry> log = nginx.access_log();
    for (const auto& entry : log) EXPECT_EQ(entry.connection, log.front().connection);
}

}  // namespace
