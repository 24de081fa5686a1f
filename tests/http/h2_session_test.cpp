// HTTP/2 sessions: many exchanges as streams of one TLS connection, and HTTP/2's own
// failures against the scripted fault server; then the client's exchanges over HTTP/2.
#include "http/h2_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/http_default.h"
#include "http/transfer_cancel.h"
#include "tests/http/h2_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h2_test;
using test_support::H2Fault;
using test_support::H2FaultServer;
using test_support::H2Resource;
using test_support::H2ServerOptions;

using H2ClientTest = H2SessionTest;

// Forty pictures, sized 1000 + i*7919 bytes, plus one larger than a stream window are fetched
// together on one session. Each must complete with its exact body.
TEST_F(H2SessionTest, ManyPicturesAtOnceShareOneConnection) {
    std::map<std::string, H2Resource> resources;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back("/p" + std::to_string(i) + ".jpg");
        resources[paths.back()].body = picture_bytes(1000 + i * 7919, i);
    }
    // Beyond one stream's window: its window opens as the exchange reads.
    paths.push_back("/large.jpg");
    // At kH2StreamWindow + 123457 bytes, this body cannot arrive within the stream's first window.
    // The fetch therefore completes only if the window is reopened as data is read.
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
    // All 41 streams must have shared a single connection.
    EXPECT_EQ(server.connections(), 1);
    // The server saw as many requests as there are paths, so no stream was asked twice.
    EXPECT_EQ(server.paths().size(), paths.size());
    // The request's own headers, without HTTP/1.1's connection headers.
    const std::vector<std::string> fields = server.request_fields();
    // The fixture's user agent arrives as a lower-case field. :authority carries the loopback
    // address together with the server's port.
    EXPECT_NE(std::find(fields.begin(), fields.end(), "user-agent: zelvo-test"), fields.end());
    EXPECT_NE(std::find(fields.begin(), fields.end(),
                        ":authority: 127.0.0.1:" + std::to_string(server.port())),
              fields.end());
    // No field name may begin with "connection", lower-cased or not.
    for (const std::string& field : fields) EXPECT_FALSE(field.starts_with("connection"));
}

// Each case gets a fresh server and session and fetches /a.jpg with that case's fault. It then
// checks how the stream ends, why it ended, and whether the failure counts as transient. /b.jpg is
// only served, never fetched here.
TEST_F(H2SessionTest, BrokenAnswersFailTheirStream) {
    const std::vector<std::pair<std::string, std::string>> no_fields;
    // `text` is matched as a prefix with starts_with, so an empty text accepts any failure text.
    // `fields` are extra response headers that the server sends with the picture.
    struct Case {
        const char* name;
        H2Fault fault;
        bool transient;
        const char* text;  // the start of the failure text, or empty
        H2Cause cause;
        std::size_t body_size = 200000;
        H2StreamEnd end = H2StreamEnd::Failed;
        std::vector<std::pair<std::string, std::string>> fields = {};
    };
    // Only the oversized header block is expected to be non-transient. Only the connection-level
    // protocol error leaves its stream Unprocessed rather than Failed.
    const Case cases[] = {
        {"reset mid-body", H2Fault::ResetMidBody, true, "", H2Cause::Reset},
        // Without a length only END_STREAM tells a whole body: a reset, even NO_ERROR,
        // before it cuts the picture.
        {"reset NO_ERROR before END_STREAM, no length", H2Fault::ResetCleanNoLength, true,
         "(fileSize:未定义, readTotal:100000)", H2Cause::Reset},
        {"TLS cut without close_notify", H2Fault::CutMidBody, true, "", H2Cause::ConnectionLost},
        // No stream drew it: the stream is asked again as one the server never processed.
        {"connection-level protocol error", H2Fault::ProtocolError, true, "",
         H2Cause::ConnectionError, 200000, H2StreamEnd::Unprocessed},
        {"body longer than content-length", H2Fault::LongerThanLength, true, "",
         H2Cause::ProtocolError},
        {"a byte after content-length 0", H2Fault::LongerThanLength, true, "",
         H2Cause::ProtocolError, 1},
        {"body shorter than content-length", H2Fault::ShorterThanLength, true, "",
         H2Cause::ProtocolError},
        {"header block above the advertised 8 KB", H2Fault::HugeHeaders, false,
         "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head.", H2Cause::ProtocolError},
        {"a line end inside a field value",
         H2Fault::None,
         true,
         "",
         H2Cause::MalformedField,
         200000,
         H2StreamEnd::Failed,
         {{"x-bad", "a\nb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H2Resource resource;
        resource.body = picture_bytes(c.body_size, 1);
        resource.fault = c.fault;
        resource.headers = c.fields;
        // A brace-initialised H2Resource sets only its body, so /b.jpg has no fault.
        H2FaultServer server(options({{"/a.jpg", resource}, {"/b.jpg", {.body = "fine"}}}));
        ASSERT_TRUE(server.ok()) << server.error();
        auto session = connect_h2(server.port());
        ASSERT_NE(session, nullptr);
        Fetched fetched = fetch(*session, server.port(), "/a.jpg");
        EXPECT_EQ(fetched.outcome.end, ExchangeEnd::Failed);
        EXPECT_EQ(fetched.end, c.end);
        EXPECT_EQ(fetched.fate.cause, c.cause);
        // is_transient is given both the failure kind and the status code, and its verdict must
        // match the case's `transient`.
        EXPECT_EQ(is_transient(fetched.outcome.error.failure, fetched.outcome.header.statusCode),
                  c.transient)
            << fetched.outcome.error.text;
        EXPECT_TRUE(fetched.outcome.error.text.starts_with(c.text)) << fetched.outcome.error.text;
    }
}

TEST_F(H2SessionTest, FieldValuesWithSpacesAtTheirEndsAreTaken) {
    // The values " HIT " and "cdn " have spaces at their ends, and the exchange must still
    // complete with the body.
    H2Resource spaced{.body = "picture", .headers = {{"x-cache", " HIT "}, {"via", "cdn "}}};
    H2FaultServer server(options({{"/a.jpg", spaced}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);
    Fetched fetched = fetch(*session, server.port(), "/a.jpg");
    EXPECT_EQ(fetched.outcome.end, ExchangeEnd::Complete) << fetched.outcome.error.text;
    EXPECT_EQ(fetched.body, "picture");
}

TEST_F(H2SessionTest, RefusedStreamIsUnprocessedAndTheNextStreamIsAnswered) {
    // With refusals = 1, the first request for /a.jpg is refused and the next one is served.
    H2Resource refused{.body = "picture", .fault = H2Fault::Refused, .refusals = 1};
    H2FaultServer server(options({{"/a.jpg", refused}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    Fetched first = fetch(*session, server.port(), "/a.jpg");
    EXPECT_EQ(first.outcome.end, ExchangeEnd::Failed);
    EXPECT_EQ(first.end, H2StreamEnd::Unprocessed);
    // lostUnanswered marks the first exchange as one the server never processed.
    EXPECT_TRUE(first.outcome.lostUnanswered);
    // A refused stream leaves the session usable: the second fetch goes out on it, and the server
    // counts one connection.
    EXPECT_TRUE(session->takes_streams());
    Fetched again = fetch(*session, server.port(), "/a.jpg");
    EXPECT_EQ(again.end, H2StreamEnd::Complete);
    EXPECT_EQ(again.body, "picture");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(H2SessionTest, GoawayCompletesLowerStreamsAndLeavesHigherOnesUnprocessed) {
    // With goaway_after = 3 and three streams fetched together, exactly one completes and two are
    // left Unprocessed.
    H2ServerOptions goaway =
        options({{"/a.jpg", {.body = "a"}}, {"/b.jpg", {.body = "b"}}, {"/c.jpg", {.body = "c"}}});
    goaway.goaway_after = 3;
    H2FaultServer server(goaway);
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    std::vector<Fetched> results =
        fetch_all(*session, server.port(), {"/a.jpg", "/b.jpg", "/c.jpg"});
    // Each comparison yields a bool that adds 0 or 1 to its counter.
    int complete = 0, unprocessed = 0;
    for (const Fetched& fetched : results) {
        complete += fetched.end == H2StreamEnd::Complete;
        unprocessed += fetched.end == H2StreamEnd::Unprocessed;
    }
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(unprocessed, 2);
    // After GOAWAY the session takes no new streams, and open_stream returns null rather than a
    // stream.
    EXPECT_FALSE(session->takes_streams());
    EXPECT_EQ(session->open_stream(), nullptr);
}

TEST_F(H2SessionTest, StreamThatBarelyMovesEndsByTheMinimumSpeed) {
    // A minimum of 100000 bytes per second, against a trickled 10000-byte body, must end the
    // exchange as TooSlow. That failure counts as transient.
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

// Streams beyond the server's limit wait inside the session for their turn, without their
// exchange's clock running: slow answers two at a time time none of them out.
TEST_F(H2SessionTest, StreamsBeyondTheServersLimitWaitWithoutTheirClockRunning) {
    // Twelve trickled pictures are fetched with the server allowing two streams at once, and every
    // one must still complete.
    http_set_transfer_limits_ms(1500, 30000);
    std::map<std::string, H2Resource> resources;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back("/p" + std::to_string(i) + ".jpg");
        resources[paths.back()] = {.body = picture_bytes(8, i), .fault = H2Fault::Trickle};
    }
    H2ServerOptions few = options(resources);
    few.max_concurrent_streams = 2;
    H2FaultServer server(few);
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);
    // The server's SETTINGS have come: the requests are held back for its limit, not refused.
    for (int i = 0; i < 500 && session->stream_capacity() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(session->stream_capacity(), 2);
    std::vector<Fetched> results = fetch_all(*session, server.port(), paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i].outcome.end, ExchangeEnd::Complete)
            << paths[i] << " " << results[i].outcome.error.text;
    }
    // Each of the 12 paths reached the server exactly once.
    EXPECT_EQ(server.paths().size(), paths.size());
}

// A transfer thread fetches a trickled picture with a cancel flag set, and the main thread aborts
// it mid-transfer. After the stop, the session must take no new streams.
TEST_F(H2SessionTest, StopResetsTheStreamAndTheSessionClosesWhenIdle) {
    H2Resource slow{.body = picture_bytes(10000, 3), .fault = H2Fault::Trickle};
    H2FaultServer server(options({{"/slow.jpg", slow}}));
    ASSERT_TRUE(server.ok()) << server.error();
    auto session = connect_h2(server.port());
    ASSERT_NE(session, nullptr);

    std::atomic<int> cancel{kTransferGoOn};
    Fetched fetched;
    std::thread transfer([&] {
        // The cancel flag is registered for the transfer thread only, and it is cleared before the
        // thread ends, while `cancel` is still alive.
        http_set_thread_cancel(&cancel);
        fetched = fetch(*session, server.port(), "/slow.jpg");
        http_set_thread_cancel(nullptr);
    });
    while (server.paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = kTransferAbortNow;
    // The wake lets the blocked transfer see kTransferAbortNow without waiting for more data.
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
    // The third argument makes the connection offer h2. A server limited to HTTP/1.1 must still
    // not end up speaking h2.
    SslSocket* tls = tls_connect(server.port(), &error, true);
    ASSERT_NE(tls, nullptr) << error.text;
    EXPECT_FALSE(ssl_socket_speaks_h2(tls));
    ssl_socket_close(tls);

    // Without the offer, an h2 server is spoken to in HTTP/1.1 as before.
    H2FaultServer h2(options({{"/a.jpg", {.body = "a"}}}));
    // The same call with false, made to an h2-capable server.
    tls = tls_connect(h2.port(), &error, false);
    ASSERT_NE(tls, nullptr) << error.text;
    EXPECT_FALSE(ssl_socket_speaks_h2(tls));
    ssl_socket_close(tls);
}

// ---- the client's exchanges over HTTP/2 ----

TEST_F(H2ClientTest, UnprocessedRequestsAreAskedAgain) {
    // The first three pictures sit behind goaway_after = 3. /refused.jpg is refused twice before
    // it is served.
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
    // Concatenating in request order checks that each response carries its own body.
    EXPECT_EQ(responses[0]->body + responses[1]->body + responses[2]->body, "abc");
    // The two behind the GOAWAY went out again on new connections.
    EXPECT_GE(server.connections(), 2);
    // The current count is kept so that the refused picture's extra connections can be bounded.
    const int connections = server.connections();

    // Despite two refusals, the request succeeds, using at most two connections beyond those
    // already opened.
    HttpResponsePtr refused = http_request(server.url("/refused.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(refused->ok, 1) << refused->errorText;
    EXPECT_EQ(refused->body, "r");
    EXPECT_LE(server.connections(), connections + 2);
}

// Pictures of `size` bytes at /p0.jpg.. and their addresses.
std::vector<std::string> pictures(std::map<std::string, H2Resource>& resources,
                                  const H2FaultServer* server, int count, std::size_t size) {
    // Called twice with the same count. With a null server it fills `resources` with bodies. With
    // a server it only returns the URLs, and `size` is unused.
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".jpg";
        if (server == nullptr) resources[path].body = picture_bytes(size, i);
        if (server != nullptr) urls.push_back(server->url(path));
    }
    return urls;
}

int count_of(const std::vector<std::string>& paths, const std::string& path) {
    // Counts how many times `path` appears among the server's recorded requests.
    return static_cast<int>(std::count(paths.begin(), paths.end(), path));
}

TEST_F(H2ClientTest, OneBrokenAnswerDoesNotFailTheOthersOnItsConnection) {
    std::map<std::string, H2Resource> resources;
    // Thirty pictures of 300000 bytes are fetched together, with a BadHpack answer at index 10.
    // This runs in two rounds against one server.
    pictures(resources, nullptr, 30, 300000);
    resources["/broken.jpg"] = {.body = "x", .fault = H2Fault::BadHpack};
    H2FaultServer server(options(resources));
    ASSERT_TRUE(server.ok()) << server.error();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> urls = pictures(resources, &server, 30, 300000);
        // Inserting at position 10 shifts the good pictures after it by one, so only index 10 may
        // fail.
        urls.insert(urls.begin() + 10, server.url("/broken.jpg"));
        std::vector<HttpResponsePtr> responses = request_all(urls);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            const bool broken = i == 10;
            EXPECT_EQ(responses[i]->ok, broken ? 0 : 1) << urls[i] << responses[i]->errorText;
            if (broken) {
                // The broken answer's error text must mention HTTP/2.
                EXPECT_NE(responses[i]->errorText.find("HTTP/2"), std::string::npos);
            }
        }
    }
    // The broken answer counted a try each round (no free repetition), and on the second
    // it went out on a connection of its own.
    EXPECT_EQ(count_of(server.paths(), "/broken.jpg"), 2);
}

TEST_F(H2ClientTest, RequestLostOnAStaleConnectionIsAskedOnceMore) {
    std::map<std::string, H2Resource> resources;
    pictures(resources, nullptr, 8, 1000);
    H2ServerOptions closing = options(resources);
    // Eight pictures are asked one by one, and the server closes each connection after two. The
    // arithmetic gives 8 / 2 = 4 connections. A third request was lost on each of the first three
    // connections and asked once more, so the server sees 8 + 3 = 11 requests.
    closing.close_after = 2;
    H2FaultServer server(closing);
    ASSERT_TRUE(server.ok()) << server.error();
    for (const std::string& url : pictures(resources, &server, 8, 1000)) {
        HttpResponsePtr response = http_request(url, ConnectionMode::KeepAlive);
        EXPECT_EQ(response->ok, 1) << url << " " << response->errorText;
    }
    // Each connection served two; the third request on it went out once more.
    EXPECT_EQ(server.connections(), 4);
    EXPECT_EQ(server.paths().size(), 8u + 3u);
}

TEST_F(H2ClientTest, HostThatServesFewStreamsPerConnectionLosesNoPicture) {
    std::map<std::string, H2Resource> resources;
    pictures(resources, nullptr, 60, 20000);
    H2ServerOptions limited = options(resources);
    // Sixty pictures against a server allowing three requests per connection: all must arrive. The
    // total number of requests must stay below 60 * 3.
    limited.requests_per_connection = 3;
    H2FaultServer server(limited);
    ASSERT_TRUE(server.ok()) << server.error();
    std::vector<HttpResponsePtr> responses = request_all(pictures(resources, &server, 60, 20000));
    int ok = 0;
    for (const HttpResponsePtr& response : responses) ok += response->ok;
    EXPECT_EQ(ok, 60);
    // Once the limit is known, later connections carry no more than it.
    EXPECT_LT(server.paths().size(), 60u * 3);
}

// A server that carries two streams at once, each answered slowly: the exchanges beyond
// wait for their turn without their clock running, so none of them times out.
TEST_F(H2ClientTest, ServerThatCarriesFewStreamsAtOnceTimesNoPictureOut) {
    // Twelve trickled 8-byte pictures go to a server allowing two streams at once. All must arrive
    // over a single connection.
    http_set_transfer_limits_ms(1500, 30000);
    std::map<std::string, H2Resource> resources;
    pictures(resources, nullptr, 12, 8);
    // Marks every resource as trickled.
    for (auto& [path, resource] : resources) resource.fault = H2Fault::Trickle;
    H2ServerOptions few = options(resources);
    few.max_concurrent_streams = 2;
    H2FaultServer server(few);
    ASSERT_TRUE(server.ok()) << server.error();
    std::vector<HttpResponsePtr> responses = request_all(pictures(resources, &server, 12, 8));
    for (const HttpResponsePtr& response : responses) {
        EXPECT_EQ(response->ok, 1) << response->errorText;
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(H2ClientTest, ConnectionThatServesNothingCountsATry) {
    H2ServerOptions refusing = options({{"/a.jpg", {.body = "a"}}});
    // With goaway_zero the request fails with "GOAWAY" in its text. The server records it only
    // once, so the failure is not repeated.
    refusing.goaway_zero = true;
    H2FaultServer server(refusing);
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr response = http_request(server.url("/a.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(response->ok, 0);
    EXPECT_NE(response->errorText.find("GOAWAY"), std::string::npos) << response->errorText;
    EXPECT_EQ(server.paths().size(), 1u);
}

TEST_F(H2ClientTest, SilentConnectionIsGivenUpAndLaterPicturesGoToANewOne) {
    // The I/O timeout is one second and the server falls silent after two requests. Six pictures
    // are asked one by one: five arrive, over two connections.
    http_set_io_timeout_ms(1000);
    std::map<std::string, H2Resource> resources;
    pictures(resources, nullptr, 6, 1000);
    H2ServerOptions silent = options(resources);
    silent.silent_after = 2;
    H2FaultServer server(silent);
    ASSERT_TRUE(server.ok()) << server.error();
    int ok = 0;
    for (const std::string& url : pictures(resources, &server, 6, 1000)) {
        HttpResponsePtr response = http_request(url, ConnectionMode::KeepAlive);
        ok += response->ok;
    }
    // Only the picture asked on the connection as it fell silent is lost (a try).
    EXPECT_EQ(ok, 5);
    EXPECT_EQ(server.connections(), 2);
}

// The same faulty server over HTTP/2 and over HTTP/1.1: the same pictures arrive.
TEST_F(H2ClientTest, FaultyServersLoseTheSamePicturesOverBothProtocols) {
    http_set_io_timeout_ms(1000);
    // `apply` changes the server options for the case. `arrived` holds the expected ok value of
    // each of the six pictures, in order.
    struct Case {
        const char* name;
        void (*apply)(H2ServerOptions&);
        std::vector<int> arrived;
    };
    // For example, "falls silent after two" loses only the third picture, and "cuts a body without
    // length" loses only /p1.jpg, the second.
    const Case cases[] = {
        {"closes idle connections as a request comes",
         [](H2ServerOptions& o) { o.close_after = 2; },
         {1, 1, 1, 1, 1, 1}},
        {"three requests a connection",
         [](H2ServerOptions& o) { o.requests_per_connection = 3; },
         {1, 1, 1, 1, 1, 1}},
        {"falls silent after two",
         [](H2ServerOptions& o) { o.silent_after = 2; },
         {1, 1, 0, 1, 1, 1}},
        {"refuses everything",
         [](H2ServerOptions& o) { o.goaway_zero = true; },
         {0, 0, 0, 0, 0, 0}},
        {"cuts a body without length",
         [](H2ServerOptions& o) { o.resources["/p1.jpg"].fault = H2Fault::ResetCleanNoLength; },
         {1, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (bool h2 : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (h2 ? " over HTTP/2" : " over HTTP/1.1"));
            // Each case and protocol starts with no HTTP/2 sessions open. http_set_h2 then chooses
            // whether HTTP/2 may be used.
            http_h2_sessions_close();
            http_set_h2(h2);
            std::map<std::string, H2Resource> resources;
            pictures(resources, nullptr, 6, 5000);
            H2ServerOptions faulty = options(resources);
            c.apply(faulty);
            H2FaultServer server(faulty);
            ASSERT_TRUE(server.ok()) << server.error();
            std::vector<int> arrived;
            for (const std::string& url : pictures(resources, &server, 6, 5000)) {
                HttpResponsePtr response = http_request(url, ConnectionMode::KeepAlive);
                arrived.push_back(response->ok);
            }
            // Both protocols must give the same `arrived` list for the case.
            EXPECT_EQ(arrived, c.arrived);
            // request_fields is empty exactly when no request came over HTTP/2, which shows which
            // protocol carried the pictures.
            EXPECT_EQ(server.request_fields().empty(), !h2);
        }
    }
}

TEST_F(H2ClientTest, RedirectsFollowTheExchangeRules) {
    // A 302 from /dir/a.jpg points to a relative location. The saved file must hold the second
    // body, and the server must see exactly /dir/a.jpg then /dir/b.jpg.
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
    // Two requests to a server that chose HTTP/1.1 must reuse one connection.
    for (int i = 0; i < 2; ++i) {
        HttpResponsePtr response = http_request(only11.url("/a.jpg"), ConnectionMode::KeepAlive);
        EXPECT_EQ(response->ok, 1) << response->errorText;
    }
    // The connection on which the server chose HTTP/1.1 carried both.
    EXPECT_EQ(only11.connections(), 1);

    // With the HTTP/2 setting off, even an h2-capable server receives no HTTP/2 request.
    http_set_h2(false);
    H2FaultServer h2(options({{"/a.jpg", {.body = "a"}}}));
    HttpResponsePtr response = http_request(h2.url("/a.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(response->ok, 1) << response->errorText;
    EXPECT_TRUE(h2.request_fields().empty());  // no HTTP/2 request came
}

}  // namespace
