#pragma once
// The folder the program runs from, and the check that it was not started from inside
// an archive viewer's temporary folder. Paths are GBK.
#include <string>
#include <string_view>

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

// True when the folder holds a '$' and the exact text "\Temp\", as the folders of an
// archive viewer that runs a program without unpacking it do.
bool started_from_archive(std::string_view program_folder);

// Shown (caption "提示", error icon) before the unpacking help page opens and the
// program ends with -1.
extern const char* const kMsgStartedFromArchive;
