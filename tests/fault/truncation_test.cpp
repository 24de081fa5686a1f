// Servers that fail the client mid-response: a connection closed after every possible
// number of bytes of a small response, and a server that stops sending mid-body. Neither
// may ever count as a success or leave a file behind, each failure carries the text of the
// place where the stream ended, and a kept-alive exchange is repeated exactly once, without
// keep-alive.
#include <gtest/gtest.h>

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

namespace {

using namespace test_support;

const std::string kEarlier = "an earlier picture of that name";

// The text of a stream that ended early in an exchange without keep-alive (the repetition,
// whose result the caller receives).
// The text of a kept-alive exchange whose stream ended before its response was whole.
std::string ended_text(int content_length, std::size_t received, int chunked = 0) {
    return "(fileSize:" +
           (content_length == -1 ? std::string("未定义") : std::to_string(content_length)) +
           ", readTotal:" + std::to_string(received) +
           "), (header.isChunked:" + std::to_string(chunked) + ", isChunkReceiveCompleted:0)";
}

struct Shape {
    const char* name;
    std::string response;  // what the server means to send for the picture
    // Expected failure when only `cut` bytes of it arrive (the head is complete by then).
    std::string (*body_cut_text)(const std::string& response, std::size_t body_bytes);
    bool after_redirect = false;  // the picture is reached through a 302 that arrives whole
};

std::size_t head_size(const std::string& response) {
    return response.find("\r\n\r\n") + 4;
}

std::string identity_cut(const std::string& response, std::size_t body_bytes) {
    return ended_text(static_cast<int>(response.size() - head_size(response)), body_bytes);
}

const std::string kChunkedBody = "5\r\nhello\r\n0\r\n\r\n";

// Where the chunked body above can end: in a size line, in the data, in the two bytes after
// the data, or after the last chunk.
std::string chunked_cut(const std::string&, std::size_t b) {
    const std::string waiting_for_size = "读取失败3: body大小:4294967295, 实际接收到的body大小:";
    if (b < 3 || (b >= 8 && b < 13)) return waiting_for_size;
    if (b < 8) return ended_text(-1, b - 3, 1);
    const int held = static_cast<int>(b - 13);
    return "读取chunk最后的结束符时出错: syCount:" + std::to_string(held) +
           ", bufferSize:" + std::to_string(8192 - held) + ", ret:0, errno:0";
}

const std::string kRedirect = redirect_reply(302, "/b.jpg");

std::vector<Shape> shapes() {
    const std::string length_body = ok_reply("hello");
    return {
        {"plain head", ok_reply(""), nullptr},
        {"Content-Length body", length_body, identity_cut},
        {"chunked body", reply("200 OK", {"Transfer-Encoding: chunked"}, kChunkedBody),
         chunked_cut},
        {"redirect", kRedirect, nullptr},
        {"Content-Length body after a redirect", length_body, identity_cut, true},
    };
}

// For one exchange: its request (after the redirect, if any), answered by the cut.
void add_exchange(const Shape& shape, const std::string& cut, ServerScript* script) {
    if (shape.after_redirect) {
        script->connections.push_back({receive(), send_all(kRedirect), close_connection()});
    }
    script->connections.push_back({receive(), send_all(cut), close_connection()});
}

std::string expected_text(const Shape& shape, std::size_t cut) {
    const std::size_t head = head_size(shape.response);
    if (cut < head) return ended_text(-1, cut);
    return shape.body_cut_text(shape.response, cut - head);
}

// Only a text ending in ":" is a prefix (the rest depends on how the bytes arrived).
void expect_text(const std::string& text, const std::string& expected) {
    if (expected.back() == ':') {
        EXPECT_EQ(text.substr(0, expected.size()), expected);
    } else {
        EXPECT_EQ(text, expected);
    }
}

// The fixture's short time-out is only a safety net here: every server below closes or is
// waited out on purpose.
class FaultTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(dir_.write("p.jpg", kEarlier));
    }

    // The earlier file at the target is untouched and nothing else was left beside it.
    void expect_folder_untouched() {
        std::string bytes;
        EXPECT_TRUE(read_file(target(), &bytes));
        EXPECT_EQ(bytes, kEarlier);
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 1);
    }

    std::string target() const { return dir_.file("p.jpg"); }

    // Fetches /a.jpg kept alive into memory, then into the target file: both fail with
    // `expected` (BadResponse) and the folder is as it was.
    void fetch_and_expect_failure(const ScriptedServer& server, const std::string& expected) {
        HttpResponsePtr r = http_request(server.url("/a.jpg"), ConnectionMode::KeepAlive);
        EXPECT_EQ(r->ok, 0);
        EXPECT_EQ(r->errorKind, HttpErrorKind::BadResponse);
        EXPECT_EQ(r->body, "");
        expect_text(r->errorText, expected);

        DownloadResultPtr d =
            http_download(server.url("/a.jpg"), ConnectionMode::KeepAlive, target());
        EXPECT_EQ(d->ok, 0);
        EXPECT_EQ(d->errorKind, HttpErrorKind::BadResponse);
        expect_text(d->errorText, expected);
        expect_folder_untouched();
    }

    TempDir dir_{"zelvo-fault"};
};

// Each exchange sent its request once, kept alive, on a new connection: a cut answer is
// the result, for the caller to retry or not (after a redirect: the redirected address).
void expect_one_request_each(const std::vector<RecordedRequest>& requests, bool after_redirect) {
    const std::size_t per_exchange = after_redirect ? 2 : 1;
    ASSERT_EQ(requests.size(), 2 * per_exchange);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].raw);
        const bool redirect = after_redirect && i % per_exchange == 0;
        EXPECT_EQ(requests[i].connection, static_cast<int>(i));
        EXPECT_EQ(requests[i].target(), redirect ? "/a.jpg" : after_redirect ? "/b.jpg" : "/a.jpg");
        EXPECT_EQ(requests[i].request_line().substr(requests[i].request_line().size() - 8),
                  "HTTP/1.1");
        EXPECT_EQ(requests[i].header("Connection"), "keep-alive");
    }
}

TEST_F(FaultTest, ConnectionClosedAfterEveryNumberOfBytes) {
    for (const Shape& shape : shapes()) {
        for (std::size_t cut = 0; cut < shape.response.size(); ++cut) {
            SCOPED_TRACE(std::string(shape.name) + ", cut after " + std::to_string(cut));
            const std::string bytes = shape.response.substr(0, cut);
            ServerScript script;
            add_exchange(shape, bytes, &script);  // into memory
            add_exchange(shape, bytes, &script);  // into the file
            script.after_last = AfterLast::Close;
            ScriptedServer server(script);
            ASSERT_TRUE(server.ok()) << server.error();
            const std::string expected = expected_text(shape, cut);

            fetch_and_expect_failure(server, expected);

            server.stop();
            expect_one_request_each(server.requests(), shape.after_redirect);
            EXPECT_EQ(server.connections(), shape.after_redirect ? 4 : 2);
            if (HasFailure()) return;  // one broken cut says enough
        }
    }
}

TEST_F(FaultTest, StalledBodyEndsByTheReceiveTimeOut) {
    http_settings_restore_defaults();
    EXPECT_EQ(http_settings_io_timeout_ms(), 10000);  // the program's own value
    // Short, yet long enough for a busy machine to deliver the first bytes in time.
    http_set_io_timeout_ms(1000);
    const std::string stalled = reply("200 OK", {"Content-Length: 10"}, "abc");
    ScriptedServer server(ServerScript{{{receive(), send_all(stalled), idle()}}});
    ASSERT_TRUE(server.ok()) << server.error();
    // recv() gives up once the receive time-out has passed.
    const std::string expected = ended_text(10, 3);

    fetch_and_expect_failure(server, expected);

    server.stop();
    expect_one_request_each(server.requests(), false);
}

}  // namespace
