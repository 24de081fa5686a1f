// The Windows side of user_places.h: the registry and the roaming application data folder,
// where zelvo.conf lives too.
#include <QDir>

#include "base/system.h"
#include "shell/user_places.h"

SettingsPlace user_settings_place() {
    return {QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\ZelvoPictrove"), QSettings::NativeFormat};
}

QString user_data_base() {
    return QDir::fromNativeSeparators(QString::fromStdString(user_settings_base()));  // %APPDATA%
}
