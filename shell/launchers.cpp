#include "shell/launchers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/encoding.h"
#include "base/text_format.h"
#include "shell/shortcut.h"
#include "shell/ui_text.h"

namespace {

constexpr const char* kCategories = "Network;Graphics;";
constexpr int kIconSizes[] = {16, 32, 48, 256};

std::string folder_error(const QString& folder) {
    return format_text("无法创建文件夹 %s（可能没有权限，或已有同名的文件）",
                       gbk_text(folder).c_str());
}

bool make_folder(const QString& folder, std::string* error) {
    if (QDir().mkpath(folder)) return true;
    *error = folder_error(folder);
    return false;
}

// Copies the program's icon in every size into the theme; true when all are there.
bool install_icons(const QString& data_folder, std::string* error) {
    for (int size : kIconSizes) {
        QString folder = QStringLiteral("%1/icons/hicolor/%2x%2/apps").arg(data_folder).arg(size);
        if (!make_folder(folder, error)) return false;
        QFile source(QStringLiteral(":/icons/zelvo-%1.png").arg(size));
        QFile target(folder + u'/' + QLatin1String(kLauncherId) + QStringLiteral(".png"));
        if (!source.open(QIODevice::ReadOnly) ||
            !target.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            target.write(source.readAll()) != source.size() || !target.flush()) {
            *error = format_text("无法写入文件 %s：%s", gbk_text(target.fileName()).c_str(),
                                 gbk_text(target.errorString()).c_str());
            return false;
        }
    }
    return true;
}

bool write_launcher(const LauncherNames& names, const char* categories, const QString& path,
                    const std::string& program, const std::string& folder, const std::string& icon,
                    std::string* error) {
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

LauncherResult install_launchers(const LauncherNames& names) {
    std::optional<std::string> program = gbk_exact(QCoreApplication::applicationFilePath());
    if (!program) {
        LauncherResult result;
        result.desktop_error = result.menu_error = "软件所在的路径含有无法处理的字符";
        return result;
    }
    return install_launchers(names, *program);
}

LauncherResult install_launchers(const LauncherNames& names, const std::string& program) {
    LauncherResult result;
    std::string folder = program_folder_from(program, ".");
    bool installed = !installed_data_folder(folder).empty();
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::string icon =
        installed || install_icons(data, &result.icon_error) ? kLauncherId : std::string();

    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) {
        result.desktop_error = "找不到桌面文件夹的位置";
    } else if (make_folder(desktop, &result.desktop_error)) {
        QString path = desktop + u'/' + ui_text(names.name) + QStringLiteral(".desktop");
        result.desktop =
            write_launcher(names, "", path, program, folder, icon, &result.desktop_error);
    }

    QString menu = data + QStringLiteral("/applications");
    if (installed) {
        result.menu = true;  // the installation's own entry
    } else if (make_folder(menu, &result.menu_error)) {
        QString path = menu + u'/' + QLatin1String(kLauncherId) + QStringLiteral(".desktop");
        result.menu =
            write_launcher(names, kCategories, path, program, folder, icon, &result.menu_error);
    }
    return result;
}

std::string launcher_message(const LauncherResult& result) {
    std::string text = result.desktop ? "在桌面上成功创建了一个快捷方式"
                                      : "在桌面上创建快捷方式失败\n\n原因：" + result.desktop_error;
    if (!result.menu) {
        text += "\n\n未能加入应用程序菜单：" + result.menu_error;
    } else if (!result.desktop) {
        text += "\n\n软件已加入应用程序菜单。";
    }
    if (!result.icon_error.empty()) text += "\n\n未能安装软件图标：" + result.icon_error;
    return text;
}
