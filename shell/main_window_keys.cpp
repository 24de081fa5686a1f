// The main window's keys beyond each control's own: Tab walks the controls once each in
// the order they are read (the list is one stop), F1 opens the help, F10 (or Alt alone)
// goes to the menu bar, Ctrl+Z undoes the last removal, and Ctrl+V adds the
// clipboard's item data through the entry dialog, filled in. A field that takes text
// keeps Ctrl+V for itself. The buttons carry their own Alt keys in their texts.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/control_ids.h"
#include "shell/item_list_view.h"
#include "shell/main_window.h"

void MainWindow::build_keys() {
    // The run buttons come after every choice they act on: the contents, the filter and
    // the folder.
    QWidget* const order[] = {
        view_,         add_,         select_all_,    invert_,          remove_,
        export_,       clear_,       main_pictures_, colour_pictures_, desc_pictures_,
        save_address_, size_filter_, min_width_,     min_height_,      folder_,
        choose_,       open_,        start_,         pause_,           stop_,
        log_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    log_->setTabChangesFocus(true);

    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("helpKey"));
    help->setShortcut(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, [this] { run_command(ctl::kCmdHelp); });
    addAction(help);

    // A field that takes text keeps Ctrl+Z for its own undo.
    auto* undo = new QAction(this);
    undo->setObjectName(QStringLiteral("undoKey"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, this, [this] { run_command(ctl::kCmdUndoRemoval); });
    addAction(undo);

    // F10 takes the keyboard to the menu bar, as Alt alone does.
    auto* menu_key = new QAction(this);
    menu_key->setObjectName(QStringLiteral("menuKey"));
    menu_key->setShortcut(Qt::Key_F10);
    connect(menu_key, &QAction::triggered, this, [this] { focus_menu_bar(); });
    addAction(menu_key);

    auto* paste = new QAction(this);
    paste->setObjectName(QStringLiteral("pasteKey"));
    paste->setShortcut(QKeySequence::Paste);
    connect(paste, &QAction::triggered, this, [this] { paste_item_data(); });
    addAction(paste);
}

// The menu bar answers Alt alone (menu_bar_style); F10 gives it the same key.
void MainWindow::focus_menu_bar() {
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : this;
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void MainWindow::paste_item_data() {
    // Items are added only where the add button would (never during a run).
    if (!add_->isEnabled()) return;
    open_manual_entry(QGuiApplication::clipboard()->text());
}
