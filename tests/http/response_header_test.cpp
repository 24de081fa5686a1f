/*
 * Checks http_parse_header, which fills a ResponseHeader from a response head and the request URL.
 * It also checks response_keeps_connection, which decides from a parsed header whether the
 * connection stays open. Table-driven cases cover the status line and Content-Length agreement and
 * clamping. Other cases cover the joining of Transfer-Encoding and Content-Encoding values,
 * Retry-After seconds, Connection tokens by HTTP version, Content-Type agreement across lines, and
 * Location resolution. Each case parses into a fresh ResponseHeader, except in the Location test.
 * That test reuses one header, so a later parse must overwrite what an earlier one stored.
 */
#include "http/response_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseHeader, Lines) {
    // Each row gives a head and the fields expected after parsing it. transferEncoding defaults to
    // empty, so most rows leave it out.
    struct Case {
        std::string head;
        int contentLength;
        bool lengthValid;
        int isChunked;
        const char* connection;
        const char* contentEncoding;
        const char* transferEncoding = "";
    };
    // An unparseable length leaves -1 and clears lengthValid, while 99999999999 is clamped to
    // 2147483647. Repeated lines or a comma list must give the same number; when they differ, the
    // first is kept and the length is invalid. Transfer-Encoding lines are joined with ", ", and
    // an empty line adds nothing. isChunked is 1 only where chunked is the whole joined value. An
    // identity Content-Encoding is stored as empty, so a later br line replaces it.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5", 5, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\nCONNECTION: Close", 12, true, 0, "Close", ""},
        // Names ignore case; spaces and tabs around the value do not count.
        {"HTTP/1.1 200 OK\r\nContent-Length:5", 5, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: \t 5 \t", 5, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length : 5", -1, true, 0, "", ""},  // not that name
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5", -1, true, 0, "", ""},
        // Only a plain decimal number is a length; two different ones are none.
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", -1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc", -1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:  7x", -1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: +7", -1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: ", -1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999", 2147483647, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2", 1, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2", 2, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2, 2", 2, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2, 3", 2, false, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", -1, true, 1, "", "", "chunked"},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED", -1, true, 1, "", "", "CHUNKED"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked", -1, true, 1, "", "", "chunked"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:\tchunked ", -1, true, 1, "", "", "chunked"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", -1, true, 0, "", "",
         "gzip, chunked"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked", -1, true, 0,
         "", "", "gzip, chunked"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: ", -1, true, 0, "", "",
         "gzip"},
        {"HTTP/1.1 200 OK\r\nContent-Encoding:gzip\r\nConnection:  keep-alive ", -1, true, 0,
         "keep-alive", "gzip"},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: identity", -1, true, 0, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: IDENTITY\r\nContent-Encoding: br", -1, true, 0, "",
         "br"},
        // The head is a text: nothing after a NUL byte counts.
        {std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 5", 40), -1, true, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        ResponseHeader header;
        // Seeded with a stale value, so every row also proves that a head without Location clears
        // the field.
        header.location = "stale";
        // The URL is the base that Location values are resolved against.
        http_parse_header("http://h/x", c.head, &header);
        EXPECT_EQ(header.statusCode, 200);
        EXPECT_EQ(header.contentLength, c.contentLength);
        EXPECT_EQ(header.contentLengthValid, c.lengthValid);
        EXPECT_EQ(header.isChunked, c.isChunked);
        EXPECT_EQ(header.connection, c.connection);
        EXPECT_EQ(header.contentEncoding, c.contentEncoding);
        EXPECT_EQ(header.transferEncoding, c.transferEncoding);
        EXPECT_EQ(header.location, "");
    }
}

TEST(ParseHeader, StatusCodeIsExactlyThreeDigits) {
    struct Case {
        const char* line;
        int status;
        bool http10;
    };
    // A status line parses only as HTTP/1.0 or HTTP/1.1 in either case, then one space and exactly
    // three digits ending at a space or the line end. Anything else gives status 0. In these rows,
    // isHttp10 is true only for a 1.0 line that parses.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200, false},
        {"http/1.0 404 Not Found", 404, true},
        {"HTTP/1.1 200", 200, false},
        {"HTTP/1.1 2000000 OK", 0, false},
        {"HTTP/1.1 200x OK", 0, false},
        {"HTTP/1.1 20 OK", 0, false},
        {"HTTP/1.1  200 OK", 0, false},
        {"HTTP/2 200 OK", 0, false},
        {"HTTP/1.10 200 OK", 0, false},
        {"ICY 200 OK", 0, false},
        {"HTTP/1.1 -20 OK", 0, false},
        {"", 0, false},
        {"HTTP/1.1 103 Early Hints", 103, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResponseHeader header;
        // A Retry-After line follows every status line, even a rejected one. It must still read as
        // 9, so a bad status line does not stop the header lines from being read.
        http_parse_header("http://h/x", std::string(c.line) + "\r\nRetry-After: 9", &header);
        EXPECT_EQ(header.statusCode, c.status);
        EXPECT_EQ(header.isHttp10, c.http10);
        EXPECT_EQ(header.retryAfterSeconds, 9);
    }
}

TEST(ParseHeader, RetryAfterAndConnectionTokens) {
    struct Case {
        const char* lines;
        int retryAfter;
        bool keeps;
    };
    // Retry-After takes only a plain non-negative decimal, clamped to 2147483647. Negative,
    // fractional and date values give -1. A close token in any case, even inside a list, ends the
    // connection, but closed does not. HTTP/1.0 keeps the connection only with an explicit
    // keep-alive token.
    const Case cases[] = {
        {"HTTP/1.1 503 x", -1, true},
        {"HTTP/1.1 503 x\r\nRetry-After: 0", 0, true},
        {"HTTP/1.1 503 x\r\nretry-after:\t 30 ", 30, true},
        {"HTTP/1.1 503 x\r\nRetry-After: 99999999999", 2147483647, true},
        {"HTTP/1.1 503 x\r\nRetry-After: -5", -1, true},
        {"HTTP/1.1 503 x\r\nRetry-After: 1.5", -1, true},
        {"HTTP/1.1 503 x\r\nRetry-After: Fri, 31 Dec 1999 23:59:59 GMT", -1, true},
        {"HTTP/1.1 200 OK\r\nConnection: close", -1, false},
        {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive, CLOSE", -1, false},
        {"HTTP/1.1 200 OK\r\nConnection: closed", -1, true},
        {"HTTP/1.0 200 OK", -1, false},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive", -1, true},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive", -1, true},
        {"HTTP/1.0 200 OK\r\nConnection: upgrade", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ResponseHeader header;
        http_parse_header("http://h/x", c.lines, &header);
        EXPECT_EQ(header.retryAfterSeconds, c.retryAfter);
        EXPECT_EQ(response_keeps_connection(header), c.keeps);
    }
}

// Lines that name two different types leave the head open to two readings.
TEST(ParseHeader, ContentTypeLinesMustNameOneType) {
    struct Case {
        const char* lines;
        const char* type;
        bool agrees;
        const char* text;
    };
    // contentType is the first non-empty value, lowercased and cut at the semicolon.
    // contentTypeText joins the trimmed raw values with ", ". Values agree when their lowered
    // types match, as image/jpeg and image/JPEG;x=y do. An empty line counts toward neither field.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", "", true, ""},
        {"HTTP/1.1 200 OK\r\nContent-Type: Image/JPEG; q=1 ", "image/jpeg", true,
         "Image/JPEG; q=1"},
        {"HTTP/1.1 200 OK\r\ncontent-type:image/jpeg\r\nContent-Type: image/JPEG;x=y", "image/jpeg",
         true, "image/jpeg, image/JPEG;x=y"},
        {"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Type: text/html", "image/jpeg",
         false, "image/jpeg, text/html"},
        {"HTTP/1.1 200 OK\r\nContent-Type:\r\nContent-Type: image/png", "image/png", true,
         "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ResponseHeader header;
        http_parse_header("http://h/x", c.lines, &header);
        EXPECT_EQ(header.contentType, c.type);
        EXPECT_EQ(header.contentTypeAgrees, c.agrees);
        EXPECT_EQ(header.contentTypeText, c.text);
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
