// The shell link writer (shell/shortcut_file_windows.cpp), plain Win32 and so tested in the
// engine's Windows build: every field reads back through the shell's own link object, and
// the paths (target, working folder, icon), given with forward slashes as Qt gives them,
// are stored with Windows' backslashes.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/encoding.h"
#include "shell/shortcut_file.h"
#include "tests/support/shell_link_reader.h"
#include "tests/support/temp_dir.h"

namespace {

std::wstring wide(const std::string& gbk) {
    return utf8_to_wide(gbk_to_utf8(gbk));
}

std::string with(std::string path, char separator) {
    std::replace(path.begin(), path.end(), separator == '/' ? '\\' : '/', separator);
    return path;
}

class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }

    test_support::TempDir temp_{"zelvo-link"};
};

TEST_F(ShellLinkTest, EveryFieldReadsBackWithNativeSeparators) {
    // The target's name stays ASCII: wine's link object reads a target back through the
    // ANSI code page (Windows keeps it whole).
    const std::string program = with(temp_.path(), '\\') + "\\zelvo.exe";
    const std::string folder = with(temp_.path() + "/宝贝 图片", '\\');
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    for (const char separator : {'\\', '/'}) {
        SCOPED_TRACE(separator);
        const std::string link = with(folder + "\\下载淘宝宝贝图片.lnk", separator);
        const std::string target = with(program, separator);
        const std::string working = with(folder, separator);
        ShortcutFile file{"zelvo",          "",
                          target.c_str(),   "--list 宝贝.txt",
                          link.c_str(),     "下载宝贝图片",
                          SW_SHOWMAXIMIZED, working.c_str(),
                          target.c_str(),   0};
        ASSERT_TRUE(write_shortcut_file(file)) << errno;
        test_support::LinkFields fields;
        ASSERT_TRUE(read_shell_link(with(link, '\\'), &fields)) << "not a shell link";
        EXPECT_EQ(fields.path, wide(program));
        EXPECT_EQ(fields.arguments, L"--list 宝贝.txt");
        EXPECT_EQ(fields.description, L"下载宝贝图片");
        EXPECT_EQ(fields.folder, wide(folder));
        EXPECT_EQ(fields.icon, wide(program));
        EXPECT_EQ(fields.icon_index, 0);
        EXPECT_EQ(fields.folder.find(L'/'), std::wstring::npos);
        EXPECT_EQ(fields.icon.find(L'/'), std::wstring::npos);
    }
}

TEST_F(ShellLinkTest, LinkInAMissingFolderIsRefused) {
    const std::string link = temp_.path() + "\\no\\such\\folder\\a.lnk";
    ShortcutFile file{"a", "", "C:\\windows\\notepad.exe", "", link.c_str(), "", 0, "", "", 0};
    errno = 0;
    EXPECT_FALSE(write_shortcut_file(file));
    EXPECT_NE(errno, 0);
}

}  // namespace
