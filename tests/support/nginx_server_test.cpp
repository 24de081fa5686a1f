// The nginx harness serves files, chunked replies and its redirect, and logs connections.
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace test_support;

// Sends four pipelined HTTP/1.1 requests on one raw socket: a file, the same file under /chunked/,
// a redirect with a query, and a missing path with Connection: close. It reads until nginx closes
// and checks the plain reply's length of 10, the chunked framing ("a" is 10 in hex), and an
// absolute Location carrying the real port and the query. Then it waits for four log lines and
// checks the 301 and 404 statuses, that the last shares the first's connection serial and that it
// was request 4 on it.
TEST(NginxServer, ServesFilesChunkedAndRedirectOnOneConnection) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_TRUE(nginx.write_file("p/a.jpg", "0123456789"));

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nginx.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string requests;
    for (const char* target : {"/p/a.jpg", "/chunked/p/a.jpg", "/redirect/p/a.jpg?x=1"})
        requests += std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Connection: close makes nginx close after the last reply, which ends the recv loop below.
    requests += "GET /none HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
    std::string replies;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) replies.append(buffer, n);
    close(fd);

    EXPECT_NE(replies.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_NE(replies.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_NE(replies.find("\r\n\r\na\r\n0123456789\r\n0\r\n\r\n"), std::string::npos);
    EXPECT_NE(replies.find("Location: http://127.0.0.1:" + std::to_string(nginx.port()) +
                           "/p/a.jpg?x=1\r\n"),
              std::string::npos);
    // Log lines are written just after each response, so reading the log at once could find fewer
    // than four.
    ASSERT_TRUE(nginx.wait_for_log_entries(4));
    auto log = nginx.access_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].status, 301);
    EXPECT_EQ(log[3].status, 404);
    EXPECT_EQ(log[3].target, "/none");
    EXPECT_EQ(log[3].connection, log[0].connection);
    EXPECT_EQ(log[3].request_on_connection, 4);
}
