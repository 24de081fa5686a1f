#include "download/file_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/encoding.h"

namespace {

const RunContents kAll{true, true, true, true};
const std::size_t kReserveAll = file_name_reserve(kAll);

TEST(SanitizeFileName, ByteWalk) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"\\/:*?\"<>|\t\n\r x", "-------------x"},
        // Every control byte, not only TAB, LF and CR.
        {"a\x01"
         "b\x1B"
         "c\x1F\x7F"
         "d\x0B",
         "a-b-c--d-"},
        {"宝贝 名称", "宝贝-名称"},
        // 0xAA 0x5C is one character: its trail byte is the backslash's value.
        {"a\xAA\x5C"
         "b",
         "a\xAA\x5C"
         "b"},
        // 0x81 does not start a character in this walk, so the backslash is replaced.
        {"\x81\x5C", "\x81-"},
        // A lead byte keeps the byte after it, whatever it is.
        {"\xB1/x y", "\xB1/x-y"},
        // A lone lead byte at the end ends the walk.
        {"a b\xD6", "a-b\xD6"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string name = c.in;
        sanitize_file_name(name);
        EXPECT_EQ(name, c.out) << c.in;
        std::string buffer = c.in;
        sanitize_file_name(buffer.data());
        EXPECT_EQ(buffer, c.out) << c.in;
    }
}

TEST(PictureExtension, KnownKindsElseJpg) {
    const struct {
        const char* url;
        const char* ext;
    } cases[] = {
        {"http://h/a/B.PNG?x=1", ".png"},
        {"http://h/a.Gif#top", ".gif"},
        {"https://h/a.bmp", ".bmp"},
        {"http://h/p.jpeg", ".jpg"},
        {"https://h/a/b.jpg_.webp?x=1", ".jpg"},
        {"http://h/p", ".jpg"},
        {"http://h/dir.png/file", ".jpg"},
        {"http://h/p.pngx", ".jpg"},
        {"http://h/p.", ".jpg"},
    };
    for (const auto& c : cases) EXPECT_STREQ(picture_extension(c.url), c.ext) << c.url;
}

TEST(PicturePaths, NumberingAndNames) {
    const std::string f = "/dl/宝贝";
    EXPECT_EQ(main_picture_path(f, 1, ".jpg"), f + "/主图-1.jpg");
    EXPECT_EQ(main_picture_path(f, 12, ".png"), f + "/主图-12.png");
    EXPECT_EQ(colour_picture_path(f, 1, "红色", ".jpg"), f + "/颜色分类图-01-红色.jpg");
    EXPECT_EQ(colour_picture_path(f, 9, "a/b", ".gif"), f + "/颜色分类图-09-a-b.gif");
    EXPECT_EQ(colour_picture_path(f, 10, "蓝", ".jpg"), f + "/颜色分类图-10-蓝.jpg");
    EXPECT_EQ(colour_picture_path(f, 3, std::nullopt, ".jpg"), f + "/颜色分类图-03.jpg");
    EXPECT_EQ(colour_picture_path(f, 10, std::nullopt, ".bmp"), f + "/颜色分类图-10.bmp");
    EXPECT_EQ(colour_picture_path(f, 2, "", ".jpg"), f + "/颜色分类图-02-.jpg");
    EXPECT_EQ(colour_picture_path(f, 4,
                                  "红\r\n\x01"
                                  "x\x7F",
                                  ".jpg"),
              f + "/颜色分类图-04-红---x-.jpg");
    EXPECT_EQ(colour_picture_path(f, 5, std::string("a\0b", 3), ".jpg"),
              f + "/颜色分类图-05-a-b.jpg");
    EXPECT_EQ(desc_picture_path(f, 1, ".jpg"), f + "/宝贝描述图-01.jpg");
    EXPECT_EQ(desc_picture_path(f, 10, ".png"), f + "/宝贝描述图-10.png");
    EXPECT_EQ(address_file_path(f), f + "/宝贝地址.txt");
}

TEST(ItemFolderPath, SanitizedTitleInsideTheTarget) {
    const struct {
        std::string title, name;
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"连衣裙 2024", "连衣裙-2024"},
        // Names that would be the target folder itself or its parent.
        {"", "-"},
        {".", "-"},
        {"..", "--"},
        {"...", "---"},
        // A '/' kept after a lead byte must still not split the path.
        {"\xB1/..", "\xB1---"},
        // Names Windows cannot hold: trailing dots, device names in any case, also
        // before an extension. Other names that merely start like them stay.
        {"连衣裙.", "连衣裙-"},
        {"a.b..", "a.b--"},
        {"CON", "CO-"},
        {"nul", "nu-"},
        {"Aux.txt", "Au-.txt"},
        {"prn.", "prn-"},
        {"COM1", "COM-"},
        {"lpt9.tar.gz", "lpt-.tar.gz"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"a.CON", "a.CON"},
        // Nor a control byte kept that way break a line or cut the name.
        {"a\tb\x1B"
         "c",
         "a-b-c"},
        {"\xB1\n\xB2\x7F"
         "x",
         "\xB1-\xB2-x"},
    };
    for (const auto& c : cases) {
        auto path = item_folder_path("/dl", c.title, kAll);
        ASSERT_TRUE(path.has_value()) << c.title;
        EXPECT_EQ(*path, "/dl/" + c.name) << c.title;
    }
}

bool is_whole_gbk(const std::string& text) {
    return gbk_to_utf8(text).find("\xEF\xBF\xBD") == std::string::npos;
}

// An item whose title names the folder of an earlier item of the run gets " (N)" after
// the name; a long name gives way for it, at a character boundary.
TEST(ItemFolderPath, CopiesAreNumberedWithinTheLimits) {
    EXPECT_EQ(item_folder_path("/dl", "衬衫 男/女", kAll, 2), "/dl/衬衫-男-女 (2)");
    EXPECT_EQ(item_folder_path("/dl", "..", kAll, 3), "/dl/-- (3)");
    EXPECT_EQ(item_folder_path("/dl", "a", kAll, 1), "/dl/a");

    std::string title;
    for (int i = 0; i < 127; ++i) title += "裙";
    for (const std::string& run_folder : {std::string("/dl"), "/" + std::string(150, 'd')}) {
        std::optional<std::string> plain = item_folder_path(run_folder, title, kAll);
        std::optional<std::string> copy = item_folder_path(run_folder, title, kAll, 12);
        ASSERT_TRUE(plain && copy);
        const std::string name = copy->substr(run_folder.size() + 1);
        ASSERT_EQ(name.substr(name.size() - 5), " (12)");
        EXPECT_LT(name.size(), plain->size() - run_folder.size() - 1 + 5);
        EXPECT_EQ(title.compare(0, name.size() - 5, name.substr(0, name.size() - 5)), 0);
        EXPECT_LE(gbk_to_utf8(name).size(), kMaxNativeNameBytes);
        EXPECT_LE(copy->size() + kReserveAll, kMaxPathBytes);
        EXPECT_TRUE(is_whole_gbk(name));
    }
}

TEST(ItemFolderPath, LongNamesAreCutAtCharacterBoundaries) {
    std::string title;
    for (int i = 0; i < 127; ++i) title += "裙";  // 254 bytes
    title += "x";

    // A short target: the UTF-8 name limit decides (85 characters of 3 bytes each).
    auto path = item_folder_path("/dl", title, kAll);
    ASSERT_TRUE(path.has_value());
    std::string name = path->substr(4);
    EXPECT_EQ(gbk_to_utf8(name).size(), 255u);
    EXPECT_EQ(title.compare(0, name.size(), name), 0);

    // A long target: the path limit decides, leaving room for every file name.
    const std::string run_folder = "/" + std::string(150, 'd');
    path = item_folder_path(run_folder, title, kAll);
    ASSERT_TRUE(path.has_value());
    EXPECT_LE(path->size() + kReserveAll, kMaxPathBytes);
    EXPECT_GE(path->size() + kReserveAll + 1, kMaxPathBytes);  // cut by at most one character
    EXPECT_TRUE(is_whole_gbk(*path));

    // No room for even one character.
    const std::string full = "/" + std::string(kMaxPathBytes - kReserveAll - 3, 'd');
    EXPECT_TRUE(item_folder_path(full, "a", kAll).has_value());  // exactly one byte fits
    EXPECT_FALSE(item_folder_path(full, "裙", kAll).has_value());
    EXPECT_FALSE(item_folder_path("/" + std::string(kMaxPathBytes, 'd'), "a", kAll).has_value());
}

// A target folder as long as the start check lets through leaves room in every item
// folder for one character of its name and for the longest file of what is saved.
// Leaving out colour pictures leaves more room; the address file never decides.
TEST(ItemFolderPath, RoomFollowsTheChosenContents) {
    const struct {
        RunContents contents;
        std::size_t max_folder;
    } cases[] = {
        {{true, true, true, true}, 216},   {{true, true, false, false}, 216},
        {{false, false, true, true}, 217}, {{true, false, false, true}, 223},
        {{true, false, true, false}, 217},
    };
    const int big = 2147483647;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_folder);
        ASSERT_EQ(max_run_folder_bytes(c.contents), c.max_folder);
        const std::string run_folder = "/" + std::string(c.max_folder - 1, 'd');
        for (const char* title : {"a", "裙子", "\xB1"}) {
            // The copy of a title that another item of the run has, with the largest number.
            std::optional<std::string> copy = item_folder_path(run_folder, title, c.contents, big);
            ASSERT_TRUE(copy.has_value()) << title;
            EXPECT_EQ(copy->substr(copy->size() - 13), " (2147483647)");
            std::optional<std::string> folder = item_folder_path(run_folder, title, c.contents);
            ASSERT_TRUE(folder.has_value()) << title;
            EXPECT_EQ(folder->substr(0, run_folder.size() + 1), run_folder + "/");
            std::vector<std::string> files = {address_file_path(*folder)};
            if (c.contents.main_pictures) files.push_back(main_picture_path(*folder, big, ".jpg"));
            if (c.contents.colour_pictures) {
                files.push_back(colour_picture_path(*folder, big, std::nullopt, ".jpg"));
                files.push_back(colour_picture_path(*folder, big, "", ".jpg"));
            }
            if (c.contents.desc_pictures) files.push_back(desc_picture_path(*folder, big, ".jpg"));
            for (const std::string& file : files) EXPECT_LE(file.size(), kMaxPathBytes) << file;
        }
    }
}

TEST(ColourPicturePath, LongNamesAreShortenedOrLeftOut) {
    std::string colour;
    for (int i = 0; i < 120; ++i) colour += "红";
    const std::string prefix = "/颜色分类图-01-";

    // Short folder: the file name stays below the on-disk name limit.
    std::string path = colour_picture_path("/dl/x", 1, colour, ".jpg");
    std::string file = path.substr(5);
    ASSERT_EQ(file.rfind(prefix, 0), 0u);
    EXPECT_LE(gbk_to_utf8(file.substr(1)).size(), kMaxNativeNameBytes - kTempNameReserve);
    EXPECT_TRUE(is_whole_gbk(file));
    EXPECT_EQ(file.substr(file.size() - 4), ".jpg");

    // Long folder: the path limit.
    auto folder = item_folder_path("/" + std::string(180, 'd'), "宝贝", kAll);
    ASSERT_TRUE(folder.has_value());
    path = colour_picture_path(*folder, 1, colour, ".jpg");
    EXPECT_EQ(path.rfind(*folder + prefix, 0), 0u);
    EXPECT_LE(path.size(), kMaxPathBytes);
    EXPECT_GE(path.size() + 1, kMaxPathBytes);
    EXPECT_TRUE(is_whole_gbk(path));

    // A folder at its longest leaves room for a name only beside short numbers.
    folder = item_folder_path("/" + std::string(kMaxPathBytes - kReserveAll - 3, 'd'), "a", kAll);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(colour_picture_path(*folder, 1, colour, ".jpg"),
              *folder + "/颜色分类图-01-红红红红.jpg");
    EXPECT_EQ(colour_picture_path(*folder, 1000000000, colour, ".jpg"),
              *folder + "/颜色分类图-1000000000.jpg");
}

}  // namespace
