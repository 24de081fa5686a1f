/*
 * Tests the URL helpers through tables of inputs and expected outputs. url_parse splits an address
 * into host, request target, port and TLS flag, or refuses it. url_text writes parsed parts back
 * as text, and url_resolve joins a server's reference to a base address. url_decode,
 * url_file_extension and hex_to_int handle percent escapes, file extensions and hex numbers. Each
 * table loop puts its input in SCOPED_TRACE, so a failing row is named in the output.
 */
#include "http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One row of the url_parse table. A refused address expects empty host and path, port 0 and tls
// false, so the parts must hold exactly those values after a refusal.
struct ParseCase {
    std::string address;
    // 1 when url_parse takes the address, 0 when it refuses it.
    int accepted;
    const char* host;
    const char* path;  // the request target
    // The scheme's default, 80 or 443, when the port is missing or empty. Leading zeros are
    // dropped, so "00081" gives 81.
    int port;
    bool tls;
};

TEST(UrlParse, Table) {
    // A port must be all digits and lie between 1 and 65535, so "+80", " 12" and "-1" fail, and
    // "99999999999" must be refused rather than wrap into range. A missing path becomes "/", a
    // query stays in the target, a fragment is dropped, and "//h/p.jpg" is read as http.
    const ParseCase cases[] = {
        {"http://host", 1, "host", "/", 80, false},
        {"https://a.b.c/x/y.jpg?s=1#f", 1, "a.b.c", "/x/y.jpg?s=1", 443, true},
        {"http://host:8080/p", 1, "host", "/p", 8080, false},
        // The scheme decides TLS, the port does not.
        {"https://host:8443/p", 1, "host", "/p", 8443, true},
        {"HTTPS://h/", 1, "h", "/", 443, true},
        {"Http://h:443/", 1, "h", "/", 443, false},
        {"https://h:80/", 1, "h", "/", 80, true},
        {"//h/p.jpg", 1, "h", "/p.jpg", 80, false},
        {"http://h:8443", 1, "h", "/", 8443, false},
        {"http://h:65535/x", 1, "h", "/x", 65535, false},
        {"http://h:00081/x", 1, "h", "/x", 81, false},
        {"http://h:/x", 1, "h", "/x", 80, false},  // an empty port is the default
        {"https://h:/x", 1, "h", "/x", 443, true},
        // The authority ends at "?" or "#" as well; a fragment is never sent.
        {"http://host?q=1", 1, "host", "/?q=1", 80, false},
        {"http://host#f/g", 1, "host", "/", 80, false},
        {"http://h/a@b", 1, "h", "/a@b", 80, false},
        // Dot segments go from the path, never from the query.
        {"http://h/../image/png", 1, "h", "/image/png", 80, false},
        {"http://h/a/./b/../../c/.", 1, "h", "/c/", 80, false},
        {"http://h/a/..", 1, "h", "/", 80, false},
        {"http://h/a/b/..?u=/x/../y#/../z", 1, "h", "/a/?u=/x/../y", 80, false},
        {"http://h/a..b/.c/..d", 1, "h", "/a..b/.c/..d", 80, false},
        // Bytes outside printable ASCII go out percent-encoded from UTF-8; "%" stays.
        {"http://h/\xD6\xD0\xCE\xC4.jpg?n=\xCD\xBC", 1, "h", "/%E4%B8%AD%E6%96%87.jpg?n=%E5%9B%BE",
         80, false},
        {"http://h/%E4%B8%AD.jpg?q=%zz", 1, "h", "/%E4%B8%AD.jpg?q=%zz", 80, false},
        {"http://h/a b\tc.jpg?q=x y", 1, "h", "/a%20b%09c.jpg?q=x%20y", 80, false},
        {"http://h/100%.jpg\x7F", 1, "h", "/100%.jpg%7F", 80, false},
        // Refused: other schemes, no host, user information, ports outside 1-65535 or
        // not in digits, CR or LF.
        {"ftp://host/", 0, "", "", 0, false},
        {"httpx://host/", 0, "", "", 0, false},
        {"http:/x", 0, "", "", 0, false},
        {"http:h/x", 0, "", "", 0, false},
        {"host/path", 0, "", "", 0, false},
        {"http", 0, "", "", 0, false},
        {"http/", 0, "", "", 0, false},
        {"http:/", 0, "", "", 0, false},
        {"http://:81/x", 0, "", "", 0, false},
        {"http:///x", 0, "", "", 0, false},
        {"http://user@h/x", 0, "", "", 0, false},
        {"https://user:secret@h/x", 0, "", "", 0, false},
        {"http://h:83616/x", 0, "", "", 0, false},
        {"http://h:65536/x", 0, "", "", 0, false},
        {"http://h:0/x", 0, "", "", 0, false},
        {"http://h:99999999999/x", 0, "", "", 0, false},
        {"http://h:-1/x", 0, "", "", 0, false},
        {"http://h:+80/x", 0, "", "", 0, false},
        {"http://h: 12/x", 0, "", "", 0, false},
        {"http://h:12ab/x", 0, "", "", 0, false},
        {"http://h/a\rb", 0, "", "", 0, false},
        {"http://h/a\nb", 0, "", "", 0, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.address);
        UrlParts parts;
        // An ASSERT, so the test stops at the first row wrongly accepted or refused instead of
        // checking its fields.
        ASSERT_EQ(url_parse(c.address, &parts), c.accepted);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.tls, c.tls);
        url_parts_free(&parts);
        // A second free must do no harm, and after both, host and path are empty.
        url_parts_free(&parts);
        EXPECT_TRUE(parts.host.empty() && parts.path.empty());
    }
}

TEST(UrlParse, RefusesEmbeddedNul) {
    UrlParts parts;
    EXPECT_EQ(url_parse(std::string("http://h/a\0b", 12), &parts), 0);
}

TEST(UrlText, DefaultPortsAreLeftOut) {
    // A port is left out only when it is the scheme's default: 443 under https goes, 80 under
    // https stays, and "//h:443" becomes http with 443 kept. The fragment is dropped, and dot
    // segments are already gone after url_parse.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:80/a?b#c", "http://h/a?b"},
        {"HTTPS://h:443/", "https://h/"},
        {"https://h:80/", "https://h:80/"},
        {"//h:443/x/../y", "http://h:443/y"},
    };
    for (const auto& [address, text] : cases) {
        UrlParts parts;
        ASSERT_EQ(url_parse(address, &parts), 1) << address;
        EXPECT_EQ(url_text(parts), text);
    }
}

struct ResolveCase {
    std::string base;
    std::string reference;
    std::string resolved;
};

void expect_resolved(const std::vector<ResolveCase>& cases) {
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.reference);
        EXPECT_EQ(url_resolve(c.base, c.reference), c.resolved);
    }
}

// RFC 3986 section 5.4.1.
TEST(UrlResolve, NormalExamples) {
    const std::string base = "http://a/b/c/d;p?q";
    // An empty reference gives the base with its query, while "#s" adds a fragment to the whole
    // base.
    expect_resolved({
        {base, "g:h", "g:h"},
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "g/", "http://a/b/c/g/"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g?y", "http://a/b/c/g?y"},
        {base, "#s", "http://a/b/c/d;p?q#s"},
        {base, "g#s", "http://a/b/c/g#s"},
        {base, "g?y#s", "http://a/b/c/g?y#s"},
        {base, ";x", "http://a/b/c/;x"},
        {base, "g;x", "http://a/b/c/g;x"},
        {base, "g;x?y#s", "http://a/b/c/g;x?y#s"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "./", "http://a/b/c/"},
        {base, "..", "http://a/b/"},
        {base, "../", "http://a/b/"},
        {base, "../g", "http://a/b/g"},
        {base, "../..", "http://a/"},
        {base, "../../", "http://a/"},
        {base, "../../g", "http://a/g"},
    });
}

// RFC 3986 section 5.4.2 (strict parser: "http:g" keeps its scheme).
TEST(UrlResolve, AbnormalExamples) {
    const std::string base = "http://a/b/c/d;p?q";
    // "g?y/../x" keeps its dot segments because they sit in the query, and "g#s/../x" keeps them
    // because they sit in the fragment.
    expect_resolved({
        {base, "../../../g", "http://a/g"},
        {base, "../../../../g", "http://a/g"},
        {base, "/./g", "http://a/g"},
        {base, "/../g", "http://a/g"},
        {base, "g.", "http://a/b/c/g."},
        {base, ".g", "http://a/b/c/.g"},
        {base, "g..", "http://a/b/c/g.."},
        {base, "..g", "http://a/b/c/..g"},
        {base, "./../g", "http://a/b/g"},
        {base, "./g/.", "http://a/b/c/g/"},
        {base, "g/./h", "http://a/b/c/g/h"},
        {base, "g/../h", "http://a/b/c/h"},
        {base, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {base, "g;x=1/../y", "http://a/b/c/y"},
        {base, "g?y/./x", "http://a/b/c/g?y/./x"},
        {base, "g?y/../x", "http://a/b/c/g?y/../x"},
        {base, "g#s/./x", "http://a/b/c/g#s/./x"},
        {base, "g#s/../x", "http://a/b/c/g#s/../x"},
        {base, "http:g", "http:g"},
    });
}

// What servers send: a "/" in the query is no directory, "//host" keeps the scheme.
TEST(UrlResolve, ServerLocations) {
    // The "/" inside "?url=image/png" does not make a directory, so "image/png" joins the base
    // path "/". A reference with its own scheme comes back as given, ftp and an upper-case HTTPS
    // included, though an http one loses its dot segments. Space, tab, CR and LF are
    // percent-encoded.
    expect_resolved({
        {"http://H/redirect-to?url=image/png", "image/png", "http://H/image/png"},
        {"http://h/p?r=/q/s", "c", "http://h/c"},
        {"http://h/x/y?z", "/a/b", "http://h/a/b"},
        {"https://h/x/y?z", "c", "https://h/x/c"},
        {"http://host", "a", "http://host/a"},
        {"http://h:81/x/y", "/z", "http://h:81/z"},
        {"http://h:81/p", "//g:82/q", "http://g:82/q"},
        {"https://h/p", "//g/q?r", "https://g/q?r"},
        {"http://h/x", "HTTPS://g/k", "HTTPS://g/k"},
        {"http://h/x", "ftp://g/k", "ftp://g/k"},
        {"http://h/a/b", "../image/png", "http://h/image/png"},
        {"http://h/a/b", "http://g/1/../2", "http://g/2"},
        // A server's bytes are encoded as they stand; nothing may break the request line.
        {"http://h/a", "\xE4\xB8\xAD \xE6\x96\x87.jpg", "http://h/%E4%B8%AD%20%E6%96%87.jpg"},
        {"http://h/a", "b\r\nX: 1\t", "http://h/b%0D%0AX:%201%09"},
        {"http://h/a", "%E4%B8%AD?q=%2F", "http://h/%E4%B8%AD?q=%2F"},
    });
}

TEST(UrlDecode, Table) {
    struct Case {
        std::string input;
        int length;
        std::string output;
    };
    // '+' becomes a space, and a "%" without two hex digits stays as it is. The length is the
    // number of input bytes read, and the return is the decoded length: 6 for the first row, from
    // "A", "J", " ", "x", "%" and "2".
    const Case cases[] = {
        {"%41%4a+x%2", 10, "AJ x%2"},
        {"%zz", 3, "%zz"},
        {"%4", 2, "%4"},
        {"a%41", 3, "a%4"},  // the length ends the text before the second digit
        {"%e4%B8%ad", 9, "\xe4\xb8\xad"},
        {"abc", 0, ""},
        {"++", 2, "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A copy, since url_decode rewrites the bytes in place. Comparing through c_str shows it
        // writes a NUL at the returned length, as the "abc" row with length 0 gives "".
        std::string buffer = c.input;
        EXPECT_EQ(url_decode(buffer.data(), c.length), static_cast<int>(c.output.size()));
        EXPECT_STREQ(buffer.c_str(), c.output.c_str());
    }
}

TEST(UrlFileExtension, Table) {
    struct Case {
        const char* address;
        int max;
        const char* extension;  // null: none
    };
    // Only the text after the last "/" counts, so "dir.old/file" has none and the "/" in "a.b/c"
    // leaves just "c". The text ends at "?" when one is present, else at "#", so "gif#x" keeps its
    // "#x". max caps the length, giving "verylong". A trailing dot or no "/" at all gives none.
    const Case cases[] = {
        {"https://h/a/b.jpg_.webp?x=1", 8, "webp"},
        {"https://h/dir.old/file", 8, nullptr},
        {"http://h/p.jpeg", 8, "jpeg"},
        {"http://h/p.verylongextension", 8, "verylong"},
        {"http://h/p.png#frag", 8, "png"},
        {"http://h/p.gif#x?y", 8, "gif#x"},
        {"http://h/p.", 8, nullptr},
        {"no-slash.jpg", 8, nullptr},
        {"http://h/p.jpg?u=a.b/c", 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Filled with "garbage" so that a row without an extension shows the function clears out
        // to "".
        char out[16] = "garbage";
        char* result = url_file_extension(c.address, out, c.max);
        if (c.extension == nullptr) {
            EXPECT_EQ(result, nullptr);
            EXPECT_STREQ(out, "");
        } else {
            EXPECT_EQ(result, out);
            EXPECT_STREQ(out, c.extension);
        }
    }
}

TEST(HexToInt, Table) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading spaces and tabs are skipped, and reading stops at the first non-hex character. Any
    // single character followed by "x" is skipped as a prefix, so "Zx1A" reads like "0x1A". "",
    // "g1" and "x" give 0. Values wrap in 32 bits, so "80000000" gives INT32_MIN and nine f's give
    // -1.
    const Case cases[] = {
        {"0", 0},
        {"  10", 16},
        {"\t1a3f;ext=1", 0x1A3F},
        {"ff\r\n", 255},
        {"0x1A", 0x1A},
        {"Zx1A", 0x1A},
        {"", 0},
        {"g1", 0},
        {"x", 0},
        {"7fffffff", 0x7fffffff},
        {"80000000", INT32_MIN},
        {"fffffffff", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex_to_int(c.text), c.value);
    }
}

}  // namespace
