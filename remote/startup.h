#pragma once
// The program's start-up sequence, without the window: the window's entry point calls
// the first half before it creates the main window and the second half once the window
// is shown, then runs its event loop. Window thread only.
//
//   StartupState state;
//   if (!startup_before_window(early_host, Config::default_path(), &state)) return -1;
//   ... restore the folder setting, create, size, centre and show the main window
//       (its web addresses from state.config and state.settings) ...
//   startup_after_window(state, desktop_folder, window_host);
//   return app.exec();
//
// early_host shows its messages without an owner (no window exists yet); window_host
// carries every call to the window thread, since the start-up worker calls it too.
#include <string>
#include <vector>

#include "base/config.h"
#include "remote/app_settings.h"
#include "remote/startup_host.h"

struct StartupState {
    Config config;  // the configuration file as read (empty when it could not be)
    AppSettings settings;
    // The file's bad values, each left at its default (GBK, naming key and reason).
    std::vector<std::string> setting_problems;
    std::string program_folder;  // GBK
};

// Finds the program folder, reads the configuration file and the settings (a file that
// cannot be read is reported and the built-in settings hold; a bad value leaves only
// that setting at its default and is kept in setting_problems for the window's log),
// refuses to run from an archive viewer's temporary folder (message, help page,
// end_process(-1)), starts the system's sockets (on Windows: version 2.2, else message and
// end_process(-1)), gives the HTTP client its settings and starts it (plain pool,
// OpenSSL, TLS pool). False when the process was ended.
bool startup_before_window(StartupHost& host, const std::string& config_path, StartupState* state);

// Starts the start-up worker (it ends with post_startup_done) and makes the desktop
// launcher offer. `desktop_folder` is GBK.
void startup_after_window(const StartupState& state, const std::string& desktop_folder,
                          StartupHost& host);
