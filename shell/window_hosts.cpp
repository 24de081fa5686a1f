#include "shell/window_hosts.h"

#include "download/host.h"
#include "remote/startup_host.h"
#include "shell/desktop.h"
#include "shell/main_window.h"
#include "shell/message_box.h"

namespace {

class WindowDownloadHost final : public DownloadHost {
public:
    explicit WindowDownloadHost(MainWindow& window) : w_(window) {}

    void append_log(const std::string& text) override { w_.append_log(text); }
    void item_set_state(int row, ItemState state) override { w_.item_set_state(row, state); }
    void ensure_row_visible(int row) override {
        w_.on_window_thread([&] { w_.ensure_row_visible(row); });
    }
    void set_progress_range(int maximum) override {
        w_.on_window_thread([&] { w_.set_progress_range(maximum); });
    }
    void set_progress_position(int position) override {
        w_.on_window_thread([&] { w_.set_progress_position(position); });
    }
    void show_run_buttons() override {
        w_.on_window_thread([&] { w_.show_run_buttons(); });
    }
    void show_start_button() override {
        w_.on_window_thread([&] { w_.show_start_button(); });
    }
    void enable_start_button() override {
        w_.on_window_thread([&] { w_.enable_start_button(); });
    }
    void refresh_controls() override { w_.refresh_controls(); }
    void update_clear_button() override { w_.update_clear_button(); }
    void set_close_enabled(bool enabled) override {
        w_.on_window_thread([&] { w_.set_close_enabled(enabled); });
    }
    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override {
        MsgAnswer answer = MsgAnswer::Cancel;
        w_.on_window_thread([&] { answer = message_box(&w_, text, caption, icon, buttons); });
        return answer;
    }
    bool is_checked(ContentBox box) override {
        bool checked = false;
        w_.on_window_thread([&] { checked = w_.content_checked(box); });
        return checked;
    }
    void open_folder(const std::string& folder) override {
        w_.on_window_thread([&] { ::open_folder(folder); });
    }
    void end_process(int exit_code) override {
        w_.on_window_thread([&] { ::end_process(exit_code); });
    }

private:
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

void ShellStartupHost::post_startup_done() {
    if (window_ != nullptr) run([&] { window_->startup_done(); });
}
