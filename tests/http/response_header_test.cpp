#include "http/response_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseHeader, Lines) {
    struct Case {
        std::string head;
        int contentLength;
        int isChunked;
        const char* connection;
        const char* contentEncoding;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5", 5, 0, "", ""},
        {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\nCONNECTION: Close", 12, 0, "Close", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:5", -1, 0, "", ""},  // one space after the colon
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", -1, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc", 0, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:  7x", 7, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999", 2147483647, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2", 2, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", -1, 1, "", ""},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED", -1, 1, "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", -1, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked ", -1, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: keep-alive", -1, 0, "keep-alive",
         "gzip"},
        // The head is a text: nothing after a NUL byte counts.
        {std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 5", 40), -1, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        ResponseHeader header;
        header.location = "stale";
        http_parse_header("http://h/x", c.head, &header);
        EXPECT_EQ(header.contentLength, c.contentLength);
        EXPECT_EQ(header.isChunked, c.isChunked);
        EXPECT_EQ(header.connection, c.connection);
        EXPECT_EQ(header.contentEncoding, c.contentEncoding);
        EXPECT_EQ(header.location, "");
    }
}

TEST(ParseHeader, LocationIsResolvedAgainstTheRequest) {
    ResponseHeader header;
    http_parse_header("https://h/x/y?z", "HTTP/1.1 302 Found\r\nlocation: c", &header);
    EXPECT_EQ(header.location, "https://h/x/c");
    // An empty value names no target (resolved it would be the request itself).
    http_parse_header("https://h/x/y?z", "HTTP/1.1 302 Found\r\nLocation: ", &header);
    EXPECT_EQ(header.location, "");
}

}  // namespace
