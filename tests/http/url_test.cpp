#include "http/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char* address;
    int accepted;
    const char* host;
    const char* path;
    int port;
};

TEST(UrlParse, Table) {
    const ParseCase cases[] = {
        {"http://host", 1, "host", "/", 80},
        {"https://a.b.c/x/y.jpg?s=1#f", 1, "a.b.c", "/x/y.jpg?s=1#f", 443},
        {"http://host:8080/p", 1, "host", "/p", 8080},
        {"https://host:8443/p", 1, "host", "/p", 8443},
        {"//h/p.jpg", 1, "h", "/p.jpg", 80},
        {"HTTPS://h/", 1, "h", "/", 80},
        {"http://host?q=1", 1, "host?q=1", "/", 80},
        {"http://:81/x", 1, "", "/x", 81},
        {"http:///x", 1, "", "/x", 80},
        {"http://h:/x", 1, "h", "/x", 0},
        {"http://h: 12ab/x", 1, "h", "/x", 12},
        {"http://h:99999999999/x", 1, "h", "/x", 2147483647},
        {"http://h:8443", 1, "h", "/", 8443},
        {"http:/x", 1, "", "/", 80},
        {"ftp://host/", 0, "", "", 0},
        {"host/path", 0, "", "", 0},
        {"http", 0, "", "", 0},
        // Too short to hold the two slashes after the scheme: never read past the text.
        {"http/", 0, "", "", 0},
        {"http:/", 0, "", "", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.address);
        UrlParts parts;
        ASSERT_EQ(url_parse(c.address, &parts), c.accepted);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.port, c.port);
        url_parts_free(&parts);
        url_parts_free(&parts);
        EXPECT_TRUE(parts.host.empty() && parts.path.empty());
    }
}

TEST(UrlParse, RefusesEmbeddedNul) {
    UrlParts parts;
    EXPECT_EQ(url_parse(std::string("http://h/a\0b", 12), &parts), 0);
}

TEST(UrlDecode, Table) {
    struct Case {
        std::string input;
        int length;
        std::string output;
    };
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
