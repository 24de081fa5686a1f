/*
 * Works out the folder the program runs from, its installed data folder and where markers belong,
 * and decides whether that folder looks like an archiver's temporary unpacking place. Paths are
 * handed on in GBK when utf8_to_gbk can convert them, and as given otherwise. started_from_archive
 * first normalizes paths with comparable. It then tries, in turn, the user's temporary folders, a
 * fixed per-user temp path, every folder named the way an archiver names its temporary ones, and
 * finally a rule on the raw text.
 */
#include "remote/program_folder.h"

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/gbk_text.h"
#include "base/system.h"

const char* const kMsgStartedFromArchive =
    "请不要直接从压缩包中启动软件，请先解压缩后再启动软件。\n\n点击[确定]"
    "按钮，查看正确的解压缩方式。";

// Example: "C:\app\z.exe" gives "C:\app", while "C:\z.exe" keeps the separator after the drive and
// gives "C:\". "/z" gives "/". A path without any separator gives current_folder.
std::string program_folder_from(std::string_view exe_path, std::string_view current_folder) {
    std::size_t last = exe_path.find_last_of("/\\");
    if (exe_path.empty() || last == std::string_view::npos) return std::string(current_folder);
    bool root = last == 0 || exe_path[last - 1] == ':';
    return std::string(exe_path.substr(0, root ? last + 1 : last));
}

std::string find_program_folder() {
    std::string current = current_folder();
    std::string folder = program_folder_from(executable_path(), current.empty() ? "." : current);
    return utf8_to_gbk(folder).value_or(folder);
}

std::string installed_data_folder(std::string_view program_folder) {
    // Only '/' is looked for, so a backslash-only path gives empty. Example: program folder
    // "/usr/bin" yields "/usr/share/" followed by kInstalledName, returned only when that folder
    // exists.
    std::size_t last = program_folder.find_last_of('/');
    if (last == std::string_view::npos) return {};
    std::string folder = std::string(program_folder.substr(0, last)) + "/share/" + kInstalledName;
    return folder_exists(folder.c_str()) ? folder : std::string();
}

std::string shortcut_marker_folder(std::string_view program_folder) {
    // An installed program, one with a data folder or an uninstall.exe beside it, uses the user's
    // configuration folder; a loose copy uses its own folder.
    const bool installed = !installed_data_folder(program_folder).empty() ||
                           file_exists((std::string(program_folder) + "/uninstall.exe").c_str());
    if (!installed) return std::string(program_folder);
    std::string folder = Config::user_folder();
    return utf8_to_gbk(folder).value_or(folder);
}

namespace {

// The path with '/' for either separator, ASCII letters in lower case, without a
// trailing separator, and ending in one: so "below" is a plain prefix test. A GBK
// character's second byte may look like '\\' or a letter and is kept as it is.
std::string comparable(std::string_view path) {
    std::string out;
    // Steps by whole GBK characters, so the trail byte of a double-byte character is copied
    // untouched. Example: "C:\Temp\\" becomes "c:/temp/", and "" becomes "/".
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t width = gbk_char_width(path, at);
        char c = path[at];
        if (width == 1 && c == '\\') c = '/';
        if (width == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
        if (width == 2) out += path[at + 1];
        at += width;
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out + '/';
}

bool is_root(const std::string& comparable_path) {
    // Matches "/" and a drive root such as "c:/".
    return comparable_path == "/" || (comparable_path.size() == 3 && comparable_path[1] == ':');
}

bool all_of(std::string_view text, bool (*test)(char)) {
    for (char c : text) {
        if (!test(c)) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

// A folder name (lower case) an archiver gives its temporary folders.
bool archiver_folder_name(std::string_view name) {
    // Windows Explorer: "Temp1_<archive>.zip".
    if (name.size() > 9 && name.substr(0, 4) == "temp" && name.substr(name.size() - 4) == ".zip") {
        // Example: in "temp1_pack.zip", the text "1" between "temp" and the first '_' must be
        // non-empty and all digits.
        const std::size_t digits_end = name.find('_', 4);
        if (digits_end != std::string_view::npos && digits_end > 4 &&
            all_of(name.substr(4, digits_end - 4), is_digit)) {
            return true;
        }
    }
    // 7-Zip: "7zO", "7zE", "7zS" ... and at least four hexadecimal digits ("7zS4A1B.tmp").
    if (name.size() >= 7 && name.substr(0, 2) == "7z" && name[2] >= 'a' && name[2] <= 'z') {
        std::string_view rest = name.substr(3);
        if (rest.size() > 4 && rest.substr(rest.size() - 4) == ".tmp") {
            rest.remove_suffix(4);
        }
        // Hex digits are tested in lower case only, which holds because names come from
        // comparable. Example: "7zs4a1b.tmp" leaves "4a1b" after the prefix and ".tmp" are
        // removed, and passes.
        if (rest.size() >= 4 && all_of(rest, is_hex)) return true;
    }
    // WinRAR: "Rar$EXa1234.5678", "Rar$DIa..." .
    return name.substr(0, 4) == "rar$";
}

}  // namespace

bool started_from_archive(std::string_view program_folder,
                          const std::vector<std::string>& temporary_folders) {
    const std::string folder = comparable(program_folder);
    for (const std::string& temporary : temporary_folders) {
        const std::string below = comparable(temporary);
        // Empty and root temporary folders are skipped; otherwise every path on that drive would
        // match. Both paths end with '/', so "c:/tmp/" matches "c:/tmp/x/" but not "c:/tmpx/".
        if (temporary.empty() || is_root(below)) continue;
        if (folder.compare(0, below.size(), below) == 0) return true;
    }
    if (folder.find("/appdata/local/temp/") != std::string::npos) return true;
    // Every component before a '/' is tested, including a first one such as "c:", because
    // comparable ends each path with '/'.
    for (std::size_t start = 0, end; (end = folder.find('/', start)) != std::string::npos;
         start = end + 1) {
        if (archiver_folder_name(std::string_view(folder).substr(start, end - start))) return true;
    }
    // The rule the program has always had: a '$' and the exact text "\Temp\".
    return program_folder.find('$') != std::string_view::npos &&
           program_folder.find("\\Temp\\") != std::string_view::npos;
}

std::vector<std::string> user_temporary_folders() {
    std::vector<std::string> folders;
    // TEMP comes first. Unset or empty variables are skipped, and the same folder may appear
    // twice.
    for (const char* name : {"TEMP", "TMP"}) {
        const std::string folder = environment_utf8(name);
        if (!folder.empty()) folders.push_back(utf8_to_gbk(folder).value_or(folder));
    }
    return folders;
}
