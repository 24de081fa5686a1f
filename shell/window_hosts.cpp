#include "shell/window_hosts.h"

#include <chrono>
#include <optional>

#include "download/host.h"
#include "remote/startup_host.h"
#include "shell/desktop.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/picture_status.h"

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class WindowDownloadHost final : public DownloadHost {
public:
    explicit WindowDownloadHost(MainWindow& window) : w_(window) {}

    void run_started(int rows) override {
        rate_.reset(steady_ms());
        w_.on_window_thread([&] { w_.run_started(rows); });
    }
    void log_line(const std::string& text) override { w_.append_log(text); }
    void item_state(int row, ItemState state, int failed) override {
        w_.item_set_state(row, state, failed);
        if (state == ItemState::InProgress)
            w_.on_window_thread([&] { w_.ensure_row_visible(row); });
    }
    void progress(int items) override {
        w_.on_window_thread([&] { w_.set_progress_position(items); });
    }
    // Thinned out here, on the worker's thread, so that fast pictures cost no wait for
    // the window.
    void pictures(const PictureProgress& progress) override {
        std::optional<std::string> text = rate_.update(progress, steady_ms());
        if (text) w_.on_window_thread([&] { w_.show_picture_status(*text); });
    }
    MsgAnswer question(const std::string& text, const char* caption, MsgIcon icon,
                       MsgButtons buttons) override {
        MsgAnswer answer = MsgAnswer::Cancel;
        w_.on_window_thread([&] { answer = message_box(&w_, text, caption, icon, buttons); });
        return answer;
    }
    void run_closing() override {
        w_.on_window_thread([&] { w_.set_close_enabled(false); });
    }
    void open_folder(const std::string& folder) override {
        w_.on_window_thread([&] { ::open_folder(folder); });
    }
    void run_ended(const RunReport&) override {
        w_.on_window_thread([&] { w_.run_ended(); });
    }
    void end_process(int exit_code) override {
        w_.on_window_thread([&] { ::end_process(exit_code); });
    }

private:
    MainWindow& w_;
    PictureRate rate_;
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
