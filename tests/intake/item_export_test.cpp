/*
 * Tests write_item_urls, which writes the page addresses of the list's records matching a filter
 * (kAllItems or one state) to a file, joined by CRLF with none after the last, returning 1 on
 * success and 0 when the file cannot be created or written. The fixture fills a fresh list with
 * four records, titled t0 to t3 by their position, two Done and two Ready, one with an empty
 * address. Each run replaces the file's earlier content, and a GBK path is stored under its UTF-8
 * name, as file_system_path shows.
 */
#include "intake/item_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace {

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root_ = dir_.path();
        add("https://item.taobao.com/item.htm?id=1", ItemState::Done);
        add("", ItemState::Ready);
        // The address is written as stored; its %E7%BA%A2 is not decoded.
        add("https://detail.tmall.com/item.htm?id=3&name=%E7%BA%A2", ItemState::Done);
        add("https://item.taobao.com/item.htm?id=4", ItemState::Ready);
    }

    void add(const std::string& url, ItemState state) {
        auto record = std::make_unique<ItemRecord>();
        // Titles from the running count keep the four records distinct.
        record->title = "t" + std::to_string(list_.count());
        record->page_url = url;
        record->state = state;
        list_.append(std::move(record));
    }
    // Reads back the file whose GBK path is given (its name on disk is UTF-8).
    static std::string read_native(const std::string& utf8_path) {
        // Binary mode, so the CRLF written comes back unchanged.
        std::ifstream in(utf8_path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    test_support::TempDir dir_{"zelvo-export"};
    std::string root_;
    ItemList list_;
};

TEST_F(ExportTest, WritesMatchingAddressesJoinedByCrLf) {
    struct Case {
        const char* what;
        ItemFilter filter;
        std::string want;
    };
    const Case cases[] = {
        {"all", kAllItems,
         "https://item.taobao.com/item.htm?id=1\r\n\r\n"
         "https://detail.tmall.com/item.htm?id=3&name=%E7%BA%A2\r\n"
         "https://item.taobao.com/item.htm?id=4"},
        {"Done", ItemState::Done,
         "https://item.taobao.com/item.htm?id=1\r\n"
         "https://detail.tmall.com/item.htm?id=3&name=%E7%BA%A2"},
        {"Skipped", ItemState::Skipped, ""},
    };
    const std::string path = root_ + "/urls.txt";
    for (const Case& c : cases) {
        ASSERT_EQ(write_item_urls(list_, c.filter, path.c_str()), 1);
        EXPECT_EQ(read_native(path), c.want) << c.what;  // each run replaces the last
    }
}

TEST_F(ExportTest, GbkFileNameAndUncreatableFile) {
    const std::string gbk_path = root_ + "/宝贝地址.txt";
    // No record is InProgress, yet the file is created and the call returns 1.
    ASSERT_EQ(write_item_urls(list_, ItemState::InProgress, gbk_path.c_str()), 1);
    EXPECT_EQ(file_system_path(gbk_path),
              std::filesystem::path(root_) / u8"\u5B9D\u8D1D\u5730\u5740.txt");  // 宝贝地址.txt
    EXPECT_TRUE(std::filesystem::exists(file_system_path(gbk_path)));

    const std::string missing = root_ + "/no-such-folder/urls.txt";
    // A missing folder, a path that is a folder and a device whose writes fail each give 0; the
    // last is tried only where /dev/full exists.
    EXPECT_EQ(write_item_urls(list_, kAllItems, missing.c_str()), 0);
    EXPECT_EQ(write_item_urls(list_, kAllItems, root_.c_str()), 0);  // a folder
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(write_item_urls(list_, kAllItems, "/dev/full"), 0);  // a write that fails
    }
}

}  // namespace
