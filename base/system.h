#pragma once
// The operating system's side of the base layer apart from files: the process, random
// bytes and the user's environment. Each function has a POSIX body (system_posix.cpp)
// and a Windows body (system_windows.cpp); the build picks one.
#include <cstddef>
#include <ctime>
#include <string>

// The local time of `when`; false when the system cannot tell.
bool local_time(std::time_t when, std::tm* local);
// The system's English description of an errno value (never null).
const char* error_description(int error);

// This process's id.
long process_id();
// True when a process with this id runs (or cannot be asked about: then it counts as
// running, so that nothing of it is taken away).
bool process_runs(long pid);
// Fills the area with random bytes from the system; false when it cannot.
bool system_random_bytes(void* area, std::size_t size);
// The running program's file and the current folder (UTF-8); empty when unknown.
std::string executable_path();
std::string current_folder();
// An environment variable as UTF-8, empty when not set.
std::string environment_utf8(const char* name);
// The folder under which the user's programs keep their settings (UTF-8):
// $XDG_CONFIG_HOME or ~/.config on POSIX, %APPDATA% on Windows.
std::string user_settings_base();
