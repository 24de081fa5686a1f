#pragma once
// The offer, once at start, to put a launcher for the program on the desktop. It is
// not made when the launcher is already there or when the user asked never to be asked
// again (the marker file "no_shortcut.txt" in the marker folder: the program folder, or
// the user's configuration folder for an installed program, see shortcut_marker_folder).
// Window thread only.
#include <string>
#include <string_view>

#include "remote/startup_host.h"

// Name of the desktop launcher (GBK) and of the marker file.
inline constexpr const char* kShortcutName = "下载淘宝宝贝图片";
inline constexpr const char* kNoShortcutMarker = "no_shortcut.txt";
extern const char* const kMsgShortcutQuestion;
// The three buttons of the question.
extern const ButtonLabels kShortcutButtons;

// The desktop launcher's file name ending: a shell link on Windows, a freedesktop
// launcher elsewhere.
#ifdef _WIN32
inline constexpr const char* kLauncherFileEnding = ".lnk";
#else
inline constexpr const char* kLauncherFileEnding = ".desktop";
#endif

// "<desktop>/下载淘宝宝贝图片" and kLauncherFileEnding (GBK).
std::string desktop_launcher_path(std::string_view desktop_folder);
// "<marker folder>/no_shortcut.txt" (GBK).
std::string no_shortcut_marker_path(std::string_view marker_folder);

enum class ShortcutOffer {
    LauncherExists,  // not asked
    MarkerExists,    // not asked
    Created,         // "是": the host created the launcher (and reported the result)
    NeverAgain,      // "不用再提示": the marker file was written
    Later,           // "否" or the box closed: asked again at the next start
};

// "不用再提示" makes the marker folder when it is missing.
ShortcutOffer offer_desktop_shortcut(std::string_view desktop_folder,
                                     std::string_view marker_folder, StartupHost& host);
