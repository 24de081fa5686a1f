/*
 * Creates the program's desktop launcher and its application-menu entry, and turns the outcome
 * into one message for the user. install_launchers takes the program's GBK path, asks
 * launcher_places where each launcher goes and which icon it shows, then makes each folder and
 * writes each launcher through create_named_shortcut. The desktop and the menu are tried
 * independently, each recording its own error, and an icon failure is kept apart from both.
 * launcher_message then reads that result.
 */
#include "shell/launchers.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/encoding.h"
#include "base/text_format.h"
#include "shell/launcher_places.h"
#include "shell/shortcut.h"
#include "shell/ui_text.h"

namespace {

constexpr const char* kCategories = "Network;Graphics;";

bool write_launcher(const LauncherNames& names, const char* categories, const QString& path,
                    const std::string& program, const std::string& folder, const std::string& icon,
                    std::string* error) {
    // A path with a character that has no exact GBK form is refused with its reason rather than
    // passed on.
    std::optional<std::string> link = gbk_exact(path);
    if (!link) {
        *error = format_text("路径含有无法处理的字符：%s", gbk_text(path).c_str());
        return false;
    }
    int result = create_named_shortcut(gbk_to_utf8(names.name).c_str(), categories, program.c_str(),
                                       "", link->c_str(), names.comment.c_str(), 5, folder.c_str(),
                                       icon.c_str(), 0);
    if (result == kShortcutOk) return true;
    *error = format_text("无法写入文件 %s：%s", link->c_str(), std::strerror(errno));
    return false;
}

}  // namespace

bool make_launcher_folder(const QString& folder, std::string* error) {
    if (QDir().mkpath(folder)) return true;
    *error = format_text("无法创建文件夹 %s（可能没有权限，或已有同名的文件）",
                         gbk_text(folder).c_str());
    return false;
}

LauncherResult install_launchers(const LauncherNames& names) {
    std::optional<std::string> program = gbk_exact(QCoreApplication::applicationFilePath());
    if (!program) {
        LauncherResult result;
        // Without a GBK path no launcher can name the program, so both parts fail with the same
        // reason and nothing is written.
        result.desktop_error = result.menu_error = "软件所在的路径含有无法处理的字符";
        return result;
    }
    return install_launchers(names, *program);
}

LauncherResult install_launchers(const LauncherNames& names, const std::string& program) {
    LauncherResult result;
    std::string folder = program_folder_from(program, ".");
    LauncherPlaces places = launcher_places(names, program, &result.icon_error);

    // A missing desktop folder, or one that cannot be made, leaves desktop false with
    // desktop_error set; the menu is still tried.
    if (places.desktop_folder.isEmpty()) {
        result.desktop_error = "找不到桌面文件夹的位置";
    } else if (make_launcher_folder(places.desktop_folder, &result.desktop_error)) {
        QString path = places.desktop_folder + u'/' + places.desktop_file;
        result.desktop =
            write_launcher(names, "", path, program, folder, places.icon, &result.desktop_error);
    }

    if (places.menu_folder.isEmpty()) {
        result.menu = true;  // the installation's own entry
    } else if (make_launcher_folder(places.menu_folder, &result.menu_error)) {
        QString path = places.menu_folder + u'/' + places.menu_file;
        result.menu = write_launcher(names, kCategories, path, program, folder, places.icon,
                                     &result.menu_error);
    }
    return result;
}

std::string launcher_message(const LauncherResult& result) {
    std::string text = result.desktop ? "在桌面上成功创建了一个快捷方式"
                                      : "在桌面上创建快捷方式失败\n\n原因：" + result.desktop_error;
    // If both succeed, only the first sentence is shown. A failed desktop with a working menu adds
    // that the program is in the menu, and a menu failure always adds its reason.
    if (!result.menu) {
        text += "\n\n未能加入应用程序菜单：" + result.menu_error;
    } else if (!result.desktop) {
        text += "\n\n软件已加入应用程序菜单。";
    }
    if (!result.icon_error.empty()) text += "\n\n未能安装软件图标：" + result.icon_error;
    return text;
}
