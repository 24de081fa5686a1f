// The Windows side of files.h: GBK names become UTF-16 at the system call (through
// UTF-8, so that a bad byte reads as on POSIX). The C runtime's narrow calls would take
// the names in the local code page, and its fopen "x" and rename do not create
// exclusively or replace, hence the wide and Win32 calls.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "base/encoding.h"
#include "base/files.h"
#include "base/system.h"
#include "base/windows_errors.h"

namespace {

std::wstring wide_path(std::string_view gbk_path) {
    return utf8_to_wide(gbk_to_utf8(gbk_path));
}

void set_errno_from(DWORD error) {
    errno = errno_of_windows_error(error);
}

// Made exclusively, and open to deletion while written: a run that ends at once removes its
// partial files (discard_temporary_files) while their writers still hold them, which a
// file opened without FILE_SHARE_DELETE would refuse. Not inherited by child processes.
std::FILE* open_new(const std::wstring& path, const wchar_t* mode) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* file = _wfdopen(fd, mode);
    if (file == nullptr) {
        int cause = errno;
        _close(fd);
        _wunlink(path.c_str());
        errno = cause;
    }
    return file;
}

// Whether another program holds the file open without letting it be deleted (a viewer,
// an antivirus scan): opening it for deletion is then a sharing violation.
bool held_by_another_program(const std::wstring& path) {
    HANDLE handle =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Moves a file over another. A file held open by another program (an image viewer, an
// antivirus scan) refuses the move for a moment: it is tried again for about half a
// second before the refusal counts. False with the last error in GetLastError(); a
// target still held reads as ERROR_SHARING_VIOLATION (Windows says "access denied" for it,
// as for a target the user may not replace).
bool move_replacing(const std::wstring& from, const std::wstring& to) {
    constexpr int kTries = 10;
    constexpr DWORD kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        DWORD error = GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          error == ERROR_ACCESS_DENIED;
        if (!held || attempt == kTries) {
            if (error == ERROR_ACCESS_DENIED && held_by_another_program(to)) {
                error = ERROR_SHARING_VIOLATION;
            }
            SetLastError(error);
            return false;
        }
        Sleep(kPauseMs);
    }
}

}  // namespace

int errno_of_windows_error(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        default:
            return EACCES;
    }
}

std::string native_path(std::string_view gbk_path) {
    return gbk_to_utf8(gbk_path);
}

std::filesystem::path file_system_path(std::string_view gbk_path) {
    return std::filesystem::path(wide_path(gbk_path));
}

std::FILE* file_open(const char* gbk_path, const char* mode) {
    if (gbk_path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wide_path(gbk_path).c_str(), utf8_to_wide(mode).c_str());
}

std::FILE* file_create_new(const char* gbk_path) {
    if (gbk_path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return open_new(wide_path(gbk_path), L"wb");
}

int folder_create(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    return _wmkdir(wide_path(gbk_path).c_str()) == 0 ? 1 : 0;
}

int file_remove(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    return _wunlink(wide_path(gbk_path).c_str()) == 0 ? 1 : 0;
}

int file_rename(const char* gbk_from, const char* gbk_to) {
    if (gbk_from == nullptr || gbk_to == nullptr) return 0;
    if (move_replacing(wide_path(gbk_from), wide_path(gbk_to))) return 1;
    set_errno_from(GetLastError());
    return 0;
}

int file_exists(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    DWORD attributes = GetFileAttributesW(wide_path(gbk_path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    std::FILE* file = file_open(gbk_path, "r");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

int folder_exists(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    DWORD attributes = GetFileAttributesW(wide_path(gbk_path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

bool folder_entries(const char* gbk_path, std::vector<std::string>* gbk_names) {
    gbk_names->clear();
    if (gbk_path == nullptr) return false;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((wide_path(gbk_path) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        std::wstring_view name(entry.cFileName);
        if (name == L"." || name == L"..") continue;
        if (std::optional<std::string> gbk = utf8_to_gbk_exact(wide_to_utf8(name))) {
            gbk_names->push_back(std::move(*gbk));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return true;
}

int file_flush_to_disk(std::FILE* file) {
    if (file == nullptr || std::fflush(file) != 0) return 0;
    return _commit(_fileno(file)) == 0 ? 1 : 0;
}

long long folder_free_bytes(const char* gbk_path) {
    if (gbk_path == nullptr) return -1;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(wide_path(gbk_path).c_str(), &available, nullptr, nullptr)) return -1;
    return static_cast<long long>(available.QuadPart);
}

std::FILE* utf8_file_open(const std::string& utf8_path, const char* mode) {
    return _wfopen(utf8_to_wide(utf8_path).c_str(), utf8_to_wide(mode).c_str());
}

bool utf8_file_readable(const std::string& utf8_path) {
    constexpr int kReadable = 4;
    return _waccess(utf8_to_wide(utf8_path).c_str(), kReadable) == 0;
}

int folder_writable(const char* gbk_path) {
    if (gbk_path == nullptr) return 0;
    // Windows keeps write rights in access lists the C runtime does not read; a folder
    // that is there counts as writable and a refused write is reported when it happens.
    return _waccess(wide_path(gbk_path).c_str(), 0) == 0 ? 1 : 0;
}

bool utf8_file_read_bounded(const std::string& utf8_path, std::size_t limit, std::string* content) {
    std::FILE* file = utf8_file_open(utf8_path, "rb");
    if (file == nullptr) return false;
    char block[4096];
    while (content->size() <= limit) {
        std::size_t want = std::min(sizeof block, limit + 1 - content->size());
        std::size_t got = std::fread(block, 1, want, file);
        if (got == 0) break;
        content->append(block, got);
    }
    bool failed = std::ferror(file) != 0;
    int cause = errno;
    std::fclose(file);
    errno = cause;
    return !failed;
}

bool utf8_file_replace(const std::string& utf8_path, const std::string& content) {
    const std::filesystem::path path(utf8_to_wide(utf8_path));
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::wstring target = path.wstring();
    const std::wstring temporary = target + L"." + std::to_wstring(process_id()) + L".tmp";
    _wunlink(temporary.c_str());
    std::FILE* file = open_new(temporary, L"wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
              file_flush_to_disk(file) == 1;
    int cause = errno;
    ok = std::fclose(file) == 0 && ok;
    if (ok && move_replacing(temporary, target)) return true;
    if (ok) set_errno_from(GetLastError());
    cause = errno != 0 ? errno : cause;
    _wunlink(temporary.c_str());
    errno = cause;
    return false;
}
