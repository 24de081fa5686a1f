#include "shell/program.h"

#include <QApplication>

#include "base/config.h"
#include "base/files.h"
#include "base/message.h"
#include "intake/item.h"
#include "remote/startup.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/settings_store.h"
#include "shell/shortcut.h"
#include "shell/web_addresses.h"
#include "shell/window_hosts.h"

namespace {

// The stored target folder, or empty when it is unreadable or names no folder.
std::string stored_download_folder(const SettingsStore& settings) {
    std::string folder;
    if (!settings.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity) ||
        !folder_exists(folder.c_str())) {
        return {};
    }
    return folder;
}

WebAddresses web_addresses(const AppSettings& app_settings) {
    Config config;
    config.load_file(Config::default_path(), nullptr);  // its errors were reported at start-up
    WebAddresses web;
    std::string error;
    if (!load_web_addresses(config, app_settings, &web, &error)) {
        message_box(nullptr, error + "\n\n软件将使用内置设置。", kCaptionNotice, MsgIcon::Warning,
                    MsgButtons::Ok);
    }
    return web;
}

}  // namespace

int run_program(QApplication& app) {
    // Before the window exists the checks speak through boxes without an owner.
    ShellStartupHost early_host;
    StartupState state;
    if (!startup_before_window(early_host, Config::default_path(), &state)) return -1;

    SettingsStore settings;
    ItemList list;
    MainWindow window(settings, web_addresses(state.settings), list);
    window.set_transfer_settings(state.settings.download_parallel, state.settings.download_retries,
                                 state.settings.download_check_content);
    window.set_download_folder(stored_download_folder(settings));
    window.show();

    std::string desktop;
    special_folder_path(kFolderDesktop, &desktop);
    startup_after_window(state, desktop, window.startup_host());
    return app.exec();
}
