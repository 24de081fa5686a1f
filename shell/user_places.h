#pragma once
// Where the window keeps what it remembers for the user: its values (SettingsStore) and
// its data folder (the item list). A POSIX body (user_places_posix.cpp: an INI file in the
// configuration folder, the data folder of XDG) and a Windows body (user_places_windows.cpp:
// the registry key HKEY_CURRENT_USER\SOFTWARE\ZelvoPictrove, %APPDATA%); the build picks one.
#include <QSettings>
#include <QString>

struct SettingsPlace {
    QString location;  // a file, or a registry key
    QSettings::Format format;
};

// The user's own values of the program.
SettingsPlace user_settings_place();

// The folder under which the program keeps the user's data ("ZelvoPictrove" is added by
// the caller); empty when the system names none.
QString user_data_base();
