// The whole road through the window: items pasted into the entry dialog, a run against the
// scripted loopback file server, the pictures on disk, the status cells and the log; and
// pause, continue, stop and closing while a picture is on its way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "download/run_control.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "shell/manual_entry_dialog.h"
#include "shell/ui_text.h"
#include "shell_fixture.h"
#include "tests/support/scripted_server.h"

namespace {

using shell_test::wait_until;
using test_support::FileServerConfig;
using test_support::ScriptedServer;

// The first item's first main picture; with hold_first the server keeps this request waiting until
// release() or stop(), which pins the run at a known point.
constexpr const char* kFirstMain = "/a/m1.jpg";  // held where a test needs a run in flight

// Each test gets its own download folder under the fixture's temporary directory and its own
// scripted server, and drives the window only through its buttons, boxes, log and item list.
class FullFlowTest : public shell_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        http_client_init();
        // The folder name is non-ASCII, so every file path of the run goes through the program's
        // text conversion; folder_create must report 1 or the test ends here.
        run_folder_ = temp_.path() + "/下载";
        ASSERT_EQ(folder_create(run_folder_.c_str()), 1);
    }
    void TearDown() override {
        // A held picture must not keep a failed test's worker waiting.
        if (server_ != nullptr) server_->stop();
        // Stopping the server first lets a worker blocked on the held picture return before the
        // window is torn down.
        WindowTest::TearDown();
    }

    // Starts the server (before any thread of the run) and pastes the two items.
    void serve_and_paste(bool hold_first) {
        FileServerConfig files;
        // Each served path has short, distinct contents, so every file on disk can be matched to
        // the picture it came from.
        files.files = {{kFirstMain, "main one"},
                       {"/a/m2.png", "main two"},
                       {"/a/red.jpg", "colour red"},
                       {"/a/d1.gif", "description"},
                       {"/b/m1.jpg", "second item"}};
        // Only the first main picture is held; every other path is answered at once.
        if (hold_first) files.held.insert(kFirstMain);
        server_ = std::make_unique<ScriptedServer>(files);
        ASSERT_TRUE(server_->ok()) << server_->error();

        // After the title line come comma-separated fields: main pictures joined by ';', colour
        // pictures, description pictures, the colour name and the item address written to the
        // address file.
        paste(std::string("宝贝甲\n") + url(kFirstMain) + ";" + url("/a/m2.png") + "," +
              url("/a/red.jpg") + "," + url("/a/d1.gif") + ",%E7%BA%A2,http://shop.example/a");
        // The second item leaves the colour, description and colour-name fields empty, so only its
        // main picture and address are given.
        paste(std::string("宝贝乙\n") + url("/b/m1.jpg") + ",,,,http://shop.example/b");
        // Both pastes must have become items before the run starts.
        ASSERT_EQ(list_.count(), 2);
        // Setting the folder directly skips any folder choosing; the ticked address box is what
        // makes each item's address text file appear.
        window().set_download_folder(run_folder_);
        find<QCheckBox>("saveAddressBox")->setChecked(true);
    }
    std::string url(const char* path) const { return server_->url(path); }

    void paste(const std::string& text) {
        ManualEntryDialog* dialog = window().entry_dialog();
        // Each paste starts from a reset dialog with the description-count box unticked, then
        // add_item takes the pasted text as one item.
        dialog->reset();
        dialog->findChild<QCheckBox*>(QStringLiteral("checkDescCountBox"))->setChecked(false);
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("itemDataEdit"))
            ->setPlainText(ui_text(text));
        dialog->add_item();
    }

    void start() { find<QPushButton>("startButton")->click(); }
    bool logged(const std::string& line) { return log_text().find(line) != std::string::npos; }
    // Waits until the worker asks for the held first picture.
    void wait_for_first_picture() {
        // The wait's result is asserted, so a run that never reaches the held picture fails
        // instead of hanging.
        ASSERT_TRUE(wait_until([&] { return logged("正在下载第:1/2 个宝贝 主图 1/2"); }));
    }
    void wait_for_run_end() {
        // The run counts as ended only when the worker thread has stopped, not when the buttons
        // change.
        ASSERT_TRUE(wait_until([&] { return !window().worker_running(); }));
    }
    std::string file(const std::string& item, const std::string& name) {
        // A file that was never written reads as "<missing>"; read_file's own result is not
        // checked.
        std::string bytes = "<missing>";
        test_support::read_file(native_path(run_folder_ + "/" + item + "/" + name), &bytes);
        return bytes;
    }
    std::string cell(int row) {
        // Column 1 of the item list holds the status text; a row never started reads as "".
        return gbk_text(find<QTableView>("itemList")->model()->index(row, 1).data().toString());
    }
    QPushButton* pause_button() { return find<QPushButton>("pauseButton"); }

    std::string run_folder_;
    std::unique_ptr<ScriptedServer> server_;
};

TEST_F(FullFlowTest, PastedItemsEndUpAsFilesWithTheirCellsAndLogLines) {
    serve_and_paste(false);
    // This Yes answers the end-of-run question; the desktop fixture then records the folder it was
    // asked to open.
    boxes_.answer_next(MsgAnswer::Yes);  // open the folder at the end
    start();
    wait_for_run_end();

    EXPECT_EQ(file("宝贝甲", "主图-1.jpg"), "main one");
    EXPECT_EQ(file("宝贝甲", "主图-2.png"), "main two");
    EXPECT_EQ(file("宝贝甲", "颜色分类图-01-红.jpg"), "colour red");
    EXPECT_EQ(file("宝贝甲", "宝贝描述图-01.gif"), "description");
    EXPECT_EQ(file("宝贝甲", "宝贝地址.txt"), "http://shop.example/a");
    EXPECT_EQ(file("宝贝乙", "主图-1.jpg"), "second item");
    EXPECT_EQ(cell(0), "完成");
    EXPECT_EQ(cell(1), "完成");
    // Main picture 2/2 shows the run got past the first picture, and the last line is the run's
    // closing message.
    for (const char* line : {"正在下载第:1/2 个宝贝 主图 2/2", "第 1/2 个宝贝 下载完成！",
                             "第 2/2 个宝贝 下载完成！", "宝贝图片已下载完成。"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    // A clean run shows exactly one box, the end-of-run question.
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "宝贝图片已下载完成，是否要打开文件夹查看图片？");
    EXPECT_EQ(box(0).caption, "完成");
    EXPECT_EQ(desktop_.folders, std::vector<std::string>{run_folder_});

    // Back at idle, start is shown and enabled, pause and stop are hidden, and intake is enabled
    // again.
    EXPECT_EQ(run_control().state(), RunState::Idle);
    EXPECT_FALSE(find("startButton")->isHidden());
    EXPECT_TRUE(find("startButton")->isEnabled());
    EXPECT_TRUE(pause_button()->isHidden());
    EXPECT_TRUE(find("stopButton")->isHidden());
    EXPECT_TRUE(find("addItemButton")->isEnabled());
}

TEST_F(FullFlowTest, PauseHoldsTheRunBetweenPicturesAndContinueFinishesIt) {
    serve_and_paste(true);
    start();
    wait_for_first_picture();
    EXPECT_TRUE(find("startButton")->isHidden());
    EXPECT_FALSE(find("addItemButton")->isEnabled()) << "no intake while downloading";
    EXPECT_EQ(cell(0), "下载中");

    // Pausing sets the state and relabels the button at once; the request already sent is not
    // cancelled.
    pause_button()->click();
    EXPECT_EQ(run_control().state(), RunState::Paused);
    EXPECT_EQ(pause_button()->text(), ui_text("继续(&P)"));
    EXPECT_TRUE(logged("任务已暂停！"));

    // The picture in flight is finished; the worker then waits at its next check point.
    server_->release();
    // The held picture still arrives after release, yet the worker stays alive and item 0 stays in
    // progress because the run is paused.
    ASSERT_TRUE(wait_until([&] { return file("宝贝甲", "主图-1.jpg") == "main one"; }));
    EXPECT_TRUE(window().worker_running());
    EXPECT_EQ(cell(0), "下载中");

    // The same button now continues; the second item is fetched only after this.
    pause_button()->click();
    EXPECT_EQ(pause_button()->text(), ui_text("暂停(&P)"));
    EXPECT_TRUE(logged("任务已继续执行！"));
    wait_for_run_end();
    EXPECT_EQ(cell(0), "完成");
    EXPECT_EQ(cell(1), "完成");
    EXPECT_EQ(file("宝贝乙", "主图-1.jpg"), "second item");
}

TEST_F(FullFlowTest, StopWhilePausedEndsTheRunAfterThePictureInFlight) {
    serve_and_paste(true);
    start();
    wait_for_first_picture();
    pause_button()->click();
    // This Yes answers the stop confirmation.
    boxes_.answer_next(MsgAnswer::Yes);  // stop
    find<QPushButton>("stopButton")->click();
    // Stopping takes effect at once even while paused: the pause button returns to its pause label
    // and stays disabled until the run ends.
    EXPECT_EQ(run_control().state(), RunState::Stopping);
    EXPECT_EQ(pause_button()->text(), ui_text("暂停(&P)"));
    EXPECT_FALSE(pause_button()->isEnabled());

    server_->release();
    wait_for_run_end();
    // Nothing is fetched after the held picture: the second main picture is missing, yet the
    // address file is still written.
    EXPECT_EQ(file("宝贝甲", "主图-1.jpg"), "main one");
    EXPECT_EQ(file("宝贝甲", "主图-2.png"), "<missing>");
    EXPECT_EQ(file("宝贝甲", "宝贝地址.txt"), "http://shop.example/a") << "written while stopping";
    // Item 0 keeps its in-progress cell, and item 1 was never started, so its cell is blank and
    // its folder never made.
    EXPECT_EQ(cell(0), "下载中");
    EXPECT_EQ(cell(1), "");
    EXPECT_EQ(folder_exists((run_folder_ + "/宝贝乙").c_str()), 0);
    EXPECT_TRUE(logged("任务已中止！"));
    // Two boxes: the stop confirmation, then the question for a stopped run.
    ASSERT_EQ(boxes_.calls().size(), 2u);
    EXPECT_EQ(box(1).text, "任务已中止，是否要打开文件夹查看已下载的图片？");
    EXPECT_EQ(run_control().state(), RunState::Idle);
    EXPECT_TRUE(find("startButton")->isEnabled());
    EXPECT_TRUE(pause_button()->isEnabled()) << "ready for the next run";
}

// One answer is enough: the window goes at once, the run stops after the picture in
// flight, no further box waits, and the process ends when the worker has returned.
TEST_F(FullFlowTest, ClosingDuringARunClosesAtOnceAndEndsTheProcessWhenTheWorkerFinishes) {
    serve_and_paste(true);
    start();
    wait_for_first_picture();
    // This Yes answers the close question, the only box in this test.
    boxes_.answer_next(MsgAnswer::Yes);
    window().close();
    // The window hides at once while the worker is still blocked on the held picture.
    EXPECT_TRUE(window().isHidden());
    EXPECT_TRUE(desktop_.exit_codes.empty()) << "the process waits for the worker";

    server_->release();
    wait_for_run_end();
    // Exit code 0 is recorded only once the worker has returned.
    EXPECT_EQ(desktop_.exit_codes, std::vector<int>{0});
    ASSERT_EQ(boxes_.calls().size(), 1u) << "no box after the close question";
    EXPECT_EQ(file("宝贝甲", "主图-1.jpg"), "main one");
    EXPECT_EQ(cell(0), "下载中") << "the list is kept as it stands";
    std::string folder;
    // A result of 0 means no download folder value was found in the settings.
    EXPECT_EQ(
        settings_.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity), 0)
        << "a close confirmed during a run does not store the folder";
}

// The run ends while the stop question is open: the question stays until answered, the
// run's own question comes after it, and its Yes no longer stops anything.
TEST_F(FullFlowTest, RunEndingWhileTheStopQuestionIsOpenAsksItsQuestionAfterIt) {
    serve_and_paste(true);
    start();
    wait_for_first_picture();
    std::size_t boxes_while_open = 0;
    // This runs while the stop box is open: releasing the picture lets the run finish, start
    // reappears, settle handles pending events, and the box count then taken must still be 1.
    boxes_.answer_next(MsgAnswer::Yes, [&] {
        server_->release();
        ASSERT_TRUE(wait_until([&] { return !find("startButton")->isHidden(); }));
        shell_test::settle();
        boxes_while_open = boxes_.calls().size();
    });
    find<QPushButton>("stopButton")->click();
    wait_for_run_end();

    EXPECT_EQ(boxes_while_open, 1u) << "the run's question came while the stop question was open";
    ASSERT_EQ(boxes_.calls().size(), 2u);
    EXPECT_EQ(box(0).text, "确认中止图片下载任务吗？");
    EXPECT_EQ(box(1).text, "宝贝图片已下载完成，是否要打开文件夹查看图片？");
    // user_stop stays 0: the Yes came after the run had ended, so both items are done and nothing
    // was stopped.
    EXPECT_EQ(run_control().user_stop.load(), 0);
    EXPECT_EQ(run_control().state(), RunState::Idle);
    EXPECT_EQ(cell(0), "完成");
    EXPECT_EQ(cell(1), "完成");
    EXPECT_TRUE(find("startButton")->isEnabled());
    EXPECT_TRUE(desktop_.exit_codes.empty());
}

// The same for the close question: its answer is the user's own. No keeps the window,
// and the run's question follows; Yes closes it, with nothing more to ask.
TEST_F(FullFlowTest, RunEndingWhileTheCloseQuestionIsOpenKeepsItsAnswer) {
    // Both answers are tried in one test; each pass rebuilds the window and clears the boxes and
    // exit codes, and its end stops the server, empties the list and recreates the folder.
    for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        SCOPED_TRACE(answer == MsgAnswer::Yes ? "yes" : "no");
        window_.reset();
        boxes_.clear();
        desktop_.exit_codes.clear();
        serve_and_paste(true);
        start();
        wait_for_first_picture();
        std::size_t boxes_while_open = 0;
        boxes_.answer_next(answer, [&] {
            server_->release();
            ASSERT_TRUE(wait_until([&] { return !find("startButton")->isHidden(); }));
            shell_test::settle();
            boxes_while_open = boxes_.calls().size();
        });
        window().close();
        wait_for_run_end();

        EXPECT_EQ(boxes_while_open, 1u);
        EXPECT_EQ(box(0).text, "当前正在下载宝贝图片，确认要关闭吗？");
        std::string folder;
        // The result is not checked here; only the Yes pass compares the folder.
        settings_.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity);
        // No keeps the window open and lets the run's own question follow; Yes closes with no
        // further box and, because the run had ended, stores the folder.
        if (answer == MsgAnswer::No) {
            ASSERT_EQ(boxes_.calls().size(), 2u);
            EXPECT_EQ(box(1).text, "宝贝图片已下载完成，是否要打开文件夹查看图片？");
            EXPECT_TRUE(desktop_.exit_codes.empty());
            EXPECT_FALSE(window().isHidden());
        } else {
            EXPECT_EQ(boxes_.calls().size(), 1u);
            EXPECT_EQ(desktop_.exit_codes, std::vector<int>{0});
            EXPECT_EQ(folder, run_folder_) << "closed after the run: the folder is kept";
        }
        server_->stop();
        // kAllItems removes every item whatever its state, so the next pass pastes into an empty
        // list.
        list_.remove_by_state(kAllItems);
        std::filesystem::remove_all(native_path(run_folder_));
        ASSERT_EQ(folder_create(run_folder_.c_str()), 1);
    }
}

}  // namespace
