#include "base/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_check.h"

namespace {

// UTF-8 inputs are written as escapes: narrow literals of the program are GBK.
constexpr const char* kRedUtf8 = "\xE7\xBA\xA2";                 // 红
constexpr const char* kColourUtf8 = "\xE9\xA2\x9C\xE8\x89\xB2";  // 颜色
constexpr const char* kGrinUtf8 = "\xF0\x9F\x98\x80";            // an emoji, no GBK form

TEST(Utf8ToGbk, ConvertsDropsOrFails) {
    struct Case {
        std::string input;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"plain ASCII 123", "plain ASCII 123"},
        {kRedUtf8, "红"},
        {std::string(kColourUtf8) + "-XL", "颜色-XL"},
        {"", ""},
        // A character without a GBK form is dropped and the rest kept.
        {std::string("a") + kGrinUtf8 + kRedUtf8, "a红"},
        {std::string(kRedUtf8) + kGrinUtf8, "红"},
        {kGrinUtf8, ""},
        {"a\xFF"
         "b",
         "ab"},  // a byte that is not UTF-8 is dropped the same way
        // Input that ends inside a UTF-8 sequence is a failure.
        {std::string("a") + "\xE7\xBA", std::nullopt},
        {std::string(kGrinUtf8) + "\xE7", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_gbk(std::string_view(c.input)), c.want) << c.input;
    }
}

// Paths, addresses and names must come through whole or not at all.
TEST(Utf8ToGbkExact, WholeOrNothing) {
    struct Case {
        std::string input;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"plain ASCII 123", "plain ASCII 123"},
        {std::string("/tmp/") + kColourUtf8 + "/x", "/tmp/颜色/x"},
        {"", ""},
        {std::string("/tmp/") + kGrinUtf8 + "x", std::nullopt},  // no GBK form
        {"\xED\x95\x9C", std::nullopt},                          // Korean: no GBK form
        {"a\xFF"
         "b",
         std::nullopt},                                 // not UTF-8
        {"a\xC0\xAF", std::nullopt},                    // overlong '/'
        {std::string("a") + "\xE7\xBA", std::nullopt},  // cut off
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_gbk_exact(c.input), c.want) << c.input;
}

// The C library may stop a long //IGNORE conversion part-way after a dropped
// character; the whole text must still come through.
TEST(Utf8ToGbk, LongTextWithManyDroppedCharacters) {
    std::string input, want;
    for (int i = 0; i < 30000; ++i) {
        input += kGrinUtf8;
        input += kRedUtf8;
        want += "红";
    }
    std::optional<std::string> got = utf8_to_gbk(std::string_view(input));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), want.size());
    EXPECT_TRUE(*got == want);
}

TEST(IconvConvert, UnknownSetLeavesOutputUntouched) {
    char output[8] = "keep";
    std::size_t written = 99;
    EXPECT_EQ(iconv_convert("NO-SUCH-SET", "GBK", "abc", 3, output, sizeof output, &written), -1);
    EXPECT_STREQ(output, "keep");
    EXPECT_EQ(written, 99u);
}

TEST(IconvConvert, FailureKeepsWhatWasProduced) {
    char output[16];
    std::size_t written = 0;
    EXPECT_EQ(iconv_convert("utf-8", "gbk", "ab\xE7\xBA", 4, output, sizeof output, &written), -1);
    EXPECT_EQ(written, 2u);
    EXPECT_STREQ(output, "ab");
}

TEST(IconvConvert, NeverWritesPastTheOutputArea) {
    char output[6];
    std::memset(output, 'z', sizeof output);
    std::size_t written = 0;
    // Ten ASCII bytes into an area of four: fails, and the NUL stays inside the area.
    EXPECT_EQ(iconv_convert("UTF-8", "GBK", "0123456789", 10, output, 4, &written), -1);
    EXPECT_EQ(written, 3u);
    EXPECT_STREQ(output, "012");
    EXPECT_EQ(output[4], 'z');
    // Embedded NUL bytes are converted like any other byte.
    EXPECT_EQ(iconv_convert("UTF-8", "GBK", "a\0b", 3, output, sizeof output, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(std::memcmp(output, "a\0b\0", 4), 0);
}

TEST(GbkToUtf8, ConvertsAndMarksBadBytes) {
    struct Case {
        std::string input;
        std::string want;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"红", kRedUtf8},
        {"颜色/主图-1.jpg", std::string(kColourUtf8) + "/\xE4\xB8\xBB\xE5\x9B\xBE-1.jpg"},
        {"", ""},
        {"a\xBA", "a\xEF\xBF\xBD"},  // a lead byte at the end
        {"\xFFx", "\xEF\xBF\xBDx"},  // a byte that starts no character
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(gbk_to_utf8(c.input), c.want) << c.input;
}

TEST(Utf8Check, WellFormedOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII", true},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", true},  // 中 and an emoji
        {"\xE4\xB8", false},                     // cut off at the end
        {"\x80", false},                         // stray continuation byte
        {"\xC0\x80", false},                     // overlong NUL
        {"\xED\xA0\x80", false},                 // surrogate
        {"\xF4\x90\x80\x80", false},             // above U+10FFFF
        {"t\xE9st", false},                      // Latin-1
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
