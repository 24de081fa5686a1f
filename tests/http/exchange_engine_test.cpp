// The exchange engine fed from memory: every response arrives all at once, one byte at
// a time and in other splits, into memory and into a file.
#include "http/exchange_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/temporary_files.h"
#include "base/text_utils.h"
#include "http/file_sink.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "http/http_settings.h"
#include "http/memory_sink.h"
#include "http/memory_stream.h"
#include "tests/http/file_size_limit.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::chunked_reply;
using test_support::ok_reply;
using test_support::read_file;
using test_support::reply;
using test_support::status_reply;
using test_support::TempDir;

const std::string kUrl = "http://h/old/p.jpg";
// Every run must write exactly this request to the stream, whatever the outcome.
const std::string kRequest = "GET /old/p.jpg HTTP/1.1\r\n\r\n";

// Both runs a row once into memory and once into a file.
enum class Into { Memory, File, Both };

// Collects what one engine run left behind. unread is how many response bytes the stream still
// held, and written is all the engine sent.
struct EngineRun {
    ExchangeOutcome outcome;
    std::string body;  // the memory body, or the target file's bytes
    bool target_exists = false;
    std::vector<std::string> leftovers;  // files in the target's folder besides the target
    std::size_t unread = 0;
    std::string written;
};

// The memory path keeps the body only on Complete. The file path puts the sink in an inner block,
// so the sink is gone before the target and the folder are inspected.
EngineRun run_engine(MemoryStream stream, int keepAlive, bool to_file) {
    EngineRun run;
    if (!to_file) {
        MemorySink sink;
        run.outcome = exchange_run(stream, kRequest, kUrl, keepAlive, kMemoryExchange, sink);
        if (run.outcome.end == ExchangeEnd::Complete) run.body = sink.take_body();
    } else {
        TempDir dir;
        std::string target = dir.file("p.jpg");
        {
            FileSink sink(target, static_cast<std::size_t>(kFileExchange.bodyReadSize));
            run.outcome = exchange_run(stream, kRequest, kUrl, keepAlive, kFileExchange, sink);
        }
        // read_file reports whether the target exists and fills body with its bytes.
        run.target_exists = read_file(target, &run.body);
        // Anything besides the target in the fresh folder is a file the sink left behind.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path() != target) run.leftovers.push_back(entry.path().string());
        }
    }
    // The stream was taken by value, so these counts come from this run's own stream.
    run.unread = stream.unread();
    run.written = stream.written();
    return run;
}

// One response and its expected outcome. When end_result is nonzero, the stream ends with that
// read result and errno instead of being split. Such rows also set only_whole, so they run once
// per sink.
struct Row {
    const char* name;
    std::string response;
    int keepAlive;
    Into into;
    ExchangeEnd end;
    HttpErrorKind kind;  // errorKind when Failed
    std::string text;    // errorText when Failed, body when Complete, location when Redirect
    bool same_in_every_split = true;  // else only the text before its first ':' is
    bool only_whole = false;          // the outcome itself depends on the split
    int end_result = 0;
    int end_errno = 0;
};

// Announces 10 body bytes but carries only 4.
std::string ten_bytes_cut_at_4() {
    return reply("200 OK", {"Content-Length: 10"}, "abcd");
}
std::string chunked_head() {
    return reply("200 OK", {"Transfer-Encoding: chunked"});
}
std::string with_header(const std::string& name, std::size_t length) {
    return ok_reply("x", {name + ": " + std::string(length, 'v')});
}
std::string location_of_length(std::size_t length) {
    std::string target = "http://h/" + std::string(length - 9, 'l');
    return reply("301 Moved", {"Location: " + target, "Content-Length: 0"});
}

std::vector<Row> rows() {
    // Short names keep the table's rows on few lines.
    const ExchangeEnd ok = ExchangeEnd::Complete, failed = ExchangeEnd::Failed;
    const HttpErrorKind none = HttpErrorKind::None, bad = HttpErrorKind::BadResponse;
    // The expected text when three body bytes of unknown length arrived on a kept-alive connection
    // before a reset.
    const std::string unknown_cut_3 =
        "(fileSize:未定义, readTotal:3), (header.isChunked:0, isChunkReceiveCompleted:0)";
    // Worked numbers in the table: 10485761 is one byte over the 10485760-byte ceiling. An
    // unparsable huge length shows as 2147483647. Hex 80000000 is 2147483648, 7fffffff is
    // 2147483647 and A00000 is 10485760. On Linux, errno 104 is ECONNRESET and 11 is EAGAIN. Rows
    // whose texts carry byte counts that vary with the split set same_in_every_split to false.
    return {
        {"length", ok_reply("hello"), 1, Into::Both, ok, none, "hello"},
        {"empty", ok_reply(""), 1, Into::Memory, ok, none, ""},
        {"empty picture", ok_reply(""), 1, Into::File, failed, bad,
         "服务器返回的文件是空的: 0 字节"},
        {"empty chunked picture", chunked_head() + "0\r\n\r\n", 1, Into::File, failed, bad,
         "服务器返回的文件是空的: 0 字节"},
        {"HTTP/1.0 status", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", 1, Into::Both, ok,
         none, "hi"},
        {"chunked", chunked_reply({"hel", "lo"}), 1, Into::Both, ok, none, "hello"},
        {"chunk extension", chunked_head() + "A;name=x\r\n0123456789\r\n0\r\n\r\n", 1, Into::Both,
         ok, none, "0123456789"},
        {"chunked wins over length",
         reply("200 OK", {"Content-Length: 3", "Transfer-Encoding: chunked"},
               "5\r\nhello\r\n0\r\n\r\n"),
         1, Into::Both, ok, none, "hello"},
        {"chunked trailer", chunked_head() + "2\r\nab\r\n0\r\nX-T: 1\r\n\r\n", 1, Into::Both, ok,
         none, "ab"},
        {"chunked without keep-alive", chunked_reply({"abc"}), 0, Into::Both, ok, none, "abc"},
        {"chunked with matching length, no keep-alive",
         reply("200 OK", {"Content-Length: 5", "Transfer-Encoding: chunked"},
               "5\r\nhello\r\n0\r\n\r\n"),
         0, Into::Both, ok, none, "hello"},
        {"chunked empty, no keep-alive", chunked_head() + "0\r\n\r\n", 0, Into::Both, failed, bad,
         "文件大小:-1, 实际接收到的文件大小:0, ret:52, errno:0", false},
        {"end of stream delimits, no keep-alive", reply("200 OK", {}, "abc"), 0, Into::Both, ok,
         none, "abc"},
        {"end of stream by a reset delimits nothing", reply("200 OK", {}, "abc"), 0, Into::Both,
         failed, bad, "文件大小:-1, 实际接收到的文件大小:3, ret:-1, errno:104", true, true, -1,
         ECONNRESET},
        {"end of stream by a time-out delimits nothing", reply("200 OK", {}, "abc"), 0, Into::Both,
         failed, bad, "文件大小:-1, 实际接收到的文件大小:3, ret:-1, errno:11", true, true, -1,
         EAGAIN},
        {"Content-Length -1", reply("200 OK", {"Content-Length: -1"}, "abc"), 0, Into::Both, failed,
         bad, "响应头 Content-Length 无效: -1"},
        {"Content-Length not a number", reply("200 OK", {"Content-Length: 50xyz"}, "abc"), 0,
         Into::Both, failed, bad, "响应头 Content-Length 无效: 50xyz"},
        {"Content-Length letters", reply("200 OK", {"Content-Length: abc"}, "abc"), 0, Into::Both,
         failed, bad, "响应头 Content-Length 无效: abc"},
        {"two different lengths",
         reply("200 OK", {"Content-Length: 3", "Content-Length: 50"}, "abc"), 1, Into::Both, failed,
         bad, "响应头 Content-Length 无效: 3, 50"},
        {"the same length twice", reply("200 OK", {"Content-Length: 3", "content-length:3"}, "abc"),
         1, Into::Both, ok, none, "abc"},
        {"names and white space", reply("200 OK", {"content-length:\t3 "}, "abc"), 1, Into::Both,
         ok, none, "abc"},
        {"chunked without a space",
         reply("200 OK", {"Transfer-Encoding:chunked"}, "3\r\nabc\r\n0\r\n\r\n"), 1, Into::Both, ok,
         none, "abc"},
        {"chunked with a trailing space",
         reply("200 OK", {"transfer-encoding: Chunked "}, "3\r\nabc\r\n0\r\n\r\n"), 1, Into::Both,
         ok, none, "abc"},
        {"gzip without a space", ok_reply("x", {"Content-Encoding:gzip"}), 1, Into::Both, failed,
         bad, "暂不支持处理 header.contentEncoding:gzip"},
        {"status of seven digits", reply("2000000 OK", {"Content-Length: 1"}, "x"), 1, Into::Both,
         failed, bad, "返回错误的http状态码:\nHTTP/1.1 2000000 OK\r\nContent-Length: 1\r\n\r\nx",
         false},
        {"status 200x", reply("200x OK", {"Content-Length: 1"}, "x"), 1, Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 200x OK\r\nContent-Length: 1\r\n\r\nx", false},
        {"server text is escaped",
         "HTTP/1.1 500 \x1b]0;owned\x07\r\nX: a\n03:04:05 forged line\x7f\r\n\r\n", 1, Into::Both,
         failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 500 \\x1b]0;owned\\x07\r\nX: a\\n03:04:05 forged "
         "line\\x7f\r\n\r\n"},
        {"GBK bytes in server text stay", "HTTP/1.1 500 \xB4\xED\xCE\xF3\r\n\r\n", 1, Into::Both,
         failed, bad, "返回错误的http状态码:\nHTTP/1.1 500 \xB4\xED\xCE\xF3\r\n\r\n"},
        {"NUL bytes in server text", std::string("HTTP/1.1 500 \0x\r\n\r\n", 19), 1, Into::Both,
         failed, bad, "返回错误的http状态码:\nHTTP/1.1 500 \\x00x\r\n\r\n"},
        // The server closes the kept-alive connection after such a body.
        {"end of stream delimits, kept alive", reply("200 OK", {}, "abc"), 1, Into::Both, ok, none,
         "abc"},
        {"end of stream by a reset delimits nothing, kept alive", reply("200 OK", {}, "abc"), 1,
         Into::Both, failed, bad, unknown_cut_3, true, true, -1, ECONNRESET},
        {"gzip, chunked is refused", reply("200 OK", {"Transfer-Encoding: gzip, chunked"}, "abc"),
         1, Into::Both, failed, bad, "暂不支持处理 header.contentEncoding:gzip, chunked"},
        {"two coding lines are refused",
         reply("200 OK", {"Transfer-Encoding: chunked", "Transfer-Encoding: x\x1b"}, "abc"), 1,
         Into::Both, failed, bad, "暂不支持处理 header.contentEncoding:chunked, x\\x1b"},
        {"nothing after the head, no keep-alive", reply("200 OK", {}), 0, Into::Both, failed, bad,
         "文件大小:-1, 实际接收到的文件大小:0, ret:0, errno:0"},
        {"ceiling, memory", reply("200 OK", {"Content-Length: 10485761"}), 1, Into::Memory, failed,
         bad, "header.contentLength: 10485761, 大于10M"},
        {"ceiling, file", reply("200 OK", {"Content-Length: 10485761"}), 1, Into::File, failed, bad,
         "header.contentLength: 10485761, >允许的最大值: 10485760"},
        {"negative length", reply("200 OK", {"Content-Length: -5"}), 1, Into::Memory, failed, bad,
         "响应头 Content-Length 无效: -5"},
        {"huge length", reply("200 OK", {"Content-Length: 99999999999999999999"}), 1, Into::Memory,
         failed, bad, "header.contentLength: 2147483647, 大于10M"},
        {"gzip", ok_reply("x", {"Content-Encoding: gzip"}), 1, Into::Both, failed, bad,
         "暂不支持处理 header.contentEncoding:gzip"},
        {"identity", ok_reply("x", {"Content-Encoding: identity"}), 1, Into::Both, ok, none, "x"},
        {"404", status_reply(404, "Not Found"), 1, Into::Both, failed, bad,
         "404 Not Found - 文件不存在"},
        {"303", reply("303 See Other", {"Location: /s"}), 1, Into::Both, ExchangeEnd::Redirect,
         none, "http://h/s"},
        {"307", reply("307 Temporary Redirect", {"Location: t"}), 1, Into::Both,
         ExchangeEnd::Redirect, none, "http://h/old/t"},
        {"308", "HTTP/1.0 308 Permanent Redirect\r\nLocation: http://g/u\r\n\r\n", 1, Into::Both,
         ExchangeEnd::Redirect, none, "http://g/u"},
        {"303 without Location", status_reply(303, "See Other"), 1, Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 303 See Other\r\nContent-Length: 0\r\n\r\n"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 1, Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 204 No Content\r\n\r\n"},
        {"status text holds 512 bytes", status_reply(500, "Oops", std::string(600, 'b')), 1,
         Into::Both, failed, bad,
         "返回错误的http状态码:\n" +
             status_reply(500, "Oops", std::string(600, 'b')).substr(0, 512),
         false},
        // The limit may part a line end: its CR alone is escaped.
        {"512 bytes end inside a line end", "HTTP/1.1 500 " + std::string(498, 'r') + "\r\n\r\n", 1,
         Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 500 " + std::string(498, 'r') + "\\r", false},
        {"302 without Location", status_reply(302, "Found"), 1, Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
        {"redirect, relative", reply("301 Moved", {"Location: /new/q.jpg"}), 1, Into::Both,
         ExchangeEnd::Redirect, none, "http://h/new/q.jpg"},
        {"redirect, HTTP/1.0 302", "HTTP/1.0 302 Found\r\nLocation: q.jpg\r\n\r\n", 1, Into::Both,
         ExchangeEnd::Redirect, none, "http://h/old/q.jpg"},
        {"interim 100, memory", "HTTP/1.1 100 Continue\r\n\r\n" + ok_reply("hello"), 1,
         Into::Memory, ok, none, "hello"},
        {"interim 100, file", "HTTP/1.1 100 Continue\r\n\r\n" + ok_reply("hello"), 1, Into::File,
         ok, none, "hello"},
        {"interim 103 and 102",
         "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
         "HTTP/1.0 102 Processing\r\n\r\n" +
             ok_reply("hello"),
         1, Into::Both, ok, none, "hello"},
        {"101 is no interim response", "HTTP/1.1 101 Switching\r\n\r\n" + ok_reply("h"), 1,
         Into::Both, failed, bad,
         "返回错误的http状态码:\nHTTP/1.1 101 Switching\r\n\r\n" + ok_reply("h"), false},
        {"head beyond 8192 bytes", "HTTP/1.1 200 OK\r\nX: " + std::string(8200, 'h'), 1, Into::Both,
         failed, bad, "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head."},
        {"nothing at all, kept alive", "", 1, Into::Both, failed, bad,
         "(fileSize:未定义, readTotal:0), (header.isChunked:0, isChunkReceiveCompleted:0)"},
        {"head cut, kept alive", "HTTP/1.1 200 OK\r\nContent-Le", 1, Into::Both, failed, bad,
         "(fileSize:未定义, readTotal:27), (header.isChunked:0, isChunkReceiveCompleted:0)"},
        {"head cut, no keep-alive", "HTTP/1.1 200 OK\r\nContent-Le", 0, Into::Both, failed, bad,
         "文件大小:-1, 实际接收到的文件大小:27, ret:0, errno:0"},
        {"body cut, kept alive", ten_bytes_cut_at_4(), 1, Into::Both, failed, bad,
         "(fileSize:10, readTotal:4), (header.isChunked:0, isChunkReceiveCompleted:0)"},
        {"body cut, no keep-alive", ten_bytes_cut_at_4(), 0, Into::Both, failed, bad,
         "文件大小:10, 实际接收到的文件大小:4, ret:0, errno:0"},
        {"body cut by a reset", ten_bytes_cut_at_4(), 0, Into::Both, failed, bad,
         "文件大小:10, 实际接收到的文件大小:4, ret:-1, errno:104", true, true, -1, ECONNRESET},
        {"more early bytes than the length", reply("200 OK", {"Content-Length: 3"}, "hello"), 1,
         Into::Both, failed, bad, "读取的数据大小:5, http header 返回的 Content-Length:3", true,
         true},
        {"chunk size of 2 GB", chunked_head() + "80000000\r\n", 1, Into::Both, failed, bad,
         "header.contentLength: -1, readTotal:0, chunksize:2147483648 > 10M"},
        {"chunk size of 16 digits", chunked_head() + "ffffffffffffffff\r\n", 1, Into::Both, failed,
         bad, "header.contentLength: -1, readTotal:0, chunksize:18446744073709551615 > 10M"},
        {"chunk size of 17 digits", chunked_head() + "10000000000000032\r\n" + std::string(50, 'x'),
         1, Into::Both, failed, bad, "不正常: chunk 大小行不是十六进制数: 10000000000000032"},
        {"size line GARBAGE", chunked_head() + "32\r\n" + std::string(50, 'x') + "\r\nGARBAGE\r\n",
         1, Into::Both, failed, bad, "不正常: chunk 大小行不是十六进制数: GARBAGE"},
        {"size line zz", chunked_head() + "zz\r\n", 0, Into::Both, failed, bad,
         "不正常: chunk 大小行不是十六进制数: zz"},
        {"size line -5", chunked_head() + "-5\r\nabc\r\n", 1, Into::Both, failed, bad,
         "不正常: chunk 大小行不是十六进制数: -5"},
        {"empty size line", chunked_head() + "\r\n", 1, Into::Both, failed, bad,
         "不正常: chunk 大小行不是十六进制数: "},
        {"size line with a control byte", chunked_head() + "5\x1b[2J\r\n", 1, Into::Both, failed,
         bad, "不正常: chunk 大小行不是十六进制数: 5\\x1b[2J"},
        {"size line with white space and an extension",
         chunked_head() + "3 \t;ext=\"v\"\r\nabc\r\n0\r\n\r\n", 1, Into::Both, ok, none, "abc"},
        {"huge chunk size", chunked_head() + "7fffffff\r\n", 1, Into::Both, failed, bad,
         "header.contentLength: -1, readTotal:0, chunksize:2147483647 > 10M"},
        {"chunks beyond the ceiling", chunked_head() + "3\r\nabc\r\nA00000\r\n", 0, Into::Both,
         failed, bad, "header.contentLength: -1, readTotal:3, chunksize:10485760 > 10M"},
        {"chunk cut, kept alive", chunked_head() + "5\r\nhel", 1, Into::Both, failed, bad,
         "(fileSize:未定义, readTotal:3), (header.isChunked:1, isChunkReceiveCompleted:0)"},
        {"chunk cut, length known",
         reply("200 OK", {"Content-Length: 5", "Transfer-Encoding: chunked"}, "5\r\nhel"), 1,
         Into::Both, failed, bad,
         "(fileSize:5, readTotal:3), (header.isChunked:1, isChunkReceiveCompleted:0)"},
        {"chunk cut, no keep-alive", chunked_head() + "5\r\nhel", 0, Into::Both, failed, bad,
         "文件大小:-1, 实际接收到的文件大小:3, ret:0, errno:0"},
        {"cut in a size line", chunked_head() + "5\r\nhello\r\n1", 1, Into::Both, failed, bad,
         "读取失败3: body大小:4294967295, 实际接收到的body大小:58, ret:0, errno:0", false},
        {"cut after a chunk's data", chunked_head() + "5\r\nhello\r", 1, Into::Both, failed, bad,
         "读取失败3: body大小:4294967295, 实际接收到的body大小:56, ret:0, errno:0", false},
        {"cut after the last chunk", chunked_head() + "0\r\n", 1, Into::Both, failed, bad,
         "读取chunk最后的结束符时出错: syCount:0, bufferSize:8192, ret:0, errno:0"},
        {"cut in the trailer", chunked_head() + "0\r\nX", 1, Into::Both, failed, bad,
         "读取chunk最后的结束符时出错: syCount:1, bufferSize:8191, ret:0, errno:0"},
        {"trailer beyond 8192 bytes", chunked_head() + "0\r\n" + std::string(8192, 't'), 1,
         Into::Both, failed, bad, "读取完 HTTP_BUFFER_SIZE 长度, 也没有找到 chunk 最后一个结束符"},
        {"size line beyond 8192 bytes", chunked_head() + std::string(8192, '0'), 1, Into::Both,
         failed, bad, "读取失败3: body大小:4294967295, 实际接收到的body大小:8192, ret:0, errno:0"},
        {"Location of 511 bytes", location_of_length(511), 1, Into::Both, ExchangeEnd::Redirect,
         none, "http://h/" + std::string(502, 'l')},
        {"Location of 512 bytes", location_of_length(512), 1, Into::Both, failed, bad,
         "响应头 Location 过长: 512 字节, 上限 511 字节"},
        {"Connection of 15 bytes", with_header("Connection", 15), 1, Into::Both, ok, none, "x"},
        {"Connection of 16 bytes", with_header("Connection", 16), 1, Into::Both, failed, bad,
         "响应头 Connection 过长: 16 字节, 上限 15 字节"},
        {"Content-Encoding of 32 bytes", with_header("Content-Encoding", 32), 1, Into::Both, failed,
         bad, "响应头 Content-Encoding 过长: 32 字节, 上限 31 字节"},
    };
}

// Returns the whole text when it has no ':' at all.
std::string before_colon(const std::string& text) {
    return text.substr(0, text.find(':'));
}

// Every row runs for each sink it allows and for pieces of 0, 1, 2, 7 and 4096 bytes. Splits that
// cut heads, size lines and line ends must give the same outcome.
TEST(ExchangeEngine, ResponsesInEverySplit) {
    for (const Row& row : rows()) {
        for (bool to_file : {false, true}) {
            // A Memory row skips the file run and a File row skips the memory run.
            if (row.into == (to_file ? Into::Memory : Into::File)) continue;
            for (std::size_t piece : {0, 1, 2, 7, 4096}) {
                SCOPED_TRACE(std::string(row.name) + (to_file ? ", file" : ", memory") +
                             ", pieces of " + std::to_string(piece));
                // Rows with an end_result get one piece holding the whole response, then a read
                // returning end_result with errno set.
                MemoryStream stream =
                    row.end_result == 0
                        ? MemoryStream::split(row.response, piece)
                        : MemoryStream({row.response}, row.end_result, row.end_errno);
                EngineRun run = run_engine(std::move(stream), row.keepAlive, to_file);
                // The request goes out in full before any response byte matters, even on failure.
                EXPECT_EQ(run.written, kRequest);
                // The ASSERT ends this iteration early; the error text is printed to show why the
                // ending differed.
                ASSERT_EQ(run.outcome.end, row.end) << run.outcome.error.text;
                // Texts are compared whole for piece 0 and for rows marked same in every split;
                // otherwise only up to the first ':'.
                bool exact = piece == 0 || row.same_in_every_split;
                if (row.end == ExchangeEnd::Failed) {
                    // The expected kind comes from both the transfer failure and the sink failure.
                    EXPECT_EQ(error_kind(run.outcome.error.failure, run.outcome.error.sink),
                              row.kind);
                    if (exact) {
                        EXPECT_EQ(run.outcome.error.text, row.text);
                    } else {
                        EXPECT_EQ(before_colon(run.outcome.error.text), before_colon(row.text));
                    }
                } else if (row.end == ExchangeEnd::Complete) {
                    EXPECT_EQ(run.body, row.text);
                    EXPECT_TRUE(!to_file || run.target_exists);
                } else {
                    EXPECT_EQ(run.outcome.header.location, row.text);
                }
                // A file run leaves the target only on Complete, and never a temporary file beside
                // it.
                if (to_file) {
                    EXPECT_EQ(run.target_exists, row.end == ExchangeEnd::Complete);
                    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
                }
                // A split does not change such rows' streams, so one run per sink is enough.
                if (row.only_whole) break;
            }
        }
    }
}

TEST(ExchangeEngine, HeadIsKeptForEveryResponseAndNotFoundIsAStatus) {
    // A 404 is a status failure, and its head is kept without the blank line that ended it.
    EngineRun run = run_engine(MemoryStream({status_reply(404, "Not Found", "gone")}), 1, false);
    EXPECT_EQ(run.outcome.error.failure, HttpFailure::Status);
    EXPECT_EQ(run.outcome.head, "HTTP/1.1 404 Not Found\r\nContent-Length: 4");
    // After an interim 100, the kept head is the final response's, not the interim one's.
    run = run_engine(MemoryStream({"HTTP/1.1 100 Continue\r\nX: 1\r\n\r\n", ok_reply("a")}), 1,
                     false);
    EXPECT_EQ(run.outcome.head, "HTTP/1.1 200 OK\r\nContent-Length: 1");
    EXPECT_EQ(run.outcome.error.failure, HttpFailure::None);
    // A head that never completes leaves no head at all.
    run = run_engine(MemoryStream({"HTTP/1.1 200"}), 1, false);
    EXPECT_EQ(run.outcome.head, std::nullopt);
}

TEST(ExchangeEngine, KnownLengthIntoMemoryNeverReadsPastTheBody) {
    // The next response of a kept-alive connection must stay unread.
    std::string first = ok_reply("hello");
    // The first read stops three bytes before the body's end; the second carries "llo" and a whole
    // next response. The body is read by its length, so the engine stops right after "llo".
    EngineRun run = run_engine(
        MemoryStream({first.substr(0, first.size() - 3), "llo" + ok_reply("next")}), 1, false);
    ASSERT_EQ(run.outcome.end, ExchangeEnd::Complete);
    EXPECT_EQ(run.body, "hello");
    // Exactly the next response stays in the stream.
    EXPECT_EQ(run.unread, ok_reply("next").size());
}

// With no length and no keep-alive, the body runs to the end of the stream. One byte past 10485760
// fails, in memory and in a file, and exactly 10485760 completes.
TEST(ExchangeEngine, BodyWithoutLengthStopsAtTheCeiling) {
    std::string body(10485760 + 1, 'b');
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "file" : "memory");
        EngineRun run =
            run_engine(MemoryStream::split(reply("200 OK", {}) + body, 8192), 0, to_file);
        ASSERT_EQ(run.outcome.end, ExchangeEnd::Failed);
        EXPECT_EQ(run.outcome.error.text, "header.contentLength: -1, readTotal:10485761 > 10M");
        // The failed file run must not leave the target.
        EXPECT_FALSE(run.target_exists);
    }
    EngineRun whole =
        run_engine(MemoryStream::split(reply("200 OK", {}) + body.substr(1), 8192), 0, false);
    ASSERT_EQ(whole.outcome.end, ExchangeEnd::Complete);
    EXPECT_EQ(whole.body.size(), 10485760u);
}

// Two chunks of hex 500000 = 5242880 bytes add up to 10485760, exactly the ceiling, which still
// completes. One more 1-byte chunk exceeds it: readTotal 10485760 plus chunksize 1.
TEST(ExchangeEngine, ChunkedBodyAtTheCeilingAndBeyond) {
    std::string half(5242880, 'c');
    std::string two_halves =
        chunked_head() + "500000\r\n" + half + "\r\n500000\r\n" + half + "\r\n";
    EngineRun run = run_engine(MemoryStream::split(two_halves + "0\r\n\r\n", 65536), 1, false);
    ASSERT_EQ(run.outcome.end, ExchangeEnd::Complete);
    EXPECT_EQ(run.body.size(), 10485760u);
    // The run over the ceiling goes into a file to check that no target remains.
    run = run_engine(MemoryStream::split(two_halves + "1\r\nx\r\n0\r\n\r\n", 65536), 1, true);
    ASSERT_EQ(run.outcome.end, ExchangeEnd::Failed);
    EXPECT_EQ(run.outcome.error.text,
              "header.contentLength: -1, readTotal:10485760, chunksize:1 > 10M");
    EXPECT_FALSE(run.target_exists);
}

// When the stream refuses writes, the engine fails before reading: every response byte stays
// unread and no file appears.
TEST(ExchangeEngine, SendFailureReadsNothing) {
    for (bool to_file : {false, true}) {
        MemoryStream stream({ok_reply("hello")});
        stream.refuse_writes();
        EngineRun run = run_engine(std::move(stream), 1, to_file);
        EXPECT_EQ(run.outcome.end, ExchangeEnd::Failed);
        EXPECT_EQ(run.outcome.error.failure, HttpFailure::Send);
        EXPECT_EQ(run.outcome.error.text, "socket send() failed");
        EXPECT_EQ(run.unread, ok_reply("hello").size());
        EXPECT_FALSE(run.target_exists);
    }
}

// What a server's close of an idle kept-alive connection looks like to the exchange
// that sends over it: nothing of an answer, and no time-out.
TEST(ExchangeEngine, LostUnansweredOnlyWhenNothingCameAndNoTimeOut) {
    // Only a stream that ends with no byte at all, by close or by reset, or a refused send, counts
    // as lost unanswered. A time-out, part of a head, an interim-only answer or a full answer do
    // not.
    const struct {
        const char* name;
        MemoryStream stream;
        bool lost;
    } cases[] = {
        {"closed", MemoryStream({}), true},
        {"reset", MemoryStream({}, -1, ECONNRESET), true},
        {"timed out", MemoryStream({}, -1, EAGAIN), false},
        {"part of a head", MemoryStream({"HTTP/1.1 2"}), false},
        {"interim response only", MemoryStream({"HTTP/1.1 100 Continue\r\n\r\n"}), false},
        {"answered", MemoryStream({status_reply(503, "Busy")}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // run_engine takes its stream by value, so each const case is copied into it.
        EXPECT_EQ(run_engine(c.stream, 1, false).outcome.lostUnanswered, c.lost);
    }
    MemoryStream refused({ok_reply("hello")});
    refused.refuse_writes();
    EXPECT_TRUE(run_engine(std::move(refused), 1, false).outcome.lostUnanswered);
}

// A stream whose every read takes `step_ms` on a clock of the test's own.
long long fake_now_ms = 0;
// Installed through http_set_clock, so the engine measures time only by what the reads add.
long long fake_clock() {
    return fake_now_ms;
}
class SlowStream final : public Stream {
public:
    SlowStream(MemoryStream inner, long long step_ms) : inner_(std::move(inner)), step_(step_ms) {}
    // The clock moves before each read, so after n reads n * step_ms have passed whatever the read
    // returns.
    int read(char* buffer, int capacity) override {
        fake_now_ms += step_;
        return inner_.read(buffer, capacity);
    }
    // Writes take no time on the fake clock.
    int write(const char* data, int length) override { return inner_.write(data, length); }

private:
    MemoryStream inner_;
    long long step_;
};

// One byte every 9 seconds never meets a 10-second receive time-out: the minimum speed
// after 30 seconds, or else the transfer deadline, ends it.
TEST(ExchangeEngine, TransferDeadlineAndMinimumSpeed) {
    // This test uses only EXPECT, so the reset of min speed to 1024 and the clock to null at its
    // end always runs.
    http_set_clock(fake_clock);
    struct Case {
        int min_speed;
        long long step_ms;
        bool ok;
        std::string text;
    };
    // At 9 s a byte, the speed check fails at 36 s, after four reads and no body byte. With min
    // speed 0 that check is off, and 34 reads take 306 s, past the 300-s deadline while still in
    // the head. At 1 ms a byte, all 134 bytes arrive in 134 ms, long before 30 s.
    const Case cases[] = {
        {1024, 9000, false, "传输太慢: 36 秒内平均每秒 0 字节, 低于每秒 1024 字节"},
        // The 34 bytes read are all of the head: no byte of the body came.
        {0, 9000, false, "传输超时: 300 秒内没有收完, 已收到 0 字节"},
        {1, 900, true, ""},  // 1.1 bytes a second after 30 s is enough for 1
        {1024, 1, true, ""},
    };
    // 34 bytes of head and 100 of body, read one byte at a time.
    const std::string response = ok_reply(std::string(100, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        http_set_min_speed_bytes(c.min_speed);
        for (bool to_file : {false, true}) {
            // Each run starts from time 0, so the memory and file runs see the same clock.
            fake_now_ms = 0;
            SlowStream stream(MemoryStream::split(response, 1), c.step_ms);
            TempDir dir;
            const std::string target = dir.file("p.jpg");
            ExchangeOutcome outcome;
            if (to_file) {
                FileSink sink(target, static_cast<std::size_t>(kFileExchange.bodyReadSize));
                outcome = exchange_run(stream, kRequest, kUrl, 1, kFileExchange, sink);
            } else {
                MemorySink sink;
                outcome = exchange_run(stream, kRequest, kUrl, 1, kMemoryExchange, sink);
            }
            EXPECT_EQ(outcome.end == ExchangeEnd::Complete, c.ok) << outcome.error.text;
            if (!c.ok) {
                EXPECT_EQ(outcome.error.text, c.text);
                EXPECT_EQ(outcome.error.failure, HttpFailure::TooSlow);
                // A slow or late transfer leaves neither the target nor a temporary file.
                EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
            }
        }
    }
    http_set_min_speed_bytes(1024);
    http_set_clock(nullptr);
}

// What follows a complete response on the same connection makes it unusable for the next.
TEST(ExchangeEngine, ConnectionIsReusableOnlyWhenNothingFollowsTheResponse) {
    struct Case {
        const char* name;
        std::string response;
        int keepAlive;
        bool reusable;
    };
    // The connection is reusable only when it is kept alive, the response completed, and the
    // server neither said close nor ended the body by closing. HTTP/1.0 needs an explicit
    // Keep-Alive, and any bytes after the body also rule reuse out.
    const Case cases[] = {
        {"length", ok_reply("abc"), 1, true},
        {"chunked", chunked_reply({"abc"}), 1, true},
        {"chunked, then more", chunked_reply({"abc"}) + "HTTP/1.1 200 OK", 1, false},
        {"close", ok_reply("abc", {"Connection: close"}), 1, false},
        {"not kept alive", ok_reply("abc"), 0, false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", 1, false},
        {"HTTP/1.0 keep-alive",
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nConnection: Keep-Alive\r\n\r\nabc", 1, true},
        {"failed", reply("200 OK", {"Content-Length: 5"}, "abc"), 1, false},
        {"ended by the server's close", reply("200 OK", {}, "abc"), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each response comes as one piece, so any extra bytes arrive in the same read as the
        // body.
        EngineRun run = run_engine(MemoryStream({c.response}), c.keepAlive, false);
        EXPECT_EQ(run.outcome.reusable, c.reusable);
    }
}

// A write that the file system refuses (the file size limit) is "fwrite() fail".
TEST(FileSink, WriteFailureLeavesNoFile) {
    // An earlier file at the target must survive a failed download unchanged.
    TempDir dir;
    std::string target = dir.file("big.jpg");
    ASSERT_TRUE(dir.write("big.jpg", "earlier picture"));
    ExchangeOutcome outcome;
    {
        // FileSizeLimit caps the file size at 4096 bytes for its block, so writing the 100000-byte
        // body fails. The ASSERT skips the test where the limit cannot be set.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        FileSink sink(target, 8192);
        MemoryStream stream({ok_reply(std::string(100000, 'w'))});
        outcome = exchange_run(stream, kRequest, kUrl, 1, kFileExchange, sink);
    }
    EXPECT_EQ(outcome.error.sink, SinkFailure::CannotWrite);
    EXPECT_EQ(outcome.error.text, "fwrite() fail");
    std::string bytes;
    ASSERT_TRUE(read_file(target, &bytes));
    EXPECT_EQ(bytes, "earlier picture");
    // Only the earlier file is in the folder: the partial download is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Two targets that cannot be opened: a path that is a folder, and a file inside a folder that does
// not exist. Both fail as CannotCreate.
TEST(FileSink, TargetThatCannotBeCreated) {
    TempDir dir;
    ASSERT_TRUE(dir.write("folder/inside", "x"));
    for (std::string target : {dir.file("folder"), dir.file("missing/p.jpg")}) {
        SCOPED_TRACE(target);
        FileSink sink(target, 8192);
        MemoryStream stream({ok_reply("hello")});
        ExchangeOutcome outcome = exchange_run(stream, kRequest, kUrl, 1, kFileExchange, sink);
        EXPECT_EQ(outcome.error.sink, SinkFailure::CannotCreate);
        EXPECT_EQ(outcome.error.text, "fopen() failed");
        EXPECT_EQ(stream.written(), kRequest);  // the request went out first
    }
    // The failed open must not remove or replace the folder at the target path.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileSink, CompleteBodyReplacesTheEarlierFile) {
    TempDir dir;
    // Program paths are GBK; the file system holds the UTF-8 name.
    const char* utf8_name = "\xE5\x9B\xBE\xE7\x89\x87.jpg";
    // dir.file gives the path the test reads back, while the sink below is given the other
    // encoding of the same name.
    std::string target = dir.file(utf8_name);
    ASSERT_TRUE(dir.write(utf8_name, "old"));
    std::string gbk_target = dir.path() + "/\xCD\xBC\xC6\xAC.jpg";
    FileSink sink(gbk_target, 8192);
    MemoryStream stream({ok_reply("new picture")});
    ExchangeOutcome outcome = exchange_run(stream, kRequest, kUrl, 1, kFileExchange, sink);
    ASSERT_EQ(outcome.end, ExchangeEnd::Complete) << outcome.error.text;
    // 11 is the length of "new picture".
    EXPECT_EQ(sink.size(), 11);
    std::string bytes;
    ASSERT_TRUE(read_file(target, &bytes));
    EXPECT_EQ(bytes, "new picture");
    // The new body replaced the old file in place; no temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The discard is final for the process, so it runs in a child of its own that ends at
// once, as the process would.
TEST(FileSink, ProcessEndingMidDownloadLeavesOnlyTheEarlierFile) {
    // EXPECT_EXIT runs the block in a child process. Exit codes 2, 3 and 4 tell which step went
    // wrong, and only 0 passes: an open, an append and a visible temporary file, then a discard
    // after which a new open fails.
    TempDir dir;
    ASSERT_TRUE(dir.write("a.jpg", "old"));
    EXPECT_EXIT(
        {
            FileSink sink(dir.file("a.jpg"), 8192);
            ExchangeError error;
            if (!sink.open(&error) || !sink.append("half a pic", 10, &error)) std::_Exit(2);
            if (!std::filesystem::exists(sink.temporary_path())) std::_Exit(3);
            discard_temporary_files();
            // A download that would begin after it creates nothing either.
            FileSink later(dir.file("b.jpg"), 8192);
            std::_Exit(later.open(&error) ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Back in the parent, the half-written picture never replaced a.jpg, and nothing else was
    // left.
    std::string bytes;
    ASSERT_TRUE(read_file(dir.file("a.jpg"), &bytes));
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
