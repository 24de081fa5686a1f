#pragma once
// zelvo-cli's terminal: its arguments, its output and the interrupts that stop a run.
// A POSIX body (console_posix.cpp) and a Windows body (console_windows.cpp); the build
// picks one.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Called by main first: on Windows the streams become binary (no CR added), so that
// redirected output is the same UTF-8 bytes as on POSIX.
void console_start();
// The command line's arguments as UTF-8 (argv[0] included).
std::vector<std::string> console_arguments(int argc, char** argv);
// Writes UTF-8 text: as it is to a file or a pipe, and on a Windows console as UTF-16
// (WriteConsoleW), which shows Chinese whatever the console's code page.
void console_write(std::FILE* stream, std::string_view utf8);

// Calls on_interrupt on a thread of its own for each interrupt: Ctrl+C, SIGTERM, and
// SIGHUP when the terminal goes (POSIX); Ctrl+C and Ctrl+Break (Windows). Closing the
// Windows console leaves the process seconds to live, so there on_close runs instead
// and the process ends when it returns. Before any other thread starts.
void console_watch_interrupts(void (*on_interrupt)(), void (*on_close)());
