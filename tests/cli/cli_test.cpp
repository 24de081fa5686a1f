// The headless front end end to end: the built zelvo-cli runs as a child process
// against a loopback file server, into a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "cli/cli_options.h"
#include "cli/paste_files.h"
#include "tests/support/closed_port.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

using namespace test_support;
namespace fs = std::filesystem;

// The parent's environment, copied into each child's with ZELVO_CONFIG replaced.
extern char** environ;

namespace {

// Names on disk and terminal output are UTF-8, while narrow literals here are GBK.
std::string utf8(const char8_t* text) {
    // char8_t and char have the same size and the text is null-terminated, so the u8 bytes become
    // a std::string unchanged.
    return reinterpret_cast<const char*>(text);
}
fs::path disk(const char8_t* name) {
    // fs::path reads a char8_t string as UTF-8 whatever the narrow encoding, so the name matches
    // what the program writes to disk.
    return fs::path(name);
}

// A PNG as far as the size probe reads it: signature, IHDR with the size, IEND.
std::string png(int width, int height) {
    // Four bytes, most significant first, as PNG stores lengths and sizes; only the low 32 bits of
    // value are kept.
    auto be32 = [](unsigned value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // Eight-byte signature, the IHDR chunk of length 13 with width and height, then an empty IEND
    // chunk; every CRC field is left at zero.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + be32(0) + be32(0) + "IEND" + be32(0);
}

// A line "HH:MM:SS text" of the output, as the window's log shows it.
bool has_log_line(const std::string& output, const std::string& text) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A match is exactly "HH:MM:SS " (9 bytes) followed by the text, e.g. "09:05:00 done" for
        // "done"; a line of any other length is skipped.
        if (line.size() != 9 + text.size() || line.compare(9, std::string::npos, text) != 0)
            continue;
        // Colons at 2 and 5 and a space at 8; digits at every other prefix position.
        bool clock = line[2] == ':' && line[5] == ':' && line[8] == ' ';
        for (int i : {0, 1, 3, 4, 6, 7}) clock = clock && line[i] >= '0' && line[i] <= '9';
        if (clock) return true;
    }
    return false;
}

// What one run left behind: its exit code and everything it wrote to stdout and stderr.
struct CliRun {
    // Stays -1 until finish; a run ended by a signal reports 128 plus the signal number, as shells
    // do.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A running zelvo-cli with its standard streams on pipes.
class CliProcess {
public:
    // Spawns the program with three pipes; if a pipe2 call fails it returns with pid_ at -1, so
    // started() is false.
    CliProcess(const std::vector<std::string>& args, const std::string& config_path) {
        int in[2], out[2], err[2];
        // O_CLOEXEC keeps every pipe end out of the child except the three duplicated onto 0, 1
        // and 2, which dup2 leaves without the flag.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv_text{ZELVO_CLI_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // ZELVO_CONFIG goes first and any inherited one is skipped, so the child reads only the
        // config_path given here.
        std::vector<std::string> env_text{"ZELVO_CONFIG=" + config_path};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("ZELVO_CONFIG=")) continue;
            env_text.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv and envp point into argv_text and env_text, which live until after the spawn.
        if (posix_spawn(&pid_, ZELVO_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed in the parent: while it held the write ends of stdout and
        // stderr, reads would never see end of file after the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    // A process still running, because finish was not called, is killed and reaped so no child
    // outlives the test.
    ~CliProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends the text in one write and then closes the pipe so the child sees end of input;
    // afterwards stdin_ is -1.
    void write_stdin(const std::string& text) {
        if (!text.empty()) [[maybe_unused]]
            auto n = write(stdin_, text.data(), text.size());
        close(stdin_);
        stdin_ = -1;
    }

    // Reads both streams until `text` has appeared on the chosen one (or both end).
    bool wait_for(const std::string& text, bool on_stderr) {
        // A reference, so text appended by read_some is seen on the next pass of the loop.
        const std::string& seen = on_stderr ? run_.err : run_.out;
        while (seen.find(text) == std::string::npos) {
            if (!read_some()) return false;
        }
        return true;
    }

    CliRun finish() {
        // Closes stdin when no input was sent, so a child reading it is not left waiting.
        if (stdin_ >= 0) write_stdin("");
        // Drains both pipes to end of file before waiting, so a child blocked on a full pipe can
        // go on and exit.
        while (read_some()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // Reaped here, so the destructor does not kill it again.
        pid_ = -1;
        // For example a run ended by SIGKILL (9) reports 137.
        run_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run_;
    }

private:
    // One blocking read from whichever stream has data; false when both have ended.
    bool read_some() {
        // A closed stream has fd -1, which poll ignores, so after one stream ends only the other
        // is waited on.
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        if (stdout_ < 0 && stderr_ < 0) return false;
        // No timeout: a child that neither writes nor exits blocks the test here.
        if (poll(fds, 2, -1) < 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            int& fd = i == 0 ? stdout_ : stderr_;
            char buffer[4096];
            ssize_t got = read(fd, buffer, sizeof buffer);
            // End of file or a read error closes that stream; a hang-up shows in revents and
            // arrives here as a read of 0.
            if (got <= 0) {
                close(fd);
                fd = -1;
            } else {
                (i == 0 ? run_.out : run_.err).append(buffer, static_cast<std::size_t>(got));
            }
        }
        // True even when a stream has just ended, so callers loop until both are closed.
        return true;
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    CliRun run_;
};

// Each test gets its own working folder for the config and the pastes, and an empty target folder
// for downloads.
struct HeadlessFrontEnd : ::testing::Test {
    TempDir work{"zelvo-cli"};
    TempDir target{"zelvo-target"};

    // One picture at a time and no retry, as the program always ran, unless a test
    // asks otherwise on its command line.
    void SetUp() override {
        ASSERT_FALSE(work.path().empty());
        ASSERT_TRUE(work.write("zelvo.conf", "download.parallel = 1\ndownload.retries = 0\n"));
    }

    // A paste as the entry dialog takes it; `fields` is the line of comma-separated lists.
    std::string paste_file(const std::string& name, const std::string& title,
                           const std::string& fields) {
        // The title line and the lists line joined by CR LF; the returned value is the file's path
        // in the working folder.
        EXPECT_TRUE(work.write(name, title + "\r\n" + fields));
        return work.file(name);
    }

    CliRun run(std::vector<std::string> args, const std::string& input = "") {
        // Runs with the working folder's config through ZELVO_CONFIG, sends the input, then waits
        // for the exit.
        CliProcess cli(args, work.file("zelvo.conf"));
        EXPECT_TRUE(cli.started());
        cli.write_stdin(input);
        return cli.finish();
    }

    std::string saved(const fs::path& relative) {
        std::string bytes;
        // "<missing>" rather than an empty string, so an absent file differs from an empty one and
        // shows plainly in a failed comparison.
        if (!read_file((fs::path(target.path()) / relative).string(), &bytes)) return "<missing>";
        return bytes;
    }

    // Every folder and file under the target, by relative path, sorted.
    std::vector<std::string> target_contents() const {
        std::vector<std::string> names;
        // Folders appear as well as files, e.g. an item folder and then each picture under it.
        for (auto& entry : fs::recursive_directory_iterator(target.path())) {
            names.push_back(fs::relative(entry.path(), target.path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Three main pictures, /1.jpg to /3.jpg; `held` ones wait for the server's release.
    static FileServerConfig three_pictures(std::set<std::string> held) {
        FileServerConfig files;
        // Every body starts with "GIF89a", which the runs accept as a picture.
        files.files = {
            {"/1.jpg", "GIF89a one"}, {"/2.jpg", "GIF89a two"}, {"/3.jpg", "GIF89a three"}};
        files.held = std::move(held);
        return files;
    }

    // Runs the item `title` of the three pictures with `jobs` transfers (and `extra`
    // options) and returns once the run is at picture 2, the server has seen every request
    // it is to see by then (picture 2's, or all three with transfers ahead), and `signal`
    // has made the run stop. Null, with the failure recorded, when any of that fails.
    std::unique_ptr<CliProcess> stopped_at_second_picture(ScriptedServer& server,
                                                          const std::string& title,
                                                          const std::string& jobs, int signal,
                                                          std::vector<std::string> extra = {}) {
        // The main list of all three pictures, then three empty fields.
        const std::string paste = paste_file(
            title + ".txt", title,
            server.url("/1.jpg") + ";" + server.url("/2.jpg") + ";" + server.url("/3.jpg") + ",,,");
        extra.insert(extra.end(),
                     {"--jobs", jobs, "--no-require-desc", "--to", target.path(), paste});
        auto cli = std::make_unique<CliProcess>(extra, work.file("zelvo.conf"));
        bool ok = cli->started();
        if (ok) {
            cli->write_stdin("");
            // With one transfer the server has seen 2 requests when picture 2 is reached; with
            // more transfers pictures are fetched ahead, so it has seen all 3.
            ok = cli->wait_for(utf8(u8"主图 2/3"), false) &&
                 server.wait_for_requests(jobs == "1" ? 2 : 3);
        }
        if (ok) {
            kill(cli->pid(), signal);
            // "stopping" on stderr shows the signal was taken before the test goes on.
            ok = cli->wait_for("stopping", true);
        }
        EXPECT_TRUE(ok) << "the run did not reach picture 2 and stop there";
        // On failure the process is dropped here and its destructor kills it.
        return ok ? std::move(cli) : nullptr;
    }
};

}  // namespace

TEST_F(HeadlessFrontEnd, SavesEveryChosenPictureWithTheWindowsNamesAndFilter) {
    FileServerConfig files;
    files.files = {
        {"/m1.jpg", "GIF89a main-one"},   {"/m2.png", png(800, 800)},
        {"/c1.jpg", "GIF89a colour-red"}, {"/c2.gif", "GIF89a-blue"},
        {"/d1.png", png(300, 400)},       {"/d2.png", png(100, 100)},
        {"/d3.png", png(250, 50)},        {"/d4.jpg?x=1", "\xFF\xD8\xFF without a size"},
        {"/d5.png", png(640, 480)},       {"/b1.jpg", "GIF89a b-main"},
    };
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    auto url = [&](const char* path) { return server.url(path); };

    // Five comma-separated fields: the main, colour and description lists, the colour names
    // (percent-encoded, '+' for a space) and the item address.
    std::string first =
        paste_file("a.txt", utf8(u8"测试宝贝 A"),
                   url("/m1.jpg") + ";" + url("/m2.png") + "," + url("/c1.jpg") + ";" +
                       url("/c2.gif") + "," + url("/d1.png") + ";" + url("/d2.png") + ";" +
                       url("/d3.png") + ";" + url("/d4.jpg?x=1") + ";" + url("/d5.png") +
                       ",%E7%BA%A2%E8%89%B2;%E8%93%9D+%E8%89%B2,https://item.example/a");
    std::string second = paste_file("b.txt", utf8(u8"宝贝B"), url("/b1.jpg") + ",,," + ",");

    // --save-url writes the item address into a file; both pastes run in one process, one after
    // the other.
    CliRun result = run({"--filter", "200x200", "--save-url", "--no-require-desc", "--to",
                         target.path(), first, second});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    // Spaces in titles and colour names become '-' on disk, as does the '+' in the second colour
    // name.
    const fs::path a = disk(u8"测试宝贝-A");
    EXPECT_EQ(saved(a / disk(u8"主图-1.jpg")), "GIF89a main-one");
    EXPECT_EQ(saved(a / disk(u8"主图-2.png")), png(800, 800));
    EXPECT_EQ(saved(a / disk(u8"颜色分类图-01-红色.jpg")), "GIF89a colour-red");
    EXPECT_EQ(saved(a / disk(u8"颜色分类图-02-蓝-色.gif")), "GIF89a-blue");
    // 100x100 is below both thresholds and an unreadable size is dropped too.
    EXPECT_EQ(saved(a / disk(u8"宝贝描述图-01.png")), png(300, 400));
    EXPECT_EQ(saved(a / disk(u8"宝贝描述图-02.png")), png(250, 50));
    EXPECT_EQ(saved(a / disk(u8"宝贝描述图-03.png")), png(640, 480));
    EXPECT_EQ(saved(a / disk(u8"宝贝地址.txt")), "https://item.example/a");
    int in_folder = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(fs::path(target.path()) / a)) {
        ++in_folder;
    }
    // 2 main, 2 colour and 3 description pictures, plus the address file.
    EXPECT_EQ(in_folder, 8);
    EXPECT_EQ(saved(disk(u8"宝贝B") / disk(u8"主图-1.jpg")), "GIF89a b-main");
    // The second paste's address field is empty, so no address file is written even with
    // --save-url.
    EXPECT_FALSE(fs::exists(fs::path(target.path()) / disk(u8"宝贝B") / disk(u8"宝贝地址.txt")));

    // The log as the window shows it, in UTF-8, with the progress.
    EXPECT_TRUE(has_log_line(result.out, utf8(u8"正在下载第:1/2 个宝贝 主图 1/2"))) << result.out;
    EXPECT_TRUE(has_log_line(result.out, utf8(u8"第 2/2 个宝贝 下载完成！")));
    EXPECT_NE(result.out.find(utf8(u8"进度 2/2")), std::string::npos);
    EXPECT_NE(result.out.find(utf8(u8"宝贝图片已下载完成。")), std::string::npos);
    // Nothing but pictures was asked for: no service is configured.
    for (const RecordedRequest& request : server.requests()) {
        // Each request target is one of the served files.
        EXPECT_TRUE(files.files.count(request.target())) << request.target();
    }
}

TEST_F(HeadlessFrontEnd, Http2AndHttp11GiveTheSameFilesAndLog) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    NginxOptions options;
    options.tls = test_certs().localhost;
    options.http2 = true;
    NginxServer nginx(options);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::string main_pictures, desc_pictures;
    // Twelve bodies, each 5000 bytes longer than the one before; the first four are main pictures,
    // the other eight description pictures.
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(nginx.write_file(name, "GIF89a " + std::string(i * 5000, char('a' + i))));
        std::string& list = i <= 4 ? main_pictures : desc_pictures;
        list += (list.empty() ? "" : ";") + nginx.url(name);
    }
    // No download.parallel here, so the default number of transfers is used; the CA file lets the
    // program verify the server's test certificate.
    ASSERT_TRUE(work.write("zelvo.conf",
                           "download.retries = 0\nhttp.ca_file = " + test_certs().ca_cert + "\n"));
    const std::string paste =
        paste_file("h2.txt", utf8(u8"宝贝 H2"), main_pictures + ",," + desc_pictures + ",");

    auto files_saved = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& name : target_contents()) {
            if (!fs::is_directory(fs::path(target.path()) / name)) files[name] = saved(name);
        }
        return files;
    };
    CliRun h2 = run({"--to", target.path(), paste});
    EXPECT_EQ(h2.exit_code, 0) << h2.out << h2.err;
    const std::map<std::string, std::string> h2_files = files_saved();
    ASSERT_TRUE(nginx.wait_for_log_entries(12));
    const std::vector<AccessEntry> h2_log = nginx.access_log();
    ASSERT_EQ(h2_log.size(), 12u);
    // Under HTTP/2 all twelve requests shared one connection.
    for (const AccessEntry& entry : h2_log) EXPECT_EQ(entry.connection, h2_log[0].connection);

    // The item folder is removed so the second run starts from the same empty target.
    fs::remove_all(fs::path(target.path()) / disk(u8"宝贝-H2"));
    CliRun http11 = run({"--http1.1", "--to", target.path(), paste});
    EXPECT_EQ(http11.exit_code, 0) << http11.out << http11.err;
    // The log line by line, each without its time of day.
    auto untimed = [](const std::string& log) {
        std::istringstream lines(log);
        std::string line, kept;
        while (std::getline(lines, line)) {
            const bool timed =
                line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
            kept += (timed ? line.substr(9) : line) + "\n";
        }
        return kept;
    };
    EXPECT_EQ(untimed(http11.out), untimed(h2.out));
    EXPECT_TRUE(files_saved() == h2_files);
    EXPECT_EQ(h2_files.size(), 12u);
    ASSERT_TRUE(nginx.wait_for_log_entries(24));
    // The HTTP/1.1 run's requests came over a connection other than the HTTP/2 one.
    EXPECT_NE(nginx.access_log().back().connection, h2_log[0].connection);
}

TEST_F(HeadlessFrontEnd, BadPasteFileIsReportedAndTheOthersRun) {
    FileServerConfig files;
    files.files = {{"/ok.jpg", "GIF89a ok"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string good = paste_file("good.txt", "good", server.url("/ok.jpg") + ",,,");
    // An empty second line: the paste has no list of fields.
    std::string bad = paste_file("bad.txt", "no line of lists", "");
    // 0xE9 alone is not UTF-8, so this file is refused when read.
    ASSERT_TRUE(work.write("latin1.txt", "t\xE9st\n" + server.url("/ok.jpg") + ",,,"));

    // absent.txt is never written. Each file is one item; bad ones are reported and skipped, and
    // the exit code is 0 because the good item was saved.
    CliRun result = run({"--no-require-desc", "--to", target.path(), bad, good,
                         work.file("latin1.txt"), work.file("absent.txt")});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // Each error starts with its file's path and ": ".
    EXPECT_NE(result.err.find(bad + ": " + utf8(u8"输入的数据格式有误，请重新输入")),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(work.file("latin1.txt") + ": "), std::string::npos);
    EXPECT_NE(result.err.find(work.file("absent.txt") + ": "), std::string::npos);
    EXPECT_EQ(saved("good/" + utf8(u8"主图-1.jpg")), "GIF89a ok");
}

TEST_F(HeadlessFrontEnd, ReadsStandardInputAndAppliesTheDialogsRejections) {
    FileServerConfig files;
    files.files = {{"/s.jpg", "GIF89a stdin-main"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string no_desc = server.url("/s.jpg") + ",,,";
    // With the description check on (the default) the item is refused.
    std::string file = paste_file("nodesc.txt", "nodesc", no_desc);
    // With the description check on by default, an item with no description pictures is refused
    // and the run ends with 2.
    CliRun refused = run({"--to", target.path(), file});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find(utf8(u8"宝贝描述细节图数量为 0")), std::string::npos) << refused.err;

    // The same title twice: the second is refused, the first still runs.
    CliRun from_stdin =
        run({"--no-require-desc", "--to", target.path(), "-", file}, "nodesc\n" + no_desc);
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.out << from_stdin.err;
    EXPECT_NE(from_stdin.err.find(file + ": " + utf8(u8"宝贝名称已存在")), std::string::npos);
    EXPECT_EQ(saved("nodesc/" + utf8(u8"主图-1.jpg")), "GIF89a stdin-main");
}

TEST_F(HeadlessFrontEnd, FailedPictureGivesExitOne) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}};  // "/gone.jpg" is answered 404
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string paste =
        paste_file("f.txt", "f", server.url("/gone.jpg") + ";" + server.url("/m.jpg") + ",,,");
    CliRun result = run({"--no-require-desc", "--to", target.path(), paste});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(utf8(u8"下载失败@主图：") + server.url("/gone.jpg")),
              std::string::npos)
        << result.out;
    // Pictures keep their place in the list: the failed first one leaves slot 1 empty, and the
    // second is still named 2.
    EXPECT_EQ(saved("f/" + utf8(u8"主图-1.jpg")), "<missing>");
    EXPECT_EQ(saved("f/" + utf8(u8"主图-2.jpg")), "GIF89a m");
}

TEST_F(HeadlessFrontEnd, ItemFolderThatCannotBeMadeIsNoSuccess) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    // A plain file named "blocked" sits where the item's folder would be made.
    ASSERT_TRUE(target.write("blocked", "a file where the item folder would go"));
    std::string paste = paste_file("b.txt", "blocked", server.url("/m.jpg") + ",,,");
    CliRun result = run({"--no-require-desc", "--to", target.path(), paste});
    // The window ends with 0 here; a script must not read that as success.
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(utf8(u8"创建 [宝贝文件夹] 失败")), std::string::npos) << result.err;
}

// The picture the run has reached is finished and saved; one fetched ahead of it is not.
TEST_F(HeadlessFrontEnd, InterruptStopsAfterTheCurrentPicture) {
    for (const char* jobs : {"1", "6"}) {
        SCOPED_TRACE(jobs);
        // Picture 2 is held, so the run is still on it when the signal comes.
        ScriptedServer server(three_pictures({"/2.jpg"}));
        ASSERT_TRUE(server.ok()) << server.error();
        const std::string title = std::string("s") + jobs;
        auto cli = stopped_at_second_picture(server, title, jobs, SIGINT, {"--save-url"});
        ASSERT_NE(cli, nullptr);
        // Lets picture 2 complete after the stop; the run still saves it.
        server.release();
        CliRun result = cli->finish();
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        EXPECT_EQ(saved(title + "/" + utf8(u8"主图-2.jpg")), "GIF89a two");
        // With 6 transfers picture 3 was requested ahead, yet it is not saved.
        EXPECT_EQ(saved(title + "/" + utf8(u8"主图-3.jpg")), "<missing>");
        EXPECT_NE(result.out.find(utf8(u8"任务已中止，是否要打开文件夹查看已下载的图片？ -> 否")),
                  std::string::npos)
            << result.out;
    }
}

// One picture at a time or with transfers ahead: nothing stays under a temporary name,
// in the item folder or in the target folder.
TEST_F(HeadlessFrontEnd, SecondInterruptQuitsAtOnceAsAStoppedRun) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        ScriptedServer server(three_pictures({"/2.jpg", "/3.jpg"}));
        ASSERT_TRUE(server.ok()) << server.error();
        const std::string title = std::string("q") + jobs;
        auto cli = stopped_at_second_picture(server, title, jobs, SIGINT);
        ASSERT_NE(cli, nullptr);
        // The first SIGINT was taken in the helper; this second one quits without waiting.
        kill(cli->pid(), SIGINT);  // the held pictures never arrive
        CliRun result = cli->finish();
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        // Only the item folder and picture 1 remain: no partial picture 2 and nothing under a
        // temporary name.
        EXPECT_EQ(target_contents(),
                  (std::vector<std::string>{title, title + "/" + utf8(u8"主图-1.jpg")}));
        // target_contents covers the whole target, so this title's folder must go before the next
        // round.
        fs::remove_all(fs::path(target.path()) / title);
    }
}

TEST_F(HeadlessFrontEnd, FailedListNamesEveryFailedPicture) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}, {"/page.jpg", "<html>sign in</html>"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    // One main picture answered with 404 and one description picture that is HTML; no
    // --no-require-desc, since the description list is not empty.
    std::string paste = paste_file("f.txt", utf8(u8"失败 宝贝"),
                                   server.url("/gone.jpg") + ";" + server.url("/m.jpg") + ",," +
                                       server.url("/page.jpg") + ",");
    const std::string list_path = work.file("failed.txt");
    // Both transfer counts must write the same list in the same order, and the second run replaces
    // the first run's file.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        CliRun result =
            run({"--jobs", jobs, "--failed-list", list_path, "--to", target.path(), paste});
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        // One line per failure: title, section, number in the section, URL and reason, separated
        // by tabs; for content that is not a picture the reason quotes its first 16 bytes, here
        // "<html>sign in</h".
        const std::string expected =
            utf8(u8"失败 宝贝\t主图\t1\t") + server.url("/gone.jpg") +
            utf8(u8"\t404 Not Found - 文件不存在\n") + utf8(u8"失败 宝贝\t宝贝描述图\t1\t") +
            server.url("/page.jpg") +
            utf8(u8"\t返回的内容不是图片（没有 Content-Type，内容开头: <html>sign in</h）\n");
        std::string written;
        ASSERT_TRUE(read_file(list_path, &written));
        EXPECT_EQ(written, expected);
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(utf8(u8"下载失败的图片 2 张")), std::string::npos);
        EXPECT_EQ(saved(disk(u8"失败-宝贝") / disk(u8"主图-2.jpg")), "GIF89a m");
    }
}

// The failed list holds this run's failures only: replaced at the end, absent when
// nothing failed, and gone when the run is quit at once; one that cannot be written is
// said with its cause.
TEST_F(HeadlessFrontEnd, FailedListIsNeverLeftFromAnEarlierRun) {
    ScriptedServer server(three_pictures({"/2.jpg", "/3.jpg"}));
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string list_path = work.file("failed.txt");
    std::string paste = paste_file("g.txt", "gone", server.url("/gone.jpg") + ",,,");
    // An old line is seeded so the test sees whether the run replaces it.
    ASSERT_TRUE(work.write("failed.txt", "an earlier run's line\n"));
    CliRun failed =
        run({"--failed-list", list_path, "--no-require-desc", "--to", target.path(), paste});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    std::string written;
    ASSERT_TRUE(read_file(list_path, &written));
    EXPECT_EQ(written.find("earlier"), std::string::npos);
    EXPECT_NE(written.find("/gone.jpg"), std::string::npos);

    std::string fine = paste_file("f.txt", "fine", server.url("/1.jpg") + ",,,");
    CliRun clean =
        run({"--failed-list", list_path, "--no-require-desc", "--to", target.path(), fine});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    // Nothing failed, so the file is deleted rather than left with the earlier failure.
    EXPECT_FALSE(fs::exists(list_path));

    ASSERT_TRUE(work.write("failed.txt", "an earlier run's line\n"));
    auto cli = stopped_at_second_picture(server, "quit", "1", SIGINT, {"--failed-list", list_path});
    ASSERT_NE(cli, nullptr);
    // Second SIGINT: the run quits at once, and the seeded list must not survive.
    kill(cli->pid(), SIGINT);
    EXPECT_EQ(cli->finish().exit_code, 1);
    EXPECT_FALSE(fs::exists(list_path));

    CliRun full =
        run({"--failed-list", "/dev/full", "--no-require-desc", "--to", target.path(), paste});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(full.err.find(utf8(u8"无法写入失败图片列表 /dev/full：No space left on device")),
              std::string::npos)
        << full.err;
}

// The terminal going away stops the run as Ctrl+C does, with nothing left half-written.
TEST_F(HeadlessFrontEnd, HangUpStopsTheRunAndLeavesNoPartialFile) {
    FileServerConfig files = three_pictures({"/2.jpg", "/3.jpg"});
    // A larger picture 2, so it is still being transferred when the hang-up comes.
    files.files["/2.jpg"] = "GIF89a" + std::string(200000, 'x');
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    auto cli = stopped_at_second_picture(server, "h", "3", SIGHUP);
    ASSERT_NE(cli, nullptr);
    server.release(2);
    CliRun result = cli->finish();
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    // Picture 2 is saved whole; picture 3, fetched ahead with 3 transfers, leaves no file at all.
    EXPECT_EQ(target_contents(), (std::vector<std::string>{"h", "h/" + utf8(u8"主图-1.jpg"),
                                                           "h/" + utf8(u8"主图-2.jpg")}));
}

// A file over the size limit is a failed write with the usual message, not a silent end.
TEST_F(HeadlessFrontEnd, FileSizeLimitIsAWriteFailureWithItsMessage) {
    FileServerConfig files;
    files.files = {{"/big.jpg", "GIF89a" + std::string(256 * 1024, 'b')},
                   {"/s.jpg", "GIF89a small"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string paste =
        paste_file("z.txt", "z", server.url("/s.jpg") + ";" + server.url("/big.jpg") + ",,,");
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(fs::path(target.path()) / "z");
        rlimit saved_limit{};
        // The spawned child inherits resource limits, so the limit is lowered only around the
        // spawn and restored at once, leaving the test process unlimited.
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        rlimit small = saved_limit;
        // 64 KiB: above the small picture and well below the 256 KiB one.
        small.rlim_cur = 64 * 1024;
        // The child starts with SIGXFSZ at its default action; the previous handler is put back
        // after the spawn.
        auto saved_handler = std::signal(SIGXFSZ, SIG_DFL);  // as a shell would start it
        setrlimit(RLIMIT_FSIZE, &small);
        CliProcess cli({"--jobs", jobs, "--no-require-desc", "--to", target.path(), paste},
                       work.file("zelvo.conf"));
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        std::signal(SIGXFSZ, saved_handler);
        ASSERT_TRUE(cli.started());
        cli.write_stdin("");
        CliRun result = cli.finish();
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        EXPECT_NE(result.err.find(utf8(u8"任务中断：无法向文件写入数据，可能是硬盘空间不足")),
                  std::string::npos)
            << result.err;
        std::vector<std::string> names;
        for (auto& entry : fs::recursive_directory_iterator(target.path())) {
            names.push_back(fs::relative(entry.path(), target.path()).string());
        }
        std::sort(names.begin(), names.end());
        // The small first picture is saved; the large one leaves no file.
        EXPECT_EQ(names, (std::vector<std::string>{"z", "z/" + utf8(u8"主图-1.jpg")}));
    }
}

TEST_F(HeadlessFrontEnd, BadInputGivesExitTwoWithAClearMessage) {
    std::string malformed = paste_file("m.txt", "only a title", "");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Every case must end with exit code 2 and a message naming its fault; the paste has only a
    // title, so a case that gets past the option checks fails on it.
    const std::vector<Case> cases = {
        {"unknown option", {"--colour", "--to", target.path(), malformed}, "unknown option"},
        {"bad filter", {"--filter", "20", "--to", target.path(), malformed}, "--filter"},
        {"filter side too long",
         {"--filter", "12345x1", "--to", target.path(), malformed},
         "--filter"},
        {"no target", {malformed}, "--to"},
        {"no file", {"--to", target.path()}, "FILE"},
        {"missing folder",
         {"--to", work.file("nowhere"), malformed},
         utf8(u8"[图片下载到]的文件夹路径不存在")},
        {"nothing to save",
         {"--no-main", "--no-colour", "--no-desc", "--to", target.path(), malformed},
         utf8(u8"请至少选择一项下载内容")},
        {"no readable item", {"--to", target.path(), malformed}, utf8(u8"没有可以下载的宝贝")},
        {"config named but absent",
         {"--config", work.file("none.conf"), "--to", target.path(), malformed},
         "none.conf"},
        {"target folder is a file",
         {"--to", malformed, malformed},
         utf8(u8"[图片下载到]的路径不是文件夹：\n\n") + malformed},
        {"empty failed list",
         {"--failed-list", "", "--to", target.path(), malformed},
         "--failed-list needs a value"},
        {"failed list is a folder",
         {"--failed-list", work.path(), "--to", target.path(), malformed},
         utf8(u8"无法写入失败图片列表 ") + work.path() + utf8(u8"：Is a directory")},
        {"failed list in a missing folder",
         {"--failed-list", work.file("nowhere/failed.txt"), "--to", target.path(), malformed},
         utf8(u8"无法写入失败图片列表 ") + work.file("nowhere/failed.txt") +
             utf8(u8"：No such file or directory")},
    };
    for (const Case& c : cases) {
        CliRun result = run(c.args);
        // The case name is printed with stderr so a failure shows which case broke.
        EXPECT_EQ(result.exit_code, 2) << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    }
}

// A target folder is used exactly as named or refused: a name with characters that
// have no GBK form or bytes that are not UTF-8 must not lose them and land in another
// folder, and a folder too long for the item folders of the chosen contents is refused
// before the run, not ended in it.
TEST_F(HeadlessFrontEnd, TargetFolderIsUsedWholeOrRefused) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string paste = paste_file("p.txt", "p", server.url("/m.jpg") + ",,,");
    const std::string root = target.path();
    // Under 200 bytes, so folder_of_length can pad a path to every length tested.
    ASSERT_LT(root.size(), 200u);
    auto folder_of_length = [&](std::size_t bytes) {
        // The total length is exactly bytes: root, '/', then L's; e.g. a 40-byte root and 217 give
        // 176 L's.
        std::string path = root + "/" + std::string(bytes - root.size() - 1, 'L');
        fs::create_directories(path);
        return path;
    };
    // root/x is where a name would land if its unusable characters were dropped; it must stay
    // empty.
    fs::create_directories(root + "/x");
    fs::create_directories(root + "/" + utf8(u8"😀x"));
    fs::create_directories(root + "/" + utf8(u8"한x"));
    fs::create_directories(root + "/\xFFx");
    const std::string unusable = utf8(u8"无法处理的字符");
    const std::string too_long = utf8(u8"目标文件夹的路径过长（最多 216 字节）");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--to", root + "/" + utf8(u8"😀x"), paste}, unusable},
        {{"--to", root + "/" + utf8(u8"한x"), paste}, unusable},
        {{"--to", root + "/\xFFx", paste}, unusable},
        {{"--to", folder_of_length(217), paste}, too_long},
        {{"--to", folder_of_length(218), paste}, too_long},
        {{"--to", folder_of_length(259), paste}, too_long},
        {{"--no-colour", "--no-desc", "--to", folder_of_length(224), paste},
         utf8(u8"目标文件夹的路径过长（最多 223 字节）")},
    };
    for (const auto& c : cases) {
        CliRun result = run(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.args[c.args.size() - 2] << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // No case may send a request: each one is refused before the run starts.
        EXPECT_EQ(server.requests().size(), 0u) << result.out;
    }
    EXPECT_TRUE(fs::is_empty(root + "/x"));

    // As long as the chosen contents allow: the run goes through.
    CliRun result = run(
        {"--no-colour", "--no-desc", "--no-require-desc", "--to", folder_of_length(223), paste});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(saved(fs::path(std::string(223 - root.size() - 1, 'L')) / "p" / disk(u8"主图-1.jpg")),
              "GIF89a m");
}

// A configuration file is read up to its limit, whatever it is: /dev/zero named on the
// command line or in the environment is refused at once.
TEST_F(HeadlessFrontEnd, ConfigurationWithoutEndIsRefused) {
    // The URL points at port 1; it is never fetched because the configuration is refused first.
    std::string paste = paste_file("p.txt", "p", "https://127.0.0.1:1/m.jpg,,,");
    CliRun named = run({"--config", "/dev/zero", "--to", target.path(), paste});
    // The same endless file named through ZELVO_CONFIG instead of --config.
    CliProcess from_environment({"--to", target.path(), paste}, "/dev/zero");
    ASSERT_TRUE(from_environment.started());
    CliRun environment = from_environment.finish();
    for (const CliRun& result : {named, environment}) {
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_NE(result.err.find(utf8(u8"过大")), std::string::npos) << result.err;
    }
}

// One rule for the configuration file's faults: a bad line or value, or an unknown key,
// is warned about with its line and only it is left out; the run goes on. A file named
// by ZELVO_CONFIG that does not exist is refused like one named by --config.
TEST_F(HeadlessFrontEnd, BadConfigurationLinesAreWarnedAboutAndLeftOut) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string paste = paste_file("c.txt", "c", server.url("/m.jpg") + ",,,");
    ASSERT_TRUE(work.write("zelvo.conf",
                           "# comment\ndownload.retries = 0\nno equals sign\n"
                           "download.paralel = 4\nhttp.io_timeout_ms = soon\nwholly.other = 1\n"));
    CliRun result = run({"--no-require-desc", "--to", target.path(), paste});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(saved("c/" + utf8(u8"主图-1.jpg")), "GIF89a m");
    for (const std::string& warning :
         {utf8(u8"配置文件第 3 行：没有 \"=\"，此行已忽略。"),
          utf8(u8"配置文件第 4 行：download.paralel: 未知的配置项，是否是 download.parallel？"),
          utf8(u8"配置文件第 5 行：配置项 http.io_timeout_ms 的值无效：应为 1 到 3600000 "
               u8"之间的毫秒数，此项使用内置设置。"),
          utf8(u8"配置文件第 6 行：wholly.other: 未知的配置项，此行已忽略。")}) {
        // Each warning carries the program's name and the line number it refers to.
        EXPECT_NE(result.err.find("zelvo-cli: " + warning), std::string::npos) << warning << "\n"
                                                                               << result.err;
    }

    CliProcess absent({"--to", target.path(), paste}, work.file("absent.conf"));
    ASSERT_TRUE(absent.started());
    CliRun refused = absent.finish();
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_NE(refused.err.find(work.file("absent.conf")), std::string::npos) << refused.err;
    // Still only the first run's request: the refused run fetched nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HeadlessFrontEnd, VersionNamesTheProgramAndItsLicence) {
    CliRun result = run({"--version"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // rfind at position 0 is a starts-with test: the output must begin with the name and version.
    EXPECT_EQ(result.out.rfind("zelvo-cli 8.3\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("License GPL-3.0-or-later"), std::string::npos) << result.out;
}

TEST_F(HeadlessFrontEnd, UnreachableServiceEndsBeforeAnyDownload) {
    FileServerConfig files;
    files.files = {{"/m.jpg", "GIF89a m"}};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string paste = paste_file("u.txt", "u", server.url("/m.jpg") + ",,,");
    // The service host is a loopback port that accepts no connection.
    ASSERT_TRUE(work.write("service.conf", "service.host = 127.0.0.1:" +
                                               std::to_string(closed_loopback_port()) + "\n"));
    CliRun result = run(
        {"--config", work.file("service.conf"), "--no-require-desc", "--to", target.path(), paste});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(utf8(u8"无法从服务器获取软件的运行设置")), std::string::npos)
        << result.err;
    // The run ends before the picture is fetched, so nothing is saved.
    EXPECT_EQ(saved("u/" + utf8(u8"主图-1.jpg")), "<missing>");
}

TEST(CliOptions, HelpAndFilterForms) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    };
    // A missing width reads as 0 and 'X' works like 'x'; each side takes 0 to 9999, so 10000
    // fails.
    for (const Case& c : std::vector<Case>{{"200x300", true, 200, 300},
                                           {"0x300", true, 0, 300},
                                           {"x300", true, 0, 300},
                                           {"9999X1", true, 9999, 1},
                                           {"200", false, 0, 0},
                                           {"-1x2", false, 0, 0},
                                           {"1x2x3", false, 0, 0},
                                           {"10000x1", false, 0, 0}}) {
        // -1 would show if a successful parse left a side unset.
        int width = -1, height = -1;
        EXPECT_EQ(parse_filter_size(c.text, &width, &height), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        }
    }
    const char* argv[] = {"zelvo-cli", "--help"};
    CliOptions options;
    std::string error;
    EXPECT_TRUE(parse_cli_options(2, argv, &options, &error));
    EXPECT_TRUE(options.help);
}

TEST(CliOptions, JobsRetriesAndFailedList) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        int jobs, retries;
    };
    // Unset options stay at jobs 0 and retries -1; jobs take 1 to 16 and retries 0 to 10, written
    // either as "--opt value" or as "--opt=value".
    for (const Case& c : std::vector<Case>{
             {{"--to", "d", "f"}, true, 0, -1},
             {{"--jobs", "8", "--retries=0", "--to", "d", "f"}, true, 8, 0},
             {{"--jobs=1", "--retries", "10", "--to", "d", "f"}, true, 1, 10},
             {{"--jobs", "16", "--to", "d", "f"}, true, 16, -1},
             {{"--jobs", "0", "--to", "d", "f"}, false, 0, 0},
             {{"--jobs", "17", "--to", "d", "f"}, false, 0, 0},
             {{"--retries", "11", "--to", "d", "f"}, false, 0, 0},
             {{"--jobs", "x", "--to", "d", "f"}, false, 0, 0},
             {{"--to", "d", "f", "--jobs"}, false, 0, 0},
         }) {
        std::vector<const char*> argv{"zelvo-cli"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CliOptions options;
        std::string error;
        bool ok = parse_cli_options(static_cast<int>(argv.size()), argv.data(), &options, &error);
        EXPECT_EQ(ok, c.ok) << argv[1];
        if (ok) {
            EXPECT_EQ(options.jobs, c.jobs);
            EXPECT_EQ(options.retries, c.retries);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    const char* argv[] = {"zelvo-cli", "--failed-list", "out.txt", "--to", "d", "f"};
    CliOptions options;
    std::string error;
    ASSERT_TRUE(parse_cli_options(6, argv, &options, &error));
    EXPECT_EQ(options.failed_list, "out.txt");
    EXPECT_FALSE(options.http11);
    const char* http11[] = {"zelvo-cli", "--http1.1", "--to", "d", "f"};
    // The same options object is reused; only the flag sets http11.
    ASSERT_TRUE(parse_cli_options(5, http11, &options, &error));
    EXPECT_TRUE(options.http11);
}

// The documented options are the parser's: each one (with its sample value) is taken,
// and --help names it. The README and the manual page are written from the same list.
TEST(CliOptions, EveryDocumentedOptionIsParsedAndInTheUsage) {
    const std::string usage = cli_usage();
    for (const CliOptionDoc& doc : cli_option_docs()) {
        std::vector<const char*> argv{"zelvo-cli", doc.name};
        // An empty value_name marks a flag without a value; otherwise the documented sample value
        // follows the name.
        if (*doc.value_name != '\0') argv.push_back(doc.sample);
        // --to is added unless it is the option under test, because a parse also needs a target
        // and a file.
        if (std::string_view(doc.name) != "--to") argv.insert(argv.end(), {"--to", "d"});
        argv.push_back("f");
        CliOptions options;
        std::string error;
        EXPECT_TRUE(parse_cli_options(static_cast<int>(argv.size()), argv.data(), &options, &error))
            << doc.name << ": " << error;
        // The usage text lists each option indented by two spaces.
        EXPECT_NE(usage.find(std::string("  ") + doc.name), std::string::npos) << doc.name;
    }
}

TEST(PasteFile, TakenAsTheEntryDialogTakesItsText) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string gbk;     // when ok
        std::string reason;  // part of the error otherwise (UTF-8)
    };
    // The dialog's text has CR LF line ends whatever the pasted text had, so a colour
    // name that runs into the next line is named the same by both front ends.
    const std::vector<Case> cases = {
        {"LF becomes CR LF", "t\nm,c,d,n\nu", true, "t\r\nm,c,d,n\r\nu", ""},
        {"CR LF stays", "t\r\nm,c,d,n", true, "t\r\nm,c,d,n", ""},
        {"byte order mark dropped",
         "\xEF\xBB\xBF"
         "t\nx",
         true, "t\r\nx", ""},
        {"Chinese title", utf8(u8"宝贝\n"), true, "宝贝\r\n", ""},
        {"not UTF-8", "t\xE9st\n", false, "", utf8(u8"不是有效的 UTF-8")},
        {"characters GBK lacks are dropped", utf8(u8"t\U0001F600\n"), true, "t\r\n", ""},
    };
    TempDir dir{"zelvo-paste"};
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write("p.txt", c.bytes));
        std::string gbk, error;
        // read_paste_file returns GBK text with CR LF line ends, or false with a GBK message in
        // error.
        EXPECT_EQ(read_paste_file(dir.file("p.txt"), &gbk, &error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(gbk, c.gbk) << c.name;
        } else {
            // The message is converted to UTF-8 before it is searched for the expected reason.
            EXPECT_NE(gbk_to_utf8(error).find(c.reason), std::string::npos)
                << c.name << ": " << gbk_to_utf8(error);
        }
    }
}
