#pragma once
// The platform's side of shortcut.h: writing one checked shortcut to its file. A POSIX
// body (shortcut_file_posix.cpp: a freedesktop launcher) and a Windows body
// (shortcut_file_windows.cpp: a shell link, .lnk); the build picks one.
#include <string>

// One shortcut, its texts checked (no control bytes) and GBK but the name (UTF-8).
struct ShortcutFile {
    const char* utf8_name;   // shown name (a launcher's; a shell link shows its file's name)
    const char* categories;  // menu categories (a launcher's only)
    const char* target;
    const char* arguments;
    const char* link_path;
    const char* description;
    int show_command;  // a shell link's (0: the default); a launcher has none
    const char* working_folder;
    const char* icon_path;
    int icon_index;
};

// Writes (or replaces) the shortcut; false with errno set when it could not be written.
bool write_shortcut_file(const ShortcutFile& file);
