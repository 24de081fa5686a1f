#pragma once
// The folder the program runs from, and the check that it was not started from inside
// an archive viewer's temporary folder. Paths are GBK.
#include <string>
#include <string_view>
#include <vector>

// The executable's path with everything from its last separator removed; an executable
// in a root ("/zelvo", "C:\zelvo.exe") keeps the separator. An empty path or one without
// a separator gives `current_folder`.
std::string program_folder_from(std::string_view exe_path, std::string_view current_folder);

// program_folder_from for this process (/proc/self/exe and the current folder), as GBK.
std::string find_program_folder();

// Name of the program's folder under <prefix>/share in an installation, also the name of
// its menu entry and of its icon in the theme.
inline constexpr const char* kInstalledName = "zelvo-pictrove";

// "<prefix>/share/zelvo-pictrove" when the program runs from "<prefix>/bin" of an
// installation (that folder exists), else empty: a program in a build tree has none.
// Found from the program's own folder, so a moved prefix works. Paths are GBK.
std::string installed_data_folder(std::string_view program_folder);

// The folder that keeps the user's answer "不用再提示": the program folder, or for an
// installed program, whose folder the user may not write and which every user shares,
// the user's configuration folder ($XDG_CONFIG_HOME or ~/.config, then ZelvoPictrove;
// %APPDATA%\ZelvoPictrove on Windows). On Windows a program is installed when its
// installer's uninstall.exe is beside it: uninstalling removes that folder whole.
std::string shortcut_marker_folder(std::string_view program_folder);

// True when the program runs from a temporary folder, as it does when an archive viewer
// runs it without unpacking it: one of `temporary_folders` or below it (a root names
// none), a folder "AppData\Local\Temp" (where Windows keeps the user's by default),
// a folder an archiver names as its own ("Temp1_<name>.zip" of Windows Explorer, "7zO"
// and the like of 7-Zip, "Rar$EX" and the like of WinRAR), or one holding a '$' and
// the exact text "\Temp\" (the rule it always had). Either separator; letters
// compare without case.
bool started_from_archive(std::string_view program_folder,
                          const std::vector<std::string>& temporary_folders);

// The user's temporary folders as the environment names them (TEMP, TMP; GBK): on
// Windows the folders archive viewers unpack into, on POSIX usually none.
std::vector<std::string> user_temporary_folders();

// Shown (caption "提示", error icon) before the unpacking help page opens and the
// program ends with -1.
extern const char* const kMsgStartedFromArchive;
