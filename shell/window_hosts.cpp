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
    void show_run_buttons() override { w_.on_window_thread([&] { w_.show_run_buttons(); }); }
    void show_start_button() override { w_.on_window_thread([&] { w_.show_start_button(); }); }
    void enable_start_button() override { w_.on_window_thread([&] { w_.enable_start_button(); }); }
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

class WindowStartupHost final : public StartupHost {
public:
    explicit WindowStartupHost(MainWindow& window) : w_(window) {}

    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override {
        MsgAnswer answer = MsgAnswer::Cancel;
        w_.on_window_thread([&] { answer = message_box(&w_, text, caption, icon, buttons); });
        return answer;
    }
    MsgAnswer ask_with_labels(const std::string& text, const char* caption, MsgIcon icon,
                              const ButtonLabels& labels) override {
        ButtonTexts texts{labels.yes != nullptr ? labels.yes : "",
                          labels.no != nullptr ? labels.no : "",
                          labels.cancel != nullptr ? labels.cancel : ""};
        MsgAnswer answer = MsgAnswer::Cancel;
        w_.on_window_thread([&] {
            answer = message_box(&w_, text, caption, icon, MsgButtons::YesNoCancel, texts);
        });
        return answer;
    }
    void open_in_browser(const std::string& url) override {
        w_.on_window_thread([&] { ::open_in_browser(url); });
    }
    void create_desktop_shortcut() override {
        w_.on_window_thread([&] { w_.create_desktop_shortcut(); });
    }
    void end_process(int exit_code) override {
        w_.on_window_thread([&] { ::end_process(exit_code); });
    }
    void post_startup_done() override { w_.on_window_thread([&] { w_.startup_done(); }); }

private:
    MainWindow& w_;
};

}  // namespace

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window) {
    return std::make_unique<WindowDownloadHost>(window);
}

std::unique_ptr<StartupHost> make_startup_host(MainWindow& window) {
    return std::make_unique<WindowStartupHost>(window);
}
