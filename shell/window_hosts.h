#pragma once
// The main window as host of the download worker and of the start-up sequence. Each call
// is carried to the window thread and returns once it has taken effect, as a synchronous
// window message would (directly when the caller is on the window thread already);
// the download worker's reports alone are posted without waiting (download/host.h).
#include <functional>
#include <memory>

#include "remote/startup_host.h"

class DownloadHost;
class MainWindow;

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window);

// The start-up sequence's host. Without a window (the checks before the main window
// exists) every call runs at once on the calling thread, the window thread, and message
// boxes have no owner; creating the launcher and the start-up message then do nothing.
// With a window, calls go to that window as above.
class ShellStartupHost final : public StartupHost {
public:
    explicit ShellStartupHost(MainWindow* window = nullptr) : window_(window) {}

    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override;
    MsgAnswer ask_with_labels(const std::string& text, const char* caption, MsgIcon icon,
                              const ButtonLabels& labels) override;
    void open_in_browser(const std::string& url) override;
    void create_desktop_shortcut() override;
    void end_process(int exit_code) override;
    // The window has nothing left to do when start-up ends.
    void post_startup_done() override {}

private:
    void run(const std::function<void()>& task);

    MainWindow* window_;
};
