// The main window's command table and the operations on the item list.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "base/config.h"
#include "base/files.h"
#include "download/run_control.h"
#include "intake/item_export.h"
#include "intake/item_removal.h"
#include "remote/app_settings.h"
#include "remote/program_folder.h"
#include "remote/program_info.h"
#include "remote/shortcut_offer.h"
#include "shell/browse_folder.h"
#include "shell/control_ids.h"
#include "shell/desktop.h"
#include "shell/help_window.h"
#include "shell/item_list_model.h"
#include "shell/item_list_view.h"
#include "shell/launchers.h"
#include "shell/main_window.h"
#include "shell/manual_entry_dialog.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/save_file.h"
#include "shell/settings_dialog.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"

// Every command id, whether from a menu entry, a key action or a button, is handled here; an id no
// case names does nothing.
void MainWindow::run_command(int id) {
    switch (id) {
        case ctl::kCmdSettings:
            return open_settings_dialog();
        case ctl::kCmdShortcut:
            return create_desktop_shortcut();
        case ctl::kCmdAbout:
            return show_about_box();
        case ctl::kCmdWebsite:
            open_in_browser(web_.website);
            return;
        case ctl::kCmdHelp:
            // Without a configured page the guide shipped with the program answers.
            if (web_.help.empty()) {
                show_help_window(this);
            } else {
                open_in_browser(web_.help);
            }
            return;
        case ctl::kCmdDeleteRows:
            // The context menu's delete entry removes rows only while the run state is Idle.
            if (run_control().state() == RunState::Idle) remove_selected_items();
            return;
        case ctl::kCmdResetStates:
            return reset_item_states();
        case ctl::kCmdResetFailed:
            return reset_failed_items();
        case ctl::kCmdUndoRemoval:
            return undo_removal();
        case ctl::kCmdExportDone:
            return export_item_urls(ItemState::Done);
        case ctl::kCmdExportSkipped:
            return export_item_urls(ItemState::Skipped);
        case ctl::kCmdExportAll:
            return export_item_urls(kAllItems);
        case ctl::kCmdRemoveDone:
            return remove_items_by_state(ItemState::Done);
        case ctl::kCmdRemoveSkipped:
            return remove_items_by_state(ItemState::Skipped);
        case ctl::kCmdRemoveAll:
            return remove_items_by_state(kAllItems);
        case ctl::kAddItem:
            return open_manual_entry();
        case ctl::kSelectAll:
            return select_all_items();
        case ctl::kInvertSelection:
            return invert_item_selection();
        case ctl::kRemoveSelected:
            return remove_selected_items();
        case ctl::kExportUrls:
            // With every row in one state, show_state_menu runs kCmdExportAll at once; otherwise
            // the user picks a state from export_menu_.
            return show_state_menu(export_menu_, export_, ctl::kCmdExportAll);
        case ctl::kClearItems:
            return show_state_menu(clear_menu_, clear_, ctl::kCmdRemoveAll);
        case ctl::kSizeFilter:
            // Both size fields follow the filter box: they are enabled exactly when it is ticked.
            min_width_->setEnabled(size_filter_->isChecked());
            min_height_->setEnabled(size_filter_->isChecked());
            return;
        case ctl::kChooseFolder:
            return choose_folder();
        case ctl::kOpenFolder:
            open_folder(gbk_text(folder_->text()));
            return;
        case ctl::kStart:
            return start_run();
        case ctl::kPause:
            return pause_or_continue();
        case ctl::kStop:
            return stop_run();
        default:
            return;
    }
}

// ---- the item list -------------------------------------------------------------

void MainWindow::select_all_items() {
    view_->selectAll();
}

void MainWindow::invert_item_selection() {
    // An empty list has no row to make an index for, so nothing is toggled.
    if (list_.count() == 0) return;
    // The range covers row 0, column 0 to the last row, column 1. Toggle with Rows flips every
    // row; for example, three rows with only row 1 selected end with rows 0 and 2 selected.
    QItemSelection every(model_->index(0, 0), model_->index(list_.count() - 1, 1));
    view_->selectionModel()->select(every, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// Removals ask nothing; the last one can be undone (撤销, Ctrl+Z) until the list changes.
void MainWindow::remove_items_by_state(ItemFilter filter) {
    removal_->remove_by_state(filter);
    // After any change to the list, the item count, the controls and the clear button are
    // refreshed.
    list_changed_by_command();
}

void MainWindow::remove_selected_items() {
    // One entry per selected row, in the order selectedRows() gives; the vector is moved into
    // removal_.
    std::vector<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    removal_->remove_rows(std::move(rows));
    list_changed_by_command();
}

// Only between runs, as removing is.
void MainWindow::undo_removal() {
    // Undo is refused during a run or when removal_ holds nothing to undo.
    if (run_control().state() != RunState::Idle || !removal_->can_undo()) return;
    removal_->undo();
    list_changed_by_command();
}

// The entry dialog's callback in entry_dialog() repeats these same three refreshes.
void MainWindow::list_changed_by_command() {
    show_item_count();
    refresh_controls();
    update_clear_button();
}

void MainWindow::reset_item_states() {
    // Every row becomes Ready whatever its state. The context menu offers this whenever the list
    // has rows, in any run state.
    for (int row = 0; row < list_.count(); ++row) item_set_state(row, ItemState::Ready);
}

namespace {

constexpr const char* kMsgItemHasNoAddress = "该宝贝没有网址";

// Returns true at the first row with a failed picture; an empty list gives false. It decides
// whether the context menu enables its reset-failed entry.
bool any_failed_item(const ItemList& list) {
    for (int row = 0; row < list.count(); ++row) {
        if (list.at(row)->failed_pictures.load() > 0) return true;
    }
    return false;
}

}  // namespace

// Items that ended with failed pictures are fetched whole by the next run.
void MainWindow::reset_failed_items() {
    if (run_control().state() != RunState::Idle) return;
    for (int row = 0; row < list_.count(); ++row) {
        // Only rows with failed_pictures above zero go back to Ready; every other row keeps its
        // state.
        if (list_.at(row)->failed_pictures.load() > 0) item_set_state(row, ItemState::Ready);
    }
    update_clear_button();
    refresh_controls();
}

void MainWindow::open_item_page() {
    const ItemRecord* record = list_.at(view_->first_selected_row());
    // With no record for the first selected row, nothing happens and no message appears.
    if (record == nullptr) return;
    if (record->page_url.empty()) {
        message_box(this, kMsgItemHasNoAddress, kCaptionNotice, MsgIcon::Information,
                    MsgButtons::Ok);
        return;
    }
    open_in_browser(record->page_url);
}

void MainWindow::export_item_urls(ItemFilter filter) {
    // The save dialog starts in the download folder with a default file name. folder and path are
    // in/out, and path receives the chosen file.
    std::string folder = download_folder_;
    std::string path = "宝贝地址.txt";
    if (!choose_save_file(this, "宝贝地址保存到...", "文本文件 (*.txt)", nullptr, "txt", &folder,
                          &path)) {
        return;
    }
    // A file that cannot be written completely is refused like one that cannot be made.
    if (!write_item_urls(list_, filter, path.c_str())) {
        message_box(this, "fopen() error!", kCaptionError, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    // The log names the file just written.
    append_log(format_text("宝贝地址已保存到 %s", path.c_str()));
}

// With rows in different states the button offers its menu below itself; otherwise it
// acts on every row at once.
// The first entry stands ready, so that Enter after the button's Alt key picks it.
void MainWindow::show_state_menu(QMenu* menu, QPushButton* button, int single_command) {
    // When all rows share one state, no menu opens and single_command runs directly.
    if (!list_.records_differ_in_state()) return run_command(single_command);
    menu->setActiveAction(menu->actions().value(0));
    // The menu opens at the button's lower-left corner in screen coordinates. popup_menu gives the
    // chosen entry's id, or 0 when the menu is dismissed.
    int chosen = popup_menu(menu, button->mapToGlobal(button->rect().bottomLeft()));
    if (chosen != 0) run_command(chosen);
}

void MainWindow::show_context_menu(const QPoint& position) {
    // Entries are enabled afresh at each opening, because the selection, the run state and the
    // undo record change in between. Each entry carries its command id in data().
    const QList<QAction*> entries = context_menu_->actions();
    for (QAction* entry : entries) {
        int id = entry->data().toInt();
        if (id == ctl::kCmdDeleteRows) entry->setEnabled(view_->selected_row_count() > 0);
        if (id == ctl::kCmdUndoRemoval)
            entry->setEnabled(run_control().state() == RunState::Idle && removal_->can_undo());
        if (id == ctl::kCmdResetStates) entry->setEnabled(list_.count() > 0);
        if (id == ctl::kCmdResetFailed)
            entry->setEnabled(run_control().state() == RunState::Idle && any_failed_item(list_));
    }
    // position is in the viewport's coordinates, so it is mapped from the viewport and not from
    // the view.
    int chosen = popup_menu(context_menu_, view_->viewport()->mapToGlobal(position));
    if (chosen != 0) run_command(chosen);
}

ManualEntryDialog* MainWindow::entry_dialog() {
    // The dialog is made on first use, parented to this window, and kept for every later opening.
    if (entry_dialog_ == nullptr) {
        entry_dialog_ = new ManualEntryDialog(
            list_, settings_, web_.item_data_page,
            [this] {
                show_item_count();
                refresh_controls();
                update_clear_button();
            },
            this);
    }
    return entry_dialog_;
}

SettingsDialog* MainWindow::settings_dialog() const {
    // Returns whatever settings_dialog_ holds, cast to the type open_settings_dialog creates.
    return static_cast<SettingsDialog*>(settings_dialog_.data());
}

// Not modal for the application: a run may go on while it is open; what it saves
// applies from the next run.
void MainWindow::open_settings_dialog() {
    // A second request brings the open dialog to the front rather than making another.
    if (settings_dialog_) {
        settings_dialog_->raise();
        settings_dialog_->activateWindow();
        return;
    }
    auto* dialog = new SettingsDialog(
        run_settings_, Config::default_path(),
        [this](const AppSettings& saved) { run_settings_ = saved; }, this);
    // The dialog deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    settings_dialog_ = dialog;
    // open() returns at once, so this method does not wait for the dialog to close.
    dialog->open();
}

void MainWindow::open_manual_entry(const QString& text) {
    // paste_item_data passes the clipboard text here. After the dialog, the main window is
    // activated and raised again.
    entry_dialog()->open_modal(text);
    activateWindow();
    raise();
}

// ---- menu bar ------------------------------------------------------------------

void MainWindow::show_about_box() {
    std::string text = format_text("%s V%s\n\n\n下载淘宝、天猫宝贝的主图, 颜色分类图, 宝贝描述图。",
                                   kProductName, kProgramVersion);
    // The website line appears only when an address is configured. The licence path appears only
    // when licence_path finds one, while the third-party notices path is always added.
    if (!web_.website.empty()) text += "\n\n\n官网：" + web_.website;
    const std::string folder = find_program_folder();
    text += std::string("\n\n") + kAboutLicence;
    const std::string licence = licence_path(folder);
    if (!licence.empty()) text += "\n许可证全文：" + licence;
    text += "\n第三方组件的许可见：" + third_party_notices_path(folder);
    message_box(this, text, "关于", MsgIcon::Information, MsgButtons::Ok);
}

void MainWindow::create_desktop_shortcut() {
    LauncherResult result = install_launchers({kShortcutName, kProductName});
    // The icon follows result.desktop: Information when the desktop launcher was made, Error
    // otherwise.
    message_box(this, launcher_message(result), kCaptionNotice,
                result.desktop ? MsgIcon::Information : MsgIcon::Error, MsgButtons::Ok);
}

void MainWindow::choose_folder() {
    // Browsing starts from the folder field's current text; cancelling leaves the field,
    // download_folder_ and the stored value as they were.
    std::string path = gbk_text(folder_->text());
    if (browse_for_folder(this, "图片下载到：", &path, 1, &settings_)) {
        // download_folder_ is also the starting folder of the export dialog and the value quit_now
        // stores.
        download_folder_ = path;
        folder_->setText(ui_text(path));
        // Kept at once: a run may be going on, and the process may end from the worker.
        settings_.reg_write_string(kProgramKey, kValueDownloadFolder, download_folder_);
    }
}
