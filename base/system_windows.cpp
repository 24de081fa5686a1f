// The Windows side of system.h.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>

#include "base/encoding.h"
#include "base/system.h"

std::string executable_path() {
    // The buffer starts at MAX_PATH wide characters and doubles. A truncated name fills the whole
    // buffer, so only a length below its size is complete: 260, then 520, and so on.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) return wide_to_utf8(std::wstring_view(path.data(), length));
        path.resize(path.size() * 2);
    }
}

std::string current_folder() {
    // Asked with size 0, the call returns the length including the NUL; a second call that fits
    // returns the length without it, so length < size means success and anything else gives "".
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return "";
    std::wstring path(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, path.data());
    return length > 0 && length < size ? wide_to_utf8(std::wstring_view(path.data(), length)) : "";
}

bool local_time(std::time_t when, std::tm* local) {
    return localtime_s(local, &when) == 0;
}

const char* error_description(int error) {
    return std::strerror(error);
}

long process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

bool process_runs(long pid) {
    if (pid == process_id()) return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // OpenProcess reports ERROR_INVALID_PARAMETER for an id with no process; any other failure,
    // such as access denied, counts as running, matching the POSIX side.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // An exit code that cannot be read counts as running; otherwise only STILL_ACTIVE does.
    bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

bool system_random_bytes(void* area, std::size_t size) {
    // No algorithm handle is opened: the system-preferred generator is asked directly, and a
    // status of 0 means success.
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(area), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string environment_utf8(const char* name) {
    const wchar_t* value = _wgetenv(utf8_to_wide(name).c_str());
    return value != nullptr ? wide_to_utf8(value) : "";
}

std::string user_settings_base() {
    std::string app_data = environment_utf8("APPDATA");
    if (!app_data.empty()) return app_data;
    // Without APPDATA the roaming folder is built from USERPROFILE, joined with forward slashes.
    return environment_utf8("USERPROFILE") + "/AppData/Roaming";
}
