#include "shell/window_hosts.h"

#include <QThread>
#include <future>

#include "download/host.h"
#include "remote/startup_host.h"
#include "shell/desktop.h"
#include "shell/main_window.h"
#include "shell/message_box.h"

namespace {

// Reports are posted to the window in order and the worker goes on at once; only what
// needs the window's answer, or must have happened before the worker returns, waits.
class WindowDownloadHost final : public DownloadHost {
public:
    explicit WindowDownloadHost(MainWindow& window) : w_(window) {}

    void run_started(int rows) override {
        w_.post_run_event([this, rows] { w_.run_started(rows); });
    }
    void log_line(const std::string& text) override { w_.append_log(text); }
    void item_state(int row, ItemState state, int failed) override {
        w_.post_run_event([this, row, state, failed] {
            w_.item_set_state(row, state, failed);
            if (state == ItemState::InProgress) w_.ensure_row_visible(row);
        });
    }
    void progress(int items) override {
        w_.post_run_event([this, items] { w_.set_progress_position(items); });
    }
    void pictures(const PictureProgress& progress) override {
        w_.post_run_event([this, progress] { w_.show_pictures(progress); });
    }
    // A stop or close question still open when the worker asks is closed first; this
    // question then waits until that box has returned, so the two never stand on top of
    // each other with their buttons in the same places.
    MsgAnswer question(const std::string& text, const char* caption, MsgIcon icon,
                       MsgButtons buttons) override {
        if (QThread::currentThread() == w_.thread()) {
            w_.flush_run_events();
            close_run_question({});
            return message_box(&w_, text, caption, icon, buttons);
        }
        std::promise<MsgAnswer> answer;
        std::function<void()> ask = [&] {
            w_.flush_run_events();
            if (close_run_question(ask)) return;
            answer.set_value(message_box(&w_, text, caption, icon, buttons));
        };
        QMetaObject::invokeMethod(&w_, ask, Qt::QueuedConnection);
        return answer.get_future().get();
    }
    void run_closing() override {
        w_.post_run_event([this] { w_.set_close_enabled(false); });
    }
    void open_folder(const std::string& folder) override {
        w_.post_run_event([folder] { ::open_folder(folder); });
    }
    void run_ended(const RunReport&) override {
        after_reports([&] { w_.run_ended(); });
    }
    void end_process(int exit_code) override {
        after_reports([&] { ::end_process(exit_code); });
    }

private:
    void after_reports(const std::function<void()>& task) {
        w_.on_window_thread([&] {
            w_.flush_run_events();
            task();
        });
    }

    MainWindow& w_;
};

}  // namespace

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window) {
    return std::make_unique<WindowDownloadHost>(window);
}

void ShellStartupHost::run(const std::function<void()>& task) {
    if (window_ != nullptr) {
        window_->on_window_thread(task);
    } else {
        task();
    }
}

MsgAnswer ShellStartupHost::show_message(const std::string& text, const char* caption, MsgIcon icon,
                                         MsgButtons buttons) {
    MsgAnswer answer = MsgAnswer::Cancel;
    run([&] { answer = message_box(window_, text, caption, icon, buttons); });
    return answer;
}

MsgAnswer ShellStartupHost::ask_with_labels(const std::string& text, const char* caption,
                                            MsgIcon icon, const ButtonLabels& labels) {
    ButtonTexts texts{labels.yes != nullptr ? labels.yes : "",
                      labels.no != nullptr ? labels.no : "",
                      labels.cancel != nullptr ? labels.cancel : ""};
    MsgAnswer answer = MsgAnswer::Cancel;
    run([&] {
        answer = message_box(window_, text, caption, icon, MsgButtons::YesNoCancel, texts);
    });
    return answer;
}

void ShellStartupHost::open_in_browser(const std::string& url) {
    run([&] { ::open_in_browser(url); });
}

void ShellStartupHost::create_desktop_shortcut() {
    if (window_ != nullptr) run([&] { window_->create_desktop_shortcut(); });
}

void ShellStartupHost::end_process(int exit_code) {
    run([&] { ::end_process(exit_code); });
}
