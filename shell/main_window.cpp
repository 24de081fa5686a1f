/*
 * Builds the main window's widgets at the places main_window_layout gives them, wires buttons,
 * menu-bar entries and signals to run_command(), and gives other threads ways into the window. The
 * constructor sets the run defaults, makes the run-event queue, builds the controls, then sizes
 * and places the window. Callers on other threads go through on_window_thread(), which blocks
 * until the task has run on the window thread. Log lines take a separate path: append_log() stamps
 * them and posts them to the RunEventQueue, which hands them in batches to write_log_lines() on
 * the window thread.
 */
#include "shell/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <algorithm>

#include "base/limits.h"
#include "base/text_utils.h"
#include "download/run_control.h"
#include "intake/item_removal.h"
#include "shell/control_ids.h"
#include "shell/desktop.h"
#include "shell/item_list_model.h"
#include "shell/item_list_view.h"
#include "shell/main_window_layout.h"
#include "shell/message_box.h"
#include "shell/picture_status.h"
#include "shell/run_event_queue.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"
#include "shell/window_hosts.h"
#include "shell/window_icon.h"
#include "shell/worker_tracker.h"

// Passed through ui_text() for the window title.
const char* const kProductName = "Zelvo淘宝宝贝图片下载工具";

namespace {

using main_window_layout::place_of;

// The client area's size, as fit_client_size() is asked to make it; the window's first size is
// read only after that fit.
constexpr int kClientWidth = 750;
constexpr int kClientHeight = 620;
// Four characters, so a size field holds at most 9999.
constexpr int kSizeFieldChars = 4;
// The log is emptied before it would come within this many characters of its limit.
constexpr int kLogLimit = 131072;
// With kLogLimit 131072, the log is emptied once its counted length reaches 130049.
constexpr int kLogRoom = 1023;
constexpr int kStatusCountWidth = 160;
constexpr int kStatusMinHeight = 19;
// Applied as a left margin on the item count and a right margin on the picture status.
constexpr int kStatusTextInset = 6;  // pixels between a status text and the window's edge

// The menu bar's style: the desktop's own, with Alt alone reaching the bar.
class MenuBarStyle : public QProxyStyle {
public:
    // Returning 1 turns on Alt-key navigation of the menu bar; every other hint is left to the
    // desktop's own style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Names the control and puts it at its first place (main_window_layout.h).
void place_control(QWidget* widget, int id, const ControlPlace& row) {
    // The object name comes from the layout row. An id of 0 sets no "controlId" property, so
    // control() cannot find such a widget by a real id.
    widget->setObjectName(QLatin1String(row.name));
    if (id != 0) widget->setProperty("controlId", id);
    widget->setGeometry(row.place);
}

QCheckBox* make_check(QWidget* parent, int id, const ControlPlace& row, const char* text) {
    auto* box = new QCheckBox(ui_text(text), parent);
    place_control(box, id, row);
    return box;
}

QLabel* make_label(QWidget* parent, const ControlPlace& row, const char* text) {
    auto* label = new QLabel(ui_text(text), parent);
    place_control(label, 0, row);
    return label;
}

QLineEdit* make_size_field(QWidget* parent, int id, const ControlPlace& row) {
    // Starts at 200. The validator's "[0-9]*" accepts only digits but also accepts an empty field,
    // so the text can be empty when it is read.
    auto* field = new QLineEdit(QStringLiteral("200"), parent);
    place_control(field, id, row);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setMaxLength(kSizeFieldChars);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}

// A container inside a group box: it only places its children.
QWidget* make_container(QGroupBox* group, const ControlPlace& row) {
    auto* container = new QWidget(group);
    place_control(container, 0, row);
    return container;
}

// An entry with id 0 becomes a separator and its text is ignored. Other entries store their id in
// the action's data, and no triggered signal is connected here, so choosing an entry runs nothing
// by itself.
QMenu* make_menu(QWidget* parent, const char* name,
                 std::initializer_list<std::pair<int, const char*>> entries) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(name));
    for (auto [id, text] : entries) {
        if (id == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(ui_text(text))->setData(id);
        }
    }
    return menu;
}

void set_white_background(QWidget* widget) {
    QPalette colours = widget->palette();
    // Only the Base role changes, which is the colour behind the text of a line edit or plain-text
    // edit.
    colours.setColor(QPalette::Base, Qt::white);
    widget->setPalette(colours);
}

}  // namespace

// run_events_ must exist before build_controls(), and layout_.room_to_give() is only meaningful
// after build_layout() has run inside build_controls().
MainWindow::MainWindow(SettingsStore& settings, WebAddresses web, ItemList& list, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      web_(std::move(web)),
      list_(list),
      worker_(std::make_shared<WorkerTracker>()),
      removal_(std::make_unique<ItemRemoval>(list)),
      download_host_(make_download_host(*this)) {
    setObjectName(QStringLiteral("mainWindow"));
    // One picture at a time, without retry or content check, until set_run_settings().
    run_settings_.download_parallel = 1;
    run_settings_.download_retries = 0;
    run_settings_.download_check_content = false;
    // The queue is parented to the window. Its callback writes each delivered batch of log lines
    // through write_log_lines().
    run_events_ = new RunEventQueue(
        [this](const std::vector<std::string>& lines) { write_log_lines(lines); }, this);
    setWindowTitle(ui_text(kProductName));
    setWindowIcon(window_icon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    build_controls();
    fit_client_size(this, kClientWidth, kClientHeight, progress_);
    // Taken after the fit and before restore_window_geometry(), so it is the built size, not the
    // remembered one.
    first_size_ = size();
    // Lower than at first only by what the list and the log can give up (small screens).
    setMinimumSize(first_size_ - QSize(0, layout_.room_to_give()));
    center_on_screen(this);
    // Runs after centering, so a remembered size and place override the centred one.
    restore_window_geometry();
    // Open failures are reported as an error box over this window. The destructor clears this
    // report first, so no report reaches a destroyed window.
    set_open_failure_report([this](const std::string& message) {
        message_box(this, message, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
    });
}

MainWindow::~MainWindow() {
    set_open_failure_report(nullptr);
    // A worker still running talks to this window; it is answered until it returns.
    worker_->wait([] { QCoreApplication::processEvents(); });
}

// ---- building ----------------------------------------------------------------

void MainWindow::build_controls() {
    auto* client = new QWidget(this);
    client->setObjectName(QLatin1String(main_window_layout::kClient));
    setCentralWidget(client);

    // The build_* steps come first because connect_signals() and build_keys() need the widgets to
    // exist. The font is applied after every child has been made.
    build_list_and_buttons(client);
    build_download_group(client);
    build_filter_group(client);
    build_folder_and_run_rows(client);
    build_menus();
    build_status_bar();
    apply_ui_font_to_children(this);
    connect_signals();
    build_keys();

    // These commands start disabled; refresh_controls() enables them once the list has rows.
    for (QWidget* control : {select_all_, invert_, remove_, export_, clear_, start_}) {
        control->setEnabled(false);
    }
    restore_check_boxes();
    min_width_->setEnabled(false);
    min_height_->setEnabled(false);
    restore_size_filter();
    open_->setEnabled(false);
    // download_folder_ is still empty at this point, so the text does not change and textChanged
    // does not fire; open_ stays disabled. Any later change of the text through
    // set_download_folder() fires the signal and enables open_.
    folder_->setText(ui_text(download_folder_));
    build_layout();
}

// With autoDefault off, focusing the button never makes it a default button that Enter would
// press. A click runs the command with the button's own id.
QPushButton* MainWindow::make_button(QWidget* parent, int id, const ControlPlace& row,
                                     const char* text) {
    auto* button = new QPushButton(ui_text(text), parent);
    place_control(button, id, row);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] { run_command(id); });
    return button;
}

void MainWindow::build_list_and_buttons(QWidget* client) {
    view_ = new ItemListView(client);
    place_control(view_, ctl::kItemList, place_of("itemList"));
    // The model is parented to the window, not the view, and shows list_ directly.
    model_ = new ItemListModel(list_, this);
    view_->setModel(model_);

    add_ = make_button(client, ctl::kAddItem, place_of("addItemButton"), "添加宝贝(&A)");
    select_all_ = make_button(client, ctl::kSelectAll, place_of("selectAllButton"), "全选(&L)");
    invert_ =
        make_button(client, ctl::kInvertSelection, place_of("invertSelectionButton"), "反选(&I)");
    remove_ = make_button(client, ctl::kRemoveSelected, place_of("removeSelectedButton"),
                          "删除选中的宝贝(&D)");
    export_ =
        make_button(client, ctl::kExportUrls, place_of("exportUrlsButton"), "导出宝贝地址(&E)");
    clear_ = make_button(client, ctl::kClearItems, place_of("clearItemsButton"), "清空宝贝(&R)");
}

void MainWindow::build_download_group(QWidget* client) {
    download_group_ = new QGroupBox(ui_text("下载"), client);
    place_control(download_group_, ctl::kDownloadGroup, place_of("downloadGroup"));
    QWidget* boxes = make_container(download_group_, place_of("downloadBoxes"));
    main_pictures_ = make_check(boxes, ctl::kMainPictures, place_of("mainPicturesBox"), "宝贝主图");
    colour_pictures_ =
        make_check(boxes, ctl::kColourPictures, place_of("colourPicturesBox"), "颜色分类图");
    desc_pictures_ =
        make_check(boxes, ctl::kDescPictures, place_of("descPicturesBox"), "宝贝描述图");
    save_address_ =
        make_check(boxes, ctl::kSaveAddress, place_of("saveAddressBox"), "保存宝贝地址");
    // The tooltip names the file each item's address is saved to.
    add_tooltip(save_address_, "每个宝贝网址保存到对应文件夹里的【宝贝地址.txt】文件");
}

void MainWindow::build_filter_group(QWidget* client) {
    filter_group_ = new QGroupBox(ui_text("过滤"), client);
    place_control(filter_group_, ctl::kFilterGroup, place_of("filterGroup"));
    QWidget* row = make_container(filter_group_, place_of("filterRow"));
    size_filter_ =
        make_check(row, ctl::kSizeFilter, place_of("sizeFilterBox"), "过滤宝贝描述图片尺寸小于：");
    min_width_ = make_size_field(row, ctl::kMinWidth, place_of("minWidthField"));
    make_label(row, place_of("timesLabel"), "x");
    min_height_ = make_size_field(row, ctl::kMinHeight, place_of("minHeightField"));
    make_label(row, place_of("pixelsLabel"), "像素");
}

void MainWindow::build_folder_and_run_rows(QWidget* client) {
    make_label(client, place_of("folderLabel"), "图片下载到：");
    folder_ = new QLineEdit(client);
    place_control(folder_, ctl::kFolderField, place_of("folderField"));
    // Read-only: the field changes only through setText(), as set_download_folder() does.
    folder_->setReadOnly(true);
    set_white_background(folder_);
    choose_ = make_button(client, ctl::kChooseFolder, place_of("chooseFolderButton"), "选择(&F)");
    open_ = make_button(client, ctl::kOpenFolder, place_of("openFolderButton"), "打开(&O)");

    start_ = make_button(client, ctl::kStart, place_of("startButton"), "开始下载(&S)");
    pause_ = make_button(client, ctl::kPause, place_of("pauseButton"), "暂停(&P)");
    stop_ = make_button(client, ctl::kStop, place_of("stopButton"), "停止(&T)");
    // Both are hidden when the window is built; start_ is the only run button shown then.
    pause_->hide();
    stop_->hide();

    progress_ = new QProgressBar(client);
    place_control(progress_, 0, place_of("progressBar"));
    progress_->setTextVisible(false);
    // The bar works in percent, 0 to 100, and shows no text.
    progress_->setRange(0, 100);
    progress_->setValue(0);

    log_ = new QPlainTextEdit(client);
    place_control(log_, ctl::kLog, place_of("logView"));
    log_->setReadOnly(true);
    // Keeping the scroll bar always on stops the log's text width from changing when the text
    // first overflows.
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text can be selected with mouse or keyboard but not edited.
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    set_white_background(log_);
}

void MainWindow::build_menus() {
    export_menu_ = make_menu(this, "exportMenu",
                             {{ctl::kCmdExportDone, "导出【完成】的宝贝地址"},
                              {ctl::kCmdExportSkipped, "导出【跳过】的宝贝地址"},
                              {0, nullptr},
                              {ctl::kCmdExportAll, "导出所有宝贝地址"}});
    clear_menu_ = make_menu(this, "clearMenu",
                            {{ctl::kCmdRemoveDone, "删除【完成】的宝贝"},
                             {ctl::kCmdRemoveSkipped, "删除【跳过】的宝贝"},
                             {0, nullptr},
                             {ctl::kCmdRemoveAll, "清空所有宝贝"}});
    context_menu_ = make_menu(this, "listContextMenu",
                              {{ctl::kCmdDeleteRows, "删除"},
                               {ctl::kCmdUndoRemoval, "撤销删除\tCtrl+Z"},
                               {0, nullptr},
                               {ctl::kCmdResetStates, "所有宝贝状态重置为下载准备就绪"},
                               {ctl::kCmdResetFailed, "有失败图片的宝贝重置为下载准备就绪"}});

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // Alt alone (or F10) takes the keyboard to the bar, whatever the desktop's style.
    auto* style = new MenuBarStyle;
    // QWidget::setStyle() does not take ownership, so the style is parented to the bar and deleted
    // with it.
    style->setParent(bar);
    bar->setStyle(style);
    // These entries are actions placed directly on the bar, not drop-down menus. Each one runs its
    // command when triggered.
    const std::pair<int, const char*> entries[] = {{ctl::kCmdSettings, "设置(&C)"},
                                                   {ctl::kCmdShortcut, "快捷方式(&K)"},
                                                   {ctl::kCmdAbout, "关于软件(&B)"},
                                                   {ctl::kCmdWebsite, "官方网站(&W)"},
                                                   {ctl::kCmdHelp, "使用帮助(&H)"}};
    for (auto [id, text] : entries) {
        QAction* action = bar->addAction(ui_text(text));
        action->setData(id);
        // No website configured: no entry that would lead nowhere.
        if (id == ctl::kCmdWebsite) action->setVisible(!web_.website.empty());
        // The init-capture `id = id` is needed because a structured binding cannot be captured by
        // a lambda in C++17.
        connect(action, &QAction::triggered, this, [this, id = id] { run_command(id); });
    }
}

void MainWindow::build_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(false);
    bar->setMinimumHeight(kStatusMinHeight);
    // Shows zero items until show_item_count() sets the real count.
    status_count_ = new QLabel(ui_text("0 个宝贝"), bar);
    status_count_->setObjectName(QStringLiteral("statusCount"));
    status_count_->setFixedWidth(kStatusCountWidth);
    status_selection_ = new QLabel(bar);
    status_selection_->setObjectName(QStringLiteral("statusSelection"));
    status_pictures_ = new PictureStatusLabel(bar);
    status_pictures_->setObjectName(QStringLiteral("statusPictures"));
    // The texts keep clear of the window's edges.
    status_count_->setContentsMargins(kStatusTextInset, 0, 0, 0);
    status_pictures_->setContentsMargins(0, 0, kStatusTextInset, 0);
    bar->addWidget(status_count_);
    // The stretch factor 1 lets the selection text take the space between the count on the left
    // and the permanent picture status on the right.
    bar->addWidget(status_selection_, 1);
    bar->addPermanentWidget(status_pictures_);
}

void MainWindow::connect_signals() {
    // The popup menus run their commands through popup_menu()'s answer alone: the menu
    // also announces the chosen entry, and running it from there too would run it twice.
    connect(size_filter_, &QCheckBox::toggled, this, [this] { run_command(ctl::kSizeFilter); });
    // Any change of the folder text enables the open button, even a change to empty text.
    connect(folder_, &QLineEdit::textChanged, this, [this] { open_->setEnabled(true); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { refresh_controls(); });
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { show_context_menu(position); });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this] { open_item_page(); });
    // A click gives the list the keyboard focus, so its keys reach eventFilter().
    connect(view_, &QAbstractItemView::clicked, this, [this] { view_->setFocus(); });
    // Key presses in the list and the log are handled first by eventFilter().
    view_->installEventFilter(this);
    log_->installEventFilter(this);
}

// The defaults are 1 (checked) for the three picture boxes and 0 for saving the address.
void MainWindow::restore_check_boxes() {
    const std::pair<QCheckBox*, std::pair<const char*, int>> boxes[] = {
        {main_pictures_, {kValueMainPictures, 1}},
        {colour_pictures_, {kValueColourPictures, 1}},
        {desc_pictures_, {kValueDescPictures, 1}},
        {save_address_, {kValueSaveAddress, 0}},
    };
    for (auto [box, value] : boxes) {
        // stored starts at the default, so the default is what counts if the read leaves stored
        // untouched.
        std::uint32_t stored = static_cast<std::uint32_t>(value.second);
        settings_.reg_read_dword(kProgramKey, value.first, &stored);
        // Only what a check box can report counts; anything else keeps the default.
        button_set_check(box, stored <= 1 ? static_cast<int>(stored) : value.second);
    }
}

// ---- services ----------------------------------------------------------------

void MainWindow::on_window_thread(const std::function<void()>& task) {
    // On the window thread the task runs at once. A BlockingQueuedConnection to the caller's own
    // thread would deadlock.
    if (QThread::currentThread() == thread()) {
        task();
    } else {
        // Blocks the calling thread until the task has run on the window thread.
        QMetaObject::invokeMethod(this, task, Qt::BlockingQueuedConnection);
    }
}

void MainWindow::set_download_folder(const std::string& folder) {
    // A folder longer than kMaxPathBytes is kept as empty, and the field is cleared with it.
    download_folder_ = folder.size() > kMaxPathBytes ? std::string() : folder;
    folder_->setText(ui_text(download_folder_));
}

void MainWindow::post_run_event(std::function<void()> action) {
    run_events_->post(std::move(action));
}

void MainWindow::flush_run_events() {
    run_events_->flush();
}

// The time is the line's own, taken now, whenever the window shows it.
void MainWindow::append_log(std::string_view gbk_text) {
    char clock[16];
    clock_text(clock, sizeof clock);
    std::string line = clock;
    line += ' ';
    line += gbk_text;
    // The line is only queued here; it is written later on the window thread by write_log_lines().
    run_events_->post_log(std::move(line));
}

// Written in one go; the log is emptied before a line that would find it within
// kLogRoom characters of its limit, counted as the lines are written (CR LF each).
void MainWindow::write_log_lines(const std::vector<std::string>& lines) {
    QTextDocument* document = log_->document();
    // The length is counted as though each line ended in CR LF. characterCount() includes one
    // final separator, hence the -1, and each block boundary adds one more. Example: lines "ab"
    // and "cd" give 6 - 1 + 1 = 6, which is "ab\r\ncd".
    int length = document->characterCount() - 1 + (document->blockCount() - 1);
    QString text;
    for (const std::string& line : lines) {
        // Checked before each line. Clearing drops both the shown log and the lines gathered so
        // far in this batch.
        if (length >= kLogLimit - kLogRoom) {
            log_->clear();
            text.clear();
            length = 0;
        }
        const QString shown = ui_text(line);
        text += shown;
        text += u'\n';
        // Two more for the CR LF the count assumes after each line.
        length += static_cast<int>(shown.size()) + 2;
    }
    // Written at the document's end without moving the view's cursor, which would scroll
    // (and repaint) at once and drop what the user has selected. A selection that reaches
    // the end would grow with the text: it is put back as it was.
    const QTextCursor before = log_->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    const QTextCursor after = log_->textCursor();
    // The selection is put back only if there was one, it still lies inside the document, and the
    // insert moved it.
    if (before.hasSelection() && std::max(anchor, position) < document->characterCount() &&
        (after.anchor() != anchor || after.position() != position)) {
        QTextCursor kept(document);
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        log_->setTextCursor(kept);
    }
    // Scrolled once for all the lines written in one go, which may come in several
    // pieces between the run's other reports.
    if (log_scroll_due_) return;
    // The flag lets only one scroll be queued until that scroll has run, however many batches
    // arrive before it.
    log_scroll_due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            log_scroll_due_ = false;
            // The queued scroll runs after the pending events, so the scroll bar's maximum already
            // covers the inserted text.
            log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}

void MainWindow::refresh_controls() {
    on_window_thread([this] {
        int rows = list_.count();
        int selected = view_->selected_row_count();
        RunState state = run_control().state();
        QWidget* list_commands[] = {select_all_, invert_, remove_, export_, clear_, start_};
        QWidget* choices[] = {add_,          main_pictures_, colour_pictures_, desc_pictures_,
                              save_address_, size_filter_,   choose_};
        // When idle, select-all needs some row left unselected, while invert and remove need at
        // least one selected row. Example: with 5 rows all selected, select-all is off and invert
        // and remove are on. The size fields follow the filter box.
        if (state == RunState::Idle) {
            bool any = rows > 0;
            select_all_->setEnabled(any && selected < rows);
            invert_->setEnabled(any && selected > 0);
            remove_->setEnabled(any && selected > 0);
            for (QWidget* control : {export_, clear_, start_}) control->setEnabled(any);
            for (QWidget* control : choices) control->setEnabled(true);
            min_width_->setEnabled(size_filter_->isChecked());
            min_height_->setEnabled(size_filter_->isChecked());
        } else if (state == RunState::Downloading) {
            for (QWidget* control : list_commands) control->setEnabled(false);
            for (QWidget* control : choices) control->setEnabled(false);
            min_width_->setEnabled(false);
            min_height_->setEnabled(false);
        }
        // The selection text is empty when no row is selected.
        status_selection_->setText(selected > 0 ? ui_text(format_text("选中 %d 个宝贝", selected))
                                                : QString());
    });
}

void MainWindow::update_clear_button() {
    on_window_thread([this] {
        // The caption changes with list_.records_differ_in_state(); both captions keep the &R
        // mnemonic.
        clear_->setText(
            ui_text(list_.records_differ_in_state() ? "清理宝贝(&R) ▼" : "清空宝贝(&R)"));
    });
}

void MainWindow::show_item_count() {
    on_window_thread(
        [this] { status_count_->setText(ui_text(format_text("%d 个宝贝", list_.count()))); });
}

int MainWindow::item_list_first_selected() {
    int row = -1;
    // Capturing row by reference is fine because on_window_thread() returns only after the task
    // has run. The -1 is overwritten by the view's answer.
    on_window_thread([this, &row] { row = view_->first_selected_row(); });
    return row;
}

void MainWindow::item_set_state(int row, ItemState state, int failed) {
    on_window_thread([this, row, state, failed] { list_.set_state(row, state, failed); });
}

DownloadHost& MainWindow::download_host() {
    return *download_host_;
}

QWidget* MainWindow::control(int id) const {
    // Searches every descendant widget in turn, and the first one whose controlId matches wins.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property("controlId").toInt() == id) return child;
    }
    return nullptr;
}

void MainWindow::focus_control(QWidget* control) {
    // The request is recorded before setFocus(), so it stays known even when the focus does not
    // move.
    last_focus_request_ = control;
    control->setFocus(Qt::OtherFocusReason);
}

// ---- events --------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: either it stays, or the process ends.
    event->ignore();
    // close_window() decides whether to ask, wait or quit.
    close_window();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; every other event goes to the base class.
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == view_) {
        // Ctrl+A in the list runs the window's own select-all instead of the view's.
        if (key->matches(QKeySequence::SelectAll)) {
            select_all_items();
            return true;
        }
        // Delete with rows selected never reaches the list; it removes them when no run is on.
        if (key->key() == Qt::Key_Delete && view_->selected_row_count() > 0) {
            // During a run the key is still consumed but removes nothing.
            if (run_control().state() == RunState::Idle) remove_selected_items();
            return true;
        }
    } else if (watched == log_ && key->matches(QKeySequence::SelectAll)) {
        // Ctrl+A in the log selects the whole log.
        log_->selectAll();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
