#include "shell/program.h"

#include <QApplication>
#include <QDir>
#include <optional>

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "intake/item.h"
#include "remote/program_folder.h"
#include "remote/startup.h"
#include "shell/desktop.h"
#include "shell/item_list_keeper.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/settings_store.h"
#include "shell/shortcut.h"
#include "shell/single_instance.h"
#include "shell/startup_steps.h"
#include "shell/ui_text.h"
#include "shell/web_addresses.h"

namespace {

// The stored target folder, or empty when it is unreadable or names no folder. One
// stored with forward slashes by an earlier version is shown with the system's own.
std::string stored_download_folder(const SettingsStore& settings) {
    std::string folder;
    if (!settings.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity) ||
        !folder_exists(folder.c_str())) {
        return {};
    }
    return gbk_exact(QDir::toNativeSeparators(ui_text(folder))).value_or(folder);
}

// From the configuration file as start-up read it, so the file is read once. A bad
// value is a problem of the file like the others: only that address is left out.
WebAddresses web_addresses(StartupState& state) {
    WebAddresses web;
    std::string error;
    if (!load_web_addresses(state.config, state.settings, &web, &error)) {
        state.setting_problems.push_back(error);
    }
    return web;
}

// One log line for each line of the configuration file that was left out.
void log_setting_problems(MainWindow& window, const StartupState& state) {
    for (const std::string& problem : state.setting_problems) window.append_log(problem);
}

// A file named by ZELVO_CONFIG must be there; the usual one may be absent.
void check_named_config(const std::string& path) {
    const std::string gbk_path = utf8_to_gbk(path).value_or(path);
    if (!Config::default_path_named() || file_exists(gbk_path.c_str())) return;
    message_box(
        nullptr,
        "配置文件 " + gbk_path + " 不存在（由 ZELVO_CONFIG 指定）。\n\n软件将使用内置设置。",
        kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
}

}  // namespace

int run_program(QApplication& app) {
    std::string list_path = default_item_list_path();
    // A second start over the same list shows the first one's window instead.
    SingleInstance instance(instance_lock_path(list_path));
    switch (instance.claim()) {
        case SingleInstance::Claim::Ours:
            break;
        case SingleInstance::Claim::ShownElsewhere:
            return 0;
        case SingleInstance::Claim::NotShown:
            message_box(nullptr, kMsgAlreadyRunning, kCaptionNotice, MsgIcon::Warning,
                        MsgButtons::Ok);
            return -1;
    }
    // Until the window's own release task below, an early end (the warning about a
    // start from inside an archive) gives the lock up as well.
    std::optional<BeforeExit> early_release(std::in_place, [&instance] { instance.release(); });

    // Before the window exists the checks speak through boxes without an owner.
    StartupState state;
    check_named_config(Config::default_path());
    if (!tell_startup_before_window(startup_before_window(Config::default_path(), &state), state)) {
        return -1;
    }

    SettingsStore settings;
    ItemList list;
    bool may_save = false;
    std::string list_message = list_path.empty() ? std::string(kMsgItemListNoFolder)
                                                 : restore_item_list(list_path, list, &may_save);
    MainWindow window(settings, web_addresses(state), list);
    window.set_run_settings(state.settings);
    log_setting_problems(window, state);
    window.set_download_folder(stored_download_folder(settings));
    window.show_item_count();
    window.refresh_controls();
    window.update_clear_button();
    window.show();
    if (!list_message.empty()) {
        message_box(&window, list_message, kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
    }
    early_release.reset();
    std::optional<ItemListKeeper> keeper;
    if (may_save) {
        keeper.emplace(list, list_path, [&window](const std::string& message) {
            message_box(&window, message, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        });
    }
    instance.on_show_request([&window] { bring_to_front(&window); });
    // Made after the keeper, so that the list is saved before the lock is given up.
    BeforeExit release_instance([&instance] { instance.release(); });

    std::string desktop;
    special_folder_path(kFolderDesktop, &desktop);
    start_remote_check(window, state.settings);
    offer_desktop_launcher(window, desktop, shortcut_marker_folder(state.program_folder));
    return app.exec();
}
