/*
 * Tests the configuration reader and writer: key and value parsing, missing, oversized and
 * unreadable files, pipes, rewriting keys in place, and how the default path follows the
 * environment. Each ConfigTest writes its own file under the test temporary folder and removes it
 * afterwards.
 */
#include "base/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scoped_env.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs in parallel processes from sharing one file.
        path_ = ::testing::TempDir() + "zelvo-config-" + std::to_string(getpid()) + ".conf";
    }
    void TearDown() override { std::remove(path_.c_str()); }
    void write(const std::string& content) {
        // Binary mode writes the bytes as given, so CR LF line ends and the byte order mark reach
        // the file unchanged.
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    std::string path_;
};

TEST_F(ConfigTest, ReadsKeyValueLines) {
    // The input holds a byte order mark, CR LF and LF ends, a comment, a blank line, spaces around
    // keys and values, a value holding more "=" signs and a last line without an end.
    write(
        "\xEF\xBB\xBF# maker's service\r\n"
        "service.host = api.example.test \r\n"
        "\r\n"
        "  timeout=15\n"
        "template = a=b&c=d\n"
        "bad.number = 12x\n"
        "empty =");
    Config config;
    std::string error;
    ASSERT_TRUE(config.load_file(path_, &error)) << error;
    EXPECT_EQ(config.get("service.host"), "api.example.test");
    EXPECT_EQ(config.get("timeout"), "15");
    // Only the first "=" splits the line; the rest belongs to the value.
    EXPECT_EQ(config.get("template"), "a=b&c=d");
    EXPECT_EQ(config.get("bad.number"), "12x");
    EXPECT_TRUE(config.has("empty"));
    // The fallback is used only for an absent key: a key present with an empty value gives "".
    EXPECT_EQ(config.get("empty", "fallback"), "");
    EXPECT_FALSE(config.has("# maker's service"));
    EXPECT_EQ(config.get("absent", "fallback"), "fallback");
}

TEST_F(ConfigTest, MissingFileIsEmptyAndBadLineIsLeftOutAlone) {
    Config config;
    config.set("kept", "1");
    std::string error;
    // By default a missing file is an empty configuration with no error; a third argument of true
    // makes it a failure whose error names the path.
    EXPECT_TRUE(config.load_file(path_ + ".missing", &error));
    EXPECT_TRUE(error.empty());

    EXPECT_FALSE(config.load_file(path_ + ".missing", &error, true)) << "named: must exist";
    EXPECT_NE(error.find(".missing"), std::string::npos) << error;

    // A line without "=" is left out alone, with a warning naming it.
    write("a = 2\nno equals sign\nb=3\n");
    // Loading keeps values set before it, such as "kept", and reads the good lines around the bad
    // one.
    EXPECT_TRUE(config.load_file(path_, &error));
    ASSERT_EQ(config.warnings().size(), 1u);
    EXPECT_EQ(config.warnings()[0], "配置文件第 2 行：没有 \"=\"，此行已忽略。");
    EXPECT_EQ(config.get("a"), "2");
    // line_of counts lines from 1 and gives 0 for a key that no file line set.
    EXPECT_EQ(config.line_of("b"), 3);
    EXPECT_EQ(config.line_of("kept"), 0);
    EXPECT_EQ(config.get("kept"), "1");

    // TempDir names a folder, which cannot be read as a file.
    EXPECT_FALSE(config.load_file(::testing::TempDir(), &error));  // a folder cannot be read
}

// A file at the limit is read; one byte more, or a device without end, is refused
// without reading on.
TEST_F(ConfigTest, FilesOverTheLimitAreRefused) {
    // Whole lines are added while they fit, then '#' fills up to exactly kMaxConfigBytes, so the
    // file ends in a comment line with no end.
    std::string line = "key = value\n";
    std::string content;
    while (content.size() + line.size() <= kMaxConfigBytes) content += line;
    content.append(kMaxConfigBytes - content.size(), '#');
    ASSERT_EQ(content.size(), kMaxConfigBytes);
    std::string error;
    Config config;
    write(content);
    EXPECT_TRUE(config.load_file(path_, &error)) << error;
    EXPECT_EQ(config.get("key"), "value");

    Config other;
    write(content + "#");
    // One byte over the limit fails the whole load: no key is read, not even from the part within
    // the limit.
    EXPECT_FALSE(other.load_file(path_, &error));
    EXPECT_NE(error.find("过大"), std::string::npos) << error;
    EXPECT_FALSE(other.has("key"));

#ifndef _WIN32  // a device without end
    error.clear();
    // /dev/zero never ends, so the load can only return by stopping at the limit.
    EXPECT_FALSE(other.load_file("/dev/zero", &error));
    EXPECT_NE(error.find("过大"), std::string::npos) << error;
#endif
}

#ifndef _WIN32  // Linux only (see ZELVO_LINUX_ONLY_TESTS)
// A pipe nobody writes to is an empty file, not a wait without end.
TEST_F(ConfigTest, PipeWithoutWriterDoesNotHang) {
    // Opening a FIFO for reading normally blocks until a writer appears, so the test would hang if
    // the reader waited for one.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    Config config;
    std::string error;
    EXPECT_TRUE(config.load_file(path_, &error)) << error;
}
#endif

// New values go where the file has them, every other line stays as written (comments,
// other keys, a line without "=", CR LF ends, the byte order mark), and a key the file
// lacks is added at its end.
TEST_F(ConfigTest, UpdateKeepsEveryOtherLine) {
    write(
        "\xEF\xBB\xBF# 下载设置\r\n"
        "service.host = api.example.test\r\n"
        "download.parallel = 3\r\n"
        "a line without an equals sign\r\n"
        "  download.parallel=4   \r\n"
        "unknown.key = kept\r\n"
        "# last line without an end");
    std::string error;
    // Of the two download.parallel lines only the later, indented one is rewritten, as "key =
    // value"; the missing download.retries is appended.
    ASSERT_TRUE(
        update_config_file(path_, {{"download.parallel", "8"}, {"download.retries", "1"}}, &error))
        << error;
    std::string text;
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char block[512];
    // One 512-byte read is enough, since the expected text is shorter.
    text.append(block, std::fread(block, 1, sizeof block, file));
    std::fclose(file);
    // The last line gains the file's CR LF end before the new key is appended with the same end.
    EXPECT_EQ(text,
              "\xEF\xBB\xBF# 下载设置\r\n"
              "service.host = api.example.test\r\n"
              "download.parallel = 3\r\n"
              "a line without an equals sign\r\n"
              "download.parallel = 8\r\n"
              "unknown.key = kept\r\n"
              "# last line without an end\r\n"
              "download.retries = 1\r\n");
}

// A missing file is made with its folder; a file that cannot be read whole is left alone.
TEST_F(ConfigTest, UpdateMakesAMissingFileAndLeavesAnUnreadableOne) {
    const std::string folder = path_ + ".d";
    const std::string made = folder + "/sub/zelvo.conf";
    std::string error;
    // Neither the file nor its two folders exist; the update creates both levels.
    ASSERT_TRUE(update_config_file(made, {{"download.retries", "0"}}, &error)) << error;
    Config config;
    ASSERT_TRUE(config.load_file(made, &error)) << error;
    EXPECT_EQ(config.get("download.retries"), "0");
    std::remove(made.c_str());
    // The folders are removed innermost first, each empty by then.
    std::remove((folder + "/sub").c_str());
    std::remove(folder.c_str());

    // The loop stops only once the content is larger than kMaxConfigBytes.
    std::string content;
    while (content.size() <= kMaxConfigBytes) content += "# a long comment line\n";
    write(content);
    EXPECT_FALSE(update_config_file(path_, {{"download.retries", "0"}}, &error));
    EXPECT_NE(error.find("过大"), std::string::npos) << error;
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // The refused update leaves the file at its original size.
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), content.size()) << "left as it was";
}

using test_support::ScopedEnv;

#ifdef _WIN32
TEST(ConfigDefaultPath, FollowsEnvironment) {
    ScopedEnv app_data("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    {
        ScopedEnv chosen("ZELVO_CONFIG", "C:\\x.conf");
        // ZELVO_CONFIG, when set, is the path as given.
        EXPECT_EQ(Config::default_path(), "C:\\x.conf");
    }
    ScopedEnv chosen("ZELVO_CONFIG", nullptr);
    // With ZELVO_CONFIG null the path is APPDATA with "/ZelvoPictrove/zelvo.conf" joined by a
    // forward slash.
    EXPECT_EQ(Config::default_path(), "C:\\Users\\u\\AppData\\Roaming/ZelvoPictrove/zelvo.conf");
}
#else
TEST(ConfigDefaultPath, FollowsEnvironment) {
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv chosen("ZELVO_CONFIG", "/tmp/x.conf");
        EXPECT_EQ(Config::default_path(), "/tmp/x.conf");
    }
    ScopedEnv chosen("ZELVO_CONFIG", nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        // XDG_CONFIG_HOME comes before HOME; without it the folder is HOME's .config.
        EXPECT_EQ(Config::default_path(), "/cfg/ZelvoPictrove/zelvo.conf");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(Config::default_path(), "/home/u/.config/ZelvoPictrove/zelvo.conf");
}
#endif

}  // namespace
