#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "base/encoding.h"

std::string native_path(std::string_view gbk_path) {
    return gbk_to_utf8(gbk_path);
}

std::FILE* file_open(const char* gbk_path, const char* mode) {
    if (gbk_path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(native_path(gbk_path).c_str(), mode);
}

std::FILE* file_create_new(const char* gbk_path) {
    if (gbk_path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open(native_path(gbk_path).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        int cause = errno;
        close(fd);
        unlink(native_path(gbk_path).c_str());
        errno = cause;
    }
    return file;
}

int folder_create(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    return mkdir(native_path(gbk_path).c_str(), 0777) == 0 ? 1 : 0;
}

int file_remove(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    return unlink(native_path(gbk_path).c_str()) == 0 ? 1 : 0;
}

int file_rename(const char* gbk_from, const char* gbk_to) {
    if (gbk_from == nullptr || gbk_to == nullptr) return 0;
    return std::rename(native_path(gbk_from).c_str(), native_path(gbk_to).c_str()) == 0 ? 1 : 0;
}

int file_exists(const char* gbk_path) {
    std::FILE* file = file_open(gbk_path, "r");
    if (file == nullptr) return 0;
    // fopen of a folder succeeds on Linux but not on Windows; on both a folder is
    // not a file.
    struct stat info {};
    bool is_folder = fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
    std::fclose(file);
    return is_folder ? 0 : 1;
}

int folder_exists(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    struct stat info {};
    if (stat(native_path(gbk_path).c_str(), &info) != 0) return 0;
    return S_ISDIR(info.st_mode) ? 1 : 0;
}

bool folder_entries(const char* gbk_path, std::vector<std::string>* gbk_names) {
    gbk_names->clear();
    if (gbk_path == nullptr) return false;
    DIR* folder = opendir(native_path(gbk_path).c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (std::optional<std::string> gbk = utf8_to_gbk_exact(name)) {
            gbk_names->push_back(std::move(*gbk));
        }
    }
    closedir(folder);
    return true;
}

int file_flush_to_disk(std::FILE* file) {
    if (file == nullptr || std::fflush(file) != 0) return 0;
    return fsync(fileno(file)) == 0 ? 1 : 0;
}

long long folder_free_bytes(const char* gbk_path) {
    if (gbk_path == nullptr) return -1;
    struct statvfs info {};
    if (statvfs(native_path(gbk_path).c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}
