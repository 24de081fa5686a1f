#include "base/temporary_files.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "base/files.h"

namespace {

// A file is created and recorded under the lock, so that none appears unrecorded or
// after the process began ending.
std::mutex files_mutex;
bool ending = false;

std::set<std::string>& files() {
    static std::set<std::string> recorded;
    return recorded;
}

}  // namespace

std::FILE* temporary_file_create(const std::string& gbk_path) {
    std::lock_guard<std::mutex> lock(files_mutex);
    if (ending) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* file = file_create_new(gbk_path.c_str());
    if (file != nullptr) files().insert(gbk_path);
    return file;
}

void temporary_file_track(const std::string& gbk_path, bool exists) {
    std::lock_guard<std::mutex> lock(files_mutex);
    if (exists) {
        files().insert(gbk_path);
    } else {
        files().erase(gbk_path);
    }
}

void discard_temporary_files() {
    std::lock_guard<std::mutex> lock(files_mutex);
    ending = true;
    for (const std::string& path : files()) file_remove(path.c_str());
    files().clear();
}
