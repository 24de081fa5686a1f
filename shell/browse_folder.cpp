/*
 * Runs the folder browser at a remembered size and checks the folder the user picks.
 * settle_browse_size reads the desktop's stored size, enlarges a too-small one once per run and
 * writes it back. It keeps the result in a BrowseSizeState that lives for the whole process.
 * browse_for_folder loops: a path that GBK cannot hold, or a missing folder, is reported and the
 * browser reopens. A folder that is too long ends with 0, and a valid folder goes into *path.
 */
#include "shell/browse_folder.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include "base/files.h"
#include "shell/file_dialog.h"
#include "shell/message_box.h"
#include "shell/save_file.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"

const char* const kMsgFolderMissing = "文件夹 '%s' 不存在";

QSize settle_browse_size(SettingsStore& settings, QSize area, BrowseSizeState* state) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (settings.reg_read_dword(kShellKey, kValueBrowseWidth, &width) &&
        settings.reg_read_dword(kShellKey, kValueBrowseHeight, &height)) {
        // For example, a 1920x1040 work area gives a smallest size of 768x572.
        int least_width = static_cast<int>(0.4 * area.width());
        int least_height = static_cast<int>(0.55 * area.height());
        // Widened to 64 bits so that the comparisons with int sizes are signed.
        std::int64_t w = width;
        std::int64_t h = height;
        // Enlarging needs both sides below the smallest size. A size too small on only one side is
        // kept as stored when it fits the area.
        if (!state->settled && w < least_width && h < least_height) {
            state->settled = true;
            // settled is set before the writes, so a failed write is not retried in this run.
            if (settings.reg_write_dword(kShellKey, kValueBrowseWidth, least_width) &&
                settings.reg_write_dword(kShellKey, kValueBrowseHeight, least_height)) {
                state->width = least_width;
                state->height = least_height;
            }
        } else if (w < area.width() && h < area.height()) {
            state->width = static_cast<int>(w);
            state->height = static_cast<int>(h);
            state->settled = true;
        }
    }
    // No size was ever settled, so the result is an invalid QSize.
    if (state->width < 0 || state->height < 0) return {};
    return {state->width, state->height};
}

int browse_for_folder(QWidget* owner, std::string_view title, std::string* path, int new_folder,
                      SettingsStore* settings) {
    // Static, so the once-per-run enlargement covers every browser this process opens.
    static BrowseSizeState size_state;
    FolderDialogRequest request;
    request.title = ui_text(title);
    request.start = ui_text(*path);
    request.allow_new_folder = new_folder != 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (settings != nullptr && screen != nullptr) {
        request.size =
            settle_browse_size(*settings, screen->availableGeometry().size(), &size_state);
    }
    for (;;) {
        std::optional<QString> chosen = run_folder_dialog(owner, request);
        if (!chosen) return 0;
        // Shown and stored as the system writes paths (backslashes on Windows).
        *chosen = QDir::toNativeSeparators(*chosen);
        std::optional<std::string> folder = gbk_exact(*chosen);
        if (!folder) {
            message_box(owner, format_text(kMsgPathNotUsable, gbk_text(*chosen).c_str()),
                        kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        } else if (!folder_exists(folder->c_str())) {
            message_box(owner, format_text(kMsgFolderMissing, folder->c_str()), kCaptionNotice,
                        MsgIcon::Error, MsgButtons::Ok);
        } else if (folder->size() + 1 > kMaxPathBytes) {
            // Counted with the separator that every path built inside it adds.
            message_box(
                owner,
                format_text(kMsgFolderTooLong, kMaxPathInt, static_cast<int>(folder->size()) + 1,
                            folder->c_str(), kMaxPathInt),
                kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
            // A folder that is too long ends the browsing instead of reopening the browser.
            return 0;
        } else {
            *path = std::move(*folder);
            return 1;
        }
        // The browser reopens at what was chosen so that the user can correct it.
        request.start = *chosen;
    }
}
