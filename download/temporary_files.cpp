/*
 * Keeps a process-wide set of temporary file paths under one mutex. Tracking adds or drops a path,
 * and discarding removes each tracked file and empties the set.
 */
#include "download/temporary_files.h"

#include <mutex>
#include <set>

#include "base/files.h"
#include "http/http_client.h"

namespace {

std::mutex files_mutex;
std::set<std::string>& files() {
    static std::set<std::string> tracked;
    return tracked;
}

}  // namespace

void temporary_file_track(const std::string& path, bool exists) {
    std::lock_guard<std::mutex> lock(files_mutex);
    if (exists) {
        // A set, so tracking a path twice keeps one entry, and a single erase drops it.
        files().insert(path);
    } else {
        files().erase(path);
    }
}

void discard_temporary_files() {
    http_discard_partial_downloads();
    std::lock_guard<std::mutex> lock(files_mutex);
    for (const std::string& path : files()) file_remove(path.c_str());
    files().clear();
}
