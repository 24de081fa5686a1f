// A failure told in one log line: the status line and the fields that explain it, never
// the server's whole head over several lines.
#include "download/failure_line.h"

#include <gtest/gtest.h>

#include <string>

TEST(FailureLine, OneLineWithTheStatusAndTheExplainingFields) {
    const struct {
        const char* what;
        std::string error;
        std::string line;
    } cases[] = {
        {"503 with its head and body",
         "返回错误的http状态码:\nHTTP/1.1 503 Service Unavailable\r\nServer: nginx\r\n"
         "Date: Fri, 18 Dec 2026 01:00:00 GMT\r\nContent-Type: text/html\r\n"
         "content-length: 190\r\nConnection: keep-alive\r\nRetry-After: 120\r\nX-Id: 7\r\n\r\n"
         "<html>\r\n<body>busy</body>\r\n</html>",
         "返回错误的http状态码: HTTP/1.1 503 Service Unavailable，Content-Type: text/html，"
         "content-length: 190，Retry-After: 120"},
        {"a head cut before its end", "返回错误的http状态码:\nHTTP/1.1 500 Oops\r\nX: y",
         "返回错误的http状态码: HTTP/1.1 500 Oops"},
        {"one line stays as it is", "404 Not Found - 文件不存在", "404 Not Found - 文件不存在"},
        {"other lines are joined", "无法连接\n原因：拒绝", "无法连接 原因：拒绝"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_log_text(c.error), c.line) << c.what;
        EXPECT_EQ(failure_log_text(c.error).find('\n'), std::string::npos) << c.what;
    }
}
