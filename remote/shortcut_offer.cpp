/*
 * Decides whether to offer a desktop launcher and records the user's refusal. shortcut_offer_due
 * checks the launcher before the marker, so an existing launcher takes precedence.
 * decline_shortcut_offer writes an empty marker file and creates any missing folders above it.
 * Only the marker's existence counts, not its contents.
 */
#include "remote/shortcut_offer.h"

#include <cstdio>

#include "base/files.h"

const char* const kMsgShortcutQuestion = "需要在电脑桌面创建一个软件打开的快捷方式吗？";
const ShortcutButtons kShortcutButtons{"是(&Y)", "不用再提示(&D)", "否(&N)"};

namespace {

std::string path_in(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // A separator is added only when the folder lacks one at its end, so "/a" and "/a/" give the
    // same path.
    if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
    path += name;
    return path;
}

// The marker's folder may be a configuration folder nothing has made yet.
void make_folders(std::string_view folder) {
    // The search starts at 1 so that a leading separator yields no empty level;
    // "/home/u/.config/Z" makes "/home", "/home/u", "/home/u/.config" and then the whole path.
    for (std::size_t end = folder.find(kPathSeparator, 1);;
         end = folder.find(kPathSeparator, end + 1)) {
        std::string level(folder.substr(0, end));
        if (!folder_exists(level.c_str())) folder_create(level.c_str());
        if (end == std::string_view::npos) return;
    }
}

void write_empty_file(const std::string& gbk_path) {
    std::size_t cut = gbk_path.rfind(kPathSeparator);
    if (cut != std::string::npos && cut > 0)
        make_folders(std::string_view(gbk_path).substr(0, cut));
    // If the file cannot be opened, no marker is left and the offer comes again at the next start.
    if (std::FILE* file = file_open(gbk_path.c_str(), "w")) std::fclose(file);
}

}  // namespace

std::string desktop_launcher_path(std::string_view desktop_folder) {
    return path_in(desktop_folder, std::string(kShortcutName) + kLauncherFileEnding);
}

std::string no_shortcut_marker_path(std::string_view marker_folder) {
    return path_in(marker_folder, kNoShortcutMarker);
}

ShortcutOffer shortcut_offer_due(std::string_view desktop_folder, std::string_view marker_folder) {
    if (file_exists(desktop_launcher_path(desktop_folder).c_str())) {
        return ShortcutOffer::LauncherExists;
    }
    if (file_exists(no_shortcut_marker_path(marker_folder).c_str())) {
        return ShortcutOffer::MarkerExists;
    }
    return ShortcutOffer::Due;
}

void decline_shortcut_offer(std::string_view marker_folder) {
    write_empty_file(no_shortcut_marker_path(marker_folder));
}
