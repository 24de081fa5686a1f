/*
 * Tests not_a_picture, which takes a parsed response head and a saved body file and returns either
 * nothing or a refusal text naming the Content-Type and the body's first bytes. Each case writes
 * its body to a fresh temporary file, parses its head with http_parse_header, and compares the
 * result. One test expects exact refusal texts for pages, error replies and mistyped bodies. The
 * other expects every known picture signature, a typed SVG and each encoder-made fixture file to
 * pass.
 */
#include "download/content_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using picture_bytes::le32;
using test_support::TempDir;

// Joins the status line and each header line with CRLF, without a trailing CRLF: {"Content-Type:
// image/jpeg"} gives "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg". An empty list gives the bare
// status line, which is the "no Content-Type" case.
std::string head_with(const std::vector<std::string>& lines) {
    std::string head = "HTTP/1.1 200 OK";
    for (const std::string& line : lines) head += "\r\n" + line;
    return head;
}

// The head as the client hands it over, parsed.
ResponseHeader parsed(const std::optional<std::string>& head) {
    ResponseHeader header;
    // A nullopt head never reaches the parser, so the header stays default-constructed.
    if (head) http_parse_header("", *head, &header);
    return header;
}

std::optional<std::string> check(const std::optional<std::string>& head, const std::string& body) {
    // Each call owns its directory, so cases never share a file. A failed write is recorded as a
    // test failure, yet the check still runs on whatever file exists.
    TempDir dir;
    EXPECT_TRUE(dir.write("p.jpg", body));
    return not_a_picture(parsed(head), dir.file("p.jpg"));
}

// The length is given as nine because the literal holds the four JPEG start bytes plus " rest". In
// the two-types case all nine bytes appear escaped.
const std::string kJpeg("\xFF\xD8\xFF\xE0 rest", 9);
// A byte-order mark, XML declaration, comment and DOCTYPE with an internal subset all come before
// the svg root. It passes only under an SVG type, and under image/jpeg it is refused.
const std::string kSvg =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/svg11.dtd\" "
    "[<!ENTITY e \"x\">]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"/>";

// What a server sends in place of a picture, under a picture's type or none, is refused
// with the type and the first bytes named.
TEST(ContentCheck, PagesAndErrorsAreRefusedWithTheirTypeAndFirstBytes) {
    const std::string jpeg_type = head_with({"Content-Type: image/jpeg"});
    // Each text shows at most the first 16 body bytes, with non-text bytes written as \xNN. For
    // example, 600 spaces before <html> show as 16 spaces, and the JSON error shows as
    // {"ret":["FAIL_SY. Multi-byte text stops before a character that would be cut.
    const struct {
        const char* name;
        std::optional<std::string> head;
        std::string body;
        std::string text;
    } cases[] = {
        {"HTML after a byte-order mark", jpeg_type, "\xEF\xBB\xBF<!DOCTYPE html><p>x</p>",
         "返回的内容不是图片（Content-Type: image/jpeg，内容开头: \\xef\\xbb\\xbf<!DOCTYPE htm）"},
        {"UTF-16 HTML", head_with({}), std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14),
         "返回的内容不是图片（没有 Content-Type，内容开头: "
         "\\xff\\xfe<\\x00h\\x00t\\x00m\\x00l\\x00>\\x00）"},
        {"NUL before HTML", std::nullopt, std::string("\0<html>", 7),
         "返回的内容不是图片（没有 Content-Type，内容开头: \\x00<html>）"},
        {"600 spaces before HTML", head_with({"Content-Type: text/html"}),
         std::string(600, ' ') + "<html>",
         "返回的内容不是图片（Content-Type: text/html，内容开头: " + std::string(16, ' ') + "）"},
        {"JSON error as a JPEG", jpeg_type, R"({"ret":["FAIL_SYS_USER_VALIDATE"]})",
         R"(返回的内容不是图片（Content-Type: image/jpeg，内容开头: {"ret":["FAIL_SY）)"},
        {"JSON error without a type", head_with({}), R"({"ret":["FAIL_SYS_USER_VALIDATE"]})",
         R"(返回的内容不是图片（没有 Content-Type，内容开头: {"ret":["FAIL_SY）)"},
        {"two types, the body a JPEG",
         head_with({"Content-Type: image/jpeg", "Content-Type: text/html"}), kJpeg,
         "返回的内容不是图片（Content-Type 不一致: image/jpeg, text/html，内容开头: "
         "\\xff\\xd8\\xff\\xe0 rest）"},
        {"an SVG not typed as one", jpeg_type, kSvg,
         "返回的内容不是图片（Content-Type: image/jpeg，内容开头: \\xef\\xbb\\xbf<?xml version）"},
        {"typed SVG, HTML body", head_with({"Content-Type: image/svg+xml"}), "<html><svg></svg>",
         "返回的内容不是图片（Content-Type: image/svg+xml，内容开头: <html><svg></svg）"},
        {"typed SVG, another root", head_with({"Content-Type: image/svg+xml"}), "<svgx/>",
         "返回的内容不是图片（Content-Type: image/svg+xml，内容开头: <svgx/>）"},
        // A page's text reads as text, UTF-8 or GBK, a character cut at the end left out.
        {"UTF-8 page", head_with({"Content-Type: text/html"}),
         "<p>\xE8\xAE\xBF\xE9\x97\xAE\xE5\x8F\x97\xE9\x99\x90</p>",
         "返回的内容不是图片（Content-Type: text/html，内容开头: <p>访问受限<）"},
        {"GBK page", head_with({}), std::string("<p>访问受限，请稍后") + "\n",
         "返回的内容不是图片（没有 Content-Type，内容开头: <p>访问受限，请）"},
        {"BM starting a text", head_with({}), "BMW cars for sale, best prices",
         "返回的内容不是图片（没有 Content-Type，内容开头: BMW cars for sal）"},
        {"an icon of no images", head_with({}), std::string("\0\0\1\0\0\0", 6),
         "返回的内容不是图片（没有 Content-Type，内容开头: \\x00\\x00\\x01\\x00\\x00\\x00）"},
        {"control bytes of the type", head_with({"Content-Type: text/html\x1b[2J"}), "x",
         "返回的内容不是图片（Content-Type: text/html\\x1b[2J，内容开头: x）"},
        {"empty", jpeg_type, "", "返回的内容不是图片（Content-Type: image/jpeg，内容为空）"},
    };
    // SCOPED_TRACE adds the case name to any failure message, since all cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.head, c.body), c.text);
    }
}

// A picture is what its first bytes are, whatever the type says; an SVG only when typed
// as one.
TEST(ContentCheck, PicturesPassByTheirSignature) {
    // Every passing case has a head, possibly the bare status line, so no optional is needed.
    const struct {
        const char* name;
        std::string head;
        std::string body;
    } cases[] = {
        {"JPEG", head_with({"Content-Type: image/jpeg"}), kJpeg},
        {"JPEG typed as a page", head_with({"Content-Type: text/html"}), kJpeg},
        {"one type twice", head_with({"content-type: image/JPEG", "Content-Type: image/jpeg; q=1"}),
         kJpeg},
        {"PNG", head_with({}), "\x89PNG\r\n\x1A\n rest"},
        {"GIF87a", head_with({}), "GIF87a rest"},
        {"GIF89a", head_with({}), "GIF89a rest"},
        {"BMP", head_with({}), "BM" + le32(70) + le32(0) + le32(54) + le32(40) + "rest"},
        {"BMP core header", head_with({}), "BM" + le32(70) + le32(0) + le32(26) + le32(12)},
        {"WebP", head_with({}), "RIFF" + le32(100) + "WEBPVP8 "},
        {"AVIF", head_with({}), le32(0x20000000) + "ftypavif" + le32(0)},
        {"HEIC", head_with({}), le32(0x18000000) + "ftypheic" + le32(0)},
        {"HEIF", head_with({}), le32(0x18000000) + "ftypmif1" + le32(0)},
        {"TIFF, little-endian", head_with({}), std::string("II*\0\x08\0\0\0", 8)},
        {"TIFF, big-endian", head_with({}), std::string("MM\0*\0\0\0\x08", 8)},
        {"ICO", head_with({}), std::string("\0\0\1\0\1\0 rest", 11)},
        {"SVG", head_with({"Content-Type: image/svg+xml"}), kSvg},
        {"SVG, type with parameters", head_with({"Content-Type: Image/SVG+XML; charset=utf-8"}),
         "<svg>\n</svg>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.head, c.body), std::nullopt);
    }
    // Files made by encoders.
    const std::string probe_fixtures = std::string(ZELVO_TEST_DATA) + "/probe";
    // Each file in the probe folder must pass with no Content-Type. The prefix test (rfind at 0)
    // skips files named make_fixtures*, which are not pictures.
    for (const auto& entry : std::filesystem::directory_iterator(probe_fixtures)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("make_fixtures", 0) == 0) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(not_a_picture(parsed(head_with({})), entry.path().string()), std::nullopt);
    }
}

}  // namespace
