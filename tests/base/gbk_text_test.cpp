#include "base/gbk_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(GbkText, CutNeverSplitsACharacter) {
    const std::string a3(3, 'a');
    const struct {
        std::string text;
        std::size_t max_bytes;
        std::string cut;
    } cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {a3 + "\xD6\xD0", 4, a3},  // a pair is kept whole or not at all
        {a3 + "\xD6\xD0" + "z", 5, a3 + "\xD6\xD0"},
        {a3 + "\x81\x40", 4, a3},           // lowest lead and trail
        {a3 + "\xFE\xFE", 4, a3},           // highest lead and trail
        {a3 + "\x81\x7F", 4, a3 + "\x81"},  // 0x7F is no trail: the lead stands alone
        {a3 + "\x81\x3F", 4, a3 + "\x81"},  // below the trail range
        {a3 + "\xFF\x40", 4, a3 + "\xFF"},  // 0xFF leads nothing
        {a3 + "\x80\x40", 4, a3 + "\x80"},  // nor does 0x80
        {a3 + "\x81", 3, a3},               // a lone lead at the end is one byte
        {"\xD6\xD0\xD6\xD0", 3, "\xD6\xD0"},
        {"\x81\x81\x40", 2, "\x81\x81"},  // the first lead takes the second as its trail
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk_cut(c.text, c.max_bytes), c.cut) << c.text << " / " << c.max_bytes;
    }
}

TEST(GbkText, FileNameLeadRangeIsGb2312) {
    EXPECT_FALSE(gb2312_is_lead_byte(0xA0));
    EXPECT_TRUE(gb2312_is_lead_byte(0xA1));
    EXPECT_TRUE(gb2312_is_lead_byte(0xFE));
    EXPECT_FALSE(gb2312_is_lead_byte(0xFF));
    EXPECT_TRUE(gbk_is_lead_byte(0x81));
    EXPECT_FALSE(gbk_is_lead_byte(0x80));
}
