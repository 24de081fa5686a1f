#pragma once
// The program's start-up sequence before the window, without the window: the window's
// entry point calls it before it creates the main window, shows what it returns, then
// starts the start-up worker (remote/remote_settings.h) and makes the launcher offer
// (remote/shortcut_offer.h) once the window is shown. Nothing here asks the user: each
// step returns what the front end is to tell. Window thread only.
#include <string>
#include <vector>

#include "base/config.h"
#include "remote/app_settings.h"

// What ends the program before its window.
enum class StartupEnd {
    None,           // the program goes on
    FromArchive,    // run from an archive viewer's temporary folder: kMsgStartedFromArchive,
                    // the unpacking help page (archive_help_page), exit code -1
    SocketsFailed,  // the system's sockets did not start (sockets_problem), exit code -1
};

struct StartupState {
    Config config;  // the configuration file as read (empty when it could not be)
    AppSettings settings;
    // The file's bad values, each left at its default (GBK, naming key and reason).
    std::vector<std::string> setting_problems;
    // Why the file could not be read at all (GBK); the built-in settings hold. Empty when
    // it was read or is absent.
    std::string file_error;
    std::string sockets_problem;  // with SocketsFailed
    std::string program_folder;   // GBK
};

// Finds the program folder, reads the configuration file and the settings, refuses to
// run from an archive viewer's temporary folder, starts the system's sockets (on
// Windows: version 2.2), gives the HTTP client its settings and starts it (plain pool,
// OpenSSL, TLS pool).
StartupEnd startup_before_window(const std::string& config_path, StartupState* state);

// The unpacking help page (GBK address), or empty when none is set.
std::string archive_help_page(const StartupState& state);

// The line the window shows when the configuration file could not be read.
std::string config_unreadable_text(const StartupState& state);
