// Checks of the test servers themselves, with a raw socket client so that a fault here is
// not mistaken for a fault of the program's HTTP client.
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/test_certs.h"

using namespace test_support;

namespace {

// Returns the connected descriptor, or -1 when connect fails; RefuseAfterTheLastScript relies on
// that -1 to see a refused connect.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// MSG_NOSIGNAL makes a send to a peer that has already closed fail with an error instead of
// raising SIGPIPE and killing the test process.
void send_text(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

// Reads exactly `size` bytes, or up to the end of the stream when size is 0.
std::string read_bytes(int fd, std::size_t size = 0) {
    std::string out;
    char buffer[4096];
    // With a size, each recv is capped at what is still missing, so bytes the server sends later
    // stay in the socket for the next read: size 5000 reads at most 4096, then at most 904. With
    // size 0 only end of stream or an error (n <= 0) ends the loop.
    while (size == 0 || out.size() < size) {
        std::size_t want = size ? std::min(sizeof buffer, size - out.size()) : sizeof buffer;
        ssize_t n = recv(fd, buffer, want, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The target carries a query so target() is checked with it, and the Connection header is what the
// header() lookups below find.
const std::string kGet = "GET /a.jpg?x=1 HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";

}  // namespace

TEST(ScriptedServer, SplitReplyIsWholeAndRequestIsRecorded) {
    std::string body(300, 'x');
    ScriptedServer server(ServerScript{{{receive(), send_split(ok_reply(body), 1)}}});
    ASSERT_TRUE(server.ok()) << server.error();
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // The first piece is "GET /a.jpg", so the server must put together one head from more than one
    // read.
    send_text(fd, kGet.substr(0, 10));  // the head arrives in two pieces
    send_text(fd, kGet.substr(10));
    // Reading to end of stream works because the script runs out after the send and the connection
    // is then closed.
    EXPECT_EQ(read_bytes(fd), ok_reply(body));  // then the server closes
    close(fd);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, kGet);
    EXPECT_EQ(requests[0].target(), "/a.jpg?x=1");
    // Lookup ignores case, so "connection" matches the "Connection" header; Accept was never sent.
    EXPECT_EQ(requests[0].header("connection"), "keep-alive");
    EXPECT_EQ(requests[0].header("Accept"), std::nullopt);
    EXPECT_EQ(server.connections(), 1);
}

TEST(ScriptedServer, PauseHoldsTheReplyUntilReleasedAndServeKeepsTheConnection) {
    ScriptedServer server(ServerScript{{
        {receive(), wait_release(), send_all(ok_reply("first")),
         serve({ok_reply("a"), ok_reply("b")})},
    }});
    ASSERT_TRUE(server.ok()) << server.error();
    int fd = connect_to(server.port());
    send_text(fd, kGet);
    ASSERT_TRUE(server.wait_for_requests(1));  // received, and held
    // A non-blocking recv failing with EAGAIN shows that not one byte of the held reply has
    // arrived yet.
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    server.release();
    EXPECT_EQ(read_bytes(fd, ok_reply("first").size()), ok_reply("first"));
    // serve answers "a", then "b", and "b" again because the last reply repeats.
    for (const char* expected : {"a", "b", "b"}) {
        send_text(fd, kGet);
        EXPECT_EQ(read_bytes(fd, ok_reply(expected).size()), ok_reply(expected));
    }
    close(fd);
    // Closing the client ends serve; the second connection replays the only script, since
    // after_last defaults to Repeat.
    int second = connect_to(server.port());  // the last script repeats
    send_text(second, kGet);
    // The release may come before the server reaches the pause; it is kept for it.
    server.release();
    EXPECT_EQ(read_bytes(second, ok_reply("first").size()), ok_reply("first"));
    close(second);
    // Stopping first makes requests() and connections() final: 1 head plus 3 served on connection
    // 0, 1 on connection 1.
    server.stop();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].connection, 0);
    EXPECT_EQ(requests[4].connection, 1);
    EXPECT_EQ(server.connections(), 2);
}

TEST(ScriptedServer, RefuseAfterTheLastScript) {
    ScriptedServer server(ServerScript{{{close_connection()}}, AfterLast::Refuse});
    ASSERT_TRUE(server.ok()) << server.error();
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // close_connection sends nothing, so the read sees end of stream at once.
    EXPECT_EQ(read_bytes(fd), "");
    close(fd);
    EXPECT_EQ(server.connections(), 1);
    // The listening socket was closed after the one scripted accept, so this connect fails.
    EXPECT_EQ(connect_to(server.port()), -1);
}

TEST(ScriptedServer, FileServerAnswersByPathOnOneConnection) {
    FileServerConfig files;
    files.files["/a.jpg?x=1"] = "AAAA";
    files.replies["/moved"] = redirect_reply(302, "/a.jpg?x=1");
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    int fd = connect_to(server.port());
    send_text(fd, kGet);
    EXPECT_EQ(read_bytes(fd, ok_reply("AAAA").size()), ok_reply("AAAA"));
    // Matched in replies, which are checked before files, and sent as they stand.
    send_text(fd, "GET /moved HTTP/1.1\r\n\r\n");
    std::string moved = redirect_reply(302, "/a.jpg?x=1");
    EXPECT_EQ(read_bytes(fd, moved.size()), moved);
    // Connection: close gets its 404 and then the connection is closed, so reading to end of
    // stream ends.
    send_text(fd, "GET /none HTTP/1.0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(read_bytes(fd), status_reply(404, "Not Found"));  // and then closed
    close(fd);
    EXPECT_EQ(server.connections(), 1);
}

TEST(ScriptedServer, TlsServerPresentsACertificateTheTestCaVouchesFor) {
    const TestCerts& certs = test_certs();
    ASSERT_TRUE(certs.ok) << certs.error;
    ScriptedServer server(ServerScript{{{receive(), send_split(ok_reply("secret"), 3)}}},
                          certs.localhost);
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(server.url("/p"), "https://127.0.0.1:" + std::to_string(server.port()) + "/p");

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, certs.ca_cert.c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // SSL_set1_host checks the certificate against each name in turn, so the handshake succeeds
    // only if the certificate covers both the name and the address.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        int fd = connect_to(server.port());
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set1_host(ssl, host);
        ASSERT_EQ(SSL_connect(ssl), 1) << host;
        ASSERT_EQ(SSL_write(ssl, kGet.data(), static_cast<int>(kGet.size())),
                  static_cast<int>(kGet.size()));
        std::string got;
        char buffer[256];
        int n;
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) got.append(buffer, n);
        EXPECT_EQ(got, ok_reply("secret"));
        SSL_free(ssl);
        close(fd);
    }
    SSL_CTX_free(ctx);
    // One request per connection, the second from the repeated script.
    EXPECT_EQ(server.requests().size(), 2u);
}
