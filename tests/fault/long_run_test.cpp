// A long run over one kept-alive connection: 2000 pictures in ten items. Every picture
// arrives whole, the server accepts a single connection, the number of open descriptors
// is the same after every item, and (under AddressSanitizer) nothing leaks.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "download/download_worker.h"
#include "download/run_control.h"
#include "http/connection_pool.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace test_support;

constexpr int kItems = 10;
constexpr int kMain = 50, kColour = 50, kDesc = 100;  // 200 pictures an item

int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// A picture body that tells pictures apart and varies in size (1 to 4 KB).
std::string picture(int n) {
    return "picture " + std::to_string(n) + " " + std::string(1024 + (n * 37) % 3072, 'a' + n % 26);
}

TEST(LongRunTest, TwoThousandPicturesOverOneConnection) {
    http_client_init();
    run_control().reset();
    FileServerConfig files;
    for (int n = 0; n < kItems * (kMain + kColour + kDesc); ++n) {
        files.files["/p/" + std::to_string(n) + ".jpg"] = picture(n);
    }
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir temp("zelvo-long-run");
    RunOptions options;
    options.folder = temp.path();

    ItemList list;
    int n = 0;
    auto next = [&] { return server.url("/p/" + std::to_string(n++) + ".jpg"); };
    for (int item = 0; item < kItems; ++item) {
        auto record = std::make_unique<ItemRecord>();
        record->title = "item " + std::to_string(item);
        for (int i = 0; i < kMain; ++i) record->main_images.push_back(next());
        for (int i = 0; i < kColour; ++i) record->colour_images.push_back(next());
        for (int i = 0; i < kDesc; ++i) record->desc_images.push_back(next());
        list.append(std::move(record));
    }

    FakeHost host(list);
    std::vector<int> descriptors;  // after each item
    host.on_log = [&descriptors](const std::string& line) {
        if (line.find("下载完成！") != std::string::npos) descriptors.push_back(open_descriptors());
    };
    HttpClient client;
    download_worker(list, options, host, client);

    for (int item = 0; item < kItems; ++item)
        EXPECT_EQ(list.at(item)->state.load(), ItemState::Done);
    ASSERT_EQ(descriptors.size(), static_cast<std::size_t>(kItems));
    for (int count : descriptors) EXPECT_EQ(count, descriptors.front());
    EXPECT_EQ(server.connections(), 1);

    // Every file has its picture's bytes: spot the first, a middle and the last of each kind.
    n = 0;
    for (int item = 0; item < kItems; ++item) {
        const std::string folder = temp.path() + "/item-" + std::to_string(item) + "/";
        std::filesystem::directory_iterator entries(native_path(folder));
        EXPECT_EQ(std::distance(begin(entries), end(entries)), kMain + kColour + kDesc);
        const std::map<std::string, int> expected = {
            {"主图-1.jpg", n},
            {"主图-50.jpg", n + kMain - 1},
            {"颜色分类图-01.jpg", n + kMain},
            {"颜色分类图-50.jpg", n + kMain + kColour - 1},
            {"宝贝描述图-09.jpg", n + kMain + kColour + 8},
            {"宝贝描述图-100.jpg", n + kMain + kColour + kDesc - 1}};
        for (const auto& [name, number] : expected) {
            std::string bytes;
            EXPECT_TRUE(read_file(native_path(folder + name), &bytes)) << name;
            EXPECT_EQ(bytes, picture(number)) << name;
        }
        n += kMain + kColour + kDesc;
    }
    client.pools().close_idle();
    run_control().reset();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
