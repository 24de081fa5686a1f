/*
 * Creates, tracks, moves and clears away temporary files whose names carry the prefix, the owning
 * process id and 16 hex digits. One mutex guards a process-wide set that records each created file
 * until it is moved, removed or forgotten. The same mutex guards a flag that
 * discard_temporary_files sets while emptying the set, and from then on every creation fails. A
 * move first tries a rename; when that crosses file systems, it copies into a fresh temporary file
 * beside the target and renames that instead. remove_stale_temporary_files parses names back to a
 * pid and deletes the files of processes that no longer run.
 */
#include "base/temporary_files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

#include "base/files.h"
#include "base/system.h"

namespace {

// owner_of parses names back by this exact prefix, so changing it leaves files of earlier runs
// unrecognised.
constexpr char kNamePrefix[] = ".zelvo-";
// Names tried before giving up: a clash of 64 random bits means something is planted
// there on purpose, which another draw escapes.
constexpr int kNameAttempts = 16;
// The size of the buffer copy_beside moves data through, one fread and fwrite per block.
constexpr std::size_t kCopyBlock = 64 * 1024;

// A file is created and recorded under the lock, so that none appears unrecorded or
// after the process began ending.
std::mutex files_mutex;
// Set once by discard_temporary_files and never cleared; read and written only under files_mutex.
bool ending = false;

// A function-local static, so the set is built on first use whatever order statics start in.
std::set<std::string>& files() {
    static std::set<std::string> recorded;
    return recorded;
}

std::deque<std::uint64_t>& parts_for_testing() {
    static std::deque<std::uint64_t> parts;
    return parts;
}

// Queued test parts are taken first, under the lock; the system draw runs outside it. When the
// system source fails, two 32-bit random_device draws are joined, e.g. 0x1 and 0x2 give
// 0x0000000100000002.
std::uint64_t random_part() {
    {
        std::lock_guard<std::mutex> lock(files_mutex);
        if (!parts_for_testing().empty()) {
            std::uint64_t part = parts_for_testing().front();
            parts_for_testing().pop_front();
            return part;
        }
    }
    std::uint64_t part = 0;
    if (system_random_bytes(&part, sizeof part)) return part;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::string new_name() {
    char hex[17];
    // %016llx pads to exactly 16 lower-case hex digits, the form owner_of accepts: 255 gives
    // 00000000000000ff; 17 bytes hold the digits and the NUL.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random_part()));
    return kNamePrefix + std::to_string(process_id()) + "-" + hex;
}

std::string folder_of(const std::string& path) {
    // A path with no separator falls back to ".", so "x.jpg" gets its temporary file in the
    // current folder.
    std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool all_of(std::string_view text, bool (*allowed)(char)) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!allowed(c)) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

// The process id in a temporary name of this program, or 0 when `name` is none.
long owner_of(std::string_view name) {
    // Traced: prefix + "1234-00000000000000ff" gives 1234, prefix + "1234-ahead-7" gives 1234, and
    // prefix + "1234-ahead-" gives 0 because all_of rejects an empty text. Nine digits at most
    // keep std::stol within long.
    if (name.substr(0, std::strlen(kNamePrefix)) != kNamePrefix) return 0;
    name.remove_prefix(std::strlen(kNamePrefix));
    std::size_t dash = name.find('-');
    std::string_view digits = name.substr(0, dash);
    if (dash == std::string_view::npos || digits.size() > 9 || !all_of(digits, is_digit)) return 0;
    std::string_view rest = name.substr(dash + 1);
    constexpr std::string_view kEarlierAhead = "ahead-";
    bool random = rest.size() == 16 && all_of(rest, is_hex_digit);
    bool earlier = rest.substr(0, kEarlierAhead.size()) == kEarlierAhead &&
                   all_of(rest.substr(kEarlierAhead.size()), is_digit);
    if (!random && !earlier) return 0;
    return std::stol(std::string(digits));
}

// The error of a failed stream call, which does not always set one.
int stream_error() {
    // Only meaningful because copy_beside sets errno to 0 before its stream calls, so a stale
    // value is not reported.
    return errno != 0 ? errno : EIO;
}

// Copies `from` into a new temporary file beside `target`; its path to *copy.
bool copy_beside(const std::string& from, const std::string& target, std::string* copy) {
    std::FILE* in = file_open(from.c_str(), "rb");
    if (in == nullptr) return false;
    std::FILE* out = temporary_file_beside(target, copy);
    if (out == nullptr) {
        // fclose may overwrite errno, so the cause of the failed creation is kept and put back for
        // the caller.
        int cause = errno;
        std::fclose(in);
        errno = cause;
        return false;
    }
    std::vector<char> block(kCopyBlock);
    int cause = 0;
    errno = 0;
    std::size_t got = 0;
    while (cause == 0 && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
        if (std::fwrite(block.data(), 1, got, out) != got) cause = stream_error();
    }
    if (cause == 0 && std::ferror(in) != 0) cause = stream_error();
    std::fclose(in);
    // Closing flushes what is still buffered, so a write that only fails here (a full disk) still
    // counts.
    if (std::fclose(out) != 0 && cause == 0) cause = stream_error();
    if (cause != 0) {
        // The partial copy is deleted and forgotten, and the first cause is restored after the
        // removal.
        temporary_file_remove(*copy);
        errno = cause;
        return false;
    }
    return true;
}

}  // namespace

std::FILE* temporary_file_create(const std::string& gbk_folder, std::string* gbk_path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *gbk_path = gbk_folder + kPathSeparator + new_name();
        std::lock_guard<std::mutex> lock(files_mutex);
        if (ending) {
            errno = EACCES;
            return nullptr;
        }
        std::FILE* file = file_create_new(gbk_path->c_str());
        if (file != nullptr) {
            files().insert(*gbk_path);
            return file;
        }
        // Only a taken name is retried; any other error returns at once with the errno
        // file_create_new left.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

std::FILE* temporary_file_beside(const std::string& gbk_target, std::string* gbk_path) {
    return temporary_file_create(folder_of(gbk_target), gbk_path);
}

int temporary_file_move(const std::string& gbk_path, const std::string& gbk_target) {
    // After a rename the temporary path no longer exists, so only its record is dropped.
    if (file_rename(gbk_path.c_str(), gbk_target.c_str())) {
        temporary_file_forget(gbk_path);
        return 1;
    }
    // Only a cross-device rename (EXDEV) leads to the copy; for any other failure the rename's
    // errno is returned.
    if (errno != EXDEV) return 0;
    std::string copy;
    if (!copy_beside(gbk_path, gbk_target, &copy)) return 0;
    if (!file_rename(copy.c_str(), gbk_target.c_str())) {
        int cause = errno;
        temporary_file_remove(copy);
        errno = cause;
        return 0;
    }
    // The original is removed only after the copy is in place, so every failing step above leaves
    // it where it was.
    temporary_file_forget(copy);
    temporary_file_remove(gbk_path);
    return 1;
}

void temporary_file_remove(const std::string& gbk_path) {
    file_remove(gbk_path.c_str());
    temporary_file_forget(gbk_path);
}

void temporary_file_forget(const std::string& gbk_path) {
    std::lock_guard<std::mutex> lock(files_mutex);
    files().erase(gbk_path);
}

void discard_temporary_files() {
    std::lock_guard<std::mutex> lock(files_mutex);
    ending = true;
    // Removal errors are ignored; the set is emptied either way.
    for (const std::string& path : files()) file_remove(path.c_str());
    files().clear();
}

int remove_stale_temporary_files(const std::string& gbk_folder) {
    std::vector<std::string> names;
    if (!folder_entries(gbk_folder.c_str(), &names)) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        long owner = owner_of(name);
        // A name owner_of rejects gives 0 and is skipped; process_runs counts this process as
        // running, so its own files stay.
        if (owner <= 0 || process_runs(owner)) continue;
        // The count adds file_remove's result for each stale file.
        removed += file_remove((gbk_folder + kPathSeparator + name).c_str());
    }
    return removed;
}

void temporary_names_for_testing(std::vector<std::uint64_t> parts) {
    std::lock_guard<std::mutex> lock(files_mutex);
    // Replaces any parts still queued instead of appending to them.
    parts_for_testing().assign(parts.begin(), parts.end());
}
