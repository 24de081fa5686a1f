// The POSIX side of files.h: UTF-8 names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/encoding.h"
#include "base/files.h"

// Bytes that are not valid GBK become U+FFFD in the name, so every path converts to something.
std::string native_path(std::string_view gbk_path) {
    return gbk_to_utf8(gbk_path);
}

std::filesystem::path file_system_path(std::string_view gbk_path) {
    return std::filesystem::path(native_path(gbk_path));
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
    // O_EXCL with O_CREAT fails with EEXIST when the name exists, and O_NOFOLLOW makes a final
    // symbolic link fail as well; O_CLOEXEC keeps the descriptor out of child programs.
    int fd = open(native_path(gbk_path).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    // The new, empty file is closed and removed so no stray file stays behind; errno is restored
    // because close and unlink may change it.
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
    // readdir gives no set order, and names that have no exact GBK form are skipped without
    // notice.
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
    // fflush only hands the stdio buffer to the kernel; fsync then asks the kernel to write it to
    // the disk.
    return fsync(fileno(file)) == 0 ? 1 : 0;
}

long long folder_free_bytes(const char* gbk_path) {
    if (gbk_path == nullptr) return -1;
    struct statvfs info {};
    if (statvfs(native_path(gbk_path).c_str(), &info) != 0) return -1;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

std::FILE* utf8_file_open(const std::string& utf8_path, const char* mode) {
    return std::fopen(utf8_path.c_str(), mode);
}

bool utf8_file_readable(const std::string& utf8_path) {
    return access(utf8_path.c_str(), R_OK) == 0;
}

int folder_writable(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    return access(native_path(gbk_path).c_str(), W_OK) == 0 ? 1 : 0;
}

bool utf8_file_read_bounded(const std::string& utf8_path, std::size_t limit, std::string* content) {
    // Opened without blocking so that a pipe without a writer cannot hang the open; then
    // read as usual.
    int fd = open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared after the open, so reads wait for data as they do for a normal file.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char block[4096];
    bool failed = false;
    // The loop reads at most limit + 1 bytes: with 1048000 already read and a limit of 1048576,
    // want is min(4096, 577) = 577.
    while (content->size() <= limit) {
        std::size_t want = std::min(sizeof block, limit + 1 - content->size());
        ssize_t got = read(fd, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        content->append(block, static_cast<std::size_t>(got));
    }
    // errno is kept across close, which may overwrite it; bytes are appended to *content, so a
    // caller passes it in empty.
    int cause = errno;
    close(fd);
    errno = cause;
    return !failed;
}

bool utf8_file_replace(const std::string& utf8_path, const std::string& content) {
    mode_t mode = 0644;
    struct stat info {};
    // The old permission bits, including the special ones, carry over; a new file gets 0644, and
    // the umask still applies at open.
    if (stat(utf8_path.c_str(), &info) == 0) mode = info.st_mode & 07777;
    std::error_code ignored;
    // Failure here is ignored, because the open below fails if the folder is still missing.
    std::filesystem::create_directories(std::filesystem::path(utf8_path).parent_path(), ignored);
    // The temporary file sits in the same folder, so the rename stays within one file system; the
    // process id keeps two processes from sharing it.
    const std::string temporary = utf8_path + "." + std::to_string(getpid()) + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t count = write(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    // The fsync puts the new content on the disk before it replaces the old file.
    bool ok = written == content.size() && fsync(fd) == 0;
    int cause = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), utf8_path.c_str()) == 0) return true;
    // errno from rename or close is preferred; if it is zero, the cause saved after the write is
    // used.
    cause = errno != 0 ? errno : cause;
    // On any failure the temporary file is removed and the old file stays as it was.
    unlink(temporary.c_str());
    errno = cause;
    return false;
}
