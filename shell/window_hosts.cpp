#include "shell/window_hosts.h"

#include "download/host.h"
#include "shell/main_window.h"

namespace {

// Every event is posted to the window in order and the worker goes on at once; what the
// window shows or asks about an event is the window's own affair.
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
    // The progress bar counts pictures; the items show in the list's own cells.
    void progress(int) override {}
    void pictures(const PictureProgress& progress) override {
        w_.post_run_event([this, progress] { w_.show_pictures(progress); });
    }
    void paused() override {
        w_.post_run_event([this] { w_.run_paused(); });
    }
    void continued() override {
        w_.post_run_event([this] { w_.run_continued(); });
    }
    void stopping(RunStop) override {
        w_.post_run_event([this] { w_.run_stopping(); });
    }
    void run_ended(const RunReport& report) override {
        w_.post_run_event([this, report] { w_.run_ended(report); });
    }

private:
    MainWindow& w_;
};

}  // namespace

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window) {
    return std::make_unique<WindowDownloadHost>(window);
}
