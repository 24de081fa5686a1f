#include "remote/startup.h"

#include "base/sockets.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "remote/program_folder.h"

StartupEnd startup_before_window(const std::string& config_path, StartupState* state) {
    state->program_folder = find_program_folder();
    // A file that cannot be read at all leaves the built-in settings; a bad value in it
    // leaves only that setting at its default, and the window logs it.
    state->config.load_file(config_path, &state->file_error);
    load_app_settings(state->config, &state->settings, nullptr, &state->setting_problems);

    if (started_from_archive(state->program_folder, user_temporary_folders())) {
        return StartupEnd::FromArchive;
    }
    // Windows Sockets must start, at version 2.2 (nothing to start on POSIX).
    if (const char* problem = sockets_start()) {
        state->sockets_problem = problem;
        return StartupEnd::SocketsFailed;
    }
    apply_http_settings(state->settings);
    http_client_init();
    return StartupEnd::None;
}

std::string archive_help_page(const StartupState& state) {
    return fill_service_address(state.settings.unzip_url, state.settings);
}

std::string config_unreadable_text(const StartupState& state) {
    return state.file_error + "\n\n软件将使用内置设置。";
}
