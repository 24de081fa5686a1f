// The main window doing a whole run offscreen, for the whole-program benchmark's window
// row: the items of item data files added to the list, the start button pressed, the
// run's closing question answered No, the program ended when the run is over.
//   zelvo_bench_window_run [zelvo-cli options] --to DIR FILE...
// Takes zelvo-cli's options (the content boxes, --jobs, --retries, --config); exit status
// 0 when every item is done without a failed picture, 1 otherwise, 2 on a bad command line.
// With ZELVO_BENCH_TIMES set, writes the run's own wall and CPU seconds (from the start
// button to the run's end) into that file.
#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/config.h"
#include "bench/monotonic_clock.h"
#include "cli/cli_options.h"
#include "cli/paste_files.h"
#include "download/run_control.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "remote/app_settings.h"
#include "shell/control_ids.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/settings_store.h"
#include "shell/web_addresses.h"

namespace {

bool load_settings(const CliOptions& options, AppSettings* settings, std::string* error) {
    const std::string path =
        options.config_file.empty() ? Config::default_path() : options.config_file;
    return load_app_settings_file(path, settings, error);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void write_times(double wall, double cpu) {
    const char* path = std::getenv("ZELVO_BENCH_TIMES");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%.6f %.6f\n", wall, cpu);
        std::fclose(file);
    }
}

int done_items(const ItemList& list) {
    int done = 0;
    for (int row = 0; row < list.count(); ++row) {
        if (list.at(row)->state.load() == ItemState::Done) ++done;
    }
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error, folder;
    if (!parse_cli_options(argc, argv, &options, &error) ||
        !check_cli_start(options, &folder, &error)) {
        std::fprintf(stderr, "zelvo_bench_window_run: %s\n", error.c_str());
        return 2;
    }
    AppSettings settings;
    if (!load_settings(options, &settings, &error)) {
        std::fprintf(stderr, "zelvo_bench_window_run: bad configuration\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ItemList list;
    if (add_items_from_files(options.files, options.require_desc, list) == 0) return 2;
    apply_http_settings(settings);
    http_client_init();

    QTemporaryDir home;
    SettingsStore store(home.filePath(QStringLiteral("settings.ini")).toStdString());
    store.reg_write_dword(kProgramKey, kValueMainPictures, options.main_pictures ? 1 : 0);
    store.reg_write_dword(kProgramKey, kValueColourPictures, options.colour_pictures ? 1 : 0);
    store.reg_write_dword(kProgramKey, kValueDescPictures, options.desc_pictures ? 1 : 0);
    store.reg_write_dword(kProgramKey, kValueSaveAddress, options.save_address ? 1 : 0);
    MessageBoxScript boxes;  // every box answered as closing it does: the last question No

    MainWindow window(store, default_web_addresses(), list);
    if (options.jobs > 0) settings.download_parallel = options.jobs;
    if (options.retries >= 0) settings.download_retries = options.retries;
    window.set_run_settings(settings);
    window.set_download_folder(folder);
    window.show_item_count();
    window.refresh_controls();
    window.show();
    // A user presses the start button in a window already drawn: its first painting,
    // fonts loaded, is no part of the run.
    window.repaint();
    QCoreApplication::processEvents();

    double started = 0, started_cpu = 0;
    QTimer::singleShot(0, &window, [&] {
        started = monotonic_seconds();
        started_cpu = cpu_seconds();
        window.run_command(ctl::kStart);
    });
    // A loop of its own: quitting the application would close the window, which ends
    // the process from its close handling.
    // The end is looked for whenever the window thread is about to wait, and only once the
    // run reads Idle (the window has taken the run's end) every millisecond until the worker
    // has returned: a timer waking the window thread all through the run would be a cost
    // of the bench, not of the window.
    QEventLoop loop;
    QTimer watch;
    auto check = [&] {
        if (started == 0 || run_control().state() != RunState::Idle) return watch.stop();
        if (!window.worker_running()) return loop.quit();
        if (!watch.isActive()) watch.start(1);
    };
    QObject::connect(&watch, &QTimer::timeout, &loop, check);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, check);
    loop.exec();
    write_times(monotonic_seconds() - started, cpu_seconds() - started_cpu);

    const bool complete = done_items(list) == list.count() && boxes.calls().size() == 1 &&
                          boxes.calls()[0].caption == kCaptionDone &&
                          boxes.calls()[0].icon == MsgIcon::Information;
    if (!complete) std::fprintf(stderr, "zelvo_bench_window_run: the run did not complete\n");
    return complete ? 0 : 1;
}
