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
}

TEST(ResolveLocation, Table) {
    struct Case {
        const char* request;
        const char* value;
        const char* resolved;
    };
    const Case cases[] = {
        {"https://h/x/y?z", "/a/b", "https://h/a/b"},
        {"https://h/x/y?z", "c", "https://h/x/c"},
        {"https://h/x/y?z", "https://g/k", "https://g/k"},
        {"https://h/x/y?z", "HTTP://g/k", "HTTP://g/k"},
        {"http://host", "/a", "http://host/a"},
        {"http://host", "a", "http://host/a"},
        {"http://h/", "a", "http://h/a"},
        {"http://h/p?r=/q/s", "c", "http://h/p?r=/q/c"},
        {"http://h:81/x/y", "/z", "http://h:81/z"},
        {"//h/x", "/a", "//h/x/a"},  // too short to search past the scheme
        {"http://h/x", "", "http://h/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " + " + c.value);
        EXPECT_EQ(resolve_location(c.request, c.value), c.resolved);
    }
}

}  // namespace
