// The POSIX side of user_places.h.
#include <QStandardPaths>

#include "shell/user_places.h"

SettingsPlace user_settings_place() {
    // The QSettings object is built only to learn the file name Qt gives a per-user INI file with
    // these names.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ZelvoPictrove"),
                       QStringLiteral("settings"));
    return {settings.fileName(), QSettings::IniFormat};
}

QString user_data_base() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
