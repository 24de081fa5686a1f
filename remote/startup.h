#pragma once
// The program's start-up sequence, without the window: the window's entry point calls
// the first half before it creates the main window and the second half once the window
// is shown, then runs its event loop. Window thread only.
//
//   StartupState state;
//   if (!startup_before_window(host, Config::default_path(), &state)) return 255;
//   ... restore the folder setting, create, size, centre and show the main window ...
//   startup_after_window(state, desktop_folder, host);
//   return app.exec();
#include <string>

#include "remote/app_settings.h"
#include "remote/startup_host.h"

struct StartupState {
    AppSettings settings;
    std::string program_folder;  // GBK
};

// Finds the program folder, loads the settings (a bad configuration file is reported
// and the built-in settings hold), refuses to run from an archive viewer's temporary
// folder (message, help page, end_process(-1)), gives the HTTP client its settings and
// starts it (plain pool, OpenSSL, TLS pool). False when the process was ended.
bool startup_before_window(StartupHost& host, const std::string& config_path, StartupState* state);

// Starts the start-up worker (it ends with post_startup_done) and makes the desktop
// launcher offer. `desktop_folder` is GBK.
void startup_after_window(const StartupState& state, const std::string& desktop_folder,
                          StartupHost& host);
