#pragma once
// What the HTTP/2 tests share: one exchange over a stream of a session as the client
// makes it, TLS connections of the default client, and the fixture trusting the test CA.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/exchange_engine.h"
#include "http/h2_exchange.h"
#include "http/h2_session.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "http/memory_sink.h"
#include "tests/support/client_fixture.h"
#include "tests/support/h2_fault_server.h"
#include "tests/support/test_certs.h"

namespace h2_test {

using test_support::test_certs;

inline constexpr int kIoTimeoutMs = 5000;

struct Fetched {
    ExchangeOutcome outcome;
    std::string body;
    H2StreamEnd end = H2StreamEnd::Open;
    H2Fate fate;
};

// One exchange over a new stream of `session`, as the client makes it.
inline Fetched fetch(H2Session& session, int port, const std::string& path) {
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
    fetched.fate = stream->fate();
    return fetched;
}

// A TLS connection of the default client to 127.0.0.1:port.
inline SslSocket* tls_connect(int port, ExchangeError* error, bool offer_h2) {
    HttpClient& client = http_default_client();
    return ssl_socket_connect(client.settings(), client.tls_context(), "127.0.0.1", port, error,
                              offer_h2);
}

inline std::shared_ptr<H2Session> connect_h2(int port) {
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

inline std::string picture_bytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// Fetches every path at once, one thread each; the results in the paths' order.
inline std::vector<Fetched> fetch_all(H2Session& session, int port,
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

    test_support::H2ServerOptions options(
        std::map<std::string, test_support::H2Resource> resources) {
        test_support::H2ServerOptions made;
        made.identity = test_certs().localhost;
        made.resources = std::move(resources);
        return made;
    }
};

// http_request of every path at once, one thread each.
inline std::vector<HttpResponsePtr> request_all(const std::vector<std::string>& urls) {
    std::vector<HttpResponsePtr> responses(urls.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        threads.emplace_back(
            [&, i] { responses[i] = http_request(urls[i], ConnectionMode::KeepAlive); });
    }
    for (std::thread& thread : threads) thread.join();
    return responses;
}

}  // namespace h2_test
