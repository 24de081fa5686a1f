// zelvo-cli: the headless front end. Adds the items of the given item data files,
// then runs one download run into the target folder on this thread, printing the log.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "base/diagnostics.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/sockets.h"
#include "base/temporary_files.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/failed_list.h"
#include "cli/paste_files.h"
#include "cli/terminal_host.h"
#include "download/download_worker.h"
#include "download/run_control.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "remote/app_settings.h"
#include "remote/program_info.h"
#include "remote/remote_settings.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitBadInput = 2;

int bad_input(const std::string& gbk_message) {
    console_write(stderr, "zelvo-cli: ");
    write_terminal_line(stderr, gbk_message);
    return kExitBadInput;
}

// A file named by --config or ZELVO_CONFIG must be there; the usual one may be absent.
// A bad line or value of the file is only warned about, as the window does.
bool load_settings(const CliOptions& options, AppSettings* settings, std::string* message) {
    const bool named = !options.config_file.empty() || Config::default_path_named();
    std::string path = options.config_file.empty() ? Config::default_path() : options.config_file;
    std::vector<std::string> problems;
    if (!load_app_settings_file(path, settings, message, &problems, named)) return false;
    for (const std::string& problem : problems) {
        std::fputs("zelvo-cli: ", stderr);
        write_terminal_line(stderr, problem);
    }
    return true;
}

// The engine's diagnostics (GBK, from any thread) reach the terminal as every other line
// does, one whole line at a time.
void diagnostic_to_console(std::string_view gbk_line) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    console_write(stderr, gbk_to_utf8(gbk_line) + "\n");
}

// Quitting mid-run is still a stopped run to the caller; no temporary file stays.
void quit_at_once() {
    discard_temporary_files();
    std::_Exit(kExitIncomplete);
}

// An interrupt (Ctrl+C, SIGTERM, SIGHUP when the terminal goes, Ctrl+Break) during the run
// stops it as the window's stop command does: the picture the run has reached is
// finished first, the transfers ahead of it end at once. A second one, or one outside a
// run, ends the program at once.
void on_interrupt() {
    static std::atomic<bool> stopping{false};
    RunControl& control = run_control();
    if (control.state() != RunState::Idle && !stopping.exchange(true)) {
        control.user_stop.store(1);
        control.set_state(RunState::Stopping);
        // Said only once the stop has taken hold, so whoever reads it may rely on it.
        console_write(
            stderr, "zelvo-cli: stopping after the current picture (Ctrl+C again quits at once)\n");
        return;
    }
    quit_at_once();
}

// Asks the maker's service only when the configuration names one. False when the
// service ended the start (fetch failed, or an update is required).
bool remote_start(const AppSettings& settings) {
    if (settings.service_host.empty()) return true;
    return show_remote_outcome(settings, fetch_remote_settings(settings));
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
        std::string line = failed_picture_line(list, picture) + '\n';
        console_write(stdout, line);
        lines += line;
    }
    std::fflush(stdout);
    if (path.empty()) return true;
    std::string message;
    if (write_failed_list(path, lines, &message)) return true;
    console_write(stderr, "zelvo-cli: ");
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
    show_run_end(report);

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
    console_start();
    set_diagnostic_sink(diagnostic_to_console);
    const std::vector<std::string> arguments = console_arguments(argc, argv);
    std::vector<const char*> utf8_argv;
    for (const std::string& argument : arguments) utf8_argv.push_back(argument.c_str());
    CliOptions options;
    std::string error;
    if (!parse_cli_options(static_cast<int>(utf8_argv.size()), utf8_argv.data(), &options,
                           &error)) {
        console_write(stderr, "zelvo-cli: " + error + "\nTry 'zelvo-cli --help'.\n");
        return kExitBadInput;
    }
    if (options.help) {
        console_write(stdout, cli_usage());
        return kExitDone;
    }
    if (options.version) {
        std::fputs(version_text("zelvo-cli").c_str(), stdout);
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

    console_watch_interrupts(on_interrupt, quit_at_once);
    if (const char* problem = sockets_start()) {
        console_write(stderr, std::string("zelvo-cli: ") + problem + "\n");
        return kExitIncomplete;
    }
    apply_http_settings(settings);
    http_client_init();
    if (!remote_start(settings)) return kExitIncomplete;
    return run_items(list, options, settings, folder, failed_list);
}
