#pragma once
// The platform's side of launchers.h: where the launchers go and which icon they show. A
// POSIX body (launcher_places_posix.cpp: freedesktop launchers, the icon put into the icon
// theme) and a Windows body (launcher_places_windows.cpp: shell links on the desktop and
// in the start menu, the icon inside the program); the build picks one.
#include <QString>
#include <string>

#include "shell/launchers.h"

struct LauncherPlaces {
    QString desktop_folder;  // empty when the system names none
    QString desktop_file;    // the launcher's file name in it
    QString menu_folder;     // empty when the installation has its own menu entry
    QString menu_file;
    std::string icon;  // GBK, for the launcher; empty without one
};

// The places for the program at `program` (GBK); an icon that could not be put where the
// launchers find it gives its reason in *icon_error (GBK).
LauncherPlaces launcher_places(const LauncherNames& names, const std::string& program,
                               std::string* icon_error);

// Makes the folder; false with the reason for the user (GBK).
bool make_launcher_folder(const QString& folder, std::string* error);
