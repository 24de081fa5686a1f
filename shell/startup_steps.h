#pragma once
// The window's side of start-up: what the start-up sequence, the start-up worker and the
// launcher offer return (remote/), told to the user as boxes, pages opened and the end
// of the process. Window thread only.
#include <string_view>

#include "remote/remote_settings.h"
#include "remote/startup.h"

class MainWindow;

// The boxes of the checks before the window, which has no owner yet. False when the
// process is to end (with exit code -1). Started from an archive, the service's page on
// unpacking opens, or without one the guide's section on it, which the user closes.
bool tell_startup_before_window(StartupEnd end, const StartupState& state);

// Starts the start-up worker; its outcome is acted on on the window thread.
void start_remote_check(MainWindow& window, const AppSettings& settings);
// The notice question (its Yes opens the notice page), the update notice (the update
// page opens and the process ends with 0), the fetch failure (the process ends with -1).
void act_on_remote_outcome(MainWindow* window, const AppSettings& settings, RemoteOutcome outcome);

// Asks the launcher question when it is due and does what the answer says.
void offer_desktop_launcher(MainWindow& window, std::string_view desktop_folder,
                            std::string_view marker_folder);
