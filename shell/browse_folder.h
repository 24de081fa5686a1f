#pragma once
// The folder browser. Its size is remembered with the desktop's values "Browse For
// Folder Width" and "Browse For Folder Height" (settings_store.h, kShellKey): a size
// smaller than 40% x 55% of the work area is enlarged to that once per run and written
// back. A typed folder that does not exist is reported and the browser opens again; a
// folder longer than 259 bytes is refused like in the save dialog. Paths are GBK.
// Window thread only.
#include <QSize>
#include <string>
#include <string_view>

class QWidget;
class SettingsStore;

// The remembered size for this run, process-wide as the desktop's own is.
struct BrowseSizeState {
    int width = -1;  // -1: no size yet
    int height = -1;
    bool settled = false;
};

// Applies the remembered-size rule for a work area of `area` and returns the size to
// use (invalid when there is none).
QSize settle_browse_size(SettingsStore& settings, QSize area, BrowseSizeState* state);

// Runs the browser titled `title`, starting at *path; on confirmation *path holds the
// chosen folder and the result is 1, otherwise 0 and *path is unchanged. `new_folder`
// 0 hides the new-folder button. `settings` may be null (no remembered size).
int browse_for_folder(QWidget* owner, std::string_view title, std::string* path, int new_folder,
                      SettingsStore* settings);

// "文件夹 '%s' 不存在" (GBK).
extern const char* const kMsgFolderMissing;
