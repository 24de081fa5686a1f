// The POSIX side of launcher_places.h: the desktop's launcher in the folder that
// xdg-user-dirs names, the menu entry in $XDG_DATA_HOME/applications, and the icon in the
// theme ($XDG_DATA_HOME/icons/hicolor), except for an installed program.
#include <QFile>
#include <QStandardPaths>

#include "base/text_format.h"
#include "remote/shortcut_offer.h"
#include "shell/launcher_places.h"
#include "shell/ui_text.h"

namespace {

constexpr int kIconSizes[] = {16, 32, 48, 256};

// Copies the program's icon in every size into the theme; true when all are there.
bool install_icons(const QString& data_folder, std::string* error) {
    for (int size : kIconSizes) {
        QString folder = QStringLiteral("%1/icons/hicolor/%2x%2/apps").arg(data_folder).arg(size);
        if (!make_launcher_folder(folder, error)) return false;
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

}  // namespace

LauncherPlaces launcher_places(const LauncherNames& names, const std::string& program,
                               std::string* icon_error) {
    bool installed = !installed_data_folder(program_folder_from(program, ".")).empty();
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    LauncherPlaces places;
    if (installed || install_icons(data, icon_error)) places.icon = kLauncherId;
    places.desktop_folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    places.desktop_file = ui_text(names.name) + QLatin1String(kLauncherFileEnding);
    if (!installed) {
        places.menu_folder = data + QStringLiteral("/applications");
        places.menu_file = QLatin1String(kLauncherId) + QStringLiteral(".desktop");
    }
    return places;
}
