// Disk faults during a download run: a write that the file system refuses (a full disk)
// and an item folder without write permission. The run is interrupted with its message,
// and the pictures saved before, by this run or an earlier one, stay as they were.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/encoding.h"
#include "base/files.h"
#include "download/download_worker.h"
#include "download/run_control.h"
#include "download/run_end_texts.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/fake_host.h"
#include "tests/support/run_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace test_support;

const std::string kWriteFailed =
    "任务中断：无法向文件写入数据，可能是硬盘空间不足，请联系我们的客服。";
const std::string kCannotCreate = "任务中断：无法创建新文件@1，请联系我们的客服。";
const std::string kSmall(100, 's');
const std::string kLarge(300 * 1024, 'L');
constexpr rlim_t kFileSizeLimit = 64 * 1024;

// The files of a folder (GBK names) with their bytes.
std::map<std::string, std::string> files_in(const std::string& gbk_folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(gbk_folder), error)) {
        std::string bytes;
        read_file(entry.path().string(), &bytes);
        files[utf8_to_gbk(entry.path().filename().string()).value_or("?")] = bytes;
    }
    return files;
}

std::vector<std::string> targets(ScriptedServer& server) {
    server.stop();
    std::vector<std::string> seen;
    for (const auto& r : server.requests()) seen.push_back(r.target());
    return seen;
}

// Makes every write beyond kFileSizeLimit bytes into a file fail with EFBIG (instead of a
// SIGXFSZ) while it lives. Any user may lower its own limit.
class FileSizeLimit {
public:
    FileSizeLimit() {
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = kFileSizeLimit;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
    bool active_ = false;
};

// Runs `body` in a child process once `prepare` has succeeded there, and returns what it
// produced; nullopt when `prepare` fails or the child does not end well.
std::optional<std::string> run_in_child(const std::function<bool()>& prepare,
                                        const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (!prepare()) _exit(77);
        std::string result;
        try {
            result = body();
        } catch (...) {
            _exit(1);  // never back into the test runner of the parent's copy
        }
        for (std::size_t at = 0; at < result.size();) {
            ssize_t written = write(channel[1], result.data() + at, result.size() - at);
            if (written <= 0) _exit(1);
            at += static_cast<std::size_t>(written);
        }
        _exit(0);  // no destructors: the server and the folders belong to the parent
    }
    close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return result;
}

// Root ignores permission bits, so as root the child first becomes the unprivileged user
// "nobody" (65534); nullopt when it cannot.
std::optional<std::string> run_without_privileges(const std::function<std::string()>& body) {
    return run_in_child(
        [] {
            return geteuid() != 0 ||
                   (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
        },
        body);
}

// In a child: gives it a mount namespace of its own, so that nothing outside sees its
// mounts and they end with it. As root directly; otherwise as root of a user namespace.
// False when the system allows neither.
bool own_mount_namespace() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", "0 " + uid + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + gid + " 1")) {
            return false;
        }
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child: mounts a file system of `size` bytes (tmpfs) over `folder`.
bool mount_small_disk(const std::string& folder, const std::string& size) {
    return own_mount_namespace() &&
           mount("zelvo-small-disk", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

class DiskFaultTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        files_.files = {{"/a1.jpg", kSmall + "1"}, {"/a2.jpg", kSmall + "2"}, {"/big.jpg", kLarge}};
    }
    void add(const ScriptedServer& server, const std::string& title,
             const std::vector<std::string>& main) {
        auto record = std::make_unique<ItemRecord>();
        record->title = title;
        for (const auto& path : main) record->main_images.push_back(server.url(path));
        list_.append(std::move(record));
    }

    FileServerConfig files_;
};

// Two items whose titles give the same folder name: the second one's pictures go to a
// folder of their own, and the disk is full before its first one is whole.
TEST_F(DiskFaultTest, WriteFailureInterruptsTheRunAndKeepsEarlierPictures) {
    ScriptedServer server(files_);
    ASSERT_TRUE(server.ok()) << server.error();
    add(server, "x/y", {"/a1.jpg", "/a2.jpg"});
    add(server, "x:y", {"/big.jpg", "/a2.jpg"});
    {
        FileSizeLimit limit;
        ASSERT_TRUE(limit.active());
        download_worker(list_, options_, host_, client_);
        // What the worker was told: the download itself, straight over the saved picture.
        DownloadResultPtr d = http_download(server.url("/big.jpg"), ConnectionMode::KeepAlive,
                                            run_folder_ + "/x-y/主图-1.jpg");
        EXPECT_EQ(d->ok, 0);
        EXPECT_EQ(d->errorKind, HttpErrorKind::CannotWriteFile);
        EXPECT_EQ(d->errorText, "fwrite() fail");
    }

    ASSERT_TRUE(host_.report().has_value());
    EXPECT_EQ(host_.report()->ending, RunEnding::DiskFull);
    EXPECT_STREQ(run_fault_text(*host_.report()), kWriteFailed.c_str());
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::InProgress);
    const std::map<std::string, std::string> expected = {{"主图-1.jpg", kSmall + "1"},
                                                         {"主图-2.jpg", kSmall + "2"}};
    EXPECT_EQ(files_in(run_folder_ + "/x-y"), expected);
    // Each failed write was asked for once (the run's and the test's own); the worker asked
    // for nothing after it.
    EXPECT_EQ(targets(server),
              (std::vector<std::string>{"/a1.jpg", "/a2.jpg", "/big.jpg", "/big.jpg"}));
}

// A small disk fills up during the run. The pictures fetched ahead would take the space
// of those the worker reaches first: with several transfers the run saves the same
// pictures, logs the same lines and shows the same message as with one.
TEST_F(DiskFaultTest, FullDiskSavesAsMuchWithSeveralTransfersAsWithOne) {
    constexpr int kItems = 3, kPictures = 10;
    std::vector<std::vector<std::string>> mains(kItems);
    for (int item = 0; item < kItems; ++item) {
        for (int j = 1; j <= kPictures; ++j) {
            const std::string path = "/" + std::to_string(item) + "-" + std::to_string(j) + ".jpg";
            files_.files[path] = std::string(100 * 1024, static_cast<char>('a' + j));
            mains[item].push_back(path);
        }
    }
    ScriptedServer server(files_);
    ASSERT_TRUE(server.ok()) << server.error();
    for (int item = 0; item < kItems; ++item)
        add(server, "item " + std::to_string(item + 1), mains[item]);
    // What a run on a fresh disk saved and told: room for ten pictures and half of one.
    auto run_on_small_disk = [&](int transfers) {
        return run_in_child(
            [&] { return mount_small_disk(native_path(run_folder_), "1076k"); },
            [&] {
                options_.transfers = transfers;
                download_worker(list_, options_, host_, client_);
                std::string seen;
                for (const std::string& call : host_.calls()) seen += call + "\n";
                if (const char* fault = run_fault_text(*host_.report())) {
                    seen += std::string("fault ") + fault + "\n";
                }
                for (int item = 1; item <= kItems; ++item) {
                    const std::string name = "item-" + std::to_string(item);
                    for (const auto& [file, bytes] : files_in(run_folder_ + "/" + name)) {
                        seen += name + "/" + file + " " + std::to_string(bytes.size()) + "\n";
                    }
                }
                // The item folders and nothing left under a temporary name.
                std::filesystem::directory_iterator target(native_path(run_folder_));
                seen +=
                    "in the target: " +
                    std::to_string(std::distance(target, std::filesystem::directory_iterator())) +
                    "\n";
                return seen;
            });
    };
    const std::optional<std::string> one = run_on_small_disk(1);
    if (!one) GTEST_SKIP() << "no file system can be mounted here";
    EXPECT_NE(one->find("fault " + kWriteFailed), std::string::npos) << *one;
    EXPECT_NE(one->find("item-1/主图-9.jpg"), std::string::npos) << *one;
    for (int transfers : {6, 16}) {
        SCOPED_TRACE(transfers);
        const std::optional<std::string> several = run_on_small_disk(transfers);
        ASSERT_TRUE(several);
        EXPECT_EQ(*several, *one);
    }
}

TEST_F(DiskFaultTest, FolderWithoutWritePermissionKeepsEarlierPictures) {
    ScriptedServer server(files_);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string item_folder = run_folder_ + "/x-y";
    ASSERT_EQ(folder_create(item_folder.c_str()), 1);
    const std::map<std::string, std::string> earlier = {{"主图-1.jpg", "earlier 1"},
                                                        {"主图-2.jpg", "earlier 2"}};
    for (const auto& [name, bytes] : earlier) {
        ASSERT_TRUE(write_file(native_path(item_folder + "/" + name), bytes));
    }
    // The unprivileged child must reach the item folder, and may write nowhere in it.
    ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(native_path(run_folder_).c_str(), 0755), 0);
    ASSERT_EQ(chmod(native_path(item_folder).c_str(), 0555), 0);
    add(server, "x/y", {"/a1.jpg", "/a2.jpg"});

    std::optional<std::string> shown = run_without_privileges([this] {
        download_worker(list_, options_, host_, client_);
        std::string report = std::to_string(static_cast<int>(list_.at(0)->state.load())) + "\n";
        if (const char* fault = run_fault_text(*host_.report())) {
            report += std::string("fault|") + fault + "\n";
        }
        return report;
    });
    chmod(native_path(item_folder).c_str(), 0755);  // so that the folder can be removed
    if (!shown) GTEST_SKIP() << "running as root and cannot become an ordinary user";

    EXPECT_EQ(shown->substr(0, shown->find('\n')),
              std::to_string(static_cast<int>(ItemState::InProgress)));
    EXPECT_NE(shown->find("\nfault|" + kCannotCreate + "\n"), std::string::npos) << *shown;
    EXPECT_EQ(files_in(item_folder), earlier);
    // "fopen() failed" is asked for once. The file is opened before any reply byte is read,
    // so the server may still be reading the request.
    EXPECT_TRUE(server.wait_for_requests(1));
    server.stop();
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/a1.jpg"}));
}

// A picture whose file is in use fails alone: the run saves the others, lists it among
// the failed pictures and ends whole. On Windows a viewer holding the file open does it
// (base/files_windows_test.cpp); here a file mounted over it, which rename refuses alike
// (EBUSY). A held description picture keeps its number: the next one takes the next.
TEST_F(DiskFaultTest, PictureInUseFailsAloneAndTheRunGoesOn) {
    ScriptedServer server(files_);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string item_folder = run_folder_ + "/x-y";
    ASSERT_EQ(folder_create(item_folder.c_str()), 1);
    const std::string held_main = item_folder + "/主图-1.jpg";
    const std::string held_desc = item_folder + "/宝贝描述图-01.jpg";
    const std::string viewer = temp_.path() + "/viewer.jpg";
    for (const std::string& path : {held_main, held_desc, viewer}) {
        ASSERT_TRUE(write_file(native_path(path), "earlier"));
    }
    add(server, "x/y", {"/a1.jpg", "/a2.jpg"});
    list_.at(0)->desc_images = {server.url("/a1.jpg"), server.url("/a2.jpg")};

    std::optional<std::string> seen = run_in_child(
        [&] {
            return own_mount_namespace() &&
                   mount(native_path(viewer).c_str(), native_path(held_main).c_str(), nullptr,
                         MS_BIND, nullptr) == 0 &&
                   mount(native_path(viewer).c_str(), native_path(held_desc).c_str(), nullptr,
                         MS_BIND, nullptr) == 0;
        },
        [&] {
            download_worker(list_, options_, host_, client_);
            const RunReport report = *host_.report();
            std::string text = "ending " + std::to_string(static_cast<int>(report.ending)) +
                               " state " +
                               std::to_string(static_cast<int>(list_.at(0)->state.load())) + "\n";
            for (const FailedPicture& failed : report.failed) text += failed.error + "\n";
            for (const auto& [file, bytes] : files_in(item_folder))
                text += file + "=" + bytes + "\n";
            return text;
        });
    if (!seen) GTEST_SKIP() << "no file can be mounted here";
    const std::string expected = "ending " + std::to_string(static_cast<int>(RunEnding::Finished)) +
                                 " state " + std::to_string(static_cast<int>(ItemState::Done)) +
                                 "\n" + "无法替换文件 " + held_main + "：文件正被其他程序使用\n" +
                                 "无法替换文件 " + held_desc + "：文件正被其他程序使用\n" +
                                 "宝贝描述图-01.jpg=earlier\n" + "宝贝描述图-02.jpg=" + kSmall +
                                 "2\n" + "主图-1.jpg=earlier\n" + "主图-2.jpg=" + kSmall + "2\n";
    EXPECT_EQ(*seen, expected);
}

}  // namespace
