// zelvo-cli: the headless front end. Adds the items of the given item data files,
// then runs one download run into the target folder on this thread, printing the log.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "cli/cli_options.h"
#include "cli/paste_files.h"
#include "cli/terminal_host.h"
#include "download/download_worker.h"
#include "download/run_control.h"
#include "http/http_client.h"
#include "remote/app_settings.h"
#include "remote/remote_settings.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitBadInput = 2;

int bad_input(const std::string& gbk_message) {
    std::fputs("zelvo-cli: ", stderr);
    write_terminal_line(stderr, gbk_message);
    return kExitBadInput;
}

bool load_settings(const CliOptions& options, AppSettings* settings, std::string* message) {
    std::string path = options.config_file.empty() ? Config::default_path() : options.config_file;
    // A file named on the command line must be there; the default one may be absent.
    if (!options.config_file.empty() && access(path.c_str(), R_OK) != 0) {
        *message = "无法读取配置文件 " + utf8_to_gbk(path).value_or(path);
        return false;
    }
    return load_app_settings_file(path, settings, message);
}

// Ctrl+C (or SIGTERM) during the run stops it as the window's stop command does: the
// picture being fetched is finished first. A second one, or one outside a run, ends
// the program at once.
void watch_interrupts(sigset_t signals) {
    bool stopping = false;
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        RunControl& control = run_control();
        if (!stopping && control.run_state.load() != Idle) {
            stopping = true;
            static constexpr char kNote[] =
                "zelvo-cli: stopping after the current picture (Ctrl+C again quits at once)\n";
            [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
            control.user_stop.store(1);
            control.set_state(Stopping);
            continue;
        }
        // Quitting mid-run is still a stopped run to the caller.
        http_discard_partial_downloads();
        _exit(kExitIncomplete);
    }
}

void start_interrupt_watch() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so every thread inherits the mask and only
    // the watcher receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(watch_interrupts, signals).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

// Asks the maker's service only when the configuration names one. False when the
// service ended the start (fetch failed, or an update is required).
bool remote_start(const AppSettings& settings) {
    if (settings.service_host.empty()) return true;
    TerminalStartupHost host;
    fetch_remote_settings(settings, host);
    return !host.ended();
}

int run_items(ItemList& list, const CliOptions& options, const std::string& folder) {
    RunControl& control = run_control();
    control.reset();
    control.set_run_folder(folder);
    if (options.size_filter) {
        control.filter_min_width.store(options.filter_width);
        control.filter_min_height.store(options.filter_height);
    }
    TerminalHost::Choices choices{options.main_pictures, options.colour_pictures,
                                  options.desc_pictures, options.save_address, options.size_filter};
    TerminalHost host(list, choices);
    download_worker(list, host);

    int done = 0;
    for (int row = 0; row < item_list_count(list); ++row) {
        if (item_list_at(list, row)->state.load() == Done) ++done;
    }
    write_terminal_line(
        stdout, "完成 " + std::to_string(done) + "/" + std::to_string(item_list_count(list)) +
                    " 个宝贝，下载失败的图片 " + std::to_string(host.failed_pictures()) + " 张");
    bool complete = !host.ended() && done == item_list_count(list) && host.failed_pictures() == 0;
    return complete ? kExitDone : kExitIncomplete;
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!parse_cli_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zelvo-cli: %s\nTry 'zelvo-cli --help'.\n", error.c_str());
        return kExitBadInput;
    }
    if (options.help) {
        std::fputs(cli_usage(), stdout);
        return kExitDone;
    }
    std::string folder;
    if (!check_cli_start(options, &folder, &error)) return bad_input(error);
    AppSettings settings;
    if (!load_settings(options, &settings, &error)) return bad_input(error);

    ItemList list;
    if (add_items_from_files(options.files, options.require_desc, list) == 0) {
        return bad_input("没有可以下载的宝贝：每个文件都无法读取或被拒绝");
    }

    start_interrupt_watch();
    apply_http_settings(settings);
    http_client_init();
    if (!remote_start(settings)) return kExitIncomplete;
    return run_items(list, options, folder);
}
