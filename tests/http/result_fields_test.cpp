// What a result tells a caller that decides whether to try again: the status of the
// last response, its Retry-After and whether the failure may pass on a later try.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/client_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

using namespace test_support;

// One expected end of an exchange. The same row is checked against a request into memory and a
// download into a file, so both paths must report the same fields.
struct Row {
    const char* name;
    Script script;  // every connection plays it
    bool ok;
    // statusCode of the last response. It is 0 when no status line arrived, as in the row where
    // the connection closes right after the request is read.
    int status;
    // Seconds from Retry-After, or -1 when the header is absent or not plain digits. The HTTP-date
    // row expects -1. "retry-after:  7 " still gives 7, so the name is matched in any case and
    // spaces around the number are skipped.
    int retryAfter;
    // Whether a later try may pass. It follows the kind of end, not Retry-After: the 403 row
    // reports 5 seconds yet stays not transient, while 408, 429, 500 and 503 are transient.
    bool transient;
};

std::vector<Row> rows() {
    // Reads one request, sends the reply bytes and closes. Every connection plays the script, so
    // the second client call in the test sees the same reply.
    auto answer = [](const std::string& bytes) -> Script {
        return {receive(), send_all(bytes), close_connection()};
    };
    // A head declaring Content-Length 10 followed by only "abc" is a cut body whether the server
    // closes or resets. Both keep status 200, since the head had already arrived.
    return {
        {"200", answer(ok_reply("pic")), true, 200, -1, false},
        {"503 with delta-seconds", answer(status_reply(503, "Busy", "", {"Retry-After: 120"})),
         false, 503, 120, true},
        {"500 with white space around the seconds",
         answer(status_reply(500, "Oops", "", {"retry-after:  7 "})), false, 500, 7, true},
        {"429 with an HTTP-date",
         answer(status_reply(429, "Slow Down", "", {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"})),
         false, 429, -1, true},
        {"408", answer(status_reply(408, "Request Timeout")), false, 408, -1, true},
        {"404", answer(status_reply(404, "Not Found")), false, 404, -1, false},
        {"403 with Retry-After", answer(status_reply(403, "Forbidden", "", {"Retry-After: 5"})),
         false, 403, 5, false},
        {"length over the ceiling", answer(reply("200 OK", {"Content-Length: 10485761"})), false,
         200, -1, false},
        {"refused encoding", answer(ok_reply("x", {"Content-Encoding: br"})), false, 200, -1,
         false},
        {"closed before the body was complete",
         answer(reply("200 OK", {"Content-Length: 10"}, "abc")), false, 200, -1, true},
        {"reset before the body was complete",
         {receive(), send_all(reply("200 OK", {"Content-Length: 10"}, "abc")), reset_connection()},
         false,
         200,
         -1,
         true},
        {"closed before any response", {receive(), close_connection()}, false, 0, -1, true},
        {"chunked body cut", answer(reply("200 OK", {"Transfer-Encoding: chunked"}, "5\r\nab")),
         false, 200, -1, true},
    };
}

class ResultFields : public test_support::ClientFixture {};

TEST_F(ResultFields, StatusRetryAfterAndTransientOfEveryKindOfEnd) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row, so no row is answered by another row's script.
        ScriptedServer server(ServerScript{{row.script}});
        ASSERT_TRUE(server.ok()) << server.error();
        HttpResponsePtr r = http_request(server.url("/a"), ConnectionMode::KeepAlive);
        // ok is compared as 1 or 0; errorText is printed only to explain a failing check.
        EXPECT_EQ(r->ok, row.ok ? 1 : 0) << r->errorText;
        EXPECT_EQ(r->statusCode, row.status);
        EXPECT_EQ(r->retryAfterSeconds, row.retryAfter);
        EXPECT_EQ(r->transient, row.transient) << r->errorText;
        TempDir dir;
        // The same script answers the download, so the file path must reach the same status,
        // Retry-After and transient as the request above.
        DownloadResultPtr d =
            http_download(server.url("/a"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
        EXPECT_EQ(d->ok, row.ok ? 1 : 0) << d->errorText;
        EXPECT_EQ(d->statusCode, row.status);
        EXPECT_EQ(d->retryAfterSeconds, row.retryAfter);
        EXPECT_EQ(d->transient, row.transient) << d->errorText;
    }
}

TEST_F(ResultFields, ReceiveTimeOutAndConnectFailureMayPass) {
    // 300 ms lets the silent server below end the request as a receive time-out quickly.
    http_set_io_timeout_ms(300);
    // The server reads the request and then never answers, so the client's wait for a response
    // runs out.
    ScriptedServer silent(ServerScript{{{receive(), idle()}}});
    ASSERT_TRUE(silent.ok()) << silent.error();
    HttpResponsePtr r = http_request(silent.url("/a"), ConnectionMode::Close);
    EXPECT_EQ(r->ok, 0);
    // No status line arrived, so statusCode stays 0 although the failure is a time-out.
    EXPECT_EQ(r->statusCode, 0);
    EXPECT_TRUE(r->transient) << r->errorText;
    // stop() closes the listener, and the download below goes to the same port.
    silent.stop();
    // Nobody listens on the port any more.
    TempDir dir;
    DownloadResultPtr d =
        http_download(silent.url("/a"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    // A refused connection is reported under the coarse kind CannotSend, yet it is transient,
    // since a server may be listening on a later try.
    EXPECT_EQ(d->errorKind, HttpErrorKind::CannotSend);
    EXPECT_EQ(d->statusCode, 0);
    EXPECT_TRUE(d->transient) << d->errorText;
}

TEST_F(ResultFields, RefusedAddressFileErrorsAndRedirectLimitDoNotPass) {
    // An ftp address is refused before any connection. The coarse kind is the same CannotSend, but
    // unlike a refused connection it would fail the same way again.
    HttpResponsePtr r = http_request("ftp://127.0.0.1/x", ConnectionMode::KeepAlive);
    EXPECT_EQ(r->errorKind, HttpErrorKind::CannotSend);
    EXPECT_FALSE(r->transient);
    ScriptedServer server(
        ServerScript{{{receive(), send_all(ok_reply("pic")), close_connection()}}});
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    DownloadResultPtr d =
        http_download(server.url("/a"), ConnectionMode::KeepAlive, dir.file("missing/p.jpg"));
    EXPECT_EQ(d->errorKind, HttpErrorKind::CannotCreateFile);
    EXPECT_FALSE(d->transient);
    ScriptedServer loop(
        ServerScript{{{receive(), send_all(redirect_reply(302, "/again")), close_connection()}}});
    ASSERT_TRUE(loop.ok()) << loop.error();
    d = http_download(loop.url("/a"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    EXPECT_EQ(d->errorText, "HTTP连继跳转已超过允许的次数。");
    // The status is that of the last 302 answered, not the 0 of failures without a response.
    EXPECT_EQ(d->statusCode, 302);
    EXPECT_FALSE(d->transient);
}

TEST_F(ResultFields, RedirectReportsTheLastResponse) {
    FileServerConfig files;
    // Each path gets its own fixed reply, so "/a" redirects once and "/b" ends the chain.
    files.replies["/a"] = redirect_reply(301, "/b");
    files.replies["/b"] = status_reply(503, "Busy", "", {"Retry-After: 30"});
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr r = http_request(server.url("/a"), ConnectionMode::KeepAlive);
    // The fields come from the 503 at "/b", not from the 301 that led there.
    EXPECT_EQ(r->statusCode, 503);
    EXPECT_EQ(r->retryAfterSeconds, 30);
    EXPECT_TRUE(r->transient);
}

}  // namespace

// Every failure is named by what happened, the same into memory and into a file, and
// whether it may pass follows from that name alone. A client of the test's own.
TEST(FailureKinds, EachEndIsNamedByWhatHappened) {
    const TestCerts& certs = test_certs();
    ASSERT_TRUE(certs.ok) << certs.error;
    // A one-connection script: read the request, send the bytes, close.
    auto once = [](const std::string& bytes) -> ServerScript {
        return {{{receive(), send_all(bytes), close_connection()}}};
    };
    struct Case {
        const char* name;
        ServerScript script;
        HttpFailure failure;
        bool transient;
        // Left empty for plain HTTP; when set, the server speaks TLS with this identity.
        std::optional<TlsIdentity> tls = std::nullopt;
    };
    // "Content-Length: 1x" is not a number and fails in the head. The chunk size "zz" is only read
    // with the body and fails there. The certificate case needs no reply, since the client refuses
    // the self-signed identity during the handshake.
    const std::vector<Case> cases = {
        {"503", once(status_reply(503, "Busy")), HttpFailure::Status, true},
        {"404", once(status_reply(404, "Not Found")), HttpFailure::Status, false},
        {"length over the ceiling", once(reply("200 OK", {"Content-Length: 10485761"})),
         HttpFailure::TooLarge, false},
        {"refused coding", once(ok_reply("x", {"Content-Encoding: br"})),
         HttpFailure::RefusedCoding, false},
        {"unusable length", once(reply("200 OK", {"Content-Length: 1x"}, "x")),
         HttpFailure::MalformedHead, false},
        {"bad chunk size", once(reply("200 OK", {"Transfer-Encoding: chunked"}, "zz\r\n")),
         HttpFailure::MalformedBody, false},
        {"empty picture", once(ok_reply("")), HttpFailure::EmptyBody, false},
        {"closed mid-body", once(reply("200 OK", {"Content-Length: 10"}, "abc")),
         HttpFailure::CutConnection, true},
        {"reset mid-body",
         {{{receive(), send_all(reply("200 OK", {"Content-Length: 10"}, "abc")),
            reset_connection()}}},
         HttpFailure::CutConnection,
         true},
        {"silent server", {{{receive(), idle()}}}, HttpFailure::ReceiveTimeout, true},
        {"trickling server",
         {{{receive(),
            send_paced(reply("200 OK", {"Content-Length: 40"}, std::string(40, 'x')), 4, 60)}}},
         HttpFailure::TooSlow,
         true},
        {"redirect loop", once(redirect_reply(302, "/again")), HttpFailure::RedirectLimit, false},
        {"certificate not trusted",
         {{{receive()}}},
         HttpFailure::Certificate,
         false,
         certs.self_signed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script, c.tls);
        ASSERT_TRUE(server.ok()) << server.error();
        HttpClient client;
        // The 300 ms io time-out ends the silent server's case, and set_transfer_limits_ms sets
        // the limits the paced reply is expected to break as TooSlow.
        client.set_io_timeout_ms(300);
        client.set_transfer_limits_ms(400, 30000);
        // Trusting only the test CA makes the self-signed identity fail as Certificate.
        client.set_ca_file(certs.ca_cert);
        // A TLS case asks for "localhost" on the default port, so the certificate is checked
        // against that name. set_connect_to then sends the connection for localhost:443 to the
        // server's port on 127.0.0.1.
        const std::string url = c.tls ? "https://localhost/a" : server.url("/a");
        if (c.tls) client.set_connect_to("localhost", 443, "127.0.0.1", server.port());
        TempDir dir;
        // The download runs first, so every case, the empty body included, goes through the file
        // sink.
        DownloadResultPtr d = client.download(url, ConnectionMode::KeepAlive, dir.file("p.jpg"));
        EXPECT_EQ(d->failure, c.failure) << d->errorText;
        // No case here fails in the file itself, so the sink must report nothing.
        EXPECT_EQ(d->sinkFailure, SinkFailure::None);
        EXPECT_EQ(d->transient, c.transient);
        // is_transient decides from the failure and status alone and must agree with the field.
        // For example, Status with 503 gives true and Status with 404 gives false.
        EXPECT_EQ(is_transient(d->failure, d->statusCode), c.transient);
        if (c.failure == HttpFailure::EmptyBody) continue;  // a page may be empty
        // The same script on the same server answers the request into memory, which must name the
        // same failure.
        HttpResponsePtr r = client.request(url, ConnectionMode::KeepAlive);
        EXPECT_EQ(r->failure, c.failure) << r->errorText;
        EXPECT_EQ(r->transient, c.transient);
    }
}

// Failures before any server answers, and the sink's own.
TEST(FailureKinds, AddressConnectHandshakeFileAndCancel) {
    HttpClient client;
    // Only http and https are taken, so ftp ends as BadAddress before any lookup.
    EXPECT_EQ(client.request("ftp://127.0.0.1/x", ConnectionMode::KeepAlive)->failure,
              HttpFailure::BadAddress);
    // A name under ".invalid" never resolves, so the failure comes in the name lookup, before any
    // connect.
    EXPECT_EQ(client.request("http://no..such.invalid/x", ConnectionMode::KeepAlive)->failure,
              HttpFailure::NameLookup);
    // closed_loopback_port gives a port with nobody listening, so the connection is refused. That
    // is transient, since a server may start there later.
    HttpResponsePtr refused =
        client.request("http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/x",
                       ConnectionMode::KeepAlive);
    EXPECT_EQ(refused->failure, HttpFailure::ConnectRefused);
    EXPECT_TRUE(refused->transient);

    // A server that answers a TLS hello with HTTP: the handshake fails, no certificate was
    // refused, and a later try would fail the same way.
    ScriptedServer plain(ServerScript{{{send_all(ok_reply("x")), close_connection()}}});
    ASSERT_TRUE(plain.ok()) << plain.error();
    HttpResponsePtr handshake = client.request(
        "https://127.0.0.1:" + std::to_string(plain.port()) + "/x", ConnectionMode::KeepAlive);
    EXPECT_EQ(handshake->failure, HttpFailure::TlsHandshake) << handshake->errorText;
    // rfind from position 0 can only match at the start, so this checks that errorText begins with
    // the text and allows more after it.
    EXPECT_EQ(
        handshake->errorText.rfind("BIO_do_connect(ssl_bio) Error. 协议错误：服务器没有用加密连接"
                                   "（TLS）应答，这个地址可能不是 https 地址",
                                   0),
        0u)
        << handshake->errorText;
    EXPECT_FALSE(handshake->transient);

    // The reply is sent and the server then idles, keeping the connection open.
    ScriptedServer server(ServerScript{{{receive(), send_all(ok_reply("pic")), idle()}}});
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    DownloadResultPtr file =
        client.download(server.url("/a"), ConnectionMode::KeepAlive, dir.file("missing/p.jpg"));
    // The exchange itself succeeded and only the sink failed, so failure stays None while
    // sinkFailure and the coarse errorKind name the file.
    EXPECT_EQ(file->failure, HttpFailure::None);
    EXPECT_EQ(file->sinkFailure, SinkFailure::CannotCreate);
    EXPECT_EQ(file->errorKind, HttpErrorKind::CannotCreateFile);
    EXPECT_FALSE(file->transient);

    // A thread whose run ends at once: its exchange ends, named for that.
    std::atomic<int> abort_now{kTransferAbortNow};
    // The pointer is registered for the calling thread and cleared right after the request. Later
    // exchanges on the thread then run normally, and the stack atomic is not left registered.
    http_set_thread_cancel(&abort_now);
    HttpResponsePtr cancelled = client.request(server.url("/a"), ConnectionMode::KeepAlive);
    http_set_thread_cancel(nullptr);
    EXPECT_EQ(cancelled->failure, HttpFailure::Cancelled) << cancelled->errorText;
    // The cancel comes from the caller's side, so repeating the exchange would not pass by itself.
    EXPECT_FALSE(cancelled->transient);
}
