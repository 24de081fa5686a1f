#include "remote/startup.h"

#include "base/message.h"
#include "http/http_client.h"
#include "remote/program_folder.h"
#include "remote/remote_settings.h"
#include "remote/shortcut_offer.h"

bool startup_before_window(StartupHost& host, const std::string& config_path, StartupState* state) {
    state->program_folder = find_program_folder();
    std::string settings_error;
    bool settings_ok = state->config.load_file(config_path, &settings_error) &&
                       load_app_settings(state->config, &state->settings, &settings_error);
    if (!settings_ok) state->settings = default_app_settings();

    if (started_from_archive(state->program_folder)) {
        host.show_message(kMsgStartedFromArchive, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        std::string help = fill_service_address(state->settings.unzip_url, state->settings);
        if (!help.empty()) host.open_in_browser(help);
        host.end_process(-1);
        return false;
    }
    if (!settings_ok) {
        host.show_message(settings_error + "\n\n软件将使用内置设置。", kCaptionNotice,
                          MsgIcon::Warning, MsgButtons::Ok);
    }
    apply_http_settings(state->settings);
    http_client_init();
    return true;
}

void startup_after_window(const StartupState& state, const std::string& desktop_folder,
                          StartupHost& host) {
    // Without a thread the program still works; only the service's notices are missed.
    start_startup_worker(state.settings, host);
    offer_desktop_shortcut(desktop_folder, shortcut_marker_folder(state.program_folder), host);
}
