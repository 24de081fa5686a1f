#pragma once
// Desktop launchers: the platform's form of a shortcut, a freedesktop ".desktop" file
// marked executable so that the desktop offers to start it, or on Windows a shell link
// (.lnk; shortcut_file.h). Paths and texts are GBK; a launcher itself is UTF-8 as the
// format wants. Any thread.
#include <string>

// Results of create_shortcut.
inline constexpr int kShortcutOk = 0;
inline constexpr int kShortcutInvalidArgument = -1;  // a missing, empty or unusable argument
inline constexpr int kShortcutWriteFailed = -2;      // the file could not be written

// Writes (or replaces) the launcher at `link_path` that starts `target` with `arguments`
// (appended to the command line as they stand) in `working_folder`, with `description`
// as its comment and `icon_path` as its icon; empty description, working folder and icon
// are left out. Refused: a null or empty target or link path, a null arguments,
// description, working folder or icon path, a negative show command or icon index, or a
// text holding a control character (it would break the file's lines). The show command
// and the icon index have no form in a launcher and only pass the checks.
int create_shortcut(const char* target, const char* arguments, const char* link_path,
                    const char* description, int show_command, const char* working_folder,
                    const char* icon_path, int icon_index);

// As create_shortcut, with the launcher's shown name (UTF-8) given rather than taken from
// the file's name (a menu entry's file name is an identifier), and the menu categories
// ("Network;Graphics;", may be empty). On kShortcutWriteFailed errno tells why.
int create_named_shortcut(const char* utf8_name, const char* categories, const char* target,
                          const char* arguments, const char* link_path, const char* description,
                          int show_command, const char* working_folder, const char* icon_path,
                          int icon_index);

// Folder identifiers understood by special_folder_path.
inline constexpr int kFolderDesktop = 0;

// The folder's path (GBK), without creating it. 1 on success, 0 for an unknown
// identifier or a path without a GBK form.
int special_folder_path(int folder_id, std::string* path);
