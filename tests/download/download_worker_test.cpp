#include "download/download_worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "download/file_naming.h"
#include "download/run_control.h"
#include "fake_host.h"
#include "http/http_client.h"
#include "picture_bytes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileServerConfig;
using test_support::ScriptedServer;

struct TestItem {
    std::string title;
    std::vector<std::string> main;
    std::vector<std::string> colours;
    std::vector<std::optional<std::string>> colour_names;
    std::vector<std::string> desc;
    std::string page_url;
    ItemState state = Ready;
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        http_client_init();
        run_control().reset();
        ASSERT_FALSE(temp_.path().empty());
        run_folder_ = temp_.path() + "/下载";
        ASSERT_EQ(folder_create(run_folder_.c_str()), 1);
        run_control().set_run_folder(run_folder_);
    }
    void TearDown() override { run_control().reset(); }

    void add(const ScriptedServer& server, const TestItem& item) { add(list_, server, item); }
    // Appends an item whose addresses are paths on the server.
    static void add(ItemList& list, const ScriptedServer& server, const TestItem& item) {
        auto record = std::make_unique<ItemRecord>();
        record->title = item.title;
        record->page_url = item.page_url;
        for (const auto& p : item.main) record->main_images.push_back(server.url(p));
        for (const auto& p : item.colours) record->colour_images.push_back(server.url(p));
        record->colour_names = item.colour_names;
        for (const auto& p : item.desc) record->desc_images.push_back(server.url(p));
        list.append(std::move(record));
        if (item.state != Ready) list.set_state(list.count() - 1, item.state);
    }

    std::string folder(const std::string& name) const { return run_folder_ + "/" + name; }

    // The files of a folder (GBK names) with their bytes.
    static std::map<std::string, std::string> files_in(const std::string& gbk_folder) {
        std::map<std::string, std::string> files;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(native_path(gbk_folder), error)) {
            std::string name = utf8_to_gbk(entry.path().filename().string()).value_or("?");
            std::string bytes = "<folder>";
            if (!entry.is_directory()) test_support::read_file(entry.path().string(), &bytes);
            files[name] = bytes;
        }
        return files;
    }

    std::vector<std::string> targets(ScriptedServer& server) {
        std::vector<std::string> seen;
        for (const auto& r : server.requests()) seen.push_back(r.target());
        return seen;
    }

    test_support::TempDir temp_{"zelvo-worker"};
    std::string run_folder_;
    ItemList list_;
    FakeHost host_{list_};
};

const std::string kDone = "宝贝图片已下载完成，是否要打开文件夹查看图片？";
const std::string kStopped = "任务已中止，是否要打开文件夹查看已下载的图片？";

TEST_F(WorkerTest, RunWritesEveryChosenPictureAndReportsInOrder) {
    FileServerConfig files;
    files.files = {{"/a/m1.jpg", "main one"},    {"/a/m2.PNG?x=1", "main two"},
                   {"/a/c1.jpg", "colour one"},  {"/a/c2.gif", "colour two"},
                   {"/a/d1.jpg", "desc one"},    {"/a/d3.webp", "desc three"},
                   {"/b/m1.jpg", "never asked"}, {"/c/m1.jpg", "second item main"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"连衣裙/红",
                 {"/a/m1.jpg", "/a/m2.PNG?x=1"},
                 {"/a/c1.jpg", "/a/c2.gif"},
                 {"红 色", std::nullopt},
                 {"/a/d1.jpg", "/a/missing.jpg", "/a/d3.webp"},
                 "https://item.taobao.com/item.htm?id=1"});
    add(server, {"已完成", {"/b/m1.jpg"}, {}, {}, {}, "https://done", Done});
    // Sanitizes to the first item's folder name: the two share the folder.
    add(server, {"连衣裙:红", {"/c/m1.jpg"}, {}, {}, {}, ""});
    host_.boxes[ContentBox::SizeFilter] = false;
    host_.answers = {MsgAnswer::Yes};

    EXPECT_EQ(download_worker(list_, host_), 0);

    const std::string missing = server.url("/a/missing.jpg");
    const std::vector<std::string> expected_calls = {
        "run buttons",
        "refresh",
        "range 3",
        "position 0",
        "state 0 0",
        "state 2 0",
        "state 0 1",
        "visible 0",
        "log 正在下载第:1/3 个宝贝 主图 1/2",
        "log 正在下载第:1/3 个宝贝 主图 2/2",
        "log 正在下载第:1/3 个宝贝 颜色分类图 1/2",
        "log 正在下载第:1/3 个宝贝 颜色分类图 2/2",
        "log 正在下载第:1/3 个宝贝 宝贝描述图 1/3",
        "log 正在下载第:1/3 个宝贝 宝贝描述图 2/3",
        "log 下载失败@宝贝描述图：" + missing + "，返回的错误信息：\r\n404 Not Found - 文件不存在",
        "log 正在下载第:1/3 个宝贝 宝贝描述图 3/3",
        "log 正在保存第:1/3 个宝贝 地址保存到文件",
        "log 第 1/3 个宝贝 下载完成！",
        "state 0 3",
        "position 1",
        "state 2 1",
        "visible 2",
        "log 正在下载第:3/3 个宝贝 主图 1/1",
        "log 第 3/3 个宝贝 下载完成！",
        "state 2 3",
        "position 3",
        "close 0",
        "log 宝贝图片已下载完成。",
        "message " + kDone,
        "open " + run_folder_,
        "close 1",
        "start button",
        "position 0",
        "refresh",
        "enable start",
        "clear button"};
    EXPECT_EQ(host_.calls(), expected_calls);
    EXPECT_EQ(
        host_.messages(),
        (std::vector<ShownMessage>{{kDone, "完成", MsgIcon::Information, MsgButtons::YesNo}}));

    const std::map<std::string, std::string> expected_files = {
        {"主图-1.jpg", "second item main"},
        {"主图-2.png", "main two"},
        {"颜色分类图-01-红-色.jpg", "colour one"},
        {"颜色分类图-02.gif", "colour two"},
        {"宝贝描述图-01.jpg", "desc one"},
        {"宝贝描述图-02.jpg", "desc three"},
        {"宝贝地址.txt", "https://item.taobao.com/item.htm?id=1"}};
    EXPECT_EQ(files_in(folder("连衣裙-红")), expected_files);
    EXPECT_EQ(files_in(run_folder_).size(), 1u);
    EXPECT_EQ(list_.at(0)->state.load(), Done);
    EXPECT_EQ(list_.at(1)->state.load(), Done);
    EXPECT_EQ(list_.at(2)->state.load(), Done);
    EXPECT_EQ(run_control().run_state.load(), Idle);
    for (const std::string& target : targets(server)) EXPECT_NE(target, "/b/m1.jpg");
}

TEST_F(WorkerTest, ListOfDoneItemsEndsAtOnceWithoutFolders) {
    ScriptedServer server(FileServerConfig{});
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"一", {"/m.jpg"}, {}, {}, {}, "https://a", Done});
    add(server, {"二", {"/m.jpg"}, {}, {}, {}, "https://b", Done});

    download_worker(list_, host_);

    const std::vector<std::string> expected_calls = {
        "run buttons",      "refresh", "range 2",
        "position 0",       "close 0", "log 宝贝图片已下载完成。",
        "message " + kDone, "close 1", "start button",
        "position 0",       "refresh", "enable start",
        "clear button"};
    EXPECT_EQ(host_.calls(), expected_calls);
    EXPECT_TRUE(files_in(run_folder_).empty());
    EXPECT_TRUE(targets(server).empty());
}

TEST_F(WorkerTest, SizeFilterDeletesPicturesSmallerThanEveryThreshold) {
    using picture_bytes::png_header;
    FileServerConfig files;
    files.files = {{"/tall.png", png_header(100, 300)},
                   {"/wide.png", png_header(300, 100)},
                   {"/small.png", png_header(100, 100)},
                   {"/broken.png", "not a picture"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();

    const struct {
        bool filter;
        int width, height;
        std::map<std::string, std::string> kept;
    } cases[] = {
        {true,
         200,
         200,
         {{"宝贝描述图-01.png", png_header(100, 300)},
          {"宝贝描述图-02.png", png_header(300, 100)}}},
        // No threshold: only the unreadable picture goes.
        {true,
         0,
         0,
         {{"宝贝描述图-01.png", png_header(100, 300)},
          {"宝贝描述图-02.png", png_header(300, 100)},
          {"宝贝描述图-03.png", png_header(100, 100)}}},
        {false,
         200,
         200,
         {{"宝贝描述图-01.png", png_header(100, 300)},
          {"宝贝描述图-02.png", png_header(300, 100)},
          {"宝贝描述图-03.png", png_header(100, 100)},
          {"宝贝描述图-04.png", "not a picture"}}},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string title = "宝贝" + std::to_string(++round);
        SCOPED_TRACE(title);
        add(server,
            {title, {}, {}, {}, {"/tall.png", "/wide.png", "/small.png", "/broken.png"}, ""});
        host_.boxes[ContentBox::SizeFilter] = c.filter;
        run_control().filter_min_width = c.width;
        run_control().filter_min_height = c.height;
        download_worker(list_, host_);
        EXPECT_EQ(files_in(folder(title)), c.kept);
    }
}

// The server holds main picture 3 until the test has pressed stop (or closed the window).
TEST_F(WorkerTest, StopDuringThirdMainPictureFinishesItAndKeepsTheItemInProgress) {
    const struct {
        const char* name;
        int user_stop, exit_after_run;
        ShownMessage message;
        std::vector<std::string> tail;
    } cases[] = {
        {"停止",
         1,
         0,
         {kStopped, "提示", MsgIcon::Information, MsgButtons::YesNo},
         {"close 0", "log 任务已中止！", "message " + kStopped, "close 1", "start button",
          "position 0", "refresh", "enable start", "clear button"}},
        {"关闭窗口",
         0,
         1,
         {"任务已中止！", "提示", MsgIcon::Warning, MsgButtons::Ok},
         {"log 任务已中止！", "message 任务已中止！", "close 1", "start button", "position 0",
          "refresh", "end 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServerConfig files;
        for (int i = 1; i <= 5; ++i) {
            files.files["/m" + std::to_string(i) + ".jpg"] = "main " + std::to_string(i);
        }
        files.files["/c1.jpg"] = "colour";
        files.held = {"/m3.jpg"};
        ScriptedServer server(files);
        ASSERT_TRUE(server.ok()) << server.error();
        const std::string title = c.name;
        ItemList list;
        FakeHost host(list);
        add(list, server,
            {title,
             {"/m1.jpg", "/m2.jpg", "/m3.jpg", "/m4.jpg", "/m5.jpg"},
             {"/c1.jpg"},
             {},
             {},
             "https://page"});
        add(list, server, {"下一个", {"/m1.jpg"}, {}, {}, {}, ""});

        std::thread worker([&] { download_worker(list, host); });
        ASSERT_TRUE(server.wait_for_requests(3));
        run_control().user_stop = c.user_stop;
        run_control().exit_after_run = c.exit_after_run;
        run_control().set_state(Stopping);
        server.release();
        worker.join();

        EXPECT_EQ(targets(server), (std::vector<std::string>{"/m1.jpg", "/m2.jpg", "/m3.jpg"}));
        const std::map<std::string, std::string> expected_files = {
            {"主图-1.jpg", "main 1"},
            {"主图-2.jpg", "main 2"},
            {"主图-3.jpg", "main 3"},
            {"宝贝地址.txt", "https://page"}};
        EXPECT_EQ(files_in(folder(title)), expected_files);
        EXPECT_EQ(list.at(0)->state.load(), InProgress);
        EXPECT_EQ(list.at(1)->state.load(), Ready);
        EXPECT_EQ(host.messages().back(), c.message);
        std::vector<std::string> calls = host.calls();
        ASSERT_GE(calls.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(calls.end() - c.tail.size(), calls.end()), c.tail);
        EXPECT_EQ(calls.at(calls.size() - c.tail.size() - 1),
                  "log 正在保存第:1/2 个宝贝 地址保存到文件");
        run_control().reset();
        run_control().set_run_folder(run_folder_);
    }
}

TEST_F(WorkerTest, PauseHoldsTheWorkerAtItsNextCheckPoint) {
    FileServerConfig files;
    files.files = {{"/m1.jpg", "1"}, {"/m2.jpg", "2"}, {"/m3.jpg", "3"}};
    files.held = {"/m2.jpg"};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"暂停", {"/m1.jpg", "/m2.jpg", "/m3.jpg"}, {}, {}, {}, ""});

    std::thread worker([&] { download_worker(list_, host_); });
    ASSERT_TRUE(server.wait_for_requests(2));
    run_control().set_state(Paused);
    server.release();
    while (run_control().waiting_at_gate.load() == 0) std::this_thread::yield();

    // Held after picture 2, before picture 3.
    EXPECT_EQ(files_in(folder("暂停")).count("主图-2.jpg"), 1u);
    EXPECT_EQ(targets(server).size(), 2u);
    EXPECT_EQ(host_.log().back(), "正在下载第:1/1 个宝贝 主图 2/3");

    run_control().set_state(Downloading);
    worker.join();
    EXPECT_EQ(files_in(folder("暂停")).size(), 3u);
    EXPECT_EQ(list_.at(0)->state.load(), Done);
    EXPECT_EQ(host_.messages().back().text, kDone);
}

// A picture file that cannot be created or written stops the run: the item's
// remaining picture steps are passed over, its address file is still written.
TEST_F(WorkerTest, FileErrorsInterruptTheRun) {
    const std::string write_failed =
        "任务中断：无法向文件写入数据，可能是硬盘空间不足，请联系我们的客服。";
    const struct {
        const char* name;
        std::vector<std::string> blocked;  // folders standing where files should go
        bool small_file_limit;
        std::string message;
        std::vector<std::string> requested;  // up to the failing picture
    } cases[] = {
        {"main",
         {"主图-1.jpg"},
         false,
         "任务中断：无法创建新文件@1，请联系我们的客服。",
         {"/m1.jpg"}},
        {"colour",
         {"颜色分类图-01-红.jpg", "颜色分类图-01.jpg"},
         false,
         "任务中断：无法创建新文件@2，请联系我们的客服。",
         {"/m1.jpg", "/m2.jpg", "/c1.jpg"}},
        {"desc",
         {"宝贝描述图-01.jpg"},
         false,
         "任务中断：无法创建新文件@3，请联系我们的客服。",
         {"/m1.jpg", "/m2.jpg", "/c1.jpg", "/d1.jpg"}},
        // The file size limit makes writes fail even for root, unlike a full disk's
        // permission tricks.
        {"write", {}, true, write_failed, {"/m1.jpg"}},
    };
    FileServerConfig files;
    files.files = {{"/m1.jpg", std::string(256 * 1024, 'm')},
                   {"/m2.jpg", "m2"},
                   {"/c1.jpg", "c1"},
                   {"/d1.jpg", "d1"},
                   {"/d2.jpg", "d2"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = c.name;
        ASSERT_EQ(folder_create(folder(title).c_str()), 1);
        for (const auto& name : c.blocked) {
            ASSERT_EQ(folder_create((folder(title) + "/" + name).c_str()), 1);
        }
        list_.remove_by_state(-1);
        add(server, {title,
                     {"/m1.jpg", "/m2.jpg"},
                     {"/c1.jpg"},
                     {"红"},
                     {"/d1.jpg", "/d2.jpg"},
                     "https://page"});
        const std::size_t requests_before = server.requests().size();

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.small_file_limit) {
            rlimit small = saved;
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        download_worker(list_, host_);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_handler);

        // Nothing after the failing picture was asked for. (The failing request itself
        // may not be on record: the file is opened before any reply byte is read.)
        std::vector<std::string> seen = targets(server);
        for (std::size_t i = requests_before; i < seen.size(); ++i) {
            EXPECT_NE(std::find(c.requested.begin(), c.requested.end(), seen[i]), c.requested.end())
                << seen[i];
        }
        const auto messages = host_.messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2],
                  (ShownMessage{c.message, "错误", MsgIcon::Error, MsgButtons::Ok}));
        EXPECT_EQ(messages.back().text, kStopped);
        EXPECT_EQ(list_.at(0)->state.load(), InProgress);
        EXPECT_EQ(files_in(folder(title)).at("宝贝地址.txt"), "https://page");
        EXPECT_EQ(run_control().run_state.load(), Idle);
        EXPECT_EQ(run_control().user_stop.load(), 1);
        run_control().user_stop = 0;
    }
}

TEST_F(WorkerTest, ColourPictureFallsBackToTheNamelessFile) {
    FileServerConfig files;
    files.files = {{"/c1.jpg", "c1"}, {"/c2.jpg", "c2"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_EQ(folder_create(folder("颜色").c_str()), 1);
    ASSERT_EQ(folder_create(folder("颜色/颜色分类图-01-红.jpg").c_str()), 1);
    add(server, {"颜色", {}, {"/c1.jpg", "/c2.jpg"}, {"红", "蓝"}, {}, ""});

    download_worker(list_, host_);

    const std::map<std::string, std::string> expected_files = {{"颜色分类图-01-红.jpg", "<folder>"},
                                                               {"颜色分类图-01.jpg", "c1"},
                                                               {"颜色分类图-02-蓝.jpg", "c2"}};
    EXPECT_EQ(files_in(folder("颜色")), expected_files);
    EXPECT_EQ(list_.at(0)->state.load(), Done);
}

TEST_F(WorkerTest, FolderThatCannotBeMadeEndsTheProcess) {
    const std::string regular_file = temp_.path() + "/file";
    ASSERT_TRUE(temp_.write("file", "x"));
    const std::string no_room = run_folder_ + "/" + std::string(kMaxPathBytes, 'd');
    for (const std::string& target : {regular_file, no_room}) {
        ScriptedServer server(FileServerConfig{});
        ASSERT_TRUE(server.ok()) << server.error();
        ItemList list;
        FakeHost host(list);
        auto record = std::make_unique<ItemRecord>();
        record->title = "宝贝";
        record->main_images = {server.url("/m.jpg")};
        list.append(std::move(record));
        run_control().set_run_folder(target);

        EXPECT_EQ(download_worker(list, host), 0);

        const std::vector<std::string> expected_calls = {
            "run buttons", "refresh",   "range 1",   "position 0",
            "state 0 0",   "state 0 1", "visible 0", "message 创建 [宝贝文件夹] 失败",
            "end 0"};
        EXPECT_EQ(host.calls(), expected_calls);
        EXPECT_EQ(host.messages().at(0).caption, "错误");
        EXPECT_EQ(host.messages().at(0).icon, MsgIcon::Error);
        EXPECT_TRUE(targets(server).empty());
    }
}

// The address file is written through a temporary file created new: a link planted at
// the temporary name is neither followed nor removed.
TEST_F(WorkerTest, AddressFileIsNotWrittenThroughAPlantedLink) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_EQ(folder_create(folder("宝贝").c_str()), 1);
    ASSERT_TRUE(temp_.write("victim", "keep"));
    const std::string link = native_path(folder("宝贝/宝贝地址.txt.tmp"));
    ASSERT_EQ(symlink(temp_.file("victim").c_str(), link.c_str()), 0);
    add(server, {"宝贝", {"/m.jpg"}, {}, {}, {}, "https://item.taobao.com/item.htm?id=7"});
    host_.boxes[ContentBox::SaveAddress] = true;

    download_worker(list_, host_);

    std::string victim;
    ASSERT_TRUE(test_support::read_file(temp_.file("victim"), &victim));
    EXPECT_EQ(victim, "keep");
    EXPECT_EQ(files_in(folder("宝贝")).at("宝贝地址.txt"), "https://item.taobao.com/item.htm?id=7");
    struct stat info {};
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(files_in(folder("宝贝")).size(), 3u);  // the picture, the address, the link
    EXPECT_EQ(list_.at(0)->state.load(), Done);
}

// The longest target folder the start check lets through for the chosen contents gives
// every item its folder: the run never ends for the folder's length.
TEST_F(WorkerTest, LongestAcceptedTargetFolderHoldsEveryItem) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "m"}, {"/c.jpg", "c"}, {"/d.jpg", "d"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    const struct {
        bool colour, desc;
        std::set<std::string> expected;
    } cases[] = {
        {false, false, {"主图-1.jpg", "宝贝地址.txt"}},
        {false, true, {"主图-1.jpg", "宝贝地址.txt", "宝贝描述图-01.jpg"}},
        {true, true, {"主图-1.jpg", "宝贝地址.txt", "宝贝描述图-01.jpg", "颜色分类图-01-红色.jpg"}},
    };
    for (const auto& c : cases) {
        const RunContents contents{true, c.colour, c.desc, true};
        const std::size_t length = max_run_folder_bytes(contents);
        ASSERT_LT(temp_.path().size() + 2, length);
        const std::string target =
            temp_.path() + "/" +
            std::string(length - temp_.path().size() - 1, 'a' + c.colour + c.desc);
        ASSERT_EQ(target.size(), length);
        ASSERT_EQ(folder_create(target.c_str()), 1);
        run_control().set_run_folder(target);
        ItemList list;
        FakeHost host(list);
        host.boxes[ContentBox::ColourPictures] = c.colour;
        host.boxes[ContentBox::DescPictures] = c.desc;
        host.boxes[ContentBox::SaveAddress] = true;
        host.boxes[ContentBox::SizeFilter] = false;
        add(list, server,
            {"夏季新款连衣裙", {"/m.jpg"}, {"/c.jpg"}, {"红色"}, {"/d.jpg"}, "https://p"});

        EXPECT_EQ(download_worker(list, host), 0);

        EXPECT_EQ(list.at(0)->state.load(), Done) << length;
        EXPECT_FALSE(host.exit_code().has_value()) << length;
        std::optional<std::string> item = item_folder_path(target, "夏季新款连衣裙", contents);
        ASSERT_TRUE(item.has_value());
        std::set<std::string> names;
        for (const auto& [name, bytes] : files_in(*item)) names.insert(name);
        EXPECT_EQ(names, c.expected) << length;
    }
}

}  // namespace
