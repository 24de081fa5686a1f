// One window per user and item list: a later start brings the first one's window to the
// front and ends; a lock left by a killed program, or any file left behind, does not
// block the next start; a lock of a program still running never goes stale with age.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "shell/instance_lock.h"
#include "shell_fixture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using shell_test::wait_until;

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later start claiming from another thread, while this one answers.
    SingleInstance::Claim claim_from_another_thread(int wait_ms = SingleInstance::kAnswerWaitMs) {
        std::atomic<bool> done{false};
        SingleInstance::Claim claim = SingleInstance::Claim::Ours;
        std::thread later([&] {
            SingleInstance instance(lock_path_);
            claim = instance.claim(wait_ms);
            done = true;
        });
        EXPECT_TRUE(wait_until([&] { return done.load(); }));
        later.join();
        return claim;
    }
    void make_old(const QString& path) {
        struct utimbuf an_hour_ago {
            time(nullptr) - 3600, time(nullptr) - 3600
        };
        ASSERT_EQ(utime(path.toUtf8().constData(), &an_hour_ago), 0);
    }

    test_support::TempDir temp_{"zelvo-instance"};
    QString lock_path_ = QString::fromStdString(temp_.file("data/items.list.lock"));
};

TEST_F(SingleInstanceTest, ALaterStartShowsTheFirstWindowAndEnds) {
    SingleInstance first(lock_path_);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Ours);
    // A request that comes before the window exists is carried out once it does.
    EXPECT_EQ(claim_from_another_thread(), SingleInstance::Claim::ShownElsewhere);
    int shown = 0;
    first.on_show_request([&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(claim_from_another_thread(), SingleInstance::Claim::ShownElsewhere);
    EXPECT_EQ(shown, 2);

    // The lock is held for as long as the program runs, however long that is.
    make_old(lock_path_);
    EXPECT_EQ(claim_from_another_thread(), SingleInstance::Claim::ShownElsewhere);
    EXPECT_EQ(shown, 3);
}

TEST_F(SingleInstanceTest, AFirstProgramThatDoesNotAnswerIsToldAbout) {
    SingleInstance first(lock_path_);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Ours);
    // This thread is the first program's, and busy: no answer comes.
    SingleInstance later(lock_path_);
    EXPECT_EQ(later.claim(200), SingleInstance::Claim::NotShown);
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledProgramDoesNotBlockTheNextStart) {
    ASSERT_TRUE(test_support::write_file(temp_.file("data/.keep"), ""));
    pid_t child = fork();
    if (child == 0) {
        InstanceLock lock;
        // Ends without giving the lock up, as a killed program does.
        _exit(lock.take(lock_path_) == InstanceLock::Take::Taken ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(lock_path_));
    make_old(lock_path_);

    SingleInstance next(lock_path_);
    EXPECT_EQ(next.claim(200), SingleInstance::Claim::Ours);
    EXPECT_EQ(claim_from_another_thread(), SingleInstance::Claim::ShownElsewhere);
}

// The system gives a new process the id of one that ended (Windows does so quickly): a
// lock file left behind naming a running process, written as Qt's lock files are, or
// empty (a start cut off while writing it), blocks nothing.
TEST_F(SingleInstanceTest, AFileLeftBehindBlocksNothingWhateverItSays) {
    const std::string running = std::to_string(getpid()) + "\n" +
                                QCoreApplication::applicationName().toStdString() + "\n" +
                                QSysInfo::machineHostName().toStdString() + "\n";
    for (const std::string& left : {running, std::string()}) {
        ASSERT_TRUE(test_support::write_file(lock_path_.toStdString(), left));
        SingleInstance next(lock_path_);
        EXPECT_EQ(next.claim(200), SingleInstance::Claim::Ours) << left;
        EXPECT_EQ(claim_from_another_thread(), SingleInstance::Claim::ShownElsewhere);
    }
}

// The program itself, started as a user would, three times over one home.
class ProgramStart {
public:
    explicit ProgramStart(const std::string& home) {
        std::vector<std::string> env_text{"HOME=" + home,
                                          "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_DATA_HOME=" + home + "/.local/share",
                                          "XDG_RUNTIME_DIR=" + home + "/run",
                                          "QT_QPA_PLATFORM=offscreen",
                                          "PATH=" + home + "/bin"};
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view entry(*e);
            if (entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("UBSAN_OPTIONS=") ||
                entry.starts_with("LSAN_OPTIONS=")) {
                env_text.emplace_back(entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ZELVO_PATH;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, ZELVO_PATH, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~ProgramStart() { kill_now(); }

    pid_t pid() const { return pid_; }
    // The exit code once it has ended by itself within `limit_ms`; -1000 when it had not.
    int wait_end(int limit_ms) {
        for (int waited = 0; waited < limit_ms; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            usleep(20 * 1000);
        }
        return -1000;
    }
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The pid written in a lock file, or 0.
long lock_owner(const std::string& path) {
    std::string text;
    if (!test_support::read_file(path, &text)) return 0;
    return std::atol(text.c_str());
}

TEST(ProgramInstance, ASecondStartShowsTheFirstAndAKilledFirstLeavesNoBlock) {
    test_support::TempDir home("zelvo-instance-home");
    ASSERT_EQ(mkdir(home.file("run").c_str(), 0700), 0);
    const std::string lock = home.file(".local/share/ZelvoPictrove/items.list.lock");

    ProgramStart first(home.path());
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(wait_until([&] { return lock_owner(lock) == first.pid(); }, 20000));

    ProgramStart second(home.path());
    EXPECT_EQ(second.wait_end(20000), 0) << "the second start ends once the first is shown";
    EXPECT_EQ(lock_owner(lock), first.pid());

    first.kill_now();
    ProgramStart third(home.path());
    EXPECT_TRUE(wait_until([&] { return lock_owner(lock) == third.pid(); }, 20000))
        << "the killed program's lock is taken over";
    EXPECT_EQ(third.wait_end(200), -1000) << "and the program runs";
}

}  // namespace
