// The Windows side of launcher_places.h: shell links named as the program is, on the
// desktop and in the start menu's programs; the icon is the program's own (its first
// icon resource).
#include <QStandardPaths>

#include "remote/shortcut_offer.h"
#include "shell/launcher_places.h"
#include "shell/ui_text.h"

LauncherPlaces launcher_places(const LauncherNames& names, const std::string& program,
                               std::string*) {
    LauncherPlaces places;
    places.icon = program;
    places.desktop_folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    places.desktop_file = ui_text(names.name) + QLatin1String(kLauncherFileEnding);
    places.menu_folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    places.menu_file = places.desktop_file;
    return places;
}
