#pragma once
// The one way the window side runs a file dialog: the save dialog and the folder
// browser, on QFileDialog. Paths come back as the dialog gives them (absolute, UTF-16);
// the callers (save_file.h, browse_folder.h) check and convert them.
//
// Tests install a FileDialogScript: every dialog is then recorded and answered from it
// instead of being shown. Window thread only.
#include <QSize>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

struct SaveDialogRequest {
    QString title;
    QStringList filters;   // "文本文件 (*.txt)" and the like
    int filter_index = 1;  // 1-based, the filter shown first
    QString default_suffix;
    QString folder;  // initial folder; empty or missing: the nearest parent, else home
    QString name;    // proposed file name, may be empty
};

struct FolderDialogRequest {
    QString title;
    QString start;  // folder shown first; empty or missing: the nearest parent, else home
    bool allow_new_folder = true;
    QSize size;  // invalid: the dialog's own size
};

// The chosen path, or nullopt when cancelled. *filter_index receives the chosen filter.
std::optional<QString> run_save_dialog(QWidget* owner, const SaveDialogRequest& request,
                                       int* filter_index);
std::optional<QString> run_folder_dialog(QWidget* owner, const FolderDialogRequest& request);

// The folder browser as run_folder_dialog shows it (Qt's own dialog, never the
// desktop's), not yet shown.
std::unique_ptr<QFileDialog> make_folder_dialog(QWidget* owner, const FolderDialogRequest& request);

class FileDialogScript {
public:
    FileDialogScript();  // installs itself for the whole process until destroyed
    ~FileDialogScript();
    FileDialogScript(const FileDialogScript&) = delete;
    FileDialogScript& operator=(const FileDialogScript&) = delete;

    // The next answers; nullopt cancels. Dialogs beyond the queue are cancelled.
    void next_save_file(std::optional<QString> path, int filter_index = 1);
    void next_folder(std::optional<QString> path);

    const std::vector<SaveDialogRequest>& save_requests() const { return save_requests_; }
    const std::vector<FolderDialogRequest>& folder_requests() const { return folder_requests_; }

    // Called by the run_* functions.
    std::optional<QString> take_save(const SaveDialogRequest& request, int* filter_index);
    std::optional<QString> take_folder(const FolderDialogRequest& request);

private:
    std::deque<std::pair<std::optional<QString>, int>> save_answers_;
    std::deque<std::optional<QString>> folder_answers_;
    std::vector<SaveDialogRequest> save_requests_;
    std::vector<FolderDialogRequest> folder_requests_;
};
