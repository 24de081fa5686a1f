#include "download/file_naming.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace {

TEST(SanitizeFileName, ByteWalk) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"\\/:*?\"<>|\t\n\r x", "-------------x"},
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
        {"...", "..."},
        // A '/' kept after a lead byte must still not split the path.
        {"\xB1/..", "\xB1-.."},
    };
    for (const auto& c : cases) {
        auto path = item_folder_path("/dl", c.title);
        ASSERT_TRUE(path.has_value()) << c.title;
        EXPECT_EQ(*path, "/dl/" + c.name) << c.title;
    }
}

bool is_whole_gbk(const std::string& text) {
    return gbk_to_utf8(text).find("\xEF\xBF\xBD") == std::string::npos;
}

TEST(ItemFolderPath, LongNamesAreCutAtCharacterBoundaries) {
    std::string title;
    for (int i = 0; i < 127; ++i) title += "裙";  // 254 bytes
    title += "x";

    // A short target: the UTF-8 name limit decides (85 characters of 3 bytes each).
    auto path = item_folder_path("/dl", title);
    ASSERT_TRUE(path.has_value());
    std::string name = path->substr(4);
    EXPECT_EQ(gbk_to_utf8(name).size(), 255u);
    EXPECT_EQ(title.compare(0, name.size(), name), 0);

    // A long target: the path limit decides, leaving room for every file name.
    const std::string run_folder = "/" + std::string(150, 'd');
    path = item_folder_path(run_folder, title);
    ASSERT_TRUE(path.has_value());
    EXPECT_LE(path->size() + kFileNameReserve, kMaxPathBytes);
    EXPECT_GE(path->size() + kFileNameReserve + 1, kMaxPathBytes);  // cut by at most one character
    EXPECT_TRUE(is_whole_gbk(*path));

    // No room for even one character.
    const std::string full = "/" + std::string(kMaxPathBytes - kFileNameReserve - 3, 'd');
    EXPECT_TRUE(item_folder_path(full, "a").has_value());  // exactly one byte fits
    EXPECT_FALSE(item_folder_path(full, "裙").has_value());
    EXPECT_FALSE(item_folder_path("/" + std::string(kMaxPathBytes, 'd'), "a").has_value());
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
    auto folder = item_folder_path("/" + std::string(180, 'd'), "宝贝");
    ASSERT_TRUE(folder.has_value());
    path = colour_picture_path(*folder, 1, colour, ".jpg");
    EXPECT_EQ(path.rfind(*folder + prefix, 0), 0u);
    EXPECT_LE(path.size(), kMaxPathBytes);
    EXPECT_GE(path.size() + 1, kMaxPathBytes);
    EXPECT_TRUE(is_whole_gbk(path));

    // A folder at its longest leaves room for a name only beside short numbers.
    folder = item_folder_path("/" + std::string(kMaxPathBytes - kFileNameReserve - 3, 'd'), "a");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(colour_picture_path(*folder, 1, colour, ".jpg"),
              *folder + "/颜色分类图-01-红红红红.jpg");
    EXPECT_EQ(colour_picture_path(*folder, 1000000000, colour, ".jpg"),
              *folder + "/颜色分类图-1000000000.jpg");
}

}  // namespace
