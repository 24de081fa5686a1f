// The exchanges against the scripted loopback server: what the client sends, how it
// reads what comes back in any split, the failure texts and kinds, the single
// repetition, redirects, keep-alive and the files a download leaves.
#include "http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/connection_pool.h"
#include "http/http_default.h"
#include "http/http_settings.h"
#include "http/socket_connect.h"
#include "tests/http/file_size_limit.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace {

using namespace test_support;

// The user agent the default client sends until it is changed. UserAgentRefusesControlBytes sets
// it back at its end, so tests that compare against it, here and in ClientObject, still match.
const std::string kDefaultAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/92.0.4515.131 Safari/537.36";

// Every connection receives one request, gets `bytes` and is closed.
ServerScript answer_each(const std::string& bytes) {
    // The script holds this one connection entry. Closing after the single answer means the client
    // can never keep such a connection alive, so every request in a test using it meets a fresh
    // connection.
    return ServerScript{{{receive(), send_all(bytes), close_connection()}}};
}

// Connections that each answer one request with a redirect, /hop0 to /hop1 and so on and
// the last to `target`: a request for /hop0 reaches `target` after `count` redirects.
void add_redirect_hops(ServerScript& script, int count, const std::string& target) {
    // With count 3 and target "/x": entry 0 answers /hop0 with /hop1, entry 1 answers /hop1 with
    // /hop2, and entry 2 answers /hop2 with /x. A count of 0 adds nothing.
    for (int i = 0; i < count; ++i) {
        std::string next = i + 1 < count ? "/hop" + std::to_string(i + 1) : target;
        // Each hop is its own connection entry because each closes after one answer, so the
        // entries are consumed in push order, one per redirect.
        script.connections.push_back(
            {receive(), send_all(redirect_reply(302, next)), close_connection()});
    }
}

// Tests that use the process's default client through http_request and http_download against
// ScriptedServer instances on loopback.
class ClientTest : public ClientFixture {
protected:
    // Restores the default socket calls before the base teardown. AddressAndConnectionFailures
    // installs a pointer to a table local to its own body, and an ASSERT that ends that test early
    // would skip any restoring it did itself.
    void TearDown() override {
        socket_calls_replace(nullptr);
        ClientFixture::TearDown();
    }

    // Lists the files of the folder other than `keep`.
    static std::vector<std::string> others_in(const TempDir& dir, const std::string& keep) {
        std::vector<std::string> names;
        // Compares whole paths against `keep` but returns bare file names. It is used to show that
        // a download left no partial or temporary file beside its target.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path() != keep) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// The head is reported without the blank line that ends it, and `length` equals the body's 5
// bytes. The raw request pins the exact header order and the Host port.
TEST_F(ClientTest, RequestTextAndBody) {
    ScriptedServer server(answer_each(ok_reply("hello")));
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr r = http_request(server.url("/a.jpg?x=1"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "hello");
    EXPECT_EQ(r->length, 5);
    EXPECT_EQ(r->head, "HTTP/1.1 200 OK\r\nContent-Length: 5");
    EXPECT_EQ(r->errorKind, HttpErrorKind::None);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              "GET /a.jpg?x=1 HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
              "User-Agent: " +
                  kDefaultAgent + "\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nConnection: keep-alive\r\n\r\n");
}

// Each refused value returns 0 and leaves the agent unchanged: CR LF, a tab, and 256 bytes, which
// is one above the 255 accepted below.
TEST_F(ClientTest, UserAgentRefusesControlBytes) {
    EXPECT_EQ(http_settings_user_agent(), kDefaultAgent);
    EXPECT_EQ(http_set_user_agent("bad\r\nX-Injected: 1"), 0);
    EXPECT_EQ(http_set_user_agent("tab\tinside"), 0);
    EXPECT_EQ(http_set_user_agent(std::string(256, 'u')), 0);
    EXPECT_EQ(http_settings_user_agent(), kDefaultAgent);
    const std::string agent = "Zelvo/8.3 (测试) " + std::string(238, 'a');  // 255 bytes in GBK
    ASSERT_EQ(agent.size(), 255u);
    EXPECT_EQ(http_set_user_agent(agent), 1);
    ScriptedServer server(answer_each(ok_reply("x")));
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(http_request(server.url("/"), ConnectionMode::Close)->ok, 1);
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), agent);
    // Puts the default back so later tests see kDefaultAgent again.
    http_set_user_agent(kDefaultAgent);
}

// /a and /b share connection 0. The reply to /c carries "Connection: close", so that connection is
// dropped, and the next /a opens connection 1. The Close-mode request adds a third, hence
// connections() == 3.
TEST_F(ClientTest, KeptAliveConnectionIsReusedUntilTheServerSaysClose) {
    FileServerConfig files;
    files.files["/a"] = "first";
    files.files["/b"] = "second";
    files.replies["/c"] = ok_reply("third", {"Connection: close"});
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(http_request(server.url("/a"), ConnectionMode::KeepAlive)->body, "first");
    EXPECT_EQ(http_request(server.url("/b"), ConnectionMode::KeepAlive)->body, "second");
    EXPECT_EQ(http_request(server.url("/c"), ConnectionMode::KeepAlive)->body, "third");
    EXPECT_EQ(http_request(server.url("/a"), ConnectionMode::KeepAlive)->body, "first");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // /c still went over the kept connection 0, because the close applies only after its answer.
    EXPECT_EQ(requests[2].connection, 0);
    EXPECT_EQ(requests[3].connection, 1);
    // Without keep-alive: HTTP/1.0, "Connection: close", a connection of its own.
    HttpResponsePtr r = http_request(server.url("/b"), ConnectionMode::Close);
    EXPECT_EQ(r->body, "second");
    requests = server.requests();
    EXPECT_EQ(requests.back().request_line(), "GET /b HTTP/1.0");
    EXPECT_EQ(requests.back().header("Connection"), "close");
    EXPECT_EQ(server.connections(), 3);
}

// The sends are split into pieces of 1, 997, 1000 and 1 bytes, so the head, the chunk size lines
// and the chunk data land across many reads at varied offsets.
TEST_F(ClientTest, HeadAndBodySplitAcrossManyReads) {
    std::string small(20000, 's'), large(300000, 'l');
    // A letter is placed every seventh byte, so a misplaced or repeated slice of the body would
    // not compare equal to a run of one byte.
    for (std::size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>('a' + i % 26);
    ScriptedServer server(ServerScript{{
        {receive(), send_split(ok_reply(small), 1), close_connection()},
        {receive(), send_split(chunked_reply({small, large, "end"}), 997), close_connection()},
        {receive(), send_split(ok_reply(large), 1000), close_connection()},
        {receive(), send_split(chunked_reply({"x", small}), 1), close_connection()},
    }});
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(http_request(server.url("/1"), ConnectionMode::KeepAlive)->body, small);
    EXPECT_EQ(http_request(server.url("/2"), ConnectionMode::KeepAlive)->body,
              small + large + "end");
    TempDir dir;
    std::string bytes;
    ASSERT_EQ(
        http_download(server.url("/3"), ConnectionMode::KeepAlive, dir.file("3.jpg"))->bytesWritten,
        300000);
    ASSERT_TRUE(read_file(dir.file("3.jpg"), &bytes));
    EXPECT_EQ(bytes, large);
    ASSERT_EQ(http_download(server.url("/4"), ConnectionMode::KeepAlive, dir.file("4.jpg"))->ok, 1);
    ASSERT_TRUE(read_file(dir.file("4.jpg"), &bytes));
    EXPECT_EQ(bytes, "x" + small);
    // Four requests for four script entries: no exchange was asked for twice, even those split
    // byte by byte.
    EXPECT_EQ(server.requests().size(), 4u);
}

// A chunked reply cut after every byte: complete only when whole, and a cut download
// never leaves a file.
TEST_F(ClientTest, ChunkedBodyCutAtEveryPosition) {
    // The trailer header X-A: 1 sits after the last chunk, so cuts also fall inside the trailer
    // and its final blank line.
    const std::string whole = chunked_reply({"hello", "chunked", "world"}, {"X-A: 1"});
    ServerScript script;
    // Two entries per cut, because each cut is fetched twice, once into memory and once into a
    // file. Cuts run from 0 (nothing sent) up to and including the whole reply, which gives
    // whole.size() + 1 cases.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        script.connections.push_back(
            {receive(), send_all(whole.substr(0, cut)), close_connection()});
        script.connections.push_back(
            {receive(), send_all(whole.substr(0, cut)), close_connection()});
    }
    // AfterLast::Close is set on the script; no connection beyond the scripted ones is expected
    // here.
    script.after_last = AfterLast::Close;
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Only the full reply is complete. A reply missing even the final CRLF after the trailer
        // must fail as BadResponse.
        bool complete = cut == whole.size();
        HttpResponsePtr r = http_request(server.url("/m"), ConnectionMode::Close);
        EXPECT_EQ(r->ok, complete ? 1 : 0) << r->errorText;
        EXPECT_EQ(r->errorKind, complete ? HttpErrorKind::None : HttpErrorKind::BadResponse);
        if (complete) {
            EXPECT_EQ(r->body, "hellochunkedworld");
        }
        DownloadResultPtr d =
            http_download(server.url("/f"), ConnectionMode::Close, dir.file("p.jpg"));
        EXPECT_EQ(d->ok, complete ? 1 : 0) << d->errorText;
        EXPECT_EQ(std::filesystem::exists(dir.file("p.jpg")), complete);
        // Besides the target, no temporary or partial file may remain after any cut.
        EXPECT_TRUE(others_in(dir, dir.file("p.jpg")).empty());
    }
}

// One failure case: the bytes a server sends, whether the fetch goes into a file or into memory,
// and the kind and text expected.
struct FailureRow {
    const char* name;
    std::string reply;
    // True runs the case through http_download into an existing file, and false runs it through
    // http_request.
    bool to_file;
    HttpErrorKind kind;
    std::string text;
    bool text_prefix = false;  // only the text up to its first ':' is fixed
};

// The size ceiling in these texts is 10485760 bytes, so the 10485761 rows are one byte over. The
// 8200- and 9000-byte runs exceed the 8192-byte buffer that one text reports. The hex size
// fffffff0 is 4294967280, as its row shows.
std::vector<FailureRow> failure_rows() {
    // A head that announces chunking; each chunked row appends its own body bytes after it.
    const std::string chunked_head = reply("200 OK", {"Transfer-Encoding: chunked"});
    const HttpErrorKind bad = HttpErrorKind::BadResponse;
    return {
        {"head never ends", "HTTP/1.1 200 OK\r\nX: " + std::string(8200, 'x'), false, bad,
         "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head."},
        {"content encoding", ok_reply("x", {"Content-Encoding: gzip"}), false, bad,
         "暂不支持处理 header.contentEncoding:gzip"},
        {"length above the ceiling", reply("200 OK", {"Content-Length: 10485761"}), false, bad,
         "header.contentLength: 10485761, 大于10M"},
        {"length above the ceiling, file", reply("200 OK", {"Content-Length: 10485761"}), true, bad,
         "header.contentLength: 10485761, >允许的最大值: 10485760"},
        {"more early bytes than the length", reply("200 OK", {"Content-Length: 3"}, "hello"), true,
         bad, "读取的数据大小:5, http header 返回的 Content-Length:3"},
        {"no length, beyond the ceiling", reply("200 OK", {}, std::string(10485761, 'b')), true,
         bad, "header.contentLength: -1, readTotal:", true},
        {"404 into memory", status_reply(404, "Not Found"), false, bad,
         "404 Not Found - 文件不存在"},
        {"404 into a file", status_reply(404, "Not Found"), true, bad,
         "404 Not Found - 文件不存在"},
        {"other status", status_reply(500, "Oops", "sorry"), true, bad,
         "返回错误的http状态码:\nHTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nsorry"},
        {"stream ended early", reply("200 OK", {"Content-Length: 10"}, "abcd"), true, bad,
         "(fileSize:10, readTotal:4), (header.isChunked:0, isChunkReceiveCompleted:0)"},
        {"size line not hexadecimal", chunked_head + "-10\r\n", false, bad,
         "不正常: chunk 大小行不是十六进制数: -10"},
        {"chunk size beyond the ceiling", chunked_head + "fffffff0\r\n", false, bad,
         "header.contentLength: -1, readTotal:0, chunksize:4294967280 > 10M"},
        {"empty picture", ok_reply(""), true, bad, "服务器返回的文件是空的: 0 字节"},
        {"empty chunked picture", chunked_head + "0\r\n\r\n", true, bad,
         "服务器返回的文件是空的: 0 字节"},
        {"transfer coding other than chunked",
         reply("200 OK", {"Transfer-Encoding: gzip, chunked"}, "3\r\nabc\r\n0\r\n\r\n"), true, bad,
         "暂不支持处理 header.contentEncoding:gzip, chunked"},
        {"length not a number", reply("200 OK", {"Content-Length: 50xyz"}, "abc"), true, bad,
         "响应头 Content-Length 无效: 50xyz"},
        {"no end after the last chunk", chunked_head + "0\r\n" + std::string(9000, 't'), true, bad,
         "读取完 HTTP_BUFFER_SIZE 长度, 也没有找到 chunk 最后一个结束符"},
        {"read failed after the last chunk", chunked_head + "1\r\nx\r\n0\r\n", false, bad,
         "读取chunk最后的结束符时出错: syCount:0, bufferSize:8192, ret:0, errno:0"},
        {"read failed before a size line", chunked_head + "1\r\nx\r\n", true, bad,
         "读取失败3: body大小:4294967295, 实际接收到的body大小:", true},
        {"long Location", redirect_reply(302, "http://h/" + std::string(600, 'l')), false, bad,
         "响应头 Location 过长: 609 字节, 上限 511 字节"},
    };
}

// Every row gets a fresh server with a single script entry and a target file already holding
// "earlier picture", which any failure must leave untouched.
TEST_F(ClientTest, FailureTextsAndKindsAskedOnce) {
    for (const FailureRow& row : failure_rows()) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(answer_each(row.reply));
        ASSERT_TRUE(server.ok()) << server.error();
        TempDir dir;
        const std::string target = dir.file("p.jpg");
        ASSERT_TRUE(dir.write("p.jpg", "earlier picture"));
        HttpErrorKind kind;
        std::string text;
        if (row.to_file) {
            DownloadResultPtr d =
                http_download(server.url("/p.jpg"), ConnectionMode::KeepAlive, target);
            kind = d->errorKind;
            text = d->errorText;
            EXPECT_EQ(d->ok, 0);
        } else {
            HttpResponsePtr r = http_request(server.url("/p.jpg"), ConnectionMode::KeepAlive);
            kind = r->errorKind;
            text = r->errorText;
            EXPECT_EQ(r->ok, 0);
            EXPECT_EQ(r->body, "");
        }
        EXPECT_EQ(kind, row.kind);
        if (row.text_prefix) {
            EXPECT_EQ(text.substr(0, row.text.size()), row.text);
        } else {
            EXPECT_EQ(text, row.text);
        }
        // Asked once: a failure on a new connection is the server's answer.
        auto requests = server.requests();
        // Exactly one request, even in KeepAlive mode: the failure is never repeated.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].request_line(), "GET /p.jpg HTTP/1.1");
        std::string bytes;
        ASSERT_TRUE(read_file(target, &bytes));
        EXPECT_EQ(bytes, "earlier picture");
        // No temporary file may remain next to the kept earlier picture.
        EXPECT_TRUE(others_in(dir, target).empty());
    }
}

// Eight hops lead to /x, which promises 10 bytes and sends 4. The failure at depth eight is
// reported as it is and not asked for again.
TEST_F(ClientTest, KeptAliveFailureWithoutRepetitionAtDepthEight) {
    ServerScript script;
    add_redirect_hops(script, 8, "/x");
    script.connections.push_back(
        {receive(), send_all(reply("200 OK", {"Content-Length: 10"}, "abcd")), close_connection()});
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr r = http_request(server.url("/hop0"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->errorText,
              "(fileSize:10, readTotal:4), (header.isChunked:0, isChunkReceiveCompleted:0)");
    // A later request marks what the server received next: /x appears exactly once, as request 8,
    // with /y right after it as request 9.
    r = http_request(server.url("/y"), ConnectionMode::Close);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[8].request_line(), "GET /x HTTP/1.1");
    EXPECT_EQ(requests[9].request_line(), "GET /y HTTP/1.0");
}

// The body ends with the server's close: taken as it is, and the connection not kept.
TEST_F(ClientTest, KeptAliveBodyDelimitedByTheEndIsTakenAtOnce) {
    // With neither Content-Length nor chunking, the body runs until the server closes.
    ScriptedServer server(answer_each(reply("200 OK", {}, "until the end")));
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr r = http_request(server.url("/x"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "until the end");
    EXPECT_EQ(server.requests().size(), 1u);
    // The default client's pools hold no idle connection, because a body ended by the close leaves
    // nothing to reuse.
    EXPECT_EQ(connection_pools_idle_count(), 0);
}

// The client asks again by itself only for a request lost on a pooled connection that
// the server closed before a byte of the answer came; whatever the server answered, or
// did not answer in time, is the result.
TEST_F(ClientTest, OnlyARequestLostOnAStaleConnectionIsAskedAgain) {
    // In each case the first connection answers /a and then receives /b. Only a close or a reset
    // before any answer byte leads to a repeat, which the second connection answers with "two".
    const struct {
        const char* name;
        test_support::Step then;  // the server's part after receiving the second request
        bool asked_again;
    } cases[] = {
        {"closed unanswered", close_connection(), true},
        {"reset unanswered", reset_connection(), true},
        {"closed in the head", send_all("HTTP/1.1 200 OK\r\nContent-Le"), false},
        {"busy", send_all(status_reply(503, "Busy")), false},
        {"silent", idle(), false},
    };
    // A short I/O timeout makes the "silent" case end in a failure after 300 ms instead of
    // hanging.
    http_set_io_timeout_ms(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(ServerScript{{
            {receive(), send_all(ok_reply("one")), receive(), c.then, close_connection()},
            {receive(), send_all(ok_reply("two")), close_connection()},
        }});
        ASSERT_TRUE(server.ok()) << server.error();
        ASSERT_EQ(http_request(server.url("/a"), ConnectionMode::KeepAlive)->body, "one");
        HttpResponsePtr r = http_request(server.url("/b"), ConnectionMode::KeepAlive);
        // Stopping the server first makes its record of requests final before it is read.
        server.stop();
        auto requests = server.requests();
        // A repeat shows as a third request; otherwise only /a and /b exist.
        ASSERT_EQ(requests.size(), c.asked_again ? 3u : 2u);
        EXPECT_EQ(requests[1].connection, 0);  // the pooled connection was taken
        if (c.asked_again) {
            ASSERT_EQ(r->ok, 1) << r->errorText;
            EXPECT_EQ(r->body, "two");
            // The repeated request goes out as HTTP/1.0, so the repeat is not kept alive.
            EXPECT_EQ(requests[2].request_line(), "GET /b HTTP/1.0");
        } else {
            EXPECT_EQ(r->ok, 0);
        }
        // Drops idle pooled connections so nothing from one case is left in the default client's
        // pools for the next.
        connection_pools_close_idle();
    }
}

// The server closed the pooled connection while it was idle: it is dropped before use
// and the request goes out once, kept alive, on a fresh connection.
TEST_F(ClientTest, StalePooledConnectionIsDroppedBeforeUse) {
    // The first connection closes right after answering, so the socket left idle in the pool is
    // already closed when /b is asked for.
    ScriptedServer server(ServerScript{{
        {receive(), send_all(ok_reply("one")), close_connection()},
        {receive(), send_all(ok_reply("two")), close_connection()},
    }});
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(http_request(server.url("/a"), ConnectionMode::KeepAlive)->body, "one");
    usleep(100000);  // the server's close reaches the idle pooled socket
    HttpResponsePtr r = http_request(server.url("/b"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "two");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].request_line(), "GET /b HTTP/1.1");
    // Two requests in all, with /b on connection 1 as HTTP/1.1: the closed pooled socket was never
    // written to.
    EXPECT_EQ(requests[1].connection, 1);
}

// A pooled connection the server has reset is dropped before use, even where no
// repetition would follow.
TEST_F(ClientTest, ResetPooledConnectionIsDroppedBeforeUse) {
    // The first connection is reset after answering, and the eight hops added next run on their
    // own connections.
    ServerScript script{{{receive(), send_all(ok_reply("one")), reset_connection()}}};
    // The last hop points at pooled.test:8080, the host whose pooled connection was reset. That is
    // why /b reaches the stale connection only after eight redirects, at a depth where no repeat
    // is made.
    add_redirect_hops(script, 8, "http://pooled.test:8080/b");
    script.connections.push_back({receive(), send_all(ok_reply("two")), close_connection()});
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok()) << server.error();
    // Maps pooled.test:8080 onto this server, so the pool entry is keyed by that name while the
    // hops use 127.0.0.1.
    http_set_connect_to("pooled.test", 8080, "127.0.0.1", server.port());
    EXPECT_EQ(http_request("http://pooled.test:8080/a", ConnectionMode::KeepAlive)->body, "one");
    usleep(100000);  // the reset reaches the idle pooled socket
    // /b is asked for at depth 8, after eight redirects: no repetition.
    HttpResponsePtr r = http_request(server.url("/hop0"), ConnectionMode::KeepAlive);
    // An empty host and port 0 remove the mapping again for later tests.
    http_set_connect_to("pooled.test", 8080, "", 0);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "two");
    auto requests = server.requests();
    // /a, eight hops and /b give 10 requests. /b appears once, kept alive, on a fresh connection.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[9].request_line(), "GET /b HTTP/1.1");
}

// Counts the sockets the client opens while the counting table is installed; each case resets it
// to 0.
int opened_sockets = 0;
int counting_open() {
    ++opened_sockets;
    return socket_calls_default().open_socket();
}

TEST_F(ClientTest, AddressAndConnectionFailures) {
    // The table copies the default calls and swaps in only the counting open.
    const SocketCalls base = socket_calls_default();
    const SocketCalls counting{counting_open, base.set_nonblocking, base.connect,
                               base.wait_writable};
    socket_calls_replace(&counting);
    struct Case {
        std::string url;
        ConnectionMode keepAlive;
        const char* text;
        int attempts;
    };
    // The temporary server lives until the end of the statement. Its port is then closed, so
    // connections to it are refused.
    int port = ScriptedServer(answer_each("")).port();  // stopped again: its port is free
    using enum ConnectionMode;
    // An attempts value of 0 means the address is refused before any socket is opened. Only the
    // two cases aimed at the closed port open exactly one socket.
    const Case cases[] = {
        {"ftp://127.0.0.1/x", KeepAlive, "网址不符合规范", 0},
        {"http://127.0.0.1/x\r\nX-Injected: 1", KeepAlive, "网址不符合规范", 0},
        {"gopher://127.0.0.1/x", KeepAlive, "网址不符合规范", 0},
        // 83616 must not wrap round to port 18080.
        {"http://127.0.0.1:83616/x", KeepAlive, "网址不符合规范", 0},
        {"http://user@127.0.0.1:" + std::to_string(port) + "/x", KeepAlive, "网址不符合规范", 0},
        // A server that is down says so; it is no time-out.
        {"http://127.0.0.1:" + std::to_string(port) + "/x", KeepAlive,
         "连接被拒绝: Connection refused", 1},
        {"http://127.0.0.1:" + std::to_string(port) + "/x", Close, "连接被拒绝: Connection refused",
         1},
        {"http://no..such.invalid/x", KeepAlive, "无法解析域名: no..such.invalid", 0},
        {"http://" + std::string(56, 'h') + "/x", KeepAlive,
         "请求头 Host 行过长: 64 字节, 上限 63 字节", 0},
    };
    // Each address is tried twice, into memory and into a file. Both must give CannotSend with the
    // same text, and the download may create nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened_sockets = 0;
        HttpResponsePtr r = http_request(c.url, c.keepAlive);
        EXPECT_EQ(r->errorKind, HttpErrorKind::CannotSend);
        EXPECT_EQ(r->errorText, c.text);
        // No head, since nothing was received.
        EXPECT_EQ(r->head, std::nullopt);
        EXPECT_EQ(opened_sockets, c.attempts);
        TempDir dir;
        DownloadResultPtr d = http_download(c.url, c.keepAlive, dir.file("p.jpg"));
        EXPECT_EQ(d->errorKind, HttpErrorKind::CannotSend);
        EXPECT_EQ(d->errorText, c.text);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// /r0 through /r8 each redirect to the next number, and /r9 serves "nine". Starting at /r1 takes
// eight redirects, which are followed. Starting at /r0 would need nine.
TEST_F(ClientTest, RedirectsRelativeAbsoluteAndTheirLimit) {
    FileServerConfig files;
    for (int i = 0; i < 9; ++i) {
        files.replies["/r" + std::to_string(i)] = redirect_reply(302, "/r" + std::to_string(i + 1));
    }
    files.files["/r9"] = "nine";
    // "target.jpg" resolves against the /dir/ directory to /dir/target.jpg. The keep-alive header
    // does not stop the connection that carried the redirect from being closed.
    files.replies["/dir/rel"] = redirect_reply(301, "target.jpg", {"Connection: keep-alive"});
    files.files["/dir/target.jpg"] = "relative";
    files.files["/absolute.jpg"] = "absolute";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();

    // A relative target. The kept-alive connection that carried the redirect is closed,
    // and the redirected request is kept alive even when the first was not.
    for (ConnectionMode keepAlive : {ConnectionMode::KeepAlive, ConnectionMode::Close}) {
        std::size_t before = server.requests().size();
        HttpResponsePtr r = http_request(server.url("/dir/rel"), keepAlive);
        ASSERT_EQ(r->ok, 1) << r->errorText;
        EXPECT_EQ(r->body, "relative");
        auto requests = server.requests();
        ASSERT_EQ(requests.size() - before, 2u);
        EXPECT_EQ(requests.back().request_line(), "GET /dir/target.jpg HTTP/1.1");
        // The redirected request arrives on a different connection from the redirect.
        EXPECT_NE(requests.back().connection, requests[requests.size() - 2].connection);
    }

    // An absolute target on another host name.
    ScriptedServer elsewhere(
        answer_each(redirect_reply(302, server.url("/absolute.jpg", "localhost"))));
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
    HttpResponsePtr r = http_request(elsewhere.url("/start"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "absolute");
    EXPECT_EQ(server.requests().back().header("Host"),
              "localhost:" + std::to_string(server.port()));

    std::size_t before = server.requests().size();
    // /r1 reaches /r9 through eight redirects, which is nine requests counted from `before`.
    r = http_request(server.url("/r1"), ConnectionMode::KeepAlive);  // eight redirects are followed
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "nine");
    EXPECT_EQ(server.requests().size() - before, 9u);
    before = server.requests().size();
    // The ninth is refused, and not repeated.
    r = http_request(server.url("/r0"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->errorKind, HttpErrorKind::BadResponse);
    EXPECT_EQ(r->errorText, "HTTP连继跳转已超过允许的次数。");
    EXPECT_EQ(r->head, "HTTP/1.1 302 Moved\r\nLocation: /r9\r\nContent-Length: 0");
    EXPECT_EQ(server.requests().size() - before, 9u);
    TempDir dir;
    // The same limit applies to a download, and the folder stays empty.
    DownloadResultPtr d =
        http_download(server.url("/r0"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    EXPECT_EQ(d->errorText, "HTTP连继跳转已超过允许的次数。");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Targets resolve by RFC 3986: a "/" in the query is no directory, dot segments go
// (from pasted addresses too), "//host:port/path" is another server.
TEST_F(ClientTest, RedirectTargetsResolveLikeBrowsers) {
    // A second server, reached only through the "//host:port" target below.
    FileServerConfig other_files;
    other_files.files["/elsewhere.jpg"] = "other server";
    ScriptedServer other(other_files);
    ASSERT_TRUE(other.ok()) << other.error();
    FileServerConfig files;
    // The "/" in the query is not a directory. The base path is "/", so "image/png" resolves to
    // /image/png.
    files.replies["/redirect-to?url=image/png"] = redirect_reply(302, "image/png");
    // From /a/b/up, "../../image/png" climbs to the root. The fragment "#part" is not sent.
    files.replies["/a/b/up"] = redirect_reply(302, "../../image/png#part");
    files.replies["/away"] =
        redirect_reply(302, "//127.0.0.1:" + std::to_string(other.port()) + "/elsewhere.jpg");
    files.files["/image/png"] = "png";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    // The third start carries a dot segment in the pasted address itself, which is removed before
    // sending.
    for (const char* start : {"/redirect-to?url=image/png", "/a/b/up", "/x/../image/png"}) {
        SCOPED_TRACE(start);
        HttpResponsePtr r = http_request(server.url(start), ConnectionMode::KeepAlive);
        EXPECT_EQ(r->ok, 1) << r->errorText;
        EXPECT_EQ(r->body, "png");
        EXPECT_EQ(server.requests().back().request_line(), "GET /image/png HTTP/1.1");
    }
    HttpResponsePtr r = http_request(server.url("/away"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "other server");
    ASSERT_EQ(other.requests().size(), 1u);
    // The network-path reference keeps the scheme and takes the other host:port, which the Host
    // header carries.
    EXPECT_EQ(other.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(other.port()));
}

// A picture name pasted unencoded (GBK inside the program) goes out as UTF-8 in
// percent-encoding, as browsers and curl send it; spaces and tabs are encoded too.
TEST_F(ClientTest, RawTargetBytesArePercentEncoded) {
    FileServerConfig files;
    // The server's keys hold the percent-encoded forms, so a request matches only if it was
    // encoded exactly this way.
    files.files["/%E4%B8%AD%E6%96%87%201.jpg"] = "named";
    files.files["/a%09b.jpg?q=%E4%B8%AD"] = "tab";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    // Four GBK bytes must go out as the six UTF-8 bytes of the key, with the space as %20.
    EXPECT_EQ(http_request(server.url("/\xD6\xD0\xCE\xC4 1.jpg"), ConnectionMode::KeepAlive)->body,
              "named");
    TempDir dir;
    // The tab becomes %09, while the "%E4%B8%AD" already in the query is kept as it stands rather
    // than encoded again.
    DownloadResultPtr d = http_download(server.url("/a\tb.jpg?q=%E4%B8%AD"),
                                        ConnectionMode::KeepAlive, dir.file("p"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    // Two requests, each matching its encoded key on the first try.
    EXPECT_EQ(server.requests().size(), 2u);
}

// In a download, the target "/p.jpg_.WEBP" is fetched as "/p.jpg". A plain "/p.webp" is fetched as
// it stands.
TEST_F(ClientTest, DownloadRedirectDropsTheWebpSuffix) {
    FileServerConfig files;
    files.replies["/a"] = redirect_reply(302, "/p.jpg_.WEBP");
    files.replies["/b"] = redirect_reply(302, "/p.webp");
    files.files["/p.jpg"] = "jpeg bytes";
    files.files["/p.webp"] = "webp bytes";
    files.files["/p.jpg_.WEBP"] = "never asked";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    std::string bytes;
    DownloadResultPtr d =
        http_download(server.url("/a"), ConnectionMode::KeepAlive, dir.file("1.jpg"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    ASSERT_TRUE(read_file(dir.file("1.jpg"), &bytes));
    EXPECT_EQ(bytes, "jpeg bytes");
    d = http_download(server.url("/b"), ConnectionMode::KeepAlive, dir.file("2.webp"));
    ASSERT_TRUE(read_file(dir.file("2.webp"), &bytes));
    EXPECT_EQ(bytes, "webp bytes");
    // Into memory the target is followed as it stands.
    EXPECT_EQ(http_request(server.url("/a"), ConnectionMode::KeepAlive)->body, "never asked");
}

// The old file is longer than the new body, so the exact content "new picture" shows the file was
// replaced as a whole, not overwritten in place.
TEST_F(ClientTest, DownloadWritesAndReplacesOnlyWhenComplete) {
    FileServerConfig files;
    files.files["/p.jpg"] = "new picture";
    files.files["/empty.jpg"] = "";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    ASSERT_TRUE(dir.write("p.jpg", "old picture, longer than the new one"));
    DownloadResultPtr d =
        http_download(server.url("/p.jpg"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    EXPECT_EQ(d->bytesWritten, 11);
    EXPECT_EQ(d->head, "HTTP/1.1 200 OK\r\nContent-Length: 11");
    std::string bytes;
    ASSERT_TRUE(read_file(dir.file("p.jpg"), &bytes));
    EXPECT_EQ(bytes, "new picture");
    // An empty picture is no picture: no file, not asked again, the connection kept.
    d = http_download(server.url("/empty.jpg"), ConnectionMode::KeepAlive, dir.file("empty.jpg"));
    EXPECT_EQ(d->ok, 0);
    EXPECT_EQ(d->errorKind, HttpErrorKind::BadResponse);
    EXPECT_EQ(d->errorText, "服务器返回的文件是空的: 0 字节");
    EXPECT_EQ(d->statusCode, 200);
    EXPECT_FALSE(d->transient);
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.jpg")));
    EXPECT_TRUE(others_in(dir, dir.file("p.jpg")).empty());
    // Into memory an empty body is a body.
    HttpResponsePtr r = http_request(server.url("/empty.jpg"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->length, 0);
    // All three requests used one connection: the empty download's failure did not close it.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), 3u);
}

// The body of 100000 bytes is larger than the 4096-byte file size limit used below.
TEST_F(ClientTest, FileThatCannotBeCreatedOrWritten) {
    ScriptedServer server(answer_each(ok_reply(std::string(100000, 'w'))));
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    // Writing folder/inside makes "folder" a directory, so opening it as a file fails. The other
    // target's parent "missing" does not exist.
    ASSERT_TRUE(dir.write("folder/inside", "x"));
    for (const std::string& target : {dir.file("folder"), dir.file("missing/p.jpg")}) {
        DownloadResultPtr d =
            http_download(server.url("/p.jpg"), ConnectionMode::KeepAlive, target);
        EXPECT_EQ(d->errorKind, HttpErrorKind::CannotCreateFile);
        EXPECT_EQ(d->errorText, "fopen() failed");
    }
    // Each request went out before the file was opened, and only once.
    EXPECT_TRUE(server.wait_for_requests(2));
    // A file size limit makes the writes fail.
    DownloadResultPtr d;
    {
        // The limit is held only inside this block, so later steps write normally.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        d = http_download(server.url("/p.jpg"), ConnectionMode::KeepAlive, dir.file("p.jpg"));
    }
    EXPECT_EQ(d->errorKind, HttpErrorKind::CannotWriteFile);
    EXPECT_EQ(d->errorText, "fwrite() fail");
    // Three requests in all, so the failed write was not asked for again.
    EXPECT_TRUE(server.wait_for_requests(3));
    server.stop();
    EXPECT_EQ(server.requests().size(), 3u);
    // With "folder" kept, nothing else may be in the directory: the failed p.jpg was removed.
    EXPECT_EQ(others_in(dir, dir.file("folder")).size(), 0u);
}

// The interim 100 Continue head is skipped, and the reported head is that of the final 200 answer.
TEST_F(ClientTest, InterimContinueBeforeTheResponse) {
    ScriptedServer server(answer_each("HTTP/1.1 100 Continue\r\n\r\n" + ok_reply("after")));
    ASSERT_TRUE(server.ok()) << server.error();
    HttpResponsePtr r = http_request(server.url("/x"), ConnectionMode::KeepAlive);
    EXPECT_EQ(r->body, "after");
    EXPECT_EQ(r->head, "HTTP/1.1 200 OK\r\nContent-Length: 5");
}

TEST_F(ClientTest, TlsExchangesAndHostLines) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    FileServerConfig files;
    files.files["/a.jpg"] = std::string(50000, 'a');
    files.files["/b.jpg"] = "b";
    ScriptedServer server(files, test_certs().localhost);
    ASSERT_TRUE(server.ok()) << server.error();
    http_set_ca_file(test_certs().ca_cert);
    // Maps localhost:443 to the TLS server, so the https addresses below need no port.
    http_set_connect_to("localhost", 443, "127.0.0.1", server.port());
    HttpResponsePtr r = http_request("https://localhost/a.jpg", ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, std::string(50000, 'a'));
    TempDir dir;
    DownloadResultPtr d =
        http_download("https://localhost/b.jpg", ConnectionMode::KeepAlive, dir.file("b.jpg"));
    ASSERT_EQ(d->ok, 1) << d->errorText;
    r = http_request("https://localhost:443/b.jpg", ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    auto requests = server.requests();
    // The Host header omits the port even for the address written with ":443", the https default.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Host"), "localhost");
        EXPECT_EQ(request.connection, 0);  // one kept-alive TLS connection for all three
    }
    // Without the CA file and with the idle TLS connection closed, a new handshake cannot verify
    // the server and fails as CannotSend.
    http_set_ca_file("");
    connection_pools_close_idle();
    r = http_request("https://localhost/b.jpg", ConnectionMode::KeepAlive);
    EXPECT_EQ(r->errorKind, HttpErrorKind::CannotSend);
    // rfind(text, 0) == 0 checks that the error text begins with this prefix.
    EXPECT_EQ(r->errorText.rfind("BIO_do_connect(ssl_bio) Error. 证书错误：", 0), 0u)
        << r->errorText;
}

// The scheme decides TLS, whatever the port: an https address on another port is never
// fetched in plain text, and a plain and a TLS connection to one host:port never mix.
TEST_F(ClientTest, TlsByTheSchemeOnAnyPort) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    FileServerConfig files;
    files.files["/a.jpg"] = "secret";
    ScriptedServer server(files, test_certs().localhost);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string port = std::to_string(server.port());
    http_set_ca_file(test_certs().ca_cert);
    // The server's own URL uses https on its random port.
    ASSERT_EQ(server.url("/a.jpg"), "https://127.0.0.1:" + port + "/a.jpg");
    HttpResponsePtr r = http_request(server.url("/a.jpg"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "secret");
    EXPECT_EQ(server.requests().at(0).header("Host"), "127.0.0.1:" + port);
    // The kept-alive TLS connection is not taken for a plain address on the same port:
    // that one opens its own and its plain request never gets a TLS answer.
    r = http_request("http://127.0.0.1:" + port + "/a.jpg", ConnectionMode::KeepAlive);
    EXPECT_EQ(r->ok, 0);
    EXPECT_EQ(server.requests().size(), 1u);
    // A redirect from a plain server to https on another port is followed over TLS.
    ScriptedServer plain(answer_each(redirect_reply(302, server.url("/a.jpg", "localhost"))));
    ASSERT_TRUE(plain.ok()) << plain.error();
    r = http_request(plain.url("/start"), ConnectionMode::KeepAlive);
    ASSERT_EQ(r->ok, 1) << r->errorText;
    EXPECT_EQ(r->body, "secret");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The redirected request was made over TLS and carries localhost with the port.
    EXPECT_EQ(requests[1].header("Host"), "localhost:" + port);
}

// Two clients share nothing: each sends its own user agent and keeps its own pools, and
// neither touches the process's default client.
TEST(ClientObject, ClientsKeepTheirOwnSettingsAndPools) {
    FileServerConfig files;
    files.files["/a"] = "pic";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    // The default client's idle count before this test, which must be the same at the end.
    const int default_idle = connection_pools_idle_count();
    HttpClient first;
    HttpClient second;
    ASSERT_TRUE(first.set_user_agent("first agent"));
    // The refused agent leaves the second client on the default.
    EXPECT_FALSE(second.set_user_agent("bad\r\nagent"));
    EXPECT_TRUE(first.request(server.url("/a"), ConnectionMode::KeepAlive)->ok);
    EXPECT_TRUE(second.request(server.url("/a"), ConnectionMode::KeepAlive)->ok);
    EXPECT_TRUE(first.request(server.url("/a"), ConnectionMode::KeepAlive)->ok);
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("User-Agent"), "first agent");
    EXPECT_EQ(requests[1].header("User-Agent"), kDefaultAgent);
    // The third request went over the first client's kept connection.
    EXPECT_EQ(requests[2].connection, requests[0].connection);
    EXPECT_NE(requests[1].connection, requests[0].connection);
    // Each client pools its own single idle connection.
    EXPECT_EQ(first.pools().idle_count(), 1);
    EXPECT_EQ(second.pools().idle_count(), 1);
    EXPECT_EQ(connection_pools_idle_count(), default_idle);
    EXPECT_EQ(http_settings_user_agent(), kDefaultAgent);
}

}  // namespace
