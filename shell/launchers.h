#pragma once
// The program's launchers, as the menu entry "快捷方式" and the start-up offer make them:
// one on the desktop (in the folder that xdg-user-dirs names, made when missing) and one
// in the applications menu ($XDG_DATA_HOME/applications), with the program's icon put
// into the icon theme where the desktop looks for it ($XDG_DATA_HOME/icons/hicolor).
// An installed program has its menu entry and icons from the installation: it writes
// only the desktop launcher, so nothing of the user's shadows the installation's entry
// or outlives its removal. Window thread only.
#include <string>

#include "remote/program_folder.h"

struct LauncherNames {
    std::string name;     // shown name (GBK), also the desktop launcher's file name
    std::string comment;  // GBK
};

struct LauncherResult {
    bool desktop = false;       // the desktop launcher was written
    bool menu = false;          // the menu entry was written
    std::string desktop_error;  // why not (GBK), else empty
    std::string menu_error;
    std::string icon_error;  // the icon could not be put into the theme (GBK), else empty
};

// The icon's name in the theme and the menu entry's file name (without ".desktop").
inline constexpr const char* kLauncherId = kInstalledName;

// Writes the launchers for the running program, replacing older ones.
LauncherResult install_launchers(const LauncherNames& names);
// The same for the program at `program_path` (GBK), in a build tree or an installation.
LauncherResult install_launchers(const LauncherNames& names, const std::string& program_path);

// The message for the user (GBK): "在桌面上成功创建了一个快捷方式" or
// "在桌面上创建快捷方式失败" with the reason, and what became of the menu entry when
// it differs.
std::string launcher_message(const LauncherResult& result);
