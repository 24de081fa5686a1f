#pragma once
// The bridge between the exchange's HTTP/1.1 texts and HTTP/2's header fields, so that
// one exchange engine serves both: the request text it builds becomes the fields of a
// GET stream, and a stream's response fields become the head text it parses. Pure
// functions; any thread.
#include <string>
#include <string_view>
#include <vector>

struct H2Field {
    std::string name;  // lower case
    std::string value;
};

// The fields of an HTTP/2 GET from a request head ("GET <target> HTTP/1.x", header
// lines, blank line): the pseudo-header fields from the request line and Host, then
// the other headers with lower-case names. Connection-specific headers (Connection,
// Keep-Alive, Proxy-Connection, Transfer-Encoding, Upgrade) have no place in HTTP/2 and
// are left out. False when the text is no GET request head.
bool h2_request_fields(std::string_view request, std::vector<H2Field>* fields);

// The head an HTTP/1.1 server would have sent: "HTTP/1.1 <status>", then a
// "name: value" line for each field, joined by CR LF, without the blank line.
std::string h2_response_head(int status, const std::vector<H2Field>& fields);
