#include "shell/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <utility>

#include "shell/translations.h"
#include "shell/ui_text.h"

namespace {

FileDialogScript* g_script = nullptr;

// The folder a dialog opens at: the given one, else its nearest existing parent, else the
// user's home (never the working folder of the process).
QString existing_folder(const QString& wanted) {
    if (wanted.isEmpty()) return QDir::homePath();
    QString folder = QDir::cleanPath(QDir(wanted).absolutePath());
    for (;;) {
        if (QFileInfo(folder).isDir()) return folder;
        QString parent = QFileInfo(folder).path();
        if (parent == folder) return QDir::homePath();
        folder = parent;
    }
}

// The columns of the dialog's file list that Qt writes in the system's language whatever
// the translation: the kind ("Folder", or the system's name of the file type) and the
// date, shown here in Chinese and in the Chinese locale's format.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kKindColumn = 2;
    static constexpr int kDateColumn = 3;

    static QString date_text(const QDateTime& when) {
        return interface_locale(QLocale::system()).toString(when, QLocale::ShortFormat);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kKindColumn) return kind(files->fileInfo(source));
        if (index.column() == kDateColumn) return date_text(files->lastModified(source));
        return QIdentityProxyModel::data(index, role);
    }

private:
    static QString kind(const QFileInfo& info) {
        if (info.isDir()) return ui_text("文件夹");
        if (info.suffix().isEmpty()) return ui_text("文件");
        return info.suffix() + ui_text(" 文件");
    }
};

// Qt sizes the kind and date columns of its file list for English sample texts; the
// Chinese ones are wider and would show cut ("2026/1...").
void fit_chinese_columns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;
    const QFontMetrics metrics(view->font());
    // The view keeps a margin on each side of a cell's text, and a little air looks better.
    const int margins =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
        metrics.averageCharWidth();
    const QString widest_date =
        ChineseFileColumns::date_text(QDateTime(QDate(2088, 12, 28), QTime(23, 58)));
    const QString widest_kind = ui_text("文件夹");
    QHeaderView* header = view->header();
    for (auto [column, text] : {std::pair{ChineseFileColumns::kDateColumn, widest_date},
                                std::pair{ChineseFileColumns::kKindColumn, widest_kind}}) {
        const int wanted = metrics.horizontalAdvance(text) + margins;
        if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
    }
}

// Qt's own dialog, which speaks the program's language (translations.h); the desktop's
// dialog would speak the system's.
void make_own_dialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    fit_chinese_columns(dialog);
}

}  // namespace

std::unique_ptr<QFileDialog> make_folder_dialog(QWidget* owner,
                                                const FolderDialogRequest& request) {
    auto dialog =
        std::make_unique<QFileDialog>(owner, request.title, existing_folder(request.start));
    make_own_dialog(*dialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only dialog offers no "new folder" button.
    dialog->setOption(QFileDialog::ReadOnly, !request.allow_new_folder);
    if (request.size.isValid()) {
        dialog->resize(request.size);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QSize room = screen->availableGeometry().size();
            dialog->move((room.width() - request.size.width()) / 2,
                         (room.height() - request.size.height()) / 2);
        }
    }
    return dialog;
}

std::optional<QString> run_save_dialog(QWidget* owner, const SaveDialogRequest& request,
                                       int* filter_index) {
    if (g_script != nullptr) return g_script->take_save(request, filter_index);

    QFileDialog dialog(owner, request.title, existing_folder(request.folder));
    make_own_dialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilters(request.filters);
    int index = request.filter_index - 1;
    if (index >= 0 && index < request.filters.size()) {
        dialog.selectNameFilter(request.filters.at(index));
    }
    dialog.setDefaultSuffix(request.default_suffix);
    if (!request.name.isEmpty()) dialog.selectFile(request.name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    if (filter_index != nullptr) {
        *filter_index = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter())) + 1;
    }
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

std::optional<QString> run_folder_dialog(QWidget* owner, const FolderDialogRequest& request) {
    if (g_script != nullptr) return g_script->take_folder(request);

    std::unique_ptr<QFileDialog> dialog = make_folder_dialog(owner, request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(dialog->selectedFiles().constFirst());
}

FileDialogScript::FileDialogScript() {
    g_script = this;
}

FileDialogScript::~FileDialogScript() {
    if (g_script == this) g_script = nullptr;
}

void FileDialogScript::next_save_file(std::optional<QString> path, int filter_index) {
    save_answers_.emplace_back(std::move(path), filter_index);
}

void FileDialogScript::next_folder(std::optional<QString> path) {
    folder_answers_.push_back(std::move(path));
}

std::optional<QString> FileDialogScript::take_save(const SaveDialogRequest& request,
                                                   int* filter_index) {
    save_requests_.push_back(request);
    if (save_answers_.empty()) return std::nullopt;
    auto [path, index] = std::move(save_answers_.front());
    save_answers_.pop_front();
    if (path && filter_index != nullptr) *filter_index = index;
    return path;
}

std::optional<QString> FileDialogScript::take_folder(const FolderDialogRequest& request) {
    folder_requests_.push_back(request);
    if (folder_answers_.empty()) return std::nullopt;
    std::optional<QString> path;
    if (folder_answers_.front()) path = *folder_answers_.front();
    folder_answers_.pop_front();
    return path;
}
