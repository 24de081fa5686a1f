/*
 * Checks a launcher request, turning bad input into kShortcutInvalidArgument before any file is
 * touched, then packs it into a ShortcutFile for the platform's write_shortcut_file.
 * create_shortcut takes the shown name from the link path and passes empty categories.
 * special_folder_path resolves only the desktop, through Qt, into a GBK path.
 */
#include "shell/shortcut.h"

#include <QDir>
#include <QStandardPaths>
#include <string_view>

#include "base/encoding.h"
#include "shell/shortcut_file.h"
#include "shell/ui_text.h"

namespace {

// Bytes 0x00–0x1F and 0x7F count as control bytes.
bool has_control_byte(std::string_view text) {
    for (unsigned char byte : text) {
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The shown name of a launcher named after its file.
std::string name_of_file(const char* link_path) {
    std::string name = gbk_to_utf8(link_path);
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name stays;
    // "/home/u/Desktop/app.desktop" becomes "app".
    name = name.substr(name.rfind('/') + 1);
    // The size check keeps a bare ".desktop" as the name rather than making it empty.
    if (name.size() > 8 && name.ends_with(".desktop")) name.resize(name.size() - 8);
    return name;
}

}  // namespace

int create_shortcut(const char* target, const char* arguments, const char* link_path,
                    const char* description, int show_command, const char* working_folder,
                    const char* icon_path, int icon_index) {
    if (link_path == nullptr) return kShortcutInvalidArgument;
    return create_named_shortcut(name_of_file(link_path).c_str(), "", target, arguments, link_path,
                                 description, show_command, working_folder, icon_path, icon_index);
}

int create_named_shortcut(const char* utf8_name, const char* categories, const char* target,
                          const char* arguments, const char* link_path, const char* description,
                          int show_command, const char* working_folder, const char* icon_path,
                          int icon_index) {
    // The null checks on categories come before has_control_byte reads it, since || stops at the
    // first true term.
    if (utf8_name == nullptr || categories == nullptr || has_control_byte(categories) ||
        target == nullptr || *target == '\0' || link_path == nullptr || *link_path == '\0' ||
        arguments == nullptr || description == nullptr || working_folder == nullptr ||
        icon_path == nullptr || show_command < 0 || icon_index < 0) {
        return kShortcutInvalidArgument;
    }
    // Runs only after the null checks, so each pointer read here is non-null.
    for (const char* text :
         {target, arguments, link_path, description, working_folder, icon_path}) {
        if (has_control_byte(text)) return kShortcutInvalidArgument;
    }
    ShortcutFile file{utf8_name,   categories,   target,         arguments, link_path,
                      description, show_command, working_folder, icon_path, icon_index};
    return write_shortcut_file(file) ? kShortcutOk : kShortcutWriteFailed;
}

int special_folder_path(int folder_id, std::string* path) {
    if (folder_id != kFolderDesktop) return 0;
    QString desktop =
        QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    std::optional<std::string> gbk = gbk_exact(desktop);
    // Qt gives an empty location when it knows no desktop folder, and that is refused like a path
    // without a GBK form.
    if (desktop.isEmpty() || !gbk) return 0;
    *path = std::move(*gbk);
    return 1;
}
