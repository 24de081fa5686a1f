// Servers that attack the client's framing and connections: a body without length cut
// by a reset or a TLS close without close_notify, bytes sent after a complete response,
// HTTP/1.0 answers without keep-alive, the other redirect statuses, trickling servers
// and a run over more hosts than the pools may keep.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "http/http_settings.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

using namespace test_support;

class WireFaults : public ClientFixture {
protected:
    static bool only_target_in(const TempDir& dir, const std::string& target) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path() != target) return false;
        }
        return true;
    }
};

// A body read to the end of the connection is complete only at an orderly end.
TEST_F(WireFaults, BodyWithoutLengthEndedByAResetIsNoPicture) {
    const std::string picture(30000, 'p');
    ScriptedServer server(ServerScript{{
        {receive(), send_all(reply("200 OK", {}, picture)), reset_connection()},
    }});
    ASSERT_TRUE(server.ok()) << server.error();
    for (ConnectionMode keepAlive : {ConnectionMode::KeepAlive, ConnectionMode::Close}) {
        SCOPED_TRACE(keepAlive == ConnectionMode::KeepAlive ? "kept alive" : "close");
        TempDir dir;
        DownloadResultPtr d = http_download(server.url("/p.jpg"), keepAlive, dir.file("p.jpg"));
        EXPECT_EQ(d->ok, 0);
        EXPECT_EQ(d->errorKind, HttpErrorKind::BadResponse);
        EXPECT_TRUE(d->transient);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST_F(WireFaults, TlsBodyWithoutLengthNeedsCloseNotify) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    const std::string picture(30000, 't');
    ScriptedServer server(
        ServerScript{{
                         {receive(), send_all(reply("200 OK", {}, picture)), cut_connection()},
                         {receive(), send_all(reply("200 OK", {}, picture)), close_connection()},
                     },
                     AfterLast::Refuse},
        test_certs().localhost);
    ASSERT_TRUE(server.ok()) << server.error();
    http_set_ca_file(test_certs().ca_cert);
    http_set_connect_to("localhost", 443, "127.0.0.1", server.port());
    TempDir dir;
    // The first connection closes without close_notify: the body may have been cut.
    DownloadResultPtr d =
        http_download("https://localhost/p.jpg", ConnectionMode::Close, dir.file("p.jpg"));
    EXPECT_EQ(d->ok, 0);
    EXPECT_TRUE(d->transient);
    EXPECT_EQ(d->errorText.rfind("文件大小:-1, 实际接收到的文件大小:30000, ret:-1, errno:", 0), 0u)
        << d->errorText;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The second one ends with close_notify: the whole body.
    d = http_download("https://localhost/p.jpg", ConnectionMode::Close, dir.file("p.jpg"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    EXPECT_EQ(d->bytesWritten, 30000);
}

// What a server sends after a complete response is never the answer to the next request.
TEST_F(WireFaults, BytesAfterAResponseNeverAnswerTheNextRequest) {
    const std::string smuggled = reply("200 OK", {"Content-Length: 8"}, "SMUGGLED");
    const std::string first(20000, '1');
    struct Shape {
        const char* name;
        std::string response;
    };
    const Shape shapes[] = {
        {"with a length", ok_reply(first)},
        {"chunked", chunked_reply({first})},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ScriptedServer server(ServerScript{{
            {receive(), send_all(shape.response + smuggled), idle()},
            {receive(), send_all(ok_reply("second")), idle()},
        }});
        ASSERT_TRUE(server.ok()) << server.error();
        TempDir dir;
        DownloadResultPtr d =
            http_download(server.url("/1.jpg"), ConnectionMode::KeepAlive, dir.file("1.jpg"));
        ASSERT_EQ(d->ok, 1) << d->errorText;
        EXPECT_EQ(d->bytesWritten, 20000);
        d = http_download(server.url("/2.jpg"), ConnectionMode::KeepAlive, dir.file("2.jpg"));
        ASSERT_EQ(d->ok, 1) << d->errorText;
        std::string bytes;
        ASSERT_TRUE(read_file(dir.file("2.jpg"), &bytes));
        EXPECT_EQ(bytes, "second");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].connection, 1);
        EXPECT_EQ(requests[1].request_line(), "GET /2.jpg HTTP/1.1");
        connection_pools_close_idle();
    }
}

TEST_F(WireFaults, ConnectionWithUnreadBytesIsNotPooled) {
    ScriptedServer server(ServerScript{{{send_all("unasked"), idle()}}});
    ASSERT_TRUE(server.ok()) << server.error();
    std::string error;
    int socket = socket_pool_get("127.0.0.1", server.port(), &error);
    ASSERT_GE(socket, 0) << error;
    usleep(100000);  // "unasked" arrives
    socket_pool_put("127.0.0.1", server.port(), socket);
    EXPECT_EQ(connection_pools_idle_count(), 0);
}

// An HTTP/1.0 answer keeps its connection only when it says "keep-alive".
TEST_F(WireFaults, Http10AnswerWithoutKeepAliveIsNotPooled) {
    http_set_io_timeout_ms(1000);
    ScriptedServer server(ServerScript{{
        {receive(), send_all("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none"), idle()},
        {receive(),
         send_all("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive"
                  "\r\n\r\ntwo"),
         receive(), send_all("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nthree"), idle()},
    }});
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        DownloadResultPtr d =
            http_download(server.url(std::string("/") + name), ConnectionMode::KeepAlive,
                          dir.file(std::string(name) + ".jpg"));
        ASSERT_EQ(d->ok, 1) << d->errorText;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[1].request_line(), "GET /two HTTP/1.1");
    EXPECT_EQ(requests[2].connection, 1);
    EXPECT_EQ(connection_pools_idle_count(), 0);
}

// python3's http.server answers HTTP/1.0 without a Connection line and closes: every
// picture costs one request, never a failed try.
TEST_F(WireFaults, PythonHttpServerCostsOneRequestAPicture) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
    TempDir dir;
    ASSERT_TRUE(dir.write("www/a.jpg", std::string(5000, 'a')));
    ASSERT_TRUE(dir.write("www/b.jpg", std::string(7000, 'b')));
    int port_pipe[2];
    ASSERT_EQ(pipe(port_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(port_pipe[1], 1);
        const std::string folder = dir.file("www");
        const char* script =
            "import http.server, socketserver, sys, functools\n"
            "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
            "    def log_message(self, *a):\n"
            "        pass\n"
            "h = functools.partial(Quiet, directory=sys.argv[1])\n"
            "s = socketserver.TCPServer(('127.0.0.1', 0), h)\n"
            "print(s.server_address[1], flush=True)\n"
            "s.serve_forever()\n";
        execl("/usr/bin/python3", "python3", "-c", script, folder.c_str(), nullptr);
        _exit(127);
    }
    close(port_pipe[1]);
    char text[16] = {};
    ssize_t got = read(port_pipe[0], text, sizeof text - 1);
    close(port_pipe[0]);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    ASSERT_GT(got, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(atoi(text));
    int connects = 0;
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"a.jpg", "b.jpg"}) {
            SCOPED_TRACE(name);
            DownloadResultPtr d = http_download(base + "/" + name, ConnectionMode::KeepAlive,
                                                dir.file(std::string("out-") + name));
            ASSERT_EQ(d->ok, 1) << d->errorText;
            ++connects;
            // Nothing was pooled, so nothing can fail on a closed connection.
            EXPECT_EQ(connection_pools_idle_count(), 0);
        }
    }
    EXPECT_EQ(connects, 6);
}

// 303, 307 and 308 are followed like 301 and 302, within the same depth.
TEST_F(WireFaults, EveryRedirectStatusIsFollowed) {
    FileServerConfig files;
    files.replies["/a.jpg"] = redirect_reply(303, "/b.jpg");
    files.replies["/b.jpg"] = redirect_reply(307, "/c.jpg");
    files.replies["/c.jpg"] = redirect_reply(308, "/d.jpg");
    files.files["/d.jpg"] = "the picture";
    // Seven redirects lead to /b.jpg: its 307 is the eighth, /c.jpg's 308 the ninth.
    for (int i = 0; i < 7; ++i) {
        files.replies["/s" + std::to_string(i)] =
            redirect_reply(302, i < 6 ? "/s" + std::to_string(i + 1) : "/b.jpg");
    }
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    DownloadResultPtr d =
        http_download(server.url("/a.jpg"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    EXPECT_EQ(d->bytesWritten, 11);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].request_line(), "GET /d.jpg HTTP/1.1");
    HttpResponsePtr r = http_request(server.url("/s0"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->errorText, "HTTP连继跳转已超过允许的次数。");
}

// A server that trickles bytes just within the receive time-out still ends: by the
// transfer deadline, or by the minimum speed after its window.
TEST_F(WireFaults, TricklingServerMeetsTheDeadlineAndTheMinimumSpeed) {
    const std::string picture = ok_reply(std::string(100, 'x'));
    ScriptedServer server(
        ServerScript{{{receive(), send_paced(picture, 1, 40), close_connection()}}});
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    http_set_min_speed_bytes(0);
    http_set_transfer_limits_ms(600, 30000);
    // Kept alive, yet not asked again: the server would be as slow the second time.
    DownloadResultPtr d =
        http_download(server.url("/p.jpg"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    EXPECT_EQ(d->ok, 0);
    EXPECT_EQ(d->errorText.rfind("传输超时: ", 0), 0u) << d->errorText;
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(d->transient);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    http_set_min_speed_bytes(1024);
    http_set_transfer_limits_ms(60000, 500);
    HttpResponsePtr r = http_request(server.url("/p.jpg"), ConnectionMode::Close);
    EXPECT_EQ(r->ok, 0);
    EXPECT_EQ(r->errorText.rfind("传输太慢: ", 0), 0u) << r->errorText;
    EXPECT_TRUE(r->transient);
}

// Idle connections to many hosts: at most 32 are kept, the least recently used go first.
TEST_F(WireFaults, IdlePoolsKeepAtMost32Connections) {
    FileServerConfig files;
    files.files["/p.jpg"] = "pic";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    auto host = [](int i) { return "h" + std::to_string(i) + ".test"; };
    for (int i = 0; i < 40; ++i) {
        http_set_connect_to(host(i), server.port(), "127.0.0.1", server.port());
    }
    auto url = [&](int i) {
        return "http://" + host(i) + ":" + std::to_string(server.port()) + "/p.jpg";
    };
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(http_request(url(i), ConnectionMode::KeepAlive)->ok, 1) << i;
    }
    EXPECT_EQ(connection_pools_idle_count(), kIdleConnectionsMax);
    EXPECT_EQ(server.connections(), 40);
    // The most recent host reuses its connection; the first one was closed.
    ASSERT_EQ(http_request(url(39), ConnectionMode::KeepAlive)->ok, 1);
    EXPECT_EQ(server.connections(), 40);
    ASSERT_EQ(http_request(url(0), ConnectionMode::KeepAlive)->ok, 1);
    EXPECT_EQ(server.connections(), 41);
    EXPECT_EQ(connection_pools_idle_count(), kIdleConnectionsMax);
    // Host 8 was used least recently now (0 to 7 were closed, 39 and 0 used again).
    ASSERT_EQ(http_request(url(9), ConnectionMode::KeepAlive)->ok, 1);
    EXPECT_EQ(server.connections(), 41);
    ASSERT_EQ(http_request(url(8), ConnectionMode::KeepAlive)->ok, 1);
    EXPECT_EQ(server.connections(), 42);
    for (int i = 0; i < 40; ++i) http_set_connect_to(host(i), server.port(), "", 0);
}

}  // namespace
