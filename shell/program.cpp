#include "shell/program.h"

#include <QApplication>

#include "base/config.h"
#include "base/files.h"
#include "http/http_client.h"
#include "intake/item.h"
#include "remote/app_settings.h"
#include "shell/main_window.h"
#include "shell/settings_store.h"
#include "shell/web_addresses.h"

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

}  // namespace

int run_program(QApplication& app) {
    Config config;
    config.load_file(Config::default_path(), nullptr);
    AppSettings app_settings;
    if (!load_app_settings(config, &app_settings, nullptr)) app_settings = default_app_settings();
    apply_http_settings(app_settings);
    http_client_init();

    WebAddresses web;
    load_web_addresses(config, app_settings, &web, nullptr);
    SettingsStore settings;
    ItemList list;
    MainWindow window(settings, web, list);
    window.set_download_folder(stored_download_folder(settings));
    window.show();
    return app.exec();
}
