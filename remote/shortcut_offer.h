#pragma once
// The offer, once at start, to put a launcher for the program on the desktop. It is
// not made when the launcher is already there or when the user asked never to be asked
// again (the marker file "no_shortcut.txt" in the marker folder: the program folder, or
// the user's configuration folder for an installed program, see shortcut_marker_folder).
// It asks nothing itself: the window asks, and tells it a "不用再提示". Window thread only.
#include <string>
#include <string_view>

// Name of the desktop launcher (GBK) and of the marker file.
inline constexpr const char* kShortcutName = "下载淘宝宝贝图片";
inline constexpr const char* kNoShortcutMarker = "no_shortcut.txt";
extern const char* const kMsgShortcutQuestion;
// The three buttons of the question: create it, never ask again, ask at the next start.
struct ShortcutButtons {
    const char* yes;
    const char* never;
    const char* later;
};
extern const ShortcutButtons kShortcutButtons;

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
    Due,             // the question is to be asked
};

ShortcutOffer shortcut_offer_due(std::string_view desktop_folder, std::string_view marker_folder);
// "不用再提示": writes the marker file, making its folder when it is missing.
void decline_shortcut_offer(std::string_view marker_folder);
