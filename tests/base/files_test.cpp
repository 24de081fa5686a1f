#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/temporary_files.h"

namespace {

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zelvo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;  // ASCII, so the same bytes in GBK and UTF-8
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string at(const std::string& gbk_name) const { return root_ + "/" + gbk_name; }
    bool exists_natively(const std::string& utf8_name) const {
        struct stat info {};
        return ::stat((root_ + "/" + utf8_name).c_str(), &info) == 0;
    }

    std::string root_;
};

TEST_F(FilesTest, GbkPathsBecomeUtf8OnDisk) {
    const std::string folder = at("宝贝");
    const char* folder_utf8 = "\xE5\xAE\x9D\xE8\xB4\x9D";
    EXPECT_EQ(native_path("宝贝/主图-1.jpg"),
              "\xE5\xAE\x9D\xE8\xB4\x9D/\xE4\xB8\xBB\xE5\x9B\xBE-1.jpg");

    ASSERT_EQ(folder_create(folder.c_str()), 1);
    EXPECT_TRUE(exists_natively(folder_utf8));
    EXPECT_EQ(folder_create(folder.c_str()), 0);  // already there
    EXPECT_EQ(folder_exists(folder.c_str()), 1);
    EXPECT_EQ(file_exists(folder.c_str()), 0);  // a folder is not a file

    const std::string file = folder + "/主图-1.jpg";
    std::FILE* out = file_open(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("data", out);
    std::fclose(out);
    EXPECT_TRUE(exists_natively(std::string(folder_utf8) + "/\xE4\xB8\xBB\xE5\x9B\xBE-1.jpg"));
    EXPECT_EQ(file_exists(file.c_str()), 1);
    EXPECT_EQ(folder_exists(file.c_str()), 0);
    EXPECT_EQ(file_remove(folder.c_str()), 0);  // removes files only

    const std::string other = folder + "/宝贝地址.txt";
    std::fclose(file_open(other.c_str(), "wb"));
    ASSERT_EQ(file_rename(file.c_str(), other.c_str()), 1);  // replaces the target
    EXPECT_EQ(file_exists(file.c_str()), 0);
    std::FILE* in = file_open(other.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char content[8] = {};
    EXPECT_EQ(std::fread(content, 1, sizeof content, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(content, "data");

    EXPECT_EQ(file_remove(other.c_str()), 1);
    EXPECT_EQ(file_remove(other.c_str()), 0);
    EXPECT_EQ(file_exists(other.c_str()), 0);
}

// A temporary name is created new: whatever is already there, a file or a link planted
// to redirect the write, is left alone and the next name is taken.
TEST_F(FilesTest, TemporaryFilesAreCreatedNewBesideTheTarget) {
    const std::string target = at("宝贝地址.txt");
    const std::string victim = at("victim");
    std::FILE* planted = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(planted, nullptr);
    std::fputs("keep", planted);
    std::fclose(planted);
    ASSERT_EQ(symlink(victim.c_str(), native_path(target + ".tmp").c_str()), 0);
    std::fclose(file_open((target + ".1.tmp").c_str(), "wb"));

    std::string temporary;
    std::FILE* file = file_create_temporary(target, &temporary);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(temporary, target + ".2.tmp");
    std::fputs("new", file);
    std::fclose(file);

    std::FILE* in = std::fopen(victim.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char content[8] = {};
    EXPECT_EQ(std::fread(content, 1, sizeof content, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(content, "keep");

    EXPECT_EQ(file_create_new((target + ".tmp").c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    struct stat info {};
    ASSERT_EQ(::stat(native_path(temporary).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~current_umask());
}

// A process that ends at once while it writes a temporary file leaves none behind, and
// makes none after; the ending is final, so it runs in a child that ends at once.
TEST_F(FilesTest, TemporaryFilesGoWithAProcessThatEndsAtOnce) {
    const std::string target = at("宝贝地址.txt");
    EXPECT_EXIT(
        {
            std::string temporary;
            std::FILE* file = file_create_temporary(target, &temporary);
            if (file == nullptr || std::fputs("half", file) < 0 || std::fflush(file) != 0) {
                std::_Exit(2);
            }
            discard_temporary_files();
            std::_Exit(file_create_temporary(target, &temporary) == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(FilesTest, MissingPathsAndNullArguments) {
    const std::string missing = at("没有/x");
    EXPECT_EQ(file_open(missing.c_str(), "rb"), nullptr);
    EXPECT_EQ(folder_create(missing.c_str()), 0);  // one level only
    EXPECT_EQ(file_exists(missing.c_str()), 0);
    EXPECT_EQ(folder_exists(missing.c_str()), 0);
    EXPECT_EQ(file_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(folder_create(nullptr), 0);
    EXPECT_EQ(file_remove(nullptr), 0);
    EXPECT_EQ(file_rename(nullptr, missing.c_str()), 0);
    EXPECT_EQ(file_exists(nullptr), 0);
    EXPECT_EQ(folder_exists(nullptr), 0);
}

}  // namespace
