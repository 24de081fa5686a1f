#include "download/download_worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "base/temporary_files.h"
#include "download/ahead_transfers.h"
#include "download/file_naming.h"
#include "download/run_control.h"
#include "download/run_end_texts.h"
#include "http/http_client.h"
#include "picture_bytes.h"
#include "tests/support/closed_port.h"
#include "tests/support/fake_host.h"
#include "tests/support/run_fixture.h"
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
    ItemState state = ItemState::Ready;
};

class WorkerTest : public test_support::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        options_.save_address = true;
    }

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
        if (item.state != ItemState::Ready) list.set_state(list.count() - 1, item.state);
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
};

const std::string kDone = "宝贝图片已下载完成，是否要打开文件夹查看图片？";
const std::string kStopped = "任务已中止，是否要打开文件夹查看已下载的图片？";

// Polls `done` until it holds or `limit` passes; a test's every wait has a bound.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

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
    add(server, {"已完成", {"/b/m1.jpg"}, {}, {}, {}, "https://done", ItemState::Done});
    // Sanitizes to the first item's folder name: it gets a folder of its own.
    add(server, {"连衣裙:红", {"/c/m1.jpg"}, {}, {}, {}, ""});
    options_.size_filter = false;

    const RunReport report = download_worker(list_, options_, host_, client_);

    const std::string missing = server.url("/a/missing.jpg");
    const std::string failed_question =
        "宝贝图片已下载完成，但有 1 "
        "张图片下载失败（可在宝贝列表的右键菜单中把有失败图片的宝贝重置为"
        "下载准备就绪，再次下载）。\n\n是否要打开文件夹查看图片？";
    const std::vector<std::string> expected_calls = {
        "started 3",
        "state 0 0",
        "state 2 0",
        "state 0 1",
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
        "state 0 3 failed 1",
        "position 1",
        "state 2 1",
        "log 第 3/3 个宝贝 的文件夹名与第 1 个宝贝相同，改存到文件夹：连衣裙-红 (2)",
        "log 正在下载第:3/3 个宝贝 主图 1/1",
        "log 第 3/3 个宝贝 下载完成！",
        "state 2 3",
        "position 3",
        "log 第 1/3 个宝贝 有 1 张图片下载失败：连衣裙/红",
        "log 宝贝图片已下载完成，其中 1 张图片下载失败。",
        "ended"};
    EXPECT_EQ(host_.calls(), expected_calls);
    EXPECT_EQ(run_folder_question(report), failed_question);
    EXPECT_EQ(run_fault_text(report), nullptr);
    EXPECT_EQ(report.ending, RunEnding::Finished);
    EXPECT_EQ(report.items_done, 2);
    EXPECT_EQ(report.pictures_saved, 7);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].row, 0);
    EXPECT_EQ(report.failed[0].kind, PictureKind::Desc);
    EXPECT_EQ(report.failed[0].number, 2);
    EXPECT_EQ(report.failed[0].url, missing);
    EXPECT_EQ(report.failed[0].error, "404 Not Found - 文件不存在");
    EXPECT_EQ(list_.at(0)->failed_pictures.load(), 1);

    const std::map<std::string, std::string> expected_files = {
        {"主图-1.jpg", "main one"},
        {"主图-2.png", "main two"},
        {"颜色分类图-01-红-色.jpg", "colour one"},
        {"颜色分类图-02.gif", "colour two"},
        {"宝贝描述图-01.jpg", "desc one"},
        {"宝贝描述图-02.jpg", "desc three"},
        {"宝贝地址.txt", "https://item.taobao.com/item.htm?id=1"}};
    EXPECT_EQ(files_in(folder("连衣裙-红")), expected_files);
    EXPECT_EQ(files_in(folder("连衣裙-红 (2)")),
              (std::map<std::string, std::string>{{"主图-1.jpg", "second item main"}}));
    EXPECT_EQ(files_in(run_folder_).size(), 2u);
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::Done);
    EXPECT_EQ(list_.at(2)->state.load(), ItemState::Done);
    EXPECT_EQ(run_control().state(), RunState::Idle);
    for (const std::string& target : targets(server)) EXPECT_NE(target, "/b/m1.jpg");
}

TEST_F(WorkerTest, ListOfDoneItemsEndsAtOnceWithoutFolders) {
    ScriptedServer server(FileServerConfig{});
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"一", {"/m.jpg"}, {}, {}, {}, "https://a", ItemState::Done});
    add(server, {"二", {"/m.jpg"}, {}, {}, {}, "https://b", ItemState::Done});

    download_worker(list_, options_, host_, client_);

    const std::vector<std::string> expected_calls = {"started 2", "log 宝贝图片已下载完成。",
                                                     "ended"};
    EXPECT_EQ(host_.calls(), expected_calls);
    EXPECT_EQ(run_folder_question(*host_.report()), kDone);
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
        std::string filter_line;  // what the filter took from the item, and by which threshold
    } cases[] = {
        {true,
         200,
         200,
         {{"宝贝描述图-01.png", png_header(100, 300)}, {"宝贝描述图-02.png", png_header(300, 100)}},
         "第 1/1 个宝贝 宝贝描述图按尺寸过滤删除了 2 张（宽小于 200 且高小于 200 像素）"},
        // No threshold: only the unreadable picture goes.
        {true,
         0,
         0,
         {{"宝贝描述图-01.png", png_header(100, 300)},
          {"宝贝描述图-02.png", png_header(300, 100)},
          {"宝贝描述图-03.png", png_header(100, 100)}},
         "第 2/2 个宝贝 宝贝描述图按尺寸过滤删除了 1 张（未设尺寸，只删除无法读取尺寸的图片）"},
        {false,
         200,
         200,
         {{"宝贝描述图-01.png", png_header(100, 300)},
          {"宝贝描述图-02.png", png_header(300, 100)},
          {"宝贝描述图-03.png", png_header(100, 100)},
          {"宝贝描述图-04.png", "not a picture"}},
         ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string title = "宝贝" + std::to_string(++round);
        SCOPED_TRACE(title);
        add(server,
            {title, {}, {}, {}, {"/tall.png", "/wide.png", "/small.png", "/broken.png"}, ""});
        options_.size_filter = c.filter;
        options_.filter_min_width = c.width;
        options_.filter_min_height = c.height;
        FakeHost host(list_);
        download_worker(list_, options_, host, client_);
        EXPECT_EQ(files_in(folder(title)), c.kept);
        // The unreadable picture goes with a line that says so; the small one silently.
        const std::string removed = "无法读取图片尺寸，按尺寸过滤删除：" + title + "/宝贝描述图-0" +
                                    std::to_string(c.kept.size() + 1) + ".png";
        const std::vector<std::string> log = host.log();
        EXPECT_EQ(std::count(log.begin(), log.end(), removed), c.filter ? 1 : 0);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) {
                                    return line.find("按尺寸过滤删除了") != std::string::npos;
                                }),
                  c.filter ? 1 : 0);
        if (c.filter) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.filter_line), log.end());
        }
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) {
                                    return line.rfind("无法读取图片尺寸", 0) == 0;
                                }),
                  c.filter ? 1 : 0);
    }
}

// The server holds main picture 3 until the test has pressed stop (or closed the window).
// Fetched ahead or not, the picture the run has reached is finished and nothing after it
// is saved.
TEST_F(WorkerTest, StopDuringThirdMainPictureFinishesItAndKeepsTheItemInProgress) {
    for (int transfers : {1, 6}) {
        SCOPED_TRACE(transfers);
        options_.transfers = transfers;
        const struct {
            const char* name;
            int user_stop;  // the run ends the same either way
        } cases[] = {{"停止", 1}, {"关闭窗口", 0}};
        const std::vector<std::string> tail = {"log 任务已中止！", "ended"};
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

            std::thread worker([&] { download_worker(list, options_, host, client_); });
            if (transfers == 1) {
                ASSERT_TRUE(server.wait_for_requests(3));
            } else {
                // Every picture is asked for at once; the run has reached the third.
                host.wait_for_log("正在下载第:1/2 个宝贝 主图 3/5");
                ASSERT_TRUE(server.wait_for_requests(7));
            }
            run_control().user_stop = c.user_stop;
            run_control().set_state(RunState::Stopping);
            server.release();
            worker.join();

            if (transfers == 1) {
                EXPECT_EQ(targets(server),
                          (std::vector<std::string>{"/m1.jpg", "/m2.jpg", "/m3.jpg"}));
            }
            EXPECT_EQ(files_in(run_folder_).size(), 1u) << "no temporary file is left";
            const std::map<std::string, std::string> expected_files = {
                {"主图-1.jpg", "main 1"},
                {"主图-2.jpg", "main 2"},
                {"主图-3.jpg", "main 3"},
                {"宝贝地址.txt", "https://page"}};
            EXPECT_EQ(files_in(folder(title)), expected_files);
            EXPECT_EQ(list.at(0)->state.load(), ItemState::InProgress);
            EXPECT_EQ(list.at(1)->state.load(), ItemState::Ready);
            EXPECT_EQ(host.report()->ending, RunEnding::Stopped);
            EXPECT_EQ(run_folder_question(*host.report()), kStopped);
            std::vector<std::string> calls = host.calls();
            ASSERT_GE(calls.size(), tail.size());
            EXPECT_EQ(std::vector<std::string>(calls.end() - tail.size(), calls.end()), tail);
            EXPECT_EQ(calls.at(calls.size() - tail.size() - 1),
                      "log 正在保存第:1/2 个宝贝 地址保存到文件");
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "stopping command"), 1);
            run_control().reset();
            std::filesystem::remove_all(native_path(folder(title)));
        }
    }
}

TEST_F(WorkerTest, PauseHoldsTheWorkerAtItsNextCheckPoint) {
    // The pause is taken on the worker's own thread once picture 2 is counted, so the
    // worker's next wait is the gate: not a transfer's pause, which a pause from outside
    // may also meet (the transfers' own pause test covers that).
    FileServerConfig files;
    files.files = {{"/m1.jpg", "1"}, {"/m2.jpg", "2"}, {"/m3.jpg", "3"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"暂停", {"/m1.jpg", "/m2.jpg", "/m3.jpg"}, {}, {}, {}, ""});
    host_.on_pictures = [](const PictureProgress& progress) {
        if (progress.done == 2) run_control().set_state(RunState::Paused);
    };

    std::thread worker([&] { download_worker(list_, options_, host_, client_); });
    // Whatever happens, the worker is let go and joined before the test ends.
    const auto end_run = [&] {
        if (!worker.joinable()) return;
        run_control().set_state(RunState::Stopping);
        worker.join();
    };
    const bool held = wait_until([] { return run_control().waiting_at_gate.load() == 1; });
    if (!held) end_run();
    ASSERT_TRUE(held) << "the worker never waited at the gate";

    // Held after picture 2, before picture 3, and it stays held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run_control().waiting_at_gate.load(), 1);
    EXPECT_EQ(files_in(folder("暂停")).count("主图-2.jpg"), 1u);
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/m1.jpg", "/m2.jpg"}));
    EXPECT_EQ(host_.log().back(), "正在下载第:1/1 个宝贝 主图 2/3");
    EXPECT_EQ(host_.calls().back(), "paused");

    run_control().set_state(RunState::Downloading);
    const bool ended = wait_until([&] { return host_.report().has_value(); });
    end_run();
    ASSERT_TRUE(ended) << "the run did not end after continuing";
    EXPECT_EQ(files_in(folder("暂停")).size(), 3u);
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
    EXPECT_EQ(run_folder_question(*host_.report()), kDone);
    const std::vector<std::string> calls = host_.calls();
    const auto paused = std::find(calls.begin(), calls.end(), "paused");
    ASSERT_NE(paused, calls.end());
    EXPECT_EQ(*std::next(paused), "continued");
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
        list_.remove_by_state(kAllItems);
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
        download_worker(list_, options_, host_, client_);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_handler);

        // Nothing after the failing picture was asked for. (The failing request itself
        // may not be on record: the file is opened before any reply byte is read.)
        std::vector<std::string> seen = targets(server);
        for (std::size_t i = requests_before; i < seen.size(); ++i) {
            EXPECT_NE(std::find(c.requested.begin(), c.requested.end(), seen[i]), c.requested.end())
                << seen[i];
        }
        ASSERT_TRUE(host_.report().has_value());
        EXPECT_EQ(run_fault_text(*host_.report()), c.message);
        EXPECT_EQ(run_folder_question(*host_.report()), kStopped);
        EXPECT_EQ(list_.at(0)->state.load(), ItemState::InProgress);
        EXPECT_EQ(files_in(folder(title)).at("宝贝地址.txt"), "https://page");
        EXPECT_EQ(run_control().state(), RunState::Idle);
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

    download_worker(list_, options_, host_, client_);

    const std::map<std::string, std::string> expected_files = {{"颜色分类图-01-红.jpg", "<folder>"},
                                                               {"颜色分类图-01.jpg", "c1"},
                                                               {"颜色分类图-02-蓝.jpg", "c2"}};
    EXPECT_EQ(files_in(folder("颜色")), expected_files);
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
}

TEST_F(WorkerTest, FolderThatCannotBeMadeEndsTheRun) {
    const std::string regular_file = temp_.path() + "/file";
    ASSERT_TRUE(temp_.write("file", "x"));
    const std::string no_room = run_folder_ + "/" + std::string(kMaxPathBytes, 'd');
    const struct {
        std::string target;
        std::string log;  // the folder and the cause
    } cases[] = {
        {regular_file, "log 创建 [宝贝文件夹] 失败：" + regular_file + "/宝贝（Not a directory）"},
        {no_room, "log 创建 [宝贝文件夹] 失败：" + no_room + " 中放不下宝贝文件夹的名称"},
    };
    for (const auto& [target, log] : cases) {
        ScriptedServer server(FileServerConfig{});
        ASSERT_TRUE(server.ok()) << server.error();
        ItemList list;
        FakeHost host(list);
        auto record = std::make_unique<ItemRecord>();
        record->title = "宝贝";
        record->main_images = {server.url("/m.jpg")};
        list.append(std::move(record));
        options_.folder = target;

        const RunReport report = download_worker(list, options_, host, client_);
        EXPECT_EQ(report.ending, RunEnding::FolderNotMade);

        const std::vector<std::string> expected_calls = {"started 1", "state 0 0", "state 0 1", log,
                                                         "ended"};
        EXPECT_EQ(host.calls(), expected_calls);
        EXPECT_STREQ(run_fault_text(report), "创建 [宝贝文件夹] 失败");
        EXPECT_EQ(run_control().state(), RunState::Idle);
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
    options_.save_address = true;

    download_worker(list_, options_, host_, client_);

    std::string victim;
    ASSERT_TRUE(test_support::read_file(temp_.file("victim"), &victim));
    EXPECT_EQ(victim, "keep");
    EXPECT_EQ(files_in(folder("宝贝")).at("宝贝地址.txt"), "https://item.taobao.com/item.htm?id=7");
    struct stat info {};
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(files_in(folder("宝贝")).size(), 3u);  // the picture, the address, the link
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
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
        ItemList list;
        FakeHost host(list);
        RunOptions options = options_;
        options.folder = target;
        options.colour_pictures = c.colour;
        options.desc_pictures = c.desc;
        options.save_address = true;
        options.size_filter = false;
        add(list, server,
            {"夏季新款连衣裙", {"/m.jpg"}, {"/c.jpg"}, {"红色"}, {"/d.jpg"}, "https://p"});

        download_worker(list, options, host, client_);

        EXPECT_EQ(list.at(0)->state.load(), ItemState::Done) << length;
        EXPECT_EQ(host.report()->ending, RunEnding::Finished) << length;
        std::optional<std::string> item = item_folder_path(target, "夏季新款连衣裙", contents);
        ASSERT_TRUE(item.has_value());
        std::set<std::string> names;
        for (const auto& [name, bytes] : files_in(*item)) names.insert(name);
        EXPECT_EQ(names, c.expected) << length;
    }
}

// Every file of a folder tree, by path relative to it (GBK), with its bytes.
std::map<std::string, std::string> tree_of(const std::string& gbk_folder) {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = native_path(gbk_folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name =
            utf8_to_gbk(std::filesystem::relative(entry.path(), root).string()).value_or("?");
        std::string bytes = "<folder>";
        if (!entry.is_directory()) test_support::read_file(entry.path().string(), &bytes);
        files[name] = bytes;
    }
    return files;
}

// The run's output does not depend on how many pictures are in transfer at once: the
// same files byte for byte (numbering after filtered and failed pictures, colour names
// and the nameless fallback, titles naming one folder), the same events in the same
// order, and nothing left under a temporary name.
TEST_F(WorkerTest, OneAndSixTransfersGiveTheSameFilesAndEvents) {
    using picture_bytes::png_header;
    // Bodies that pass the content check as the start of a JPEG.
    auto jpeg = [](const std::string& text) { return "\xFF\xD8\xFF" + text; };
    FileServerConfig files;
    for (int i = 1; i <= 12; ++i)
        files.files["/m" + std::to_string(i) + ".jpg"] = jpeg("main " + std::to_string(i));
    files.files["/c1.jpg"] = jpeg("colour 1");
    files.files["/c2.gif"] = jpeg("colour 2");
    files.files["/c3.png"] = jpeg("colour 3");
    files.files["/tall.png"] = png_header(100, 300);
    files.files["/small.png"] = png_header(10, 10);
    files.files["/wide.png"] = png_header(300, 100);
    files.files["/broken.png"] = "\x89PNG\r\n\x1A\n";  // a PNG without a size
    files.replies["/page.jpg"] =
        test_support::ok_reply("<html>blocked</html>", {"Content-Type: text/html"});
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();

    auto make_list = [&](ItemList& list) {
        add(list, server,
            {"甲/一",
             {"/m1.jpg", "/m2.jpg", "/gone.jpg", "/m3.jpg"},
             {"/c1.jpg", "/c2.gif", "/c3.png"},
             {"红", std::nullopt, "蓝"},
             {"/tall.png", "/small.png", "/page.jpg", "/wide.png", "/broken.png"},
             "https://page/1"});
        add(list, server, {"已完成", {"/m4.jpg"}, {}, {}, {}, "", ItemState::Done});
        add(list, server, {"甲:一", {"/m5.jpg", "/m6.jpg"}, {}, {}, {"/m7.jpg"}, ""});
        std::vector<std::string> many;
        for (int i = 8; i <= 12; ++i) many.push_back("/m" + std::to_string(i) + ".jpg");
        add(list, server, {"乙", many, {}, {}, {}, "https://page/3"});
    };

    struct Outcome {
        std::vector<std::string> calls;
        std::map<std::string, std::string> tree;
        std::vector<int> pictures_done;
    };
    auto run_with = [&](int transfers) {
        const std::string root = temp_.path() + "/run" + std::to_string(transfers);
        EXPECT_EQ(folder_create(root.c_str()), 1);
        // A folder where the first colour picture's named file would go.
        EXPECT_EQ(folder_create((root + "/甲-一").c_str()), 1);
        EXPECT_EQ(folder_create((root + "/甲-一/颜色分类图-01-红.jpg").c_str()), 1);
        ItemList list;
        make_list(list);
        FakeHost host(list);
        RunOptions options = options_;
        options.folder = root;
        options.transfers = transfers;
        options.check_content = true;
        options.size_filter = true;
        options.filter_min_width = 200;
        options.filter_min_height = 200;
        RunReport report = download_worker(list, options, host, client_);
        EXPECT_EQ(report.failed.size(), 2u);
        Outcome outcome{host.calls(), tree_of(root), {}};
        for (const PictureProgress& p : host.pictures()) outcome.pictures_done.push_back(p.done);
        EXPECT_EQ(host.pictures().back().known, 20);
        return outcome;
    };

    Outcome one = run_with(1);
    Outcome six = run_with(6);
    EXPECT_EQ(six.calls, one.calls);
    EXPECT_EQ(six.tree, one.tree);
    EXPECT_EQ(six.pictures_done, one.pictures_done);
    const std::map<std::string, std::string> first_folder = {
        {"主图-1.jpg", jpeg("main 1")},
        {"主图-2.jpg", jpeg("main 2")},
        {"主图-4.jpg", jpeg("main 3")},
        {"颜色分类图-01-红.jpg", "<folder>"},
        {"颜色分类图-01.jpg", jpeg("colour 1")},
        {"颜色分类图-02.gif", jpeg("colour 2")},
        {"颜色分类图-03-蓝.png", jpeg("colour 3")},
        {"宝贝描述图-01.png", png_header(100, 300)},
        {"宝贝描述图-02.png", png_header(300, 100)},
        {"宝贝地址.txt", "https://page/1"}};
    std::map<std::string, std::string> seen;
    for (const auto& [path, bytes] : one.tree) {
        if (path.rfind("甲-一/", 0) == 0) seen[path.substr(std::string("甲-一/").size())] = bytes;
    }
    EXPECT_EQ(seen, first_folder);
    // The third item's title names the first one's folder: it gets one of its own. Its
    // description picture has no readable size.
    EXPECT_EQ(one.tree.at("甲-一 (2)/主图-1.jpg"), jpeg("main 5"));
    EXPECT_EQ(one.tree.at("甲-一 (2)/主图-2.jpg"), jpeg("main 6"));
    EXPECT_EQ(one.tree.size(), 1 + first_folder.size() + 3 + 1 + 6);
    const std::string page_failure = "log 下载失败@宝贝描述图：" + server.url("/page.jpg") +
                                     "，返回的错误信息：\r\n返回的内容不是图片（Content-Type: "
                                     "text/html，内容开头: <html>blocked</h）";
    EXPECT_NE(std::find(one.calls.begin(), one.calls.end(), page_failure), one.calls.end());
}

// The server holds every picture after the first. The run stops at the first picture:
// the transfers under way end at once although their answers never come, and no
// temporary file is left.
TEST_F(WorkerTest, StopEndsTheTransfersAheadAtOnceAndLeavesNoTemporaryFile) {
    FileServerConfig files;
    std::vector<std::string> main;
    for (int i = 1; i <= 8; ++i) {
        const std::string path = "/m" + std::to_string(i) + ".jpg";
        files.files[path] = std::string(100000, static_cast<char>('0' + i));
        if (i > 1) files.held.insert(path);
        main.push_back(path);
    }
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"停", main, {}, {}, {}, ""});
    options_.transfers = 4;

    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, go_on = false;
    host_.on_log = [&](const std::string& line) {
        if (line != "正在下载第:1/1 个宝贝 主图 1/8") return;
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go_on; });
    };
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        download_worker(list_, options_, host_, client_);
        ended = true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    ASSERT_TRUE(server.wait_for_requests(5));  // m1 answered, four held in transfer
    run_control().user_stop = 1;
    run_control().set_state(RunState::Stopping);
    const auto stopped_at = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    while (!ended && std::chrono::steady_clock::now() - stopped_at < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(1));
    server.release(8);
    worker.join();

    EXPECT_EQ(files_in(folder("停")),
              (std::map<std::string, std::string>{{"主图-1.jpg", std::string(100000, '1')}}));
    EXPECT_EQ(files_in(run_folder_).size(), 1u) << "no temporary file";
    EXPECT_EQ(run_folder_question(*host_.report()), kStopped);
    EXPECT_EQ(server.requests().size(), 5u) << "no transfer started after the stop";
}

// While paused no new transfer starts; the ones under way finish.
TEST_F(WorkerTest, PauseStartsNoNewTransfer) {
    FileServerConfig files;
    std::vector<std::string> main;
    for (int i = 1; i <= 6; ++i) {
        const std::string path = "/m" + std::to_string(i) + ".jpg";
        files.files[path] = "main " + std::to_string(i);
        main.push_back(path);
    }
    files.held = {"/m1.jpg", "/m2.jpg"};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"暂停", main, {}, {}, {}, ""});
    options_.transfers = 2;

    std::thread worker([&] { download_worker(list_, options_, host_, client_); });
    // Whatever happens, the worker is let go and joined before the test ends.
    const auto end_run = [&] {
        if (!worker.joinable()) return;
        run_control().set_state(RunState::Stopping);
        worker.join();
    };
    const bool asked_both = server.wait_for_requests(2);
    if (!asked_both) end_run();
    ASSERT_TRUE(asked_both);
    run_control().set_state(RunState::Paused);
    server.release(2);
    // The paused run may hold anywhere (at its check point, or inside a transfer whose
    // answer came): wherever it is, no further request leaves while it stays paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Two transfers ask at once, in either order.
    std::vector<std::string> asked = targets(server);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/m1.jpg", "/m2.jpg"}));

    run_control().set_state(RunState::Downloading);
    const bool ended = wait_until([&] { return host_.report().has_value(); });
    end_run();
    ASSERT_TRUE(ended) << "the run did not end after continuing";
    EXPECT_EQ(files_in(folder("暂停")).size(), 6u);
    EXPECT_EQ(files_in(run_folder_).size(), 1u);
}

// One picture held by the server does not hold up the others: the other transfer runs
// on past it, well beyond a few pictures per transfer, and the worker still reports in
// order once it comes.
TEST_F(WorkerTest, StalledPictureDoesNotHoldUpTheOtherTransfers) {
    FileServerConfig files;
    std::vector<std::string> main;
    for (int i = 1; i <= 20; ++i) {
        const std::string path = "/m" + std::to_string(i) + ".jpg";
        files.files[path] = "main " + std::to_string(i);
        main.push_back(path);
    }
    files.held = {"/m1.jpg"};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"慢", main, {}, {}, {}, ""});
    options_.transfers = 2;

    std::thread worker([&] { download_worker(list_, options_, host_, client_); });
    const bool all_asked = server.wait_for_requests(20, 5000);
    server.release();
    worker.join();
    EXPECT_TRUE(all_asked) << "asked for " << server.requests().size() << " of 20";
    std::vector<std::string> logged;
    for (const std::string& call : host_.calls()) {
        if (call.rfind("log 正在下载第", 0) == 0) logged.push_back(call);
    }
    ASSERT_EQ(logged.size(), 20u);
    EXPECT_EQ(logged.front(), "log 正在下载第:1/1 个宝贝 主图 1/20");
    EXPECT_EQ(logged.back(), "log 正在下载第:1/1 个宝贝 主图 20/20");
    EXPECT_EQ(files_in(folder("慢")).size(), 20u);
    EXPECT_EQ(files_in(run_folder_).size(), 1u) << "no temporary file";
}

// Stopped while a slow picture is under way that then fails: nothing more is asked for,
// neither the client's repetition without keep-alive nor a retry.
TEST_F(WorkerTest, StopDuringAFailingPictureAsksForNothingMore) {
    for (int transfers : {1, 3}) {
        SCOPED_TRACE(transfers);
        FileServerConfig files;
        files.replies["/slow.jpg"] = test_support::status_reply(503, "Busy");
        files.files["/next.jpg"] = "next";
        files.held = {"/slow.jpg"};
        ScriptedServer server(files);
        ASSERT_TRUE(server.ok()) << server.error();
        ItemList list;
        FakeHost host(list);
        add(list, server,
            {"慢" + std::to_string(transfers), {"/slow.jpg", "/next.jpg"}, {}, {}, {}, ""});
        options_.transfers = transfers;
        options_.retries = 2;

        std::thread worker([&] { download_worker(list, options_, host, client_); });
        host.wait_for_log("正在下载第:1/1 个宝贝 主图 1/2");
        ASSERT_TRUE(server.wait_for_requests(1));
        run_control().user_stop = 1;
        run_control().set_state(RunState::Stopping);
        server.release();
        worker.join();

        int asked = 0;
        for (const std::string& target : targets(server)) asked += target == "/slow.jpg";
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(run_folder_question(*host.report()), kStopped);
        EXPECT_EQ(files_in(run_folder_).count("慢" + std::to_string(transfers)), 1u);
        EXPECT_EQ(files_in(run_folder_).size(), static_cast<std::size_t>(transfers == 1 ? 1 : 2));
        run_control().reset();
    }
}

// A failure that may pass is tried again after a pause, with one log line per retry; a
// 404 is asked for once; a Retry-After is waited for.
TEST_F(WorkerTest, PassingFailuresAreRetriedAndOthersAreNot) {
    using test_support::Script;
    const std::string busy = test_support::status_reply(503, "Busy", "", {"Connection: close"});
    const std::string later =
        test_support::status_reply(429, "Later", "", {"Retry-After: 2", "Connection: close"});
    const std::string answer = test_support::ok_reply("picture");
    const struct {
        const char* name;
        std::string first;  // the first answer
        int seconds;        // announced pause of the retry
        int status;
    } cases[] = {{"busy", busy, 1, 503}, {"later", later, 2, 429}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ServerScript script;
        script.connections.push_back(Script{test_support::receive(),
                                            test_support::send_all(c.first),
                                            test_support::close_connection()});
        script.connections.push_back(Script{test_support::serve({answer})});
        ScriptedServer server(script);
        ASSERT_TRUE(server.ok()) << server.error();
        ItemList list;
        FakeHost host(list);
        add(list, server, {c.name, {"/p.jpg"}, {}, {}, {}, ""});
        options_.retries = 2;
        const auto started = std::chrono::steady_clock::now();
        RunReport report = download_worker(list, options_, host, client_);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_TRUE(report.failed.empty());
        EXPECT_EQ(files_in(folder(c.name)),
                  (std::map<std::string, std::string>{{"主图-1.jpg", "picture"}}));
        std::vector<std::string> retries;
        for (const std::string& line : host.log()) {
            if (line.rfind("下载出错@", 0) == 0) retries.push_back(line);
        }
        ASSERT_EQ(retries.size(), 1u);
        EXPECT_EQ(std::string(
                      "下载出错@主图：" + server.url("/p.jpg") + "，" + std::to_string(c.seconds) +
                      " 秒后第 1/2 次重试，错误信息：HTTP 状态码 " + std::to_string(c.status)),
                  retries[0]);
        EXPECT_GE(took, std::chrono::milliseconds(c.seconds * 1000 - 100));
    }

    FileServerConfig files;  // "/gone.jpg" is answered 404
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"无", {"/gone.jpg"}, {}, {}, {}, ""});
    RunReport report = download_worker(list_, options_, host_, client_);
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/gone.jpg"}));
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(list_.at(0)->failed_pictures.load(), 1);
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
}

// Each try of a picture is one request, whatever the number of transfers: the run's
// retries alone decide how often a failing address is asked, and a server that takes
// the request and never answers costs one time-out a try.
TEST_F(WorkerTest, EveryTryIsOneRequest) {
    using test_support::status_reply;
    FileServerConfig files;
    files.replies["/s/403"] = status_reply(403, "Forbidden");
    files.replies["/s/410"] = status_reply(410, "Gone");
    files.replies["/s/429"] = status_reply(429, "Later", "", {"Retry-After: 5"});
    files.replies["/s/503"] = status_reply(503, "Busy");
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    const struct {
        int retries;
        int transfers;
    } cases[] = {{0, 1}, {0, 6}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.retries << " retries, " << c.transfers);
        const std::size_t before = server.requests().size();
        ItemList list;
        FakeHost host(list);
        // The 429 goes first as a colour picture: its retry would wait 5 s.
        add(list, server, {"宝贝", {"/s/403", "/s/410", "/s/503"}, {"/s/429"}, {}, {}, ""});
        options_.retries = c.retries;
        options_.transfers = c.transfers;
        options_.colour_pictures = c.retries == 0;
        download_worker(list, options_, host, client_);
        std::map<std::string, int> asked;
        auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) ++asked[requests[i].target()];
        std::map<std::string, int> expected{
            {"/s/403", 1}, {"/s/410", 1}, {"/s/503", 1 + c.retries}};
        if (c.retries == 0) expected["/s/429"] = 1;
        EXPECT_EQ(asked, expected);
    }

    ScriptedServer silent(
        test_support::ServerScript{{{test_support::receive(), test_support::idle()}}});
    ASSERT_TRUE(silent.ok()) << silent.error();
    client_.set_io_timeout_ms(300);
    add(silent, {"无声", {"/p.jpg"}, {}, {}, {}, ""});
    options_.retries = 0;
    RunReport report = download_worker(list_, options_, host_, client_);
    EXPECT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(silent.requests().size(), 1u);
    EXPECT_EQ(silent.connections(), 1);
}

// A page answered with status 200 in place of a picture is a failure, and no file stays
// under the picture's name; without the check it is saved as it always was.
TEST_F(WorkerTest, PageInPlaceOfAPictureIsAFailure) {
    FileServerConfig files;
    files.replies["/typed.jpg"] =
        test_support::ok_reply("plain words", {"Content-Type: text/plain; charset=utf-8"});
    files.files["/markup.jpg"] = " \r\n\t<!DOCTYPE html><p>verify you are human</p>";
    files.files["/fine.jpg"] = "\xFF\xD8\xFF a picture";
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    for (bool check : {true, false}) {
        SCOPED_TRACE(check);
        const std::string title = check ? "查" : "不查";
        ItemList list;
        FakeHost host(list);
        add(list, server, {title, {"/typed.jpg", "/markup.jpg", "/fine.jpg"}, {}, {}, {}, ""});
        options_.check_content = check;
        RunReport report = download_worker(list, options_, host, client_);
        if (check) {
            EXPECT_EQ(
                files_in(folder(title)),
                (std::map<std::string, std::string>{{"主图-3.jpg", "\xFF\xD8\xFF a picture"}}));
            ASSERT_EQ(report.failed.size(), 2u);
            const std::string typed =
                "返回的内容不是图片（Content-Type: text/plain; charset=utf-8，内容开头: plain "
                "words）";
            EXPECT_EQ(report.failed[0].error, typed);
            EXPECT_EQ(report.failed[1].error,
                      "返回的内容不是图片（没有 Content-Type，内容开头:  \\r\\n\\t<!DOCTYPE ht）");
            EXPECT_EQ(host.calls().at(4), "log 下载失败@主图：" + server.url("/typed.jpg") +
                                              "，返回的错误信息：\r\n" + typed);
        } else {
            EXPECT_EQ(files_in(folder(title)).size(), 3u);
            EXPECT_TRUE(report.failed.empty());
        }
    }
}

// A pasted title or address is shown with its control bytes escaped: an escape sequence
// cannot act on the terminal and a line end cannot forge a log line of its own.
TEST_F(WorkerTest, ControlBytesOfNamesAreEscapedInTheLog) {
    FileServerConfig files;
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, {"裙\x1b]0;x\x07", {"/gone\x1b[2J.jpg"}, {}, {}, {}, ""});

    download_worker(list_, options_, host_, client_);

    bool failure_line = false, item_line = false;
    for (const std::string& call : host_.calls()) {
        EXPECT_EQ(call.find('\x1b'), std::string::npos) << call;
        EXPECT_EQ(call.find('\x07'), std::string::npos) << call;
        failure_line |= call.find("/gone\\x1b[2J.jpg") != std::string::npos;
        item_line |= call.find("下载失败：裙\\x1b]0;x\\x07") != std::string::npos;
    }
    EXPECT_TRUE(failure_line);
    EXPECT_TRUE(item_line);
}

// What a run of the list gave at a given number of transfers, in a target folder of
// its own: every event, every file below the target, the report.
struct TransferRun {
    std::vector<std::string> calls;
    std::map<std::string, std::string> tree;
    RunReport report;
};

class TransfersTest : public WorkerTest {
protected:
    // A fresh target folder "run<transfers><suffix>" below the temporary folder.
    std::string fresh_root(int transfers, const std::string& suffix = "") {
        const std::string root = temp_.path() + "/run" + std::to_string(transfers) + suffix;
        EXPECT_EQ(folder_create(root.c_str()), 1);
        return root;
    }
    TransferRun run_into(ItemList& list, const std::string& root, int transfers) {
        FakeHost host(list);
        RunOptions options = options_;
        options.folder = root;
        options.transfers = transfers;
        TransferRun outcome;
        outcome.report = download_worker(list, options, host, client_);
        outcome.calls = host.calls();
        outcome.tree = tree_of(root);
        run_control().reset();
        return outcome;
    }
    // Runs `round` with one transfer and with six, each into a fresh target folder; the
    // events must be the same (the target's path written as "<target>").
    void with_one_and_six(const std::function<TransferRun(int, const std::string&)>& round) {
        std::vector<std::string> calls[2];
        for (int i = 0; i < 2; ++i) {
            const int transfers = i == 0 ? 1 : 6;
            SCOPED_TRACE(transfers);
            const std::string root = fresh_root(transfers);
            calls[i] = round(transfers, root).calls;
            for (std::string& call : calls[i]) {
                std::size_t at = call.find(root);
                if (at != std::string::npos) call.replace(at, root.size(), "<target>");
            }
        }
        EXPECT_EQ(calls[0], calls[1]);
    }
    // Item folder "甲" with a folder where its first main picture would go.
    static void block_first_main_picture(const std::string& root) {
        EXPECT_EQ(folder_create((root + "/甲").c_str()), 1);
        EXPECT_EQ(folder_create((root + "/甲/主图-1.jpg").c_str()), 1);
    }
    static bool logged(const TransferRun& run, const std::string& line) {
        return std::find(run.calls.begin(), run.calls.end(), "log " + line) != run.calls.end();
    }
    // Names in `folder` (GBK) that a run made for its temporary files.
    static std::vector<std::string> temporary_names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files_in(folder)) {
            if (name.rfind(".zelvo-", 0) == 0) names.push_back(name);
        }
        return names;
    }
};

// A page answered where a picture was saved before is refused without touching the
// saved picture, with one transfer as with six.
TEST_F(TransfersTest, RefusedPageNeverTouchesASavedPicture) {
    FileServerConfig first;
    first.files = {{"/p.jpg", "\xFF\xD8\xFF first picture"}, {"/q.jpg", "\xFF\xD8\xFF second"}};
    ScriptedServer before(first);
    ASSERT_TRUE(before.ok()) << before.error();
    FileServerConfig now;
    now.replies["/p.jpg"] =
        test_support::ok_reply("<html>verify</html>", {"Content-Type: text/html"});
    now.files = {{"/q.jpg", "\xFF\xD8\xFF second"}};
    ScriptedServer after(now);
    ASSERT_TRUE(after.ok()) << after.error();
    options_.check_content = true;

    with_one_and_six([&](int transfers, const std::string& root) {
        ItemList earlier;
        add(earlier, before, {"衬衫", {"/p.jpg", "/q.jpg"}, {}, {}, {}, ""});
        run_into(earlier, root, transfers);
        ItemList later;
        add(later, after, {"衬衫", {"/p.jpg", "/q.jpg"}, {}, {}, {}, ""});
        TransferRun run = run_into(later, root, transfers);

        EXPECT_EQ(run.tree, (std::map<std::string, std::string>{
                                {"衬衫", "<folder>"},
                                {"衬衫/主图-1.jpg", "\xFF\xD8\xFF first picture"},
                                {"衬衫/主图-2.jpg", "\xFF\xD8\xFF second"}}));
        EXPECT_TRUE(logged(run, "下载失败@主图：" + after.url("/p.jpg") +
                                    "，返回的错误信息：\r\n返回的内容不是图片（Content-Type: "
                                    "text/html，内容开头: <html>verify</ht）"));
        return run;
    });
}

// Titles that clean up to one folder name get a folder each within a run, named apart
// with a number and told in the log; a later run of the same list uses the same folders.
TEST_F(TransfersTest, TitlesThatNameOneFolderGetFoldersOfTheirOwn) {
    FileServerConfig files;
    files.files = {{"/a1.jpg", "a1"}, {"/a2.jpg", "a2"}, {"/b1.jpg", "b1"}, {"/c1.jpg", "c1"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    options_.save_address = true;
    auto make_list = [&](ItemList& list) {
        add(list, server, {"衬衫 男/女", {"/a1.jpg", "/a2.jpg"}, {}, {}, {}, "https://a"});
        add(list, server, {"衬衫-男-女", {"/b1.jpg"}, {}, {}, {}, "https://b"});
        add(list, server, {"衬衫:男:女", {"/c1.jpg"}, {}, {}, {}, "https://c"});
    };
    const std::map<std::string, std::string> expected = {
        {"衬衫-男-女", "<folder>"},
        {"衬衫-男-女/主图-1.jpg", "a1"},
        {"衬衫-男-女/主图-2.jpg", "a2"},
        {"衬衫-男-女/宝贝地址.txt", "https://a"},
        {"衬衫-男-女 (2)", "<folder>"},
        {"衬衫-男-女 (2)/主图-1.jpg", "b1"},
        {"衬衫-男-女 (2)/宝贝地址.txt", "https://b"},
        {"衬衫-男-女 (3)", "<folder>"},
        {"衬衫-男-女 (3)/主图-1.jpg", "c1"},
        {"衬衫-男-女 (3)/宝贝地址.txt", "https://c"}};

    with_one_and_six([&](int transfers, const std::string& root) {
        ItemList list;
        make_list(list);
        TransferRun run = run_into(list, root, transfers);
        EXPECT_EQ(run.tree, expected);
        EXPECT_EQ(run.report.items_done, 3);
        EXPECT_TRUE(
            logged(run, "第 2/3 个宝贝 的文件夹名与第 1 个宝贝相同，改存到文件夹：衬衫-男-女 (2)"));
        EXPECT_TRUE(
            logged(run, "第 3/3 个宝贝 的文件夹名与第 1 个宝贝相同，改存到文件夹：衬衫-男-女 (3)"));

        // Again, with the first item done: the second still goes to its own folder.
        ItemList again;
        make_list(again);
        again.set_state(0, ItemState::Done);
        TransferRun rerun = run_into(again, root, transfers);
        EXPECT_EQ(rerun.tree, expected);
        EXPECT_EQ(rerun.report.items_done, 2);
        return run;
    });
}

// An item folder that is a link to another file system: the picture is copied there
// beside its name and renamed into place, with one transfer as with six.
TEST_F(TransfersTest, ItemFolderOnAnotherFileSystem) {
    struct stat here {
    }, there{};
    if (stat(temp_.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system other than " << temp_.path();
    }
    FileServerConfig files;
    files.files = {{"/m1.jpg", "main 1"}, {"/m2.jpg", std::string(300000, 'x')}, {"/c.jpg", "c"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    options_.save_address = true;

    with_one_and_six([&](int transfers, const std::string& root) {
        char elsewhere[] = "/dev/shm/zelvo-other-XXXXXX";
        EXPECT_NE(mkdtemp(elsewhere), nullptr);
        EXPECT_EQ(symlink(elsewhere, native_path(root + "/宝贝").c_str()), 0);
        ItemList list;
        add(list, server, {"宝贝", {"/m1.jpg", "/m2.jpg"}, {"/c.jpg"}, {"红"}, {}, "https://p"});
        TransferRun run = run_into(list, root, transfers);

        const std::map<std::string, std::string> expected = {
            {"主图-1.jpg", "main 1"},
            {"主图-2.jpg", std::string(300000, 'x')},
            {"颜色分类图-01-红.jpg", "c"},
            {"宝贝地址.txt", "https://p"}};
        EXPECT_TRUE(files_in(root + "/宝贝") == expected);  // too long to print
        EXPECT_EQ(run.report.items_done, 1);
        EXPECT_EQ(files_in(root).size(), 1u) << "no temporary file in the target folder";
        std::filesystem::remove_all(elsewhere);
        return run;
    });
}

// A file that cannot be made stops the run with its message; the log and the failed
// picture name the cause.
TEST_F(TransfersTest, FileErrorNamesItsCause) {
    FileServerConfig files;
    files.files = {{"/m1.jpg", "m1"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    with_one_and_six([&](int transfers, const std::string& root) {
        block_first_main_picture(root);
        ItemList list;
        add(list, server, {"甲", {"/m1.jpg"}, {}, {}, {}, ""});
        TransferRun run = run_into(list, root, transfers);

        const std::string cause = "无法创建文件 " + root + "/甲/主图-1.jpg：Is a directory";
        EXPECT_EQ(run.report.failed.size(), 1u);
        if (!run.report.failed.empty()) {
            EXPECT_EQ(run.report.failed[0].error, cause);
        }
        EXPECT_TRUE(logged(
            run, "下载失败@主图：" + server.url("/m1.jpg") + "，返回的错误信息：\r\n" + cause));
        EXPECT_STREQ(run_fault_text(run.report), "任务中断：无法创建新文件@1，请联系我们的客服。");
        return run;
    });
}

// A picture whose transfer fails is told as that failure even where its file could not
// be made: the transfer's own failure comes first, with any number of transfers.
TEST_F(TransfersTest, TransferFailureComesBeforeTheFileCheck) {
    FileServerConfig files;
    files.files = {{"/m2.jpg", "m2"}, {"/m3.jpg", "m3"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/m1.jpg";
    with_one_and_six([&](int transfers, const std::string& root) {
        block_first_main_picture(root);
        ItemList list;
        add(list, server, {"甲", {"/m2.jpg"}, {}, {}, {}, ""});
        list.at(0)->main_images.insert(list.at(0)->main_images.begin(), refused);
        add(list, server, {"乙", {"/m3.jpg"}, {}, {}, {}, ""});
        TransferRun run = run_into(list, root, transfers);

        EXPECT_EQ(run.report.items_done, 2);
        EXPECT_EQ(run.report.failed.size(), 1u);
        if (!run.report.failed.empty()) {
            EXPECT_EQ(run.report.failed[0].error.rfind("连接被拒绝", 0), 0u)
                << run.report.failed[0].error;
        }
        EXPECT_EQ(run.tree.at("甲/主图-2.jpg"), "m2");
        EXPECT_EQ(run.tree.at("乙/主图-1.jpg"), "m3");
        return run;
    });
}

// Folders planted at the names an earlier version gave its temporary files are passed
// over: the run saves everything and leaves them alone.
TEST_F(TransfersTest, PlantedFoldersAtTemporaryNamesDoNotStopTheRun) {
    FileServerConfig files;
    std::vector<std::string> main;
    for (int i = 1; i <= 6; ++i) {
        files.files["/m" + std::to_string(i) + ".jpg"] = "main " + std::to_string(i);
        main.push_back("/m" + std::to_string(i) + ".jpg");
    }
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    with_one_and_six([&](int transfers, const std::string& root) {
        const std::string pid = std::to_string(getpid());
        std::vector<std::string> planted;
        for (int i = 0; i < 10; ++i) {
            planted.push_back(".zelvo-" + pid + "-ahead-" + std::to_string(i));
            EXPECT_EQ(folder_create((root + "/" + planted.back()).c_str()), 1);
        }
        ItemList list;
        add(list, server, {"宝贝", main, {}, {}, {}, ""});
        TransferRun run = run_into(list, root, transfers);

        EXPECT_EQ(run.report.items_done, 1);
        EXPECT_TRUE(run.report.failed.empty());
        EXPECT_EQ(files_in(root + "/宝贝").size(), 6u);
        std::sort(planted.begin(), planted.end());
        EXPECT_EQ(temporary_names(root), planted);
        return run;
    });
}

// Temporary files that a process which no longer runs left in the target folder and in
// the item folders are removed when a run starts, and counted in one log line; those
// of a running process, and anything else, stay.
TEST_F(TransfersTest, TemporaryFilesOfEndedProcessesAreRemovedAtTheStart) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(getpid());
    FileServerConfig files;
    files.files = {{"/m.jpg", "m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string root = fresh_root(1);
    const std::vector<std::string> stale = {
        root + "/.zelvo-" + dead + "-0123456789abcdef",
        root + "/.zelvo-" + dead + "-ahead-4",
        root + "/宝贝/.zelvo-" + dead + "-fedcba9876543210",
        root + "/已完成/.zelvo-" + dead + "-00000000000000ff",
    };
    const std::vector<std::string> kept = {
        root + "/.zelvo-" + live + "-0123456789abcdef",
        root + "/.zelvo-" + dead + "-notes",
        root + "/主图-1.jpg." + dead + "-0.part",
        root + "/宝贝/主图-1.jpg",
    };
    for (const auto& path : stale) ASSERT_TRUE(test_support::write_file(native_path(path), "x"));
    for (const auto& path : kept) ASSERT_TRUE(test_support::write_file(native_path(path), "x"));
    const std::string planted_folder = root + "/.zelvo-" + dead + "-aaaaaaaaaaaaaaaa";
    ASSERT_EQ(folder_create(planted_folder.c_str()), 1);

    ItemList list;
    add(list, server, {"宝贝", {"/m.jpg"}, {}, {}, {}, ""});
    add(list, server, {"已完成", {"/m.jpg"}, {}, {}, {}, "", ItemState::Done});
    TransferRun run = run_into(list, root, 1);

    const std::string note = "清除了 4 个已中断的下载留下的临时文件";
    EXPECT_TRUE(logged(run, note));
    for (const auto& path : stale) EXPECT_EQ(file_exists(path.c_str()), 0) << path;
    for (const auto& path : kept) EXPECT_EQ(file_exists(path.c_str()), 1) << path;
    EXPECT_EQ(folder_exists(planted_folder.c_str()), 1);
    EXPECT_EQ(run.tree.at("宝贝/主图-1.jpg"), "m");

    ItemList again;
    add(again, server, {"宝贝", {"/m.jpg"}, {}, {}, {}, ""});
    TransferRun rerun = run_into(again, root, 1);
    for (const std::string& call : rerun.calls) EXPECT_EQ(call.find("清除了"), std::string::npos);
}

// Two runs into one folder whose processes have the same id (here: one process) each
// keep their own pictures: no name of one run's files is one the other could use.
TEST_F(TransfersTest, TwoRunsOfOneProcessIdKeepTheirOwnFiles) {
    FileServerConfig files;
    std::vector<PlannedPicture> plans[2];
    for (int run = 0; run < 2; ++run) {
        for (int i = 1; i <= 4; ++i) {
            const std::string path = "/" + std::to_string(run) + "-" + std::to_string(i) + ".jpg";
            files.files[path] = "run " + std::to_string(run) + " picture " + std::to_string(i);
        }
    }
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    for (int run = 0; run < 2; ++run) {
        for (int i = 1; i <= 4; ++i) {
            plans[run].push_back(
                {0, PictureKind::Main, i,
                 server.url("/" + std::to_string(run) + "-" + std::to_string(i) + ".jpg")});
        }
    }
    RunControl controls[2];
    for (RunControl& control : controls) control.set_state(RunState::Downloading);
    auto first = std::make_unique<AheadTransfers>(client_, plans[0], 2, TransferRules{},
                                                  run_folder_, controls[0]);
    auto second = std::make_unique<AheadTransfers>(client_, plans[1], 2, TransferRules{},
                                                   run_folder_, controls[1]);
    for (int i = 0; i < 4; ++i) {
        TransferOutcome taken[2] = {first->take(i), second->take(i)};
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(taken[run].ok) << taken[run].errorText;
            std::string bytes;
            EXPECT_TRUE(test_support::read_file(native_path(taken[run].file), &bytes));
            EXPECT_EQ(bytes, "run " + std::to_string(run) + " picture " + std::to_string(i + 1));
            temporary_file_remove(taken[run].file);
        }
    }
    first.reset();
    second.reset();
    EXPECT_TRUE(temporary_names(run_folder_).empty());
}

}  // namespace
