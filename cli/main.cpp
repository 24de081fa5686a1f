// zelvo-cli: the headless front end. Adds the items of the given item data files,
// then runs one download run into the target folder on this thread, printing the log.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/temporary_files.h"
#include "cli/cli_options.h"
#include "cli/failed_list.h"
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

// Ctrl+C (or SIGTERM, or SIGHUP when the terminal goes) during the run stops it as the
// window's stop command does: the picture the run has reached is finished first, the
// transfers ahead of it end at once. A second one, or one outside a run, ends the
// program at once.
void watch_interrupts(sigset_t signals) {
    bool stopping = false;
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        RunControl& control = run_control();
        if (!stopping && control.state() != RunState::Idle) {
            stopping = true;
            control.user_stop.store(1);
            control.set_state(RunState::Stopping);
            // Said only once the stop has taken hold, so whoever reads it may rely on it.
            static constexpr char kNote[] =
                "zelvo-cli: stopping after the current picture (Ctrl+C again quits at once)\n";
            [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
            continue;
        }
        // Quitting mid-run is still a stopped run to the caller.
        discard_temporary_files();
        _exit(kExitIncomplete);
    }
}

void start_interrupt_watch() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // A file over the size limit is a failed write with its message, not a silent end.
    std::signal(SIGXFSZ, SIG_IGN);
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

RunOptions run_options(const CliOptions& options, const AppSettings& settings,
                       const std::string& folder) {
    RunOptions run;
    run.main_pictures = options.main_pictures;
    run.colour_pictures = options.colour_pictures;
    run.desc_pictures = options.desc_pictures;
    run.save_address = options.save_address;
    run.size_filter = options.size_filter;
    if (options.size_filter) {
        run.filter_min_width = options.filter_width;
        run.filter_min_height = options.filter_height;
    }
    run.folder = folder;
    run.transfers = apply_run_concurrency(settings, options.jobs);
    run.retries = options.retries >= 0 ? options.retries : settings.download_retries;
    run.check_content = settings.download_check_content;
    return run;
}

// The failed pictures on standard output and, when asked, in the failed list (a GBK path).
bool report_failures(const ItemList& list, const RunReport& report, const std::string& path) {
    if (!report.failed.empty()) write_terminal_line(stdout, "下载失败的图片：");
    std::string lines;
    for (const FailedPicture& picture : report.failed) {
        std::string line = failed_picture_line(list, picture);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        lines += line + '\n';
    }
    std::fflush(stdout);
    if (path.empty()) return true;
    std::string message;
    if (write_failed_list(path, lines, &message)) return true;
    std::fputs("zelvo-cli: ", stderr);
    write_terminal_line(stderr, message);
    return false;
}

int run_items(ItemList& list, const CliOptions& options, const AppSettings& settings,
              const std::string& folder, const std::string& failed_list) {
    RunControl& control = run_control();
    control.reset();
    RunOptions run = run_options(options, settings, folder);
    control.set_run_folder(folder);
    TerminalHost host(list);
    RunReport report = download_worker(list, run, host, http_default_client());

    write_terminal_line(stdout, "完成 " + std::to_string(report.items_done) + "/" +
                                    std::to_string(item_list_count(list)) +
                                    " 个宝贝，下载失败的图片 " +
                                    std::to_string(report.failed.size()) + " 张");
    bool listed = report_failures(list, report, failed_list);
    bool complete = report.ending == RunEnding::Finished &&
                    report.items_done == item_list_count(list) && report.failed.empty() && listed;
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
    std::string failed_list;
    if (!options.failed_list.empty() &&
        !prepare_failed_list(options.failed_list, &failed_list, &error)) {
        return bad_input(error);
    }
    AppSettings settings;
    if (!load_settings(options, &settings, &error)) return bad_input(error);
    if (options.http11) settings.http2 = false;

    ItemList list;
    if (add_items_from_files(options.files, options.require_desc, list) == 0) {
        return bad_input("没有可以下载的宝贝：每个文件都无法读取或被拒绝");
    }

    start_interrupt_watch();
    apply_http_settings(settings);
    http_client_init();
    if (!remote_start(settings)) return kExitIncomplete;
    return run_items(list, options, settings, folder, failed_list);
}
