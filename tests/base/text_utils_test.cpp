/*
 * Table-driven checks of the C-string helpers: in-place trimming, case-folding prefix and suffix
 * tests, two splitters that walk a cursor through a writable buffer, a clock formatter with a byte
 * limit, and two escapers of control bytes. The trimmer and the splitters write NUL bytes into the
 * buffer they are given, so every case first copies its input into a writable array or string.
 * Failures print the input, so a broken case is named in the output.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TextTrim, Cases) {
    struct Case {
        const char* input;
        const char* want;
    };
    const Case cases[] = {
        {" \tab c \r\n", "ab c"},
        {"plain", "plain"},
        {"", ""},
        {" \t\r\n ", ""},
        {"a\v", "a\v"},                              // vertical tab is not white space
        {"a\f", "a\f"},                              // nor form feed
        {"\xA1\xA1x\xA1\xA1", "\xA1\xA1x\xA1\xA1"},  // nor the GBK full-width space
        {"\n标题 \r\n", "标题"},
    };
    for (const Case& c : cases) {
        // text_trim writes terminators into its argument, so each literal is copied into the
        // string's own writable buffer; the pushed NUL keeps a terminator inside the string's
        // size.
        std::string buffer(c.input);
        buffer.push_back('\0');
        EXPECT_STREQ(text_trim(buffer.data()), c.want) << c.input;
    }
}

TEST(TextTrim, OverwritesTrailingWhiteInPlace) {
    char text[] = " \tword x \r\n";
    char* first = text_trim(text);
    EXPECT_EQ(first, text + 2);
    // Bytes 8 to 10 held ' ', '\r' and '\n' after "word x": every trailing white byte becomes NUL,
    // not only the first one.
    EXPECT_EQ(std::memcmp(text + 8, "\0\0\0", 3), 0);
    EXPECT_EQ(text[1], '\t');  // leading white space stays in the buffer
}

TEST(TextAffixes, NocaseTable) {
    struct Case {
        const char* text;
        const char* affix;
        int starts, ends;
    };
    // An empty affix matches only empty text, and an affix longer than the text matches at neither
    // end, as "ht" against "http" shows.
    const Case cases[] = {
        {"http://a/b.jpg", "HTTP", 1, 0},
        {"HTTPS://a", "http", 1, 0},
        {"", "", 1, 1},
        {"x", "", 0, 0},
        {"", "x", 0, 0},
        {"ht", "http", 0, 0},
        {"a.JPG_.WEBP", "_.webp", 0, 1},
        {"webp", "_.webp", 0, 0},
        {"//img.example/x", "//", 1, 0},
        {"\xC1x", "\xE1", 0, 0},  // only A-Z fold
        {"宝贝", "宝", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_starts_with_nocase(c.text, c.affix), c.starts) << c.text << " / " << c.affix;
        EXPECT_EQ(text_ends_with_nocase(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
    }
}

std::vector<std::string> cut_all(char* text, const char* separator, bool token) {
    std::vector<std::string> pieces;
    char* cursor = text;
    // Each splitter returns the current piece and moves the cursor past it; the loop ends when it
    // returns null.
    while (char* piece =
               token ? text_next_token(&cursor, separator) : text_cut_at(&cursor, separator)) {
        pieces.emplace_back(piece);
        if (pieces.size() > 20) break;  // a splitter that stops moving fails, not hangs
    }
    // After the last piece each splitter leaves the cursor null, which is what ends a walk.
    EXPECT_EQ(cursor, nullptr);
    return pieces;
}

TEST(TextSplit, CutAtSeparatorText) {
    char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 3";
    EXPECT_EQ(cut_all(head, "\r\n", false),
              (std::vector<std::string>{"HTTP/1.1 200 OK", "Content-Length: 3"}));
    char trailing[] = "a\r\n";
    // A separator at the very end still yields a final empty piece.
    EXPECT_EQ(cut_all(trailing, "\r\n", false), (std::vector<std::string>{"a", ""}));
    char empty_separator[] = "abc";
    // An empty separator never matches, so the whole text comes back as one piece.
    EXPECT_EQ(cut_all(empty_separator, "", false), (std::vector<std::string>{"abc"}));
    char* null_cursor = nullptr;
    EXPECT_EQ(text_cut_at(&null_cursor, "x"), nullptr);
    EXPECT_EQ(text_cut_at(nullptr, "x"), nullptr);
}

TEST(TextSplit, NextTokenKeepsEmptyPieces) {
    char list[] = "x;;y;";
    // text_next_token splits at any one byte of the separator set and keeps the empty piece
    // between two adjacent separators.
    EXPECT_EQ(cut_all(list, ";", true), (std::vector<std::string>{"x", "", "y", ""}));
    char mixed[] = "a^b;c";
    EXPECT_EQ(cut_all(mixed, "^;", true), (std::vector<std::string>{"a", "b", "c"}));
    char empty[] = "";
    // Empty text still gives one empty piece before the cursor goes null.
    EXPECT_EQ(cut_all(empty, ";", true), (std::vector<std::string>{""}));
}

TEST(ClockText, FormatsOrRefusesSmallBuffers) {
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    // Size 9 fits "HH:MM:SS" plus its terminator; the return value is the eight characters
    // written.
    ASSERT_EQ(clock_text(buffer, 9), 8);
    ASSERT_EQ(std::strlen(buffer), 8u);
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(buffer[i] >= '0' && buffer[i] <= '9') << buffer;
    EXPECT_EQ(buffer[2], ':');
    EXPECT_EQ(buffer[5], ':');
    EXPECT_EQ(buffer[9], 'z');  // nothing written past the size

    std::memset(buffer, 'z', sizeof buffer);
    // One byte short: 0 is returned and nothing is formatted, but the last byte within the size is
    // still set to NUL.
    EXPECT_EQ(clock_text(buffer, 8), 0);
    EXPECT_EQ(buffer[7], '\0');
    EXPECT_EQ(buffer[8], 'z');
    EXPECT_EQ(clock_text(buffer, 0), 0);
    EXPECT_EQ(buffer[8], 'z');
}

TEST(EscapeControlBytes, Table) {
    struct Case {
        // A std::string, so an embedded NUL such as the fourth case's is counted in the length and
        // escaped.
        std::string text;
        std::string escaped;
    };
    // Control bytes below 0x20 and 0x7F become escapes, CR, LF and tab by letter and the rest as
    // two lowercase hex digits; space, '~' and the GBK bytes pass through.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"\x1f ~", "\\x1f ~"},
        // GBK bytes, a trail byte 0x5C among them, stay as they are.
        {"\xCD\xBC\xC6\xAC \x81\x5C", "\xCD\xBC\xC6\xAC \x81\x5C"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escape_control_bytes(c.text), c.escaped);
    }
}

// A server's head shown as lines: only whole CR LF pairs stay line ends.
TEST(EscapeControlBytes, ButLineEnds) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // "\r\r\n" keeps only the pair: the first CR has no LF after it and is escaped, then CR LF
    // stays raw.
    const Case cases[] = {
        {"HTTP/1.1 500 x\r\nA: b\r\n\r\n", "HTTP/1.1 500 x\r\nA: b\r\n\r\n"},
        {"a\nb\rc\n\rd", "a\\nb\\rc\\n\\rd"},
        {"end\r", "end\\r"},
        {"\r\r\n\x1b\t", "\\r\r\n\\x1b\\t"},
        {"\xB4\xED\r\n", "\xB4\xED\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escape_control_bytes_but_line_ends(c.text), c.escaped);
    }
}

}  // namespace
