// The Windows side of files.h (its POSIX side is files_test.cpp): GBK names reach the
// disk as UTF-16, creation is exclusive, a rename replaces, temporary files of ended
// processes are known.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "base/system.h"
#include "base/temporary_files.h"
#include "tests/support/temp_dir.h"

namespace {

class FilesWindowsTest : public ::testing::Test {
protected:
    std::string at(const std::string& gbk_name) const { return dir_.path() + "/" + gbk_name; }
    // Whether the name (UTF-16) is on disk in the folder.
    bool on_disk(const std::wstring& name) const {
        std::filesystem::path path = std::filesystem::path(dir_.path()) / name;
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::string read(const std::string& gbk_path) const {
        std::string bytes;
        std::FILE* in = file_open(gbk_path.c_str(), "rb");
        if (in == nullptr) return "<none>";
        char block[256];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
        std::fclose(in);
        return bytes;
    }
    void write(const std::string& gbk_path, const char* text) const {
        std::FILE* out = file_open(gbk_path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << gbk_path;
        std::fputs(text, out);
        std::fclose(out);
    }

    test_support::TempDir dir_{"zelvo-files"};
};

TEST_F(FilesWindowsTest, GbkNamesAreUtf16OnDisk) {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(folder_create(at("宝贝").c_str()), 1);
    EXPECT_TRUE(on_disk(L"宝贝"));
    EXPECT_EQ(folder_exists(at("宝贝").c_str()), 1);
    EXPECT_EQ(file_exists(at("宝贝").c_str()), 0);  // a folder is not a file

    write(at("宝贝/主图-1.jpg"), "data");
    EXPECT_TRUE(on_disk(L"宝贝\\主图-1.jpg"));
    EXPECT_EQ(file_exists(at("宝贝/主图-1.jpg").c_str()), 1);
    EXPECT_EQ(std::filesystem::file_size(file_system_path(at("宝贝/主图-1.jpg"))), 4u);

    std::vector<std::string> names;
    ASSERT_TRUE(folder_entries(at("宝贝").c_str(), &names));
    EXPECT_EQ(names, std::vector<std::string>{"主图-1.jpg"});
    EXPECT_FALSE(folder_entries(at("没有").c_str(), &names));
}

// The C runtime's rename does not replace and its fopen "x" is not exclusive.
TEST_F(FilesWindowsTest, CreationIsExclusiveAndRenameReplaces) {
    write(at("宝贝地址.txt"), "old");
    errno = 0;
    EXPECT_EQ(file_create_new(at("宝贝地址.txt").c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(at("宝贝地址.txt")), "old");

    std::FILE* made = file_create_new(at("新.txt").c_str());
    ASSERT_NE(made, nullptr);
    std::fputs("new\n", made);  // binary: no CR added
    ASSERT_EQ(file_flush_to_disk(made), 1);
    std::fclose(made);

    ASSERT_EQ(file_rename(at("新.txt").c_str(), at("宝贝地址.txt").c_str()), 1);
    EXPECT_EQ(read(at("宝贝地址.txt")), "new\n");
    EXPECT_EQ(file_exists(at("新.txt").c_str()), 0);
    EXPECT_EQ(file_rename(at("新.txt").c_str(), at("x.txt").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(file_remove(at("宝贝地址.txt").c_str()), 1);
    EXPECT_EQ(file_remove(at("宝贝地址.txt").c_str()), 0);
    EXPECT_GT(folder_free_bytes(dir_.path().c_str()), 0);
}

// A picture held open by another program (an image viewer, an antivirus scan) refuses
// to be replaced for a moment: the move waits for it; one held for good fails, soon.
TEST_F(FilesWindowsTest, AMoveWaitsForAFileHeldOpenAMoment) {
    for (const bool let_go : {true, false}) {
        write(at("主图-1.jpg"), "old");
        write(at("新.jpg"), "new");
        // As a viewer opens a picture: others may read it, not delete or replace it.
        HANDLE viewer =
            CreateFileW(utf8_to_wide(gbk_to_utf8(at("主图-1.jpg"))).c_str(), GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
        std::thread closer([&] {
            if (!let_go) return;
            Sleep(150);
            CloseHandle(viewer);
        });
        const int moved = file_rename(at("新.jpg").c_str(), at("主图-1.jpg").c_str());
        const int cause = errno;
        closer.join();
        if (!let_go) CloseHandle(viewer);
        if (let_go) {
            EXPECT_EQ(moved, 1);
            EXPECT_EQ(read(at("主图-1.jpg")), "new");
        } else {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(cause, EBUSY);  // in use, which fails that picture only
            EXPECT_EQ(read(at("主图-1.jpg")), "old");
        }
    }
}

TEST_F(FilesWindowsTest, TemporaryFilesOfEndedProcessesAreRemoved) {
    // A process that has ended: its id names no running process (until reused).
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    wchar_t command[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &child));
    WaitForSingleObject(child.hProcess, INFINITE);
    const long dead = static_cast<long>(child.dwProcessId);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_FALSE(process_runs(dead));
    EXPECT_TRUE(process_runs(process_id()));

    const std::string theirs = ".zelvo-" + std::to_string(dead) + "-0123456789abcdef";
    const std::string mine = ".zelvo-" + std::to_string(process_id()) + "-0123456789abcdef";
    write(at(theirs), "x");
    write(at(mine), "x");
    EXPECT_EQ(remove_stale_temporary_files(dir_.path()), 1);
    EXPECT_EQ(file_exists(at(theirs).c_str()), 0);
    EXPECT_EQ(file_exists(at(mine).c_str()), 1);
}

TEST_F(FilesWindowsTest, Utf8FilesAreReplacedWhole) {
    const std::string path = dir_.path() + "/\xE8\xAE\xBE\xE7\xBD\xAE/zelvo.conf";  // 设置
    ASSERT_TRUE(utf8_file_replace(path, "a = 1\r\n"));
    ASSERT_TRUE(utf8_file_replace(path, "a = 2\r\n"));
    std::string content;
    ASSERT_TRUE(utf8_file_read_bounded(path, 100, &content));
    EXPECT_EQ(content, "a = 2\r\n");
    EXPECT_TRUE(utf8_file_readable(path));
    EXPECT_FALSE(utf8_file_readable(path + ".none"));
    EXPECT_TRUE(on_disk(L"设置\\zelvo.conf"));
}

}  // namespace
