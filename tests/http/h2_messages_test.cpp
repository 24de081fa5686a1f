// The bridge between the exchange's HTTP/1.1 texts and HTTP/2's fields.
#include "http/h2_messages.h"

#include <gtest/gtest.h>

namespace {

// The request text carries Connection and Keep-Alive, but the expected list has neither. Host
// turns into :authority and sits after :scheme "https". The remaining headers keep their order
// with lower-cased names.
TEST(H2Messages, RequestTextBecomesFieldsWithoutConnectionHeaders) {
    std::vector<H2Field> fields;
    ASSERT_TRUE(h2_request_fields(
        "GET /i/a.jpg?x=1 HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Z/1\r\nHost: img.example:8443\r\n"
        "Connection: keep-alive\r\nKeep-Alive: 5\r\n\r\n",
        &fields));
    std::vector<std::pair<std::string, std::string>> got;
    for (const H2Field& f : fields) got.emplace_back(f.name, f.value);
    const std::vector<std::pair<std::string, std::string>> want{
        {":method", "GET"},        {":scheme", "https"}, {":authority", "img.example:8443"},
        {":path", "/i/a.jpg?x=1"}, {"accept", "*/*"},    {"user-agent", "Z/1"}};
    EXPECT_EQ(got, want);
}

// Each text must be refused: an empty text, a head without its closing blank line, a POST, a head
// without Host, an empty target, and a line with no colon.
TEST(H2Messages, NoRequestHeadIsRefused) {
    std::vector<H2Field> fields;
    for (const char* text :
         {"", "GET /a HTTP/1.1\r\nHost: h\r\n", "POST /a HTTP/1.1\r\nHost: h\r\n\r\n",
          "GET /a HTTP/1.1\r\nAccept: */*\r\n\r\n", "GET  HTTP/1.1\r\nHost: h\r\n\r\n",
          "GET /a HTTP/1.1\r\nbad line\r\nHost: h\r\n\r\n"}) {
        EXPECT_FALSE(h2_request_fields(text, &fields)) << text;
    }
}

// The expected head is "HTTP/1.1 <status>" with no reason phrase. Fields are joined by CRLF and
// there is no trailing CRLF, so an empty field list gives only the status line.
TEST(H2Messages, ResponseFieldsBecomeAnHttp11Head) {
    EXPECT_EQ(h2_response_head(302, {{"location", "/b.jpg"}, {"content-length", "0"}}),
              "HTTP/1.1 302\r\nlocation: /b.jpg\r\ncontent-length: 0");
    EXPECT_EQ(h2_response_head(200, {}), "HTTP/1.1 200");
}

}  // namespace
