// The POSIX side of system.h.
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/system.h"

namespace {

// A non-empty HOME wins; only when it is unset or empty is the account's password entry asked, and
// "" results when neither knows.
std::string home_folder() {
    std::string home = environment_utf8("HOME");
    if (!home.empty()) return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string executable_path() {
    char exe[PATH_MAX] = {};
    // readlink writes no NUL; one byte is held back and the returned length bounds the string, so
    // -1 or 0 gives "".
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : "";
}

std::string current_folder() {
    char current[PATH_MAX] = {};
    return getcwd(current, sizeof current) != nullptr ? current : "";
}

bool local_time(std::time_t when, std::tm* local) {
    return localtime_r(&when, local) != nullptr;
}

const char* error_description(int error) {
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
}

long process_id() {
    return static_cast<long>(getpid());
}

bool process_runs(long pid) {
    if (pid == process_id()) return true;
    // Signal 0 only probes. Success means the process exists, and any error other than ESRCH, such
    // as EPERM for another user's process, still counts as running.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool system_random_bytes(void* area, std::size_t size) {
    // A short fill or -1 counts as failure.
    return getrandom(area, size, 0) == static_cast<ssize_t>(size);
}

std::string environment_utf8(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string user_settings_base() {
    std::string xdg = environment_utf8("XDG_CONFIG_HOME");
    // A value not starting with '/' is ignored: "cfg" gives $HOME/.config.
    return !xdg.empty() && xdg.front() == '/' ? xdg : home_folder() + "/.config";
}
