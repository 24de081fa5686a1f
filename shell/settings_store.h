#pragma once
// SettingsStore: the values the program remembers between runs, kept in an INI file in
// the user's configuration folder (QSettings, user scope, organisation "ZelvoPictrove"),
// and on Windows under the registry key HKEY_CURRENT_USER\SOFTWARE\ZelvoPictrove
// (user_places.h).
//
// Each operation opens the file, does one read or one write and lets go; nothing is
// cached between calls and nothing is ever shown. Results are 1 on success and 0 on
// failure; a failed read leaves *out untouched, so the caller's default stays. The
// file is created by the first write. Window thread only.
//
// A sub key is a group of the file: kProgramKey holds the program's own values,
// kShellKey the values the folder browser shares with the desktop.
//
// The operations keep the registry's names (string, dword = unsigned 32-bit number) so
// that the callers read the same on either store.
#include <QSettings>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kProgramKey = "";
inline constexpr std::string_view kShellKey = "Explorer";

// Value names of the program (GBK-free ASCII) and their defaults.
inline constexpr const char* kValueDownloadFolder = "file_dlg_choose_download_to";
inline constexpr const char* kValueMainPictures = "download_zhutu";
inline constexpr const char* kValueColourPictures = "download_color_image";
inline constexpr const char* kValueDescPictures = "download_pc_desc_image";
inline constexpr const char* kValueSaveAddress = "save_baobei_url";
inline constexpr const char* kValueCheckDescCount = "check_desc_img_count";
// The size filter (box 0 or 1, the two numbers as texts) and the main window's size,
// place and state (Qt's saved geometry, base64).
inline constexpr const char* kValueSizeFilter = "filter_desc_img_size";
inline constexpr const char* kValueMinWidth = "filter_min_width";
inline constexpr const char* kValueMinHeight = "filter_min_height";
inline constexpr const char* kValueWindowGeometry = "main_window_geometry";
// The folder browser's remembered size, under kShellKey.
inline constexpr const char* kValueBrowseWidth = "Browse For Folder Width";
inline constexpr const char* kValueBrowseHeight = "Browse For Folder Height";

// Room for a stored folder: its text and the terminating zero must fit, so a folder of
// this many GBK bytes or more cannot be read.
inline constexpr std::size_t kFolderCapacity = 260;

class SettingsStore {
public:
    // The user's store: <configuration folder>/ZelvoPictrove/settings.ini, or the registry
    // key on Windows.
    SettingsStore();
    // Another file (UTF-8 path), for tests and for a portable set-up.
    explicit SettingsStore(std::string utf8_file);

    // Reads a text into *out (GBK). Fails when the value is absent, has no GBK form, or
    // needs more than `capacity` bytes with its terminating zero.
    int reg_read_string(std::string_view sub_key, std::string_view name, std::string* out,
                        std::size_t capacity) const;
    int reg_write_string(std::string_view sub_key, std::string_view name, std::string_view gbk);
    // Reads an unsigned 32-bit number; fails when the value is absent or no such number.
    int reg_read_dword(std::string_view sub_key, std::string_view name, std::uint32_t* out) const;
    int reg_write_dword(std::string_view sub_key, std::string_view name, std::uint32_t value);

    // The file's path (UTF-8), or the registry key.
    const std::string& file_path() const { return file_; }

private:
    std::string file_;
    QSettings::Format format_ = QSettings::IniFormat;
};
