/*
 * Checks how build_get_request turns parsed URL parts into GET request text. The tests cover the
 * exact order of the header lines and how the HTTP version and Connection value follow the
 * keep-alive argument. They also cover which target and Host value each address yields, and the
 * size limits on the Host line and on the whole request. Every address goes through url_parse
 * first, so a URL the parser rejects fails the test at that point.
 */
#include "http/request_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fails the current test and names the URL when url_parse does not return 1. The parts are still
// returned, so the caller's own assertion reports as well.
UrlParts parts_of(const std::string& url) {
    UrlParts parts;
    EXPECT_EQ(url_parse(url, &parts), 1) << url;
    return parts;
}

TEST(RequestText, LinesInOrder) {
    std::string request, error;
    // With 1 as the second argument, the expected text uses HTTP/1.1 and keep-alive. A return of 1
    // means success, with the text written into request.
    ASSERT_EQ(build_get_request(parts_of("http://h:8080/p?q=1"), 1, "UA/1", 8192, &request, &error),
              1);
    EXPECT_EQ(request,
              "GET /p?q=1 HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: UA/1"
              "\r\nHost: h:8080\r\nConnection: keep-alive\r\n\r\n");
    // With 0, the request line drops to HTTP/1.0 and Connection becomes close. No port is written
    // to Host.
    ASSERT_EQ(build_get_request(parts_of("https://h/"), 0, "UA", 8192, &request, &error), 1);
    EXPECT_EQ(request,
              "GET / HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: UA"
              "\r\nHost: h\r\nConnection: close\r\n\r\n");
}

// The request line carries the parsed target; the Host line names a port only when it
// is not the scheme's own.
TEST(RequestText, TargetAndHostByScheme) {
    const struct {
        const char* address;
        const char* line;
        const char* host;
    } cases[] = {
        {"http://h/", "GET / HTTP/1.1", "h"},
        {"http://h:80/", "GET / HTTP/1.1", "h"},
        {"http://h:443/", "GET / HTTP/1.1", "h:443"},
        {"https://h/", "GET / HTTP/1.1", "h"},
        {"https://h:443/", "GET / HTTP/1.1", "h"},
        {"https://h:80/", "GET / HTTP/1.1", "h:80"},
        {"https://h:8443/", "GET / HTTP/1.1", "h:8443"},
        {"//h:8080/", "GET / HTTP/1.1", "h:8080"},
        {"http://h/a/../../image/png#top", "GET /image/png HTTP/1.1", "h"},
        {"http://h/\xD6\xD0\xCE\xC4 1.jpg", "GET /%E4%B8%AD%E6%96%87%201.jpg HTTP/1.1", "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string request, error;
        ASSERT_EQ(build_get_request(parts_of(c.address), 1, "UA", 8192, &request, &error), 1);
        // Only the text before the first CRLF is compared. The Host check below looks for the
        // whole line between CRLFs, so a host of h cannot match h:443.
        EXPECT_EQ(request.substr(0, request.find("\r\n")), c.line);
        EXPECT_NE(request.find(std::string("\r\nHost: ") + c.host + "\r\n"), std::string::npos);
    }
}

TEST(RequestText, RefusesWhatDoesNotFit) {
    // request starts with a marker so that a refused call can be shown to leave it unchanged.
    std::string request = "untouched", error;
    // "\r\nHost: " + host must stay within 63 bytes: 55 bytes of host, 49 with ":65535".
    EXPECT_EQ(build_get_request(parts_of("http://" + std::string(55, 'a') + "/"), 1, "UA", 8192,
                                &request, &error),
              1);
    // 49 bytes of host plus ":65535" is 55 bytes, the same as the case above. Adding the 8 bytes
    // of CRLF, "Host" and the colon and space gives exactly 63.
    EXPECT_EQ(build_get_request(parts_of("http://" + std::string(49, 'a') + ":65535/"), 1, "UA",
                                8192, &request, &error),
              1);
    request = "untouched";
    // One more host byte makes 8 + 56 = 64 bytes, so the call returns 0 and the error reports 64
    // against 63.
    EXPECT_EQ(build_get_request(parts_of("http://" + std::string(56, 'a') + "/"), 1, "UA", 8192,
                                &request, &error),
              0);
    EXPECT_EQ(error, "请求头 Host 行过长: 64 字节, 上限 63 字节");
    EXPECT_EQ(request, "untouched");

    // The kept-alive request for this path takes exactly 4095 bytes and a NUL.
    std::string fixed =
        "GET  HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: UA"
        "\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
    // The path is a slash plus 4095 - fixed.size() - 1 letters. That makes the path 4095 -
    // fixed.size() bytes and the whole request exactly 4095.
    std::string path = "/" + std::string(4095 - fixed.size() - 1, 'p');
    EXPECT_EQ(build_get_request(parts_of("http://h" + path), 1, "UA", 4096, &request, &error), 1);
    EXPECT_EQ(request.size(), 4095u);
    // One more path byte gives 4096, which with the NUL no longer fits the 4096 size argument. The
    // same URL passes at 8192, so the limit comes from that argument.
    EXPECT_EQ(build_get_request(parts_of("http://h" + path + "p"), 1, "UA", 4096, &request, &error),
              0);
    EXPECT_EQ(error, "请求过长: 4096 字节, 上限 4095 字节");
    EXPECT_EQ(build_get_request(parts_of("http://h" + path + "p"), 1, "UA", 8192, &request, &error),
              1);
}

}  // namespace
