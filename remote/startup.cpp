#include "remote/startup.h"

#include "base/message.h"
#include "base/sockets.h"
#include "http/http_client.h"
#include "remote/program_folder.h"
#include "remote/remote_settings.h"
#include "remote/shortcut_offer.h"

bool startup_before_window(StartupHost& host, const std::string& config_path, StartupState* state) {
    state->program_folder = find_program_folder();
    // A file that cannot be read at all leaves the built-in settings; a bad value in it
    // leaves only that setting at its default, and the window logs it.
    std::string file_error;
    const bool file_read = state->config.load_file(config_path, &file_error);
    load_app_settings(state->config, &state->settings, nullptr, &state->setting_problems);

    if (started_from_archive(state->program_folder)) {
        host.show_message(kMsgStartedFromArchive, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        std::string help = fill_service_address(state->settings.unzip_url, state->settings);
        if (!help.empty()) host.open_in_browser(help);
        host.end_process(-1);
        return false;
    }
    if (!file_read) {
        host.show_message(file_error + "\n\n软件将使用内置设置。", kCaptionNotice, MsgIcon::Warning,
                          MsgButtons::Ok);
    }
    // Windows Sockets must start, at version 2.2 (nothing to start on POSIX).
    if (const char* problem = sockets_start()) {
        host.show_message(problem, kCaptionError, MsgIcon::Error, MsgButtons::Ok);
        host.end_process(-1);
        return false;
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
