// GBK reads and writes the same on both systems (glibc's iconv on Linux, code page 936
// on Windows), for every two-byte sequence and every character of the first plane. A
// digest of the whole table, taken on Linux, is checked on both; a run with
// ZELVO_GBK_TABLE_DUMP=<file> writes the table itself, to compare two systems' line by
// line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/encoding.h"

namespace {

// FNV-1a, 64 bits: enough to tell two tables apart.
class Digest {
public:
    void add(const std::string& bytes) {
        for (unsigned char byte : bytes) value_ = (value_ ^ byte) * 0x100000001b3ULL;
        value_ = (value_ ^ 0xFF) * 0x100000001b3ULL;  // a separator no output ends with
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

std::string hex(const std::string& bytes) {
    std::string out;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

std::string utf8_of(char32_t value) {
    std::string out;
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
    return out;
}

// One entry of the table: what goes in, the lenient and the strict results.
struct Table {
    Digest digest;
    std::FILE* dump = nullptr;

    void add(const std::string& in, const std::string& lenient, const std::string& strict) {
        digest.add(in);
        digest.add(lenient);
        digest.add(strict);
        if (dump != nullptr) {
            std::fprintf(dump, "%s %s %s\n", hex(in).c_str(), hex(lenient).c_str(),
                         hex(strict).c_str());
        }
    }
};

// GBK to UTF-8 as iconv_convert gives it ("-" when it fails).
std::string strict_to_utf8(const std::string& gbk) {
    char out[16];
    std::size_t written = 0;
    return iconv_convert("GBK", "UTF-8", gbk.data(), gbk.size(), out, sizeof out, &written) < 0
               ? "-" + std::string(out, written)
               : std::string(out, written);
}

TEST(GbkTable, BothSystemsReadAndWriteTheSame) {
    Table table;
    const char* dump = std::getenv("ZELVO_GBK_TABLE_DUMP");
    if (dump != nullptr) table.dump = std::fopen(dump, "w");
    for (int lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        table.add(one, gbk_to_utf8(one), strict_to_utf8(one));
        for (int trail = 0; trail < 256; ++trail) {
            const std::string two = one + static_cast<char>(trail);
            table.add(two, gbk_to_utf8(two), strict_to_utf8(two));
        }
    }
    for (char32_t value = 1; value < 0x10000; ++value) {
        if (value >= 0xD800 && value <= 0xDFFF) continue;
        const std::string utf8 = utf8_of(value);
        table.add(utf8, utf8_to_gbk(utf8).value_or("-"), utf8_to_gbk_exact(utf8).value_or("-"));
    }
    if (table.dump != nullptr) std::fclose(table.dump);
    EXPECT_EQ(table.digest.value(), 0x31ffdc92700f92a9ULL);
}

}  // namespace
