// Opening folders and pages for real, with stand-in openers on the PATH: a failure
// reaches the user with its reason, a success says nothing.
#include "shell/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "base/files.h"
#include "shell/desktop.h"
#include "shell/ui_text.h"
#include "shell_fixture.h"

namespace {

using shell_test::wait_until;

// Runs an event loop of its own for `ms`, as a box on screen does.
void run_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class OpenerTest : public shell_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        saved_path_ = std::getenv("PATH");
        setenv("PATH", bin_.path().c_str(), 1);
        desktop_.carry_out = true;
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        WindowTest::TearDown();
    }
    // A stand-in opener: a shell script that notes its argument and ends with `code`,
    // saying `complaint` on its standard error.
    void install(const char* name, int code, const char* complaint = "") {
        std::string script =
            format_text("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\nprintf '%s' >&2\nexit %d\n",
                        temp_.file("opened").c_str(), complaint, code);
        std::string path = bin_.file(name);
        ASSERT_TRUE(test_support::write_file(path, script));
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    std::string opened() {
        std::string text;
        test_support::read_file(temp_.file("opened"), &text);
        return text;
    }

    test_support::TempDir bin_{"zelvo-bin"};
    std::string saved_path_;
};

// The opener exits with 3 and a complaint that ends in a newline. The expected reason quotes that
// complaint with the trailing newline removed.
TEST_F(OpenerTest, AFailedOpenerIsReportedWithItsReason) {
    install("xdg-open", 3, "xdg-open: no method available for opening /x\\n");
    window().set_download_folder(temp_.path());
    find<QPushButton>("openFolderButton")->click();
    // The failure arrives only after the opener process has ended, so the test pumps the event
    // loop until exactly one box is recorded rather than checking at once.
    ASSERT_TRUE(wait_until([&] { return boxes_.calls().size() == 1; }));
    EXPECT_EQ(box(0).text,
              "无法打开文件夹：\n\n" + temp_.path() +
                  "\n\n原因：系统中没有可以打开它的程序（没有安装或设置文件管理器、"
                  "浏览器）（系统的说明：xdg-open: no method available for opening /x）");
    EXPECT_EQ(box(0).caption, "提示");
    EXPECT_EQ(box(0).icon, MsgIcon::Error);
    EXPECT_EQ(box(0).owner, &window());
    EXPECT_EQ(opened(), "file://" + temp_.path() + "\n");
}

TEST_F(OpenerTest, EveryBrowserOpenerIsTriedAndEachReasonTold) {
    // Both lines go to standard error, but the expected reason quotes only the first. With PATH
    // holding only bin_, the second browser opener cannot be found, and its own reason follows on
    // a separate line.
    install("xdg-open", 4, "first line\\nsecond line\\n");
    window();  // the window takes the reports
    open_in_browser("http://shop.example/item?color=红");
    ASSERT_TRUE(wait_until([&] { return boxes_.calls().size() == 1; }));
    EXPECT_EQ(
        box(0).text,
        "无法打开网页：\n\nhttp://shop.example/item?color=红\n\n原因：打开它的程序没有成功运行"
        "（系统的说明：first line）\n找不到程序 x-www-browser，或无法启动它");
    // The opener receives the address with its non-ASCII character percent-encoded, not as raw
    // text.
    EXPECT_EQ(opened(), "http://shop.example/item?color=%E7%BA%A2\n");
}

// The failure box runs an event loop of its own; the watch running out while it is open
// (a user reading it) must not end the program once it closes.
TEST_F(OpenerTest, TheFailureBoxMayStayOpenLongerThanTheWatch) {
    // The watch is cut to 50 ms so that it runs out long before the scripted box closes 300 ms
    // later.
    desktop_.opener_watch_ms = 50;
    window();
    const struct {
        const char* what;
        int xdg_open_code;  // -1: no xdg-open at all
        std::function<void()> open;
    } cases[] = {
        {"page, no browser", 3, [] { open_in_browser("http://shop.example/1"); }},
        {"page, no opener", -1, [] { open_in_browser("http://shop.example/2"); }},
        {"folder, no opener", -1, [this] { open_folder(temp_.path()); }},
    };
    // Each case starts from a clean bin_: any xdg-open left by the previous case is removed, and a
    // new one is installed only when the case gives an exit code.
    for (const auto& c : cases) {
        std::remove(bin_.file("xdg-open").c_str());
        if (c.xdg_open_code >= 0) install("xdg-open", c.xdg_open_code);
        // Clearing the record lets each case count its boxes from zero.
        boxes_.clear();
        // The next box is answered Ok only after a 300 ms nested loop, which stands for a user
        // reading it. The opener watch expires during that loop.
        boxes_.answer_next(MsgAnswer::Ok, [] { run_loop_for(300); });
        c.open();
        ASSERT_TRUE(wait_until([&] { return boxes_.calls().size() == 1; })) << c.what;
        // After the box closes, another 100 ms of events gives any late second report, or an
        // unwanted exit, time to show itself. The next line then still expects exactly one box.
        run_loop_for(100);
        EXPECT_EQ(boxes_.calls().size(), 1u) << c.what;
    }
}

TEST_F(OpenerTest, AnOpenerThatTakesTheAddressIsNotReported) {
    install("xdg-open", 0);
    window();
    open_in_browser("https://shop.example/");
    // A non-empty record means the script has run and taken the address.
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
    QCoreApplication::processEvents();
    // The expectation is false: within 300 ms, no box appears for an opener that exited with 0.
    EXPECT_FALSE(wait_until([&] { return !boxes_.calls().empty(); }, 300));
    EXPECT_EQ(opened(), "https://shop.example/\n");
}

// No opener is installed here. The missing folder is caught before anything is launched:
// open_folder returns false, the box is already recorded, and the opened record stays empty.
TEST_F(OpenerTest, AMissingFolderIsReportedAtOnce) {
    window();
    std::string gone = temp_.file("gone");
    EXPECT_FALSE(open_folder(gone));
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "无法打开文件夹：\n\n" + gone + "\n\n原因：文件夹不存在");
    EXPECT_EQ(opened(), "");
}

TEST(OpenerExitReason, XdgOpenCodesAreExplainedAndControlBytesShown) {
    struct Case {
        const char* program;
        int code;
        std::string output;
        std::string reason;
    };
    // Exit code 2 from xdg-open gets a fixed reason and ignores the output. Other codes name the
    // program and the code. Tab and ESC are shown as \x09 and \x1B. Code 4 from xdg-open gets its
    // own reason, and its 400 characters of output are cut to 300.
    const Case cases[] = {
        {"xdg-open", 2, "", "要打开的文件或文件夹不存在"},
        {"xdg-open", 1, "usage\n", "程序 xdg-open 出错退出（返回值 1）（系统的说明：usage）"},
        {"x-www-browser", 3, "a\tb\x1b[31m\n",
         "程序 x-www-browser 出错退出（返回值 3）（系统的说明：a\\x09b\\x1B[31m）"},
        {"xdg-open", 4, std::string(400, 'e'),
         "打开它的程序没有成功运行（系统的说明：" + std::string(300, 'e') + "）"},
    };
    // opener_exit_reason is called directly, with no window or process involved, so only the text
    // it builds is checked.
    for (const Case& c : cases) {
        EXPECT_EQ(opener_exit_reason(QLatin1String(c.program), c.code, c.output), c.reason)
            << c.program << c.code;
    }
}

}  // namespace
