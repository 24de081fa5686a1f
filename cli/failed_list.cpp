/*
 * Checks a failed-list path before a run and writes the list after it, turning each failure into a
 * GBK message that names the path and the system's error text. prepare_failed_list converts the
 * path to GBK, rejects folders and parent folders that cannot be written, and removes an earlier
 * regular file; write_failed_list is then given that GBK path. Both act on the kind that file_kind
 * reports. A regular or missing file is written through a temporary file beside it and moved over
 * the path, while a device or pipe is opened and written directly.
 */
#include "cli/failed_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/encoding.h"
#include "base/files.h"
#include "base/temporary_files.h"

namespace {

namespace fs = std::filesystem;

std::string cannot_write(const std::string& gbk_path, int error) {
    return "无法写入失败图片列表 " + gbk_path + "：" + std::strerror(error);
}

// The kind of file at the path; fs::file_type::not_found when there is none, and
// fs::file_type::none with *error set when the system cannot tell.
fs::file_type file_kind(const std::string& gbk_path, int* error) {
    std::error_code code;
    fs::file_status status = fs::status(file_system_path(gbk_path), code);
    // A missing file also comes with an error code. It is returned as the kind not_found, and only
    // other errors count as failures.
    if (code && status.type() != fs::file_type::not_found) {
        *error = code.value();
        return fs::file_type::none;
    }
    return status.type();
}

std::string folder_of(const std::string& gbk_path) {
    std::size_t slash = gbk_path.rfind(kPathSeparator);
    if (slash == std::string::npos) return ".";
    // With no separator the file lies in the current folder; a separator at the start means the
    // root, so "/list" gives "/".
    return slash == 0 ? std::string(1, kPathSeparator) : gbk_path.substr(0, slash);
}

// Straight into a device or pipe, which has no folder to hold a temporary file.
bool write_in_place(const std::string& gbk_path, const std::string& lines, int* error) {
    std::FILE* file = file_open(gbk_path.c_str(), "wb");
    if (file == nullptr) {
        *error = errno;
        return false;
    }
    errno = 0;
    bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    written = std::fclose(file) == 0 && written;
    // fclose can fail without setting errno; EIO is used then so the message still has a cause.
    if (!written) *error = errno != 0 ? errno : EIO;
    return written;
}

bool replace_whole(const std::string& gbk_path, const std::string& lines, int* error) {
    std::string temporary;
    std::FILE* file = temporary_file_beside(gbk_path, &temporary);
    if (file == nullptr) {
        *error = errno;
        return false;
    }
    errno = 0;
    bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size() &&
                   file_flush_to_disk(file) == 1;
    written = std::fclose(file) == 0 && written;
    // The move happens only after the data reached the disk and the file closed, so the path never
    // holds a partial list. On any failure the temporary file is removed.
    written = written && temporary_file_move(temporary, gbk_path) == 1;
    if (!written) {
        *error = errno != 0 ? errno : EIO;
        temporary_file_remove(temporary);
    }
    return written;
}

}  // namespace

bool prepare_failed_list(const std::string& utf8_path, std::string* gbk_path,
                         std::string* gbk_message) {
    std::optional<std::string> path = utf8_to_gbk_exact(utf8_path);
    if (!path) {
        *gbk_message = "失败图片列表的文件名含有无法处理的字符（不是 UTF-8 文本，或没有 GBK 形式）";
        return false;
    }
    int error = 0;
    switch (file_kind(*path, &error)) {
        case fs::file_type::none:
            *gbk_message = cannot_write(*path, error);
            return false;
        case fs::file_type::directory:
            *gbk_message = cannot_write(*path, EISDIR);
            return false;
        case fs::file_type::not_found: {
            const std::string folder = folder_of(*path);
            if (!folder_writable(folder.c_str())) {
                *gbk_message = cannot_write(*path, errno);
                return false;
            }
            break;
        }
        case fs::file_type::regular:
            // Removing the old list now means a run quit at once leaves no stale lines at the
            // path.
            if (!file_remove(path->c_str())) {
                *gbk_message = cannot_write(*path, errno);
                return false;
            }
            break;
        default:  // a device or a pipe
            break;
    }
    *gbk_path = std::move(*path);
    return true;
}

bool write_failed_list(const std::string& gbk_path, const std::string& lines,
                       std::string* gbk_message) {
    int error = 0;
    const fs::file_type kind = file_kind(gbk_path, &error);
    const bool in_place = kind != fs::file_type::regular && kind != fs::file_type::not_found &&
                          kind != fs::file_type::none;
    bool written = true;
    if (in_place) {
        // With nothing failed, a device or pipe gets no write at all.
        written = lines.empty() || write_in_place(gbk_path, lines, &error);
    } else if (lines.empty()) {
        if (kind == fs::file_type::regular && !file_remove(gbk_path.c_str())) {
            error = errno;
            written = false;
        }
    } else {
        written = replace_whole(gbk_path, lines, &error);
    }
    if (!written) *gbk_message = cannot_write(gbk_path, error);
    return written;
}
