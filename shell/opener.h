#pragma once
// Runs the desktop's openers for an address and watches them for a moment, so that a
// failure can be told to the user with its reason instead of going to a terminal.
//
// The programs are tried in order, each with the target as its one argument (never
// through a shell). One that cannot be started, or that ends with an error within the
// watch time, gives its reason and the next is tried; one that ends well or is still
// running when the watch time is over (a browser started in the foreground) has taken
// the address. When no program could even be started, Qt's own opener is asked last.
// On Windows the system's shell opens the address instead (ShellExecuteExW) and the
// programs are not used; a failure is reported the same way. Window thread only; the
// result comes later, from the event loop. The POSIX body is opener_posix.cpp, the
// Windows body opener_windows.cpp; the build picks one.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>

// How long an opener is watched for an error.
inline constexpr int kOpenerWatchMs = 5000;

// Starts opening `url` (given as `target` to each of `programs`), watching each opener
// for `watch_ms`. `failed` receives the reasons (GBK, one per line) when every way failed;
// it is not called otherwise.
void start_opening(const QUrl& url, const QString& target, const QStringList& programs,
                   std::function<void(const std::string& reasons)> failed,
                   int watch_ms = kOpenerWatchMs);

// The reasons both sides give (GBK).
extern const char* const kReasonTargetMissing;
extern const char* const kReasonNoOpener;

// `reason` followed by the first line of the system's own message (UTF-8), control bytes
// escaped, marked as the system's words: "（系统的说明：…）"; `reason` alone without one.
std::string with_system_words(std::string reason, const std::string& utf8_message);

// The reason (GBK) for an opener that ended with `exit_code` and wrote `error_output`
// (UTF-8; its first line is kept, control bytes escaped, and shown as the system's own
// words: "（系统的说明：…）"). xdg-open's codes are known.
std::string opener_exit_reason(const QString& program, int exit_code,
                               const std::string& error_output);
