/*
 * Tests parse_item_data, which turns a pasted block (a title line, then comma-separated fields of
 * main pictures, colour pictures, description pictures, colour names and an optional page address)
 * into one ItemRecord or a rejection with a message. The ItemList passed in is only read, to
 * refuse a title already present; no test sees parse_item_data add to it. The tests cover field
 * rules, several blocks in one paste, title cutting at two-byte character boundaries, the
 * agreement between a parsed record and encode_item_list/decode_item_list, large random input, and
 * decode_item_text, which percent-decodes UTF-8 and converts it to GBK.
 */
#include "intake/item_data.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "intake/item_store.h"

namespace {

using namespace std::string_literals;

using Names = std::vector<std::optional<std::string>>;
using Strings = std::vector<std::string>;

// Colour names arrive percent-encoded in UTF-8; expected results are GBK literals.
constexpr const char* kRedPct = "%E7%BA%A2";      // 红
constexpr const char* kColourPct = "%E8%89%B2";   // 色
constexpr const char* kBlackPct = "%E9%BB%91";    // 黑
constexpr const char* kBluePct = "%E8%93%9D";     // 蓝
constexpr const char* kGrinPct = "%F0%9F%98%80";  // an emoji: no GBK form

// Replaces each LF with the given line end, so one paste can be tried with both: "a\nb" with
// "\r\n" gives "a\r\nb".
std::string with_line_ends(std::string text, const char* line_end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}

// One item block as the maker's page writes it.
std::string shop_paste() {
    // Fields in order: main pictures (one "//" address and one repeat of the first), colour
    // pictures with a repeat, description pictures with a repeat, three colour names (the second
    // with '+2', the third holding an emoji) and a page address whose query has %3A.
    return std::string("【官方正品】夏季新款纯棉T恤 男士短袖\n") +
           "https://img.alicdn.com/imgextra/i1/2200/O1CN01a.jpg_.webp;"
           "//img.alicdn.com/imgextra/i2/2200/O1CN01b.jpg;"
           "HTTPS://img.alicdn.com/bao/uploaded/i3/c.png?x=1;"
           "https://img.alicdn.com/imgextra/i1/2200/O1CN01a.jpg_.webp;,"
           "https://gd1.alicdn.com/red.jpg;https://gd1.alicdn.com/red.jpg;"
           "https://gd2.alicdn.com/black.jpg,"
           "https://img.alicdn.com/desc/d1.jpg;https://img.alicdn.com/desc/d2.gif?v=2;"
           "https://img.alicdn.com/desc/d1.jpg," +
           kRedPct + kColourPct + ";" + kRedPct + kColourPct + "+2;" + kGrinPct + kBlackPct + "," +
           "https://item.taobao.com/item.htm?id=6543210&ali_refid=a%3Ab\n";
}

class ItemDataLineEnds : public ::testing::TestWithParam<const char*> {};

TEST_P(ItemDataLineEnds, ShopPasteBecomesOneRecord) {
    ItemList list;
    // The 1 makes description pictures required; this paste has two, so it passes.
    ItemDataResult result = parse_item_data(with_line_ends(shop_paste(), GetParam()), 1, list);
    ASSERT_TRUE(result.record) << (result.message ? result.message : "");
    EXPECT_EQ(result.rejection, ItemDataRejection::None);
    EXPECT_EQ(result.message, nullptr);
    const ItemRecord& r = *result.record;
    EXPECT_EQ(r.title, "【官方正品】夏季新款纯棉T恤 男士短袖");
    EXPECT_EQ(r.state.load(), ItemState::Ready);
    // "//" addresses and bare names are not taken; repeats are kept once.
    EXPECT_EQ(r.main_images, (Strings{"https://img.alicdn.com/imgextra/i1/2200/O1CN01a.jpg_.webp",
                                      "HTTPS://img.alicdn.com/bao/uploaded/i3/c.png?x=1"}));
    // Colour pictures stay parallel to their names, repeats included.
    EXPECT_EQ(r.colour_images,
              (Strings{"https://gd1.alicdn.com/red.jpg", "https://gd1.alicdn.com/red.jpg",
                       "https://gd2.alicdn.com/black.jpg"}));
    // Description pictures drop repeats as main pictures do: d1, d2, d1 gives d1, d2.
    EXPECT_EQ(r.desc_images, (Strings{"https://img.alicdn.com/desc/d1.jpg",
                                      "https://img.alicdn.com/desc/d2.gif?v=2"}));
    // A name with a character that has no GBK form is no name, not a shortened one.
    EXPECT_EQ(r.colour_names, (Names{"红色", "红色 2", std::nullopt}));
    // The page address is percent-decoded too: a%3Ab becomes a:b.
    EXPECT_EQ(r.page_url, "https://item.taobao.com/item.htm?id=6543210&ali_refid=a:b");
}

INSTANTIATE_TEST_SUITE_P(CrLfAndLf, ItemDataLineEnds, ::testing::Values("\r\n", "\n"));

TEST(ItemData, SeveralBlocksLastTitleWinsPicturesAccumulate) {
    // Two blocks: the second has an empty description field (",,") and its own page address.
    std::string paste = std::string("第一件\r\n") +
                        "https://a/1.jpg;https://a/2.jpg,https://c/1.jpg,https://d/1.jpg," +
                        kRedPct +
                        ",https://item.taobao.com/item.htm?id=1\r\n"
                        "第二件\r\n"
                        "https://a/2.jpg;https://a/3.jpg,https://c/2.jpg,," +
                        kBlackPct + ",https://item.taobao.com/item.htm?id=2";
    ItemList list;
    ItemDataResult result = parse_item_data(paste, 1, list);
    ASSERT_TRUE(result.record);
    const ItemRecord& r = *result.record;
    // Title and page address come from the last block; pictures are appended across blocks with
    // repeats dropped (a/2.jpg once), and names are appended in order.
    EXPECT_EQ(r.title, "第二件");
    EXPECT_EQ(r.page_url, "https://item.taobao.com/item.htm?id=2");
    EXPECT_EQ(r.main_images, (Strings{"https://a/1.jpg", "https://a/2.jpg", "https://a/3.jpg"}));
    EXPECT_EQ(r.colour_images, (Strings{"https://c/1.jpg", "https://c/2.jpg"}));
    EXPECT_EQ(r.desc_images, (Strings{"https://d/1.jpg"}));
    EXPECT_EQ(r.colour_names, (Names{"红", "黑"}));
}

// A block without a page address ends at its line end: its colour names do not take
// the next block's title and pictures.
TEST(ItemData, BlockWithoutPageAddressEndsAtItsLineEnd) {
    for (const char* line_end : {"\r\n", "\n"}) {
        // The first block stops after its names field, with no page address, and goes straight on
        // to the next title.
        std::string paste = std::string("第一件") + line_end +
                            "https://a/1.jpg,https://c/1.jpg,https://d/1.jpg," + kRedPct +
                            line_end + "第二件" + line_end +
                            "https://a/2.jpg,https://c/2.jpg,https://d/2.jpg," + kBlackPct +
                            ",https://item.taobao.com/item.htm?id=2";
        ItemList list;
        ItemDataResult result = parse_item_data(paste, 1, list);
        ASSERT_TRUE(result.record);
        const ItemRecord& r = *result.record;
        EXPECT_EQ(r.title, "第二件");
        EXPECT_EQ(r.main_images, (Strings{"https://a/1.jpg", "https://a/2.jpg"}));
        EXPECT_EQ(r.colour_images, (Strings{"https://c/1.jpg", "https://c/2.jpg"}));
        EXPECT_EQ(r.desc_images, (Strings{"https://d/1.jpg", "https://d/2.jpg"}));
        EXPECT_EQ(r.colour_names, (Names{"红", "黑"}));
        EXPECT_EQ(r.page_url, "https://item.taobao.com/item.htm?id=2");
    }
}

// Field-level rules, each shown on the smallest paste that exercises it.
TEST(ItemData, AcceptedFieldCases) {
    // One paste per rule, all with title "T" and an empty description field; main, names and page
    // give the record expected for it.
    struct Case {
        const char* what;
        std::string paste;
        Strings main;
        Names names;
        std::string page;
    };
    const Case cases[] = {
        {"three commas: no page address", "T\nhttps://a/1.jpg,,,", {"https://a/1.jpg"}, {}, ""},
        {"only pieces starting with http, any case",
         "T\nO1CN01x.jpg;http://a/1.jpg;HTTP://a/2.jpg,,,",
         {"http://a/1.jpg", "HTTP://a/2.jpg"},
         {},
         ""},
        {"names: percent-encoded UTF-8, '+' is a space; one that does not convert whole is none",
         std::string("T\nhttps://a/1.jpg,https://c/1;https://c/2;https://c/3;https://c/4;"
                     "https://c/5,,") +
             kRedPct + ";XL+" + kBluePct + ";" + kGrinPct + ";%E7%BA;%FFab",
         {"https://a/1.jpg"},
         {"红", "XL 蓝", std::nullopt, std::nullopt, std::nullopt},
         ""},
        {"a trailing ';' gives one name too many: names dropped, pictures kept",
         std::string("T\nhttps://a/1.jpg,https://c/1,,") + kRedPct + ";",
         {"https://a/1.jpg"},
         {},
         ""},
        {"a page address that is not UTF-8 stays as received",
         "T\nhttps://a/1.jpg,,,,https://item.taobao.com/item.htm?q=%E7%BA",
         {"https://a/1.jpg"},
         {},
         "https://item.taobao.com/item.htm?q=%E7%BA"},
        {"a page address with broken UTF-8 inside stays as received",
         "T\nhttps://a/1.jpg,,,,https://s.taobao.com/?n=%E7%BAabc%FFdef",
         {"https://a/1.jpg"},
         {},
         "https://s.taobao.com/?n=%E7%BAabc%FFdef"},
        {"a page address with a GBK-encoded query stays as received",
         "T\nhttps://a/1.jpg,,,,https://s.taobao.com/?q=%BA%EC",
         {"https://a/1.jpg"},
         {},
         "https://s.taobao.com/?q=%BA%EC"},
        {"a page address with a character without GBK form stays as received",
         std::string("T\nhttps://a/1.jpg,,,,https://s.taobao.com/?q=") + kGrinPct + kRedPct,
         {"https://a/1.jpg"},
         {},
         std::string("https://s.taobao.com/?q=") + kGrinPct + kRedPct},
        {"a page address that would decode to a line break stays as received",
         "T\nhttps://a/1.jpg,,,,https://s.taobao.com/?q=a%0D%0AX-Evil:+1",
         {"https://a/1.jpg"},
         {},
         "https://s.taobao.com/?q=a%0D%0AX-Evil:+1"},
        {"a page address that would decode to other control bytes stays as received",
         "T\nhttps://a/1.jpg,,,,https://s.taobao.com/?q=a%00b%09c%7F",
         {"https://a/1.jpg"},
         {},
         "https://s.taobao.com/?q=a%00b%09c%7F"},
        {"a page address in UTF-8 becomes GBK",
         std::string("T\nhttps://a/1.jpg,,,,https://s.taobao.com/?q=") + kRedPct,
         {"https://a/1.jpg"},
         {},
         "https://s.taobao.com/?q=红"},
        {"text after a NUL byte is not part of the paste",
         std::string("T\nhttps://a/1.jpg,,,,https://p/1\0,garbage", 37),
         {"https://a/1.jpg"},
         {},
         "https://p/1"},
        {"fields may span line breaks",
         "T\r\nhttps://a/1.jpg;\r\nhttps://a/2.jpg,,,",
         {"https://a/1.jpg"},
         {},
         ""},
    };
    // require_desc is 0 here, so an empty description field is accepted, and every case expects no
    // description pictures.
    for (const Case& c : cases) {
        ItemList list;
        ItemDataResult result = parse_item_data(c.paste, 0, list);
        ASSERT_TRUE(result.record) << c.what;
        EXPECT_EQ(result.record->main_images, c.main) << c.what;
        EXPECT_EQ(result.record->colour_names, c.names) << c.what;
        EXPECT_EQ(result.record->page_url, c.page) << c.what;
        EXPECT_TRUE(result.record->desc_images.empty()) << c.what;
    }
}

// A paste and the saved list keep one set of rules: an item the paste takes is never the
// reason the list is set aside at the next start.
TEST(ItemData, WhatAPasteTakesTheSavedListLoadsAgain) {
    // 37 + 2000 = 2037 bytes, longer than any fixed field; the record and the saved list must both
    // keep it whole.
    const std::string long_page = "https://item.taobao.com/item.htm?spm=" + std::string(2000, 'a');
    const struct {
        const char* what;
        std::string paste;
        std::string title;
    } cases[] = {
        {"a page address longer than any fixed field", "T1\nhttps://a/1.jpg,,,,"s + long_page,
         "T1"},
        {"control bytes in the title become spaces", "T\t2\x01\x7f\nhttps://a/1.jpg,,,", "T 2  "},
        {"a title cut to its width", std::string(300, 'x') + "\nhttps://a/1.jpg,,,",
         std::string(kTitleMaxBytes, 'x')},
    };
    // One list for all three cases: their titles differ, so none is refused as existing, and each
    // record is appended to be saved below.
    ItemList list;
    for (const auto& c : cases) {
        ItemDataResult result = parse_item_data(c.paste, 0, list);
        ASSERT_TRUE(result.record) << c.what;
        EXPECT_EQ(result.record->title, c.title) << c.what;
        // item_record_fault is what a saved list is checked with on loading; a parsed record must
        // pass it.
        EXPECT_EQ(item_record_fault(*result.record), nullptr) << c.what;
        list.append(std::move(result.record));
    }
    EXPECT_EQ(list.at(0)->page_url, long_page) << "kept whole, not cut";
    ItemRecords read;
    std::string error;
    // The three records survive encoding and decoding, long page address and spaced title
    // included.
    ASSERT_TRUE(decode_item_list(encode_item_list(list), &read, &error)) << error;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->page_url, long_page);
    EXPECT_EQ(read[1]->title, "T 2  ");
}

TEST(ItemData, Rejections) {
    ItemList list;
    // A record already Done, to show the title test covers finished items too.
    auto done = std::make_unique<ItemRecord>();
    done->title = "已下载的宝贝";
    done->state = ItemState::Done;
    list.append(std::move(done));

    struct Case {
        const char* what;
        std::string paste;
        int require_desc;
        ItemDataRejection want;
        const char* message;
    };
    // The NUL case's explicit length 15 keeps the NUL and the text after it, which is ignored, so
    // the paste counts as empty.
    const Case cases[] = {
        {"empty", "", 0, ItemDataRejection::Empty, "请输入宝贝图片的相关数据"},
        {"only white space", " \r\n\t\n ", 0, ItemDataRejection::Empty, "请输入宝贝图片的相关数据"},
        {"a NUL first", std::string("\0T\nhttps://a,,,", 15), 0, ItemDataRejection::Empty,
         "请输入宝贝图片的相关数据"},
        {"no line break after the title", "T https://a/1.jpg,,,", 0, ItemDataRejection::Malformed,
         "输入的数据格式有误，请重新输入"},
        {"too few commas", "T\nhttps://a/1.jpg,,", 0, ItemDataRejection::Malformed,
         "输入的数据格式有误，请重新输入"},
        {"no main picture starting with http",
         "T\n//img.alicdn.com/a.jpg;a.jpg,https://c,https://d,", 0, ItemDataRejection::Malformed,
         "输入的数据格式有误，请重新输入"},
        {"no description pictures when required", "T\nhttps://a/1.jpg,https://c/1,,", 1,
         ItemDataRejection::NoDescriptionPictures,
         "宝贝描述细节图数量为 "
         "0\n\n原因分析：\n可能在获取宝贝图片相关数据时，网页中宝贝详情的细节图"
         "没有显示出来。\n\n解决方案：\n回到浏览器页面，检查宝贝详情中的细节图是否显示，然后重新获"
         "取"
         "数据。"},
        {"title of a record already there, even a done one",
         "已下载的宝贝\nhttps://a/1.jpg,,https://d/1.jpg,", 1, ItemDataRejection::TitleExists,
         "宝贝名称已存在"},
    };
    // The desc case passes 1 to require description pictures; the title case has one description
    // picture, so only its title can refuse it.
    for (const Case& c : cases) {
        ItemDataResult result = parse_item_data(c.paste, c.require_desc, list);
        EXPECT_FALSE(result.record) << c.what;
        EXPECT_EQ(result.rejection, c.want) << c.what;
        ASSERT_NE(result.message, nullptr) << c.what;
        EXPECT_STREQ(result.message, c.message) << c.what;
    }
    // Still one record: a parse, accepted or refused, never added to the list.
    EXPECT_EQ(list.count(), 1);
}

// A malformed paste keeps its message and says which line is wrong and what belongs there.
TEST(ItemData, MalformedPasteNamesTheLineAndWhatWasExpected) {
    const std::string expected =
        "应为：主图网址,颜色分类图网址,宝贝描述图网址,颜色分类名称[,宝贝网址]（同类的多个网址以 ; "
        "分隔）";
    const struct {
        const char* what;
        std::string paste;
        std::string detail;
    } cases[] = {
        {"one line", "T https://a/1.jpg,,,", "第 2 行：缺少图片网址，" + expected},
        {"too few commas", "T\nhttps://a/1.jpg,,", "第 2 行：只有 2 个逗号，" + expected},
        {"no main picture", "T\n//img/a.jpg,https://c,https://d,",
         "第 2 行：没有宝贝主图，" + expected},
    };
    ItemList list;
    for (const auto& c : cases) {
        ItemDataResult result = parse_item_data(c.paste, 0, list);
        EXPECT_EQ(result.rejection, ItemDataRejection::Malformed) << c.what;
        EXPECT_EQ(result.detail, c.detail) << c.what;
        // full_message joins the short message, a blank line and the detail.
        EXPECT_EQ(result.full_message(), std::string(kMsgItemDataMalformed) + "\n\n" + c.detail)
            << c.what;
    }
    // Other rejections have nothing to add.
    EXPECT_EQ(parse_item_data("", 0, list).full_message(), kMsgItemDataEmpty);
}

TEST(ItemData, LongTitlesAreCutAtCharacterBoundaries) {
    struct Case {
        std::string title;
        std::string want;
    };
    // The cases show the cut width is 255 bytes, never ending in the first byte of a two-byte
    // character.
    const std::string a253(253, 'a'), a254(254, 'a'), a255(255, 'a');
    std::string red128;
    for (int i = 0; i < 128; ++i) red128 += "红";
    // a254 + "红" would be 256 bytes, so the whole character goes; red128 is 256 bytes and keeps
    // 127 characters (254 bytes); 0x81 followed by 'b' is one two-byte character at 255–256 and is
    // dropped, while 0x81 followed by a space stands alone at byte 255 and stays.
    const Case cases[] = {
        {a255, a255},  // fits whole
        {std::string(300, 'x'), std::string(255, 'x')},
        {a254 + "红", a254},  // never half a character
        {a253 + "红红", a253 + "红"},
        {red128, red128.substr(0, 254)},
        {"\x81", "\x81"},  // a lone lead byte is kept as it is
        {a254 + "\x81"
                "b",
         a254},                            // "b" is a valid second byte
        {a254 + "\x81 z", a254 + "\x81"},  // a lead byte without its trail is one byte
    };
    for (const Case& c : cases) {
        ItemList list;
        ItemDataResult result = parse_item_data(c.title + "\nhttps://a/1.jpg,,,", 0, list);
        ASSERT_TRUE(result.record) << c.title.size();
        EXPECT_EQ(result.record->title, c.want) << c.title.size();
    }

    // The title test compares the title as the record would hold it.
    ItemList list;
    auto existing = std::make_unique<ItemRecord>();
    existing->title = a255;
    list.append(std::move(existing));
    // The pasted title is a255 + "tail", cut to a255 before the comparison, so it matches the
    // existing a255 record.
    EXPECT_EQ(parse_item_data(a255 + "tail\nhttps://a/1.jpg,,,", 0, list).rejection,
              ItemDataRejection::TitleExists);
}

TEST(ItemData, LongPageAddressIsKeptWhole) {
    // 40 + 3000 = 3040 bytes, kept whole like any other length.
    std::string page = "https://item.taobao.com/item.htm?id=1&x=" + std::string(3000, 'q');
    ItemList list;
    ItemDataResult result = parse_item_data("T\nhttps://a/1.jpg,,,," + page, 0, list);
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->page_url, page);
}

// Whatever is pasted, the parse ends with a record or a message and touches no memory
// it does not own (the sanitizers check the second part).
TEST(ItemData, AnyLargePasteIsHandled) {
    // A fixed seed, so the same random pastes come every run.
    std::mt19937 random(20240611);
    // The explicit length keeps the embedded NUL in the alphabet; the four high bytes add GBK lead
    // and trail bytes.
    const std::string alphabet = std::string("ht:/;,%+\r\n\0 aZ9E7", 18) + "\x81\xBA\xFF\x40";
    // Each paste is 131072 bytes: runs of one byte each (letters, lead bytes, commas, NULs,
    // percent signs), then random mixes.
    std::vector<std::string> pastes = {std::string(131072, 'a'), std::string(131072, '\x81'),
                                       std::string(131072, ','), std::string(131072, '\0'),
                                       std::string(131072, '%')};
    for (int n = 0; n < 4; ++n) {
        std::string paste(131072, ' ');
        for (char& c : paste) c = alphabet[random() % alphabet.size()];
        pastes.push_back(paste);
    }
    std::string big_block = "\x81\nhttps://";
    // Sized so the block with ",,," is exactly 131072 bytes: a lone lead byte as title and a
    // single long main picture.
    big_block += std::string(131072 - big_block.size() - 3, 'x');
    pastes.push_back(big_block + ",,,");
    ItemList list;
    for (const std::string& paste : pastes) {
        ItemDataResult result = parse_item_data(paste, 0, list);
        // Either outcome is fine, but there must be one; when a record comes, its title keeps the
        // cut width.
        EXPECT_TRUE(result.record || result.message != nullptr);
        if (result.record) {
            EXPECT_LE(result.record->title.size(), kTitleMaxBytes);
        }
    }
}

TEST(DecodeItemText, Cases) {
    struct Case {
        std::string input;
        std::optional<std::string> want;
    };
    // Lowercase hex is accepted; input that ends inside a UTF-8 character, is not valid UTF-8 or
    // has no GBK form gives nullopt; a bad escape such as %zz or a lone % stays literal; a decoded
    // NUL ends the text, so "%41%00%42" gives "A".
    const Case cases[] = {
        {"", ""},
        {kRedPct, "红"},
        {"%e7%ba%a2", "红"},
        {"a+b", "a b"},
        {std::string(kGrinPct) + kBluePct, std::nullopt},
        {kGrinPct, std::nullopt},  // no GBK form: not shortened to nothing
        {"%E7%BA", std::nullopt},  // ends inside a character
        {"%E7%BAabc", std::nullopt},
        {"%FFab", std::nullopt},
        {"%BA%EC", std::nullopt},  // GBK, not UTF-8
        {"%zz%4", "%zz%4"},
        {"100%", "100%"},
        {"%41%00%42", "A"},  // a decoded NUL ends the text
    };
    for (const Case& c : cases) EXPECT_EQ(decode_item_text(c.input), c.want) << c.input;
}

}  // namespace
