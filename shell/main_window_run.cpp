// Starting, pausing, stopping a download run, and closing the window in every run state.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "download/download_worker.h"
#include "download/run_checks.h"
#include "download/run_control.h"
#include "download/run_end_texts.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "shell/desktop.h"
#include "shell/item_list_model.h"
#include "shell/item_list_view.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/picture_status.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"
#include "shell/worker_tracker.h"

namespace {

constexpr int kSizeFieldReadChars = 7;

bool all_digits(const QString& text) {
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

bool MainWindow::worker_running() const {
    return worker_->running() || run_open_;
}

void MainWindow::start_run() {
    std::string folder = gbk_text(folder_->text());
    RunStartProblem problem = check_run_start(run_contents(chosen_run_options(folder)), folder);
    if (problem == RunStartProblem::NothingChosen) {
        message_box(this, "请至少选择一项下载内容", kCaptionNotice, MsgIcon::Warning,
                    MsgButtons::Ok);
        return focus_control(main_pictures_);
    }
    if (problem == RunStartProblem::NoFolder) {
        message_box(this, "请选择[图片下载到]的文件夹", kCaptionNotice, MsgIcon::Warning,
                    MsgButtons::Ok);
        return focus_control(choose_);
    }
    if (problem != RunStartProblem::None) {  // too long for the item folders, or missing
        message_box(
            this,
            format_text("[图片下载到]的文件夹路径不存在：\n\n%s\n\n请重新选择。", folder.c_str()),
            kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
        return focus_control(choose_);
    }
    if (size_filter_->isChecked()) {
        int width = 0;
        int height = 0;
        if (!read_size_field(min_width_, "过滤最小图片的宽必须为整数", &width) ||
            !read_size_field(min_height_, "过滤最小图片的高必须为整数", &height)) {
            return;
        }
        run_control().filter_min_width.store(width);
        run_control().filter_min_height.store(height);
    }
    run_control().set_run_folder(folder);
    const RunOptions options = chosen_run_options(folder);

    // The run buttons take the start button's place, and the focus of any control the run
    // disables, before those go: a focused control hidden or disabled hands the focus on
    // along the Tab order, to the folder field, which then selects its text.
    QWidget* focus = focusWidget();
    const bool keeps_focus = focus == view_ || focus == static_cast<QWidget*>(log_);
    pause_->show();
    stop_->show();
    pause_->setEnabled(true);
    stop_->setEnabled(true);
    if (!keeps_focus) pause_->setFocus(Qt::OtherFocusReason);
    start_->hide();
    start_->setEnabled(false);
    apply_http_limits(run_settings_);  // as the dialog "设置" last left them
    start_worker(options);
    // Kept for the next start while the run goes on: each write reaches the disk.
    settings_.reg_write_dword(kProgramKey, kValueMainPictures, button_get_check(main_pictures_));
    settings_.reg_write_dword(kProgramKey, kValueColourPictures,
                              button_get_check(colour_pictures_));
    settings_.reg_write_dword(kProgramKey, kValueDescPictures, button_get_check(desc_pictures_));
    settings_.reg_write_dword(kProgramKey, kValueSaveAddress, button_get_check(save_address_));
}

// The choices as the run takes them: fixed now, whatever the boxes do during the run.
// The size thresholds are those of the last run that had the filter ticked.
RunOptions MainWindow::chosen_run_options(const std::string& folder) const {
    RunOptions options;
    options.transfers = apply_run_concurrency(run_settings_, 0);
    options.retries = run_settings_.download_retries;
    options.check_content = run_settings_.download_check_content;
    options.main_pictures = main_pictures_->isChecked();
    options.colour_pictures = colour_pictures_->isChecked();
    options.desc_pictures = desc_pictures_->isChecked();
    options.save_address = save_address_->isVisibleTo(this) && save_address_->isChecked();
    options.size_filter = size_filter_->isChecked();
    options.filter_min_width = run_control().filter_min_width.load();
    options.filter_min_height = run_control().filter_min_height.load();
    options.folder = folder;
    return options;
}

void MainWindow::set_run_settings(const AppSettings& settings) {
    run_settings_ = settings;
}

// An empty field means no limit on that side; anything but decimal digits is refused.
bool MainWindow::read_size_field(QLineEdit* field, const char* message, int* value) {
    QString text = field->text().left(kSizeFieldReadChars);
    if (!all_digits(text)) {
        message_box(this, message, kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
        focus_control(field);
        return false;
    }
    *value = text.isEmpty() ? 0 : text.toInt();
    return true;
}

void MainWindow::start_worker(const RunOptions& options) {
    run_open_ = true;
    worker_->started();
    try {
        std::thread([tracker = worker_, &list = list_, &host = *download_host_, options] {
            download_worker(list, options, host, http_default_client());
            tracker->finished();
        }).detach();
    } catch (const std::system_error&) {
        worker_->finished();
        run_open_ = false;
        message_box(this, "启动工作线程失败", kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        end_process(-1);
    }
}

// Pause closes the gate the worker passes between pictures and between items and holds
// the run's transfers; continue opens both again. The worker is never halted from
// outside. What the window shows comes with the run's paused and continued events,
// which a change made here brings at once.
void MainWindow::pause_or_continue() {
    pause_->setEnabled(false);
    if (!run_control().change_state(RunState::Downloading, RunState::Paused)) {
        run_control().change_state(RunState::Paused, RunState::Downloading);
    }
    pause_->setEnabled(true);
}

// The answer to a question the user opened stays theirs: a run that ends meanwhile tells
// its end only once the box is answered.
MsgAnswer MainWindow::ask_during_run(const char* text) {
    asking_ = true;
    MsgAnswer answer =
        message_box(this, text, kCaptionConfirm, MsgIcon::Question, MsgButtons::YesNo);
    asking_ = false;
    return answer;
}

// A Yes to stopping a run that has ended meanwhile changes nothing.
void MainWindow::stop_run() {
    const MsgAnswer answer = ask_during_run("确认中止图片下载任务吗？");
    RunState state = run_control().state();
    if (answer == MsgAnswer::Yes && state != RunState::Idle) {
        pause_->setEnabled(false);
        stop_->setEnabled(false);
        run_control().user_stop.store(1);
        // Moved only from the state just read: a run that ended in between stays Idle.
        // Stopping also opens the gate of a paused worker.
        if (!run_control().change_state(RunState::Downloading, RunState::Stopping) &&
            run_control().change_state(RunState::Paused, RunState::Stopping)) {
            pause_->setText(ui_text("暂停(&P)"));
            status_pictures_->set_paused(false);
        }
    }
    if (ended_) show_run_end();
}

// Closing during a run takes one answer: the window goes at once, the run stops (the
// list is kept as it stands) and the process ends when the worker has returned.
void MainWindow::close_window() {
    if (exit_after_run_) return;
    RunState state = run_control().state();
    if (state == RunState::Downloading || state == RunState::Paused) {
        if (ask_during_run("当前正在下载宝贝图片，确认要关闭吗？") != MsgAnswer::Yes) {
            if (ended_) show_run_end();
            return;
        }
        if (run_control().state() != RunState::Idle) {
            exit_after_run_ = true;
            hide();
            run_control().user_stop.store(0);
            run_control().set_state(RunState::Stopping);
            return;
        }
        // The run ended while the question was open: nothing is left to wait for or tell.
        ended_.reset();
        run_open_ = false;
    }
    quit_now();
}

// ---- the run's events ------------------------------------------------------------

void MainWindow::run_started(int rows) {
    start_->hide();
    pause_->show();
    stop_->show();
    status_pictures_->run_started();
    refresh_controls();
    // The bar counts the run's pictures, from none until the first are known.
    progress_->setRange(0, 1);
    progress_->setValue(0);
}

void MainWindow::ensure_row_visible(int row) {
    view_->scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
}

void MainWindow::show_pictures(const PictureProgress& progress) {
    status_pictures_->report(progress);
    progress_->setRange(0, std::max(progress.known, 1));
    progress_->setValue(progress.done);
}

void MainWindow::show_picture_status(const std::string& text) {
    status_pictures_->setText(ui_text(text));
}

void MainWindow::run_paused() {
    pause_->setText(ui_text("继续(&P)"));
    status_pictures_->set_paused(true);
    append_log("任务已暂停！");
}

void MainWindow::run_continued() {
    pause_->setText(ui_text("暂停(&P)"));
    status_pictures_->set_paused(false);
    append_log("任务已继续执行！");
}

void MainWindow::run_stopping() {
    pause_->setEnabled(false);
    stop_->setEnabled(false);
}

// The state reads Idle. A run can end while paused (a pause pressed after the worker's
// last check point), so the pause button's caption is put back here in every case. Its
// end is told from the event loop, after the events applied with this one.
void MainWindow::run_ended(const RunReport& report) {
    // The start button takes the focus back before the run buttons go (see start_run).
    const bool had_focus = focusWidget() == pause_ || focusWidget() == stop_;
    start_->show();
    start_->setEnabled(true);
    if (had_focus) start_->setFocus(Qt::OtherFocusReason);
    pause_->hide();
    stop_->hide();
    pause_->setText(ui_text("暂停(&P)"));
    pause_->setEnabled(true);
    stop_->setEnabled(true);
    // A run that went through stays full; one that stopped shows how far it came.
    if (report.ending == RunEnding::Finished) progress_->setValue(progress_->maximum());
    status_pictures_->run_ended();
    refresh_controls();
    if (exit_after_run_) {
        run_open_ = false;
        end_process(0);
        return;
    }
    start_->setEnabled(true);
    update_clear_button();
    ended_ = report;
    if (!asking_) {
        QMetaObject::invokeMethod(
            this, [this] { show_run_end(); }, Qt::QueuedConnection);
    }
}

// A fault's box first, then the question whether to open the folder; an item folder
// that cannot be made ends the process instead.
void MainWindow::show_run_end() {
    if (!ended_) return;
    const RunReport report = *ended_;
    ended_.reset();
    if (const char* fault = run_fault_text(report)) {
        message_box(this, fault, kCaptionError, MsgIcon::Error, MsgButtons::Ok);
    }
    const std::string question = run_folder_question(report);
    if (question.empty()) {
        run_open_ = false;
        end_process(0);
        return;
    }
    const bool finished = report.ending == RunEnding::Finished;
    const MsgIcon icon =
        finished && !report.failed.empty() ? MsgIcon::Warning : MsgIcon::Information;
    if (message_box(this, question, finished ? kCaptionDone : kCaptionNotice, icon,
                    MsgButtons::YesNo) == MsgAnswer::Yes) {
        open_folder(run_control().run_folder());
    }
    run_open_ = false;
}

void MainWindow::quit_now() {
    hide();
    settings_.reg_write_string(kProgramKey, kValueDownloadFolder, download_folder_);
    end_process(0);
}
