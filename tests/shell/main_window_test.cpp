// The main window: its controls, the start-of-run checks, the list commands, the log, and
// closing in every run state. Runs that need a worker are in full_flow_test.cpp; here the
// run state is set by hand where a test only needs the window's side of it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/files.h"
#include "download/pause_events.h"
#include "download/run_control.h"
#include "layout_rules.h"
#include "remote/program_folder.h"
#include "remote/shortcut_offer.h"
#include "shell/control_ids.h"
#include "shell/help_window.h"
#include "shell/launchers.h"
#include "shell/main_window_layout.h"
#include "shell/manual_entry_dialog.h"
#include "shell/settings_dialog.h"
#include "shell/shortcut.h"
#include "shell/startup_steps.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"
#include "shell_fixture.h"
#include "tests/support/native_separators.h"
#include "tests/support/scoped_env.h"

// Places read as numbers in a failure.
void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", "
         << rect.height() << ")";
}

namespace {

using shell_test::layout_faults;
using shell_test::layout_row;
using shell_test::rows_as_built;
using shell_test::rows_of_layout;
using shell_test::settle;
using shell_test::wait_until;

// Gives the text a widget shows, so one table can check buttons and check boxes (both
// QAbstractButton), labels, line fields and group-box titles alike. Any other kind, such as the
// list, the progress bar, the log or a plain container, yields an empty string, which is why those
// rows carry "" as their text.
QString text_of(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    return {};
}

// Delivers a lone KeyPress straight to `target` with sendEvent, synchronously and without a
// release. The widget gets it whether or not it has the focus or its window is active, unlike a
// click typed through the focused widget.
void press_key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

// Shortcuts over the shared window fixture: look up controls by object name, read the run state
// and read back what the window stored in the settings.
class MainWindowTest : public shell_test::WindowTest {
protected:
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QCheckBox* check(const char* name) { return find<QCheckBox>(name); }
    QTableView* view() { return find<QTableView>("itemList"); }
    RunState run_state() const { return run_control().state(); }
    // True only when reg_read_dword reports 1. The value read is thrown away, so this only tells
    // whether the window stored that value at all.
    bool has_dword(const char* name) {
        std::uint32_t value = 0;
        return settings_.reg_read_dword(kProgramKey, name, &value) == 1;
    }
    // The string starts empty. The closing test compares the result with "" for a window that did
    // not end, so "nothing stored" reads as an empty folder.
    std::string stored_folder() {
        std::string folder;
        settings_.reg_read_string(kProgramKey, kValueDownloadFolder, &folder, kFolderCapacity);
        return folder;
    }
    // Converts a status bar label's text with gbk_text, so it can be compared with the narrow
    // literals the tests write.
    std::string status(const char* part) { return gbk_text(find<QLabel>(part)->text()); }
};

// ---- the window as built ---------------------------------------------------------

TEST_F(MainWindowTest, ControlsHaveTheirIdsTextsAndOneFont) {
    // One row per control. An id of 0 marks a control the window has no id for, so its lookup
    // through window().control() is skipped.
    struct Control {
        const char* name;
        int id;
        const char* text;
    };
    const Control controls[] = {
        {"itemList", ctl::kItemList, ""},
        {"addItemButton", ctl::kAddItem, "添加宝贝(&A)"},
        {"selectAllButton", ctl::kSelectAll, "全选(&L)"},
        {"invertSelectionButton", ctl::kInvertSelection, "反选(&I)"},
        {"removeSelectedButton", ctl::kRemoveSelected, "删除选中的宝贝(&D)"},
        {"exportUrlsButton", ctl::kExportUrls, "导出宝贝地址(&E)"},
        {"clearItemsButton", ctl::kClearItems, "清空宝贝(&R)"},
        {"downloadGroup", ctl::kDownloadGroup, "下载"},
        {"downloadBoxes", 0, ""},
        {"mainPicturesBox", ctl::kMainPictures, "宝贝主图"},
        {"colourPicturesBox", ctl::kColourPictures, "颜色分类图"},
        {"descPicturesBox", ctl::kDescPictures, "宝贝描述图"},
        {"saveAddressBox", ctl::kSaveAddress, "保存宝贝地址"},
        {"filterGroup", ctl::kFilterGroup, "过滤"},
        {"filterRow", 0, ""},
        {"sizeFilterBox", ctl::kSizeFilter, "过滤宝贝描述图片尺寸小于："},
        {"minWidthField", ctl::kMinWidth, "200"},
        {"timesLabel", 0, "x"},
        {"minHeightField", ctl::kMinHeight, "200"},
        {"pixelsLabel", 0, "像素"},
        {"folderLabel", 0, "图片下载到："},
        {"folderField", ctl::kFolderField, ""},
        {"chooseFolderButton", ctl::kChooseFolder, "选择(&F)"},
        {"openFolderButton", ctl::kOpenFolder, "打开(&O)"},
        {"startButton", ctl::kStart, "开始下载(&S)"},
        {"pauseButton", ctl::kPause, "暂停(&P)"},
        {"stopButton", ctl::kStop, "停止(&T)"},
        {"progressBar", 0, ""},
        {"logView", ctl::kLog, ""},
    };
    // For each row: the widget must exist, must show the row's text, must be the one
    // window().control() returns for its id, and must use the add button's font, which stands for
    // the one font of the whole window.
    for (const Control& c : controls) {
        QWidget* widget = find(c.name);
        // ASSERT stops the test here, because the checks below would dereference a missing widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(text_of(widget), ui_text(c.text)) << c.name;
        if (c.id != 0) {
            EXPECT_EQ(window().control(c.id), widget) << c.name;
        }
        EXPECT_EQ(widget->font(), find("addItemButton")->font()) << "one font: " << c.name;
    }
    // Only the width field's length limit is checked; 4 characters is enough for a width of up to
    // 9999.
    EXPECT_EQ(find<QLineEdit>("minWidthField")->maxLength(), 4);
    EXPECT_TRUE(find<QLineEdit>("folderField")->isReadOnly());
    EXPECT_TRUE(find<QPlainTextEdit>("logView")->isReadOnly());
    EXPECT_EQ(check("saveAddressBox")->toolTip(),
              ui_text("每个宝贝网址保存到对应文件夹里的【宝贝地址.txt】文件"));
}

// Checks both directions. Every row of the layout table is built with exactly its geometry and
// under its named parent, and every direct child of those parents has a row.
TEST_F(MainWindowTest, EveryControlIsBuiltAtItsPlaceInTheLayoutAndNoneBesides) {
    // A set, so each parent that several rows share is scanned only once below.
    std::set<QString> parents;
    for (const ControlPlace& row : main_window_layout::kPlaces) {
        QWidget* widget = find(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), row.place) << row.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(row.parent)) << row.name;
        parents.insert(QLatin1String(row.parent));
    }
    for (const QString& parent : parents) {
        // FindDirectChildrenOnly, so a nested widget is judged under its own parent, which is
        // itself one of the set's parents when it holds rows.
        for (QWidget* child : find(parent.toLatin1().constData())
                                  ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // layout_row returns nullptr for a name with no row, such as an unnamed widget or one
            // added outside the table.
            EXPECT_NE(layout_row(rows_of_layout(), child->objectName().toStdString()), nullptr)
                << "placed outside the layout: " << child->objectName().toStdString() << " in "
                << parent.toStdString();
        }
    }
}

TEST_F(MainWindowTest, NoControlLeavesTheClientAreaOrCoversAnother) {
    // The client widget's rect() starts at (0, 0), the same frame that layout_faults uses when it
    // adds up the parents' offsets.
    const QRect client = find("client")->rect();
    // The table as shipped must break no rule at all. Comparing with an empty vector prints every
    // fault when it fails.
    EXPECT_EQ(layout_faults(rows_of_layout(), client), std::vector<std::string>{});

    // The rules catch a control moved out of place.
    const struct {
        // A control and the wrong place it is moved to. Each case starts from a fresh copy of the
        // table, so only one control is ever out of place.
        const char* name;
        QRect place;
    } moved[] = {
        {"addItemButton", {590, 10, 130, 25}},                     // over the list
        {"chooseFolderButton", {560, 423, 62, 25}},                // over the folder field
        {"pauseButton", {610, 292, 70, 51}},                       // over the stop button
        {"timesLabel", {246, 9, 12, 17}},                          // further into the height field
        {"mainPicturesBox", {30, 30, 73, 17}},                     // out of its group box
        {"logView", {6, 492, 733, client.height()}},               // below the client area
        {"openFolderButton", {client.width() - 60, 423, 62, 25}},  // past the right edge
    };
    // The rules must catch every move. A fault counts when its text holds the control's name in
    // any position, so a fault that names it as the second control of a pair also counts.
    for (const auto& m : moved) {
        std::vector<ControlPlace> rows = rows_of_layout();
        for (ControlPlace& row : rows) {
            if (std::string_view(row.name) == m.name) row.place = m.place;
        }
        const std::vector<std::string> faults = layout_faults(rows, client);
        // The log's case sets its height to the client's full height at y 492, so its bottom lies
        // below the client area. The open-folder case starts 60 pixels short of the right edge
        // with a width of 62, so it ends 2 pixels past it.
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& fault) {
            return fault.find(m.name) != std::string::npos;
        })) << m.name;
    }
}

TEST_F(MainWindowTest, WindowHasItsTitleMenuBarAndStatusBar) {
    // Checks the title, the first width of 750, the menu bar entries with their command ids, and
    // the status bar's two labels on an empty list.
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle(), ui_text("Zelvo淘宝宝贝图片下载工具"));
    EXPECT_EQ(w.width(), 750);
    // Nothing of the client area lies under the status bar.
    QWidget* log = find("logView");
    // mapTo turns the log's bottom edge, at y == height() just past its last row, into window
    // coordinates. There it must not pass the top of the status bar.
    EXPECT_LE(log->mapTo(&w, QPoint(0, log->height())).y(), w.statusBar()->geometry().top());

    // Each entry is its command id, taken from the action's data, and its caption, kept in menu
    // bar order, so a reordered or renamed entry fails.
    std::vector<std::pair<int, QString>> entries;
    for (QAction* action : w.menuBar()->actions()) {
        entries.emplace_back(action->data().toInt(), action->text());
    }
    EXPECT_EQ(entries, (std::vector<std::pair<int, QString>>{{35214, ui_text("设置(&C)")},
                                                             {35210, ui_text("快捷方式(&K)")},
                                                             {35211, ui_text("关于软件(&B)")},
                                                             {35212, ui_text("官方网站(&W)")},
                                                             {35213, ui_text("使用帮助(&H)")}}));
    EXPECT_EQ(status("statusCount"), "0 个宝贝");
    EXPECT_EQ(find<QLabel>("statusCount")->width(), 160);
    EXPECT_EQ(status("statusSelection"), "");
    EXPECT_GE(w.statusBar()->height(), 19);
}

// Every control as placed at the first size, by name.
std::map<QString, QRect> places_of(QWidget* window) {
    // Only named widgets are kept. Qt's own unnamed children, such as the list's scroll bars, do
    // not take part in the comparison.
    std::map<QString, QRect> places;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->objectName().isEmpty()) places[child->objectName()] = child->geometry();
    }
    return places;
}

// The grown window widens by 300 and gets 201 pixels taller. The list takes all the width and 100
// of the height, the log gets 101, and the controls at the right and below move with them.
TEST_F(MainWindowTest, AGrownWindowGivesTheListAndTheLogTheRoomAndKeepsTheEdges) {
    MainWindow& w = window();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    const std::map<QString, QRect> first = places_of(&w);

    // The expected heights show the split: the list goes from 264 to 364 and the log from 140 to
    // 241, so the odd pixel goes to the log.
    w.resize(w.first_size() + QSize(300, 201));  // the list takes 100, the log 101
    settle();
    struct Moved {
        const char* name;
        QRect place;
    };
    // Where the controls lie after growing. The right-hand column moves 300 to the right (the add
    // button from x 610 to 910), and everything below the list moves 100 down (the start button
    // from y 292 to 392).
    const Moved grown[] = {
        {"itemList", {6, 10, 898, 364}},
        {"addItemButton", {910, 10, 130, 25}},
        {"clearItemsButton", {910, 249, 130, 25}},
        {"downloadGroup", {6, 387, 898, 56}},
        {"mainPicturesBox", {30, 11, 73, 17}},
        {"startButton", {910, 392, 130, 51}},
        {"pauseButton", {910, 392, 62, 51}},
        {"stopButton", {978, 392, 62, 51}},
        {"filterGroup", {6, 456, 1034, 56}},
        {"minWidthField", {206, 7, 33, 20}},
        {"folderLabel", {7, 530, 75, 17}},
        {"folderField", {82, 526, 822, 20}},
        {"chooseFolderButton", {910, 523, 62, 25}},
        {"openFolderButton", {978, 523, 62, 25}},
        {"progressBar", {6, 560, 1033, 21}},
        {"logView", {6, 592, 1033, 241}},
    };
    // Pause and stop split the start button's 130 pixels as 62 + 6 + 62, which is why their x
    // values are 910 and 978.
    for (const Moved& m : grown) EXPECT_EQ(find(m.name)->geometry(), m.place) << m.name;
    QWidget* log = find("logView");
    EXPECT_LE(log->mapTo(&w, QPoint(0, log->height())).y(), w.statusBar()->geometry().top());

    // Going back to the first size must restore every named widget's geometry, with no rounding
    // left behind by the round trip.
    w.resize(w.first_size());
    settle();
    EXPECT_EQ(places_of(&w), first) << "back at the first size, everything is where it was";
}

// For a small screen the window may be lower than at first: the list and the log give up
// room, down to a few rows and lines, and nothing else moves apart or overlaps.
TEST_F(MainWindowTest, ALowerWindowTakesTheRoomFromTheListAndTheLog) {
    MainWindow& w = window();
    // The lowest window gives up 164 pixels: 64 from the list and 100 from the log, the most each
    // may lose.
    EXPECT_EQ(w.minimumSize(), w.first_size() - QSize(0, 64 + 100));
    struct Case {
        int lower_by;
        int list_height;
        int log_height;
    };
    // Each case lowers the window by `lower_by`. With 101 the list gives floor(101/2) = 50 and the
    // log 51. With 150 the list stops at its limit of 64 and the log gives the other 86. With 400
    // the window stops at its minimum, 164 lower.
    const Case cases[] = {
        {101, 264 - 50, 140 - 51},   // half each, the list rounded down
        {150, 264 - 64, 140 - 86},   // the list has run out of room: the log gives the rest
        {400, 264 - 64, 140 - 100},  // no lower than the minimum
    };
    for (const Case& c : cases) {
        w.resize(w.first_size() - QSize(0, c.lower_by));
        settle();
        EXPECT_EQ(find("itemList")->height(), c.list_height) << c.lower_by;
        EXPECT_EQ(find("logView")->height(), c.log_height) << c.lower_by;
        // The start button begins at y 292 and moves up by exactly what the list lost, for example
        // 292 - 50 = 242 for the first case.
        EXPECT_EQ(find("startButton")->y(), 292 - (264 - c.list_height)) << c.lower_by;
        // The list's commands keep to its lower end, apart from "添加宝贝".
        EXPECT_EQ(find("clearItemsButton")->geometry().bottom(),
                  find("itemList")->geometry().bottom())
            << c.lower_by;
        // Between the add button and the command below it at least 11 pixels stay free, however
        // far the list shrinks.
        EXPECT_GE(find("selectAllButton")->y(), find("addItemButton")->geometry().bottom() + 11);
        // The layout rules checked on the window as built at this size, not on the table, so the
        // shrunk places must also keep every control apart and inside its box.
        EXPECT_EQ(layout_faults(rows_as_built(&w), find("client")->rect()),
                  std::vector<std::string>{})
            << c.lower_by;
        QWidget* log = find("logView");
        EXPECT_LE(log->mapTo(&w, QPoint(0, log->height())).y(), w.statusBar()->geometry().top());
    }
    // At the lowest size the list's viewport must still hold eight 19-pixel rows, that is at least
    // 152 pixels.
    EXPECT_GE(find<QTableView>("itemList")->viewport()->height(), 8 * 19) << "eight rows show";
}

// The frame moved into the screen's available area, as little as it takes.
TEST(WindowPlace, AWindowIsMovedInsideTheAvailableArea) {
    // An available area below a 27-pixel panel at the top of a 1024 x 600 screen.
    const QRect panel_on_top(0, 27, 1024, 573);
    struct Case {
        QRect frame;
        QRect available;
        QPoint placed;
    };
    // The right edge 1200 passes 1024 and the bottom 700 passes 600, so (800, 400) moves to (624,
    // 300). (-50, 10) moves to (0, 27). The 725-pixel frame is taller than the 573 available, so
    // its top goes to 27 and its x of 100 stays. On the screen that starts at x 1366, x 100
    // becomes 1366.
    const Case cases[] = {
        {{100, 50, 400, 300}, panel_on_top, {100, 50}},   // inside: stays
        {{100, -20, 758, 725}, panel_on_top, {100, 27}},  // taller: the title bar shows
        {{800, 400, 400, 300}, panel_on_top, {624, 300}},
        {{-50, 10, 400, 300}, panel_on_top, {0, 27}},
        {{1500, 100, 400, 300}, {1366, 0, 1024, 768}, {1500, 100}},  // a second screen
        {{100, 100, 400, 300}, {1366, 0, 1024, 768}, {1366, 100}},
    };
    for (const Case& c : cases) {
        // The frame's x is printed with a failure to tell the cases apart. The second check shows
        // that moving never resizes the frame.
        EXPECT_EQ(moved_inside(c.frame, c.available).topLeft(), c.placed) << c.frame.x();
        EXPECT_EQ(moved_inside(c.frame, c.available).size(), c.frame.size());
    }
}

TEST_F(MainWindowTest, SizeAndPlaceAreRememberedAtTheEnd) {
    // A size and a place that differ from the defaults, so remembering them is visible.
    window().resize(window().first_size() + QSize(20, 10));
    window().move(30, 20);  // a usual title bar above it fits the screen too
    settle();
    QRect left = window().geometry();
    window().close();
    // Closing an idle window ends the process with exit code 0, as recorded by the desktop script.
    ASSERT_EQ(desktop_.exit_codes, std::vector<int>{0});

    // Dropping the window makes the next window() call build a new one, which must come up with
    // the geometry the old one had when it closed.
    window_.reset();
    EXPECT_EQ(window().geometry(), left);
}

TEST_F(MainWindowTest, TheSizeFilterAndTheFolderAreRememberedAsTheyChange) {
    // The filter is switched on, the width changed and the height emptied, then a folder is
    // chosen, all before any close.
    check("sizeFilterBox")->setChecked(true);
    find<QLineEdit>("minWidthField")->setText(QStringLiteral("640"));
    find<QLineEdit>("minHeightField")->setText(QString());
    dialogs_.next_folder(ui_text(temp_.path()));
    button("chooseFolderButton")->click();
    // The folder is stored with native separators as soon as it is chosen.
    EXPECT_EQ(stored_folder(), test_support::native_separators(temp_.path()))
        << "kept at once, not only at an idle close";

    // No close() runs before the reset, so what the new window shows came from values stored at
    // each change, including the empty height.
    window_.reset();  // the next start
    EXPECT_TRUE(check("sizeFilterBox")->isChecked());
    EXPECT_EQ(find<QLineEdit>("minWidthField")->text(), QStringLiteral("640"));
    EXPECT_EQ(find<QLineEdit>("minHeightField")->text(), QString());
    EXPECT_TRUE(find("minWidthField")->isEnabled());

    // The box is unchecked and the width is then overwritten in the settings with a value that is
    // not an integer.
    check("sizeFilterBox")->setChecked(false);
    settings_.reg_write_string(kProgramKey, kValueMinWidth, "12a");  // edited by hand
    window_.reset();
    EXPECT_FALSE(check("sizeFilterBox")->isChecked());
    EXPECT_FALSE(find("minWidthField")->isEnabled());
    // A stored width that does not read as an integer comes back as the default 200, and with the
    // box unchecked both fields are disabled.
    EXPECT_EQ(find<QLineEdit>("minWidthField")->text(), QStringLiteral("200"));
}

TEST_F(MainWindowTest, PopupMenusHoldTheirEntries) {
    // Lists a menu's entries as (command id, caption). A separator becomes (0, empty), so
    // separators are checked in their positions too.
    auto entries_of = [](QMenu* menu) {
        std::vector<std::pair<int, QString>> entries;
        for (QAction* action : menu->actions()) {
            entries.emplace_back(action->isSeparator() ? 0 : action->data().toInt(),
                                 action->isSeparator() ? QString() : action->text());
        }
        return entries;
    };
    using Entries = std::vector<std::pair<int, QString>>;
    EXPECT_EQ(entries_of(window().export_menu()),
              (Entries{{35600, ui_text("导出【完成】的宝贝地址")},
                       {35601, ui_text("导出【跳过】的宝贝地址")},
                       {0, {}},
                       {35602, ui_text("导出所有宝贝地址")}}));
    EXPECT_EQ(entries_of(window().clear_menu()), (Entries{{35603, ui_text("删除【完成】的宝贝")},
                                                          {35604, ui_text("删除【跳过】的宝贝")},
                                                          {0, {}},
                                                          {35605, ui_text("清空所有宝贝")}}));
    EXPECT_EQ(entries_of(window().context_menu()),
              (Entries{{35215, ui_text("删除")},
                       {35218, ui_text("撤销删除\tCtrl+Z")},
                       {0, {}},
                       {35216, ui_text("所有宝贝状态重置为下载准备就绪")},
                       {35217, ui_text("有失败图片的宝贝重置为下载准备就绪")}}));
}

TEST_F(MainWindowTest, ListShowsTitleAndStateColumnsInRowsOf19Pixels) {
    // One Ready item and one Done item, to see an empty and a filled status cell.
    add_item("第一件");
    add_item("第二件", ItemState::Done);
    QTableView* list = view();
    QAbstractItemModel* model = list->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), ui_text("宝贝名称"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), ui_text("状态"));
    // TextAlignmentRole is masked with AlignHorizontal_Mask, so only the horizontal alignment is
    // compared and any vertical flags are ignored.
    EXPECT_EQ(
        model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
        Qt::AlignLeft);
    EXPECT_EQ(
        model->data(model->index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
    EXPECT_EQ(list->rowHeight(0), 19);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), ui_text("第二件"));
    // A Ready item shows nothing in its status cell; only other states have a text.
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QString());
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), ui_text("完成"));
    EXPECT_EQ(status("statusCount"), "2 个宝贝");
}

// A status as long as "完成(失败123)" shows whole at any width of the window; the title
// column takes the rest of the list, and the status column is back at its first width
// once no row needs more.
TEST_F(MainWindowTest, TheStatusColumnShowsItsLongestTextWhole) {
    add_item("甲");
    add_item("乙");
    QTableView* list = view();
    // True when the status text fits its cell unshortened. The room is the cell's width minus a
    // margin on each side (the style's focus-frame margin plus one), and elidedText returns the
    // text unchanged only when it fits.
    auto shows_whole = [&](int row) {
        QModelIndex cell = list->model()->index(row, 1);
        QString text = cell.data().toString();
        int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        int room = list->visualRect(cell).width() - 2 * margin;
        return list->fontMetrics().elidedText(text, Qt::ElideRight, room) == text;
    };
    // The two columns together are exactly as wide as the viewport, with no gap at the right and
    // no horizontal overflow.
    auto fills_the_list = [&] {
        return list->columnWidth(0) + list->columnWidth(1) == list->viewport()->width();
    };
    // 68 pixels is the status column's first width.
    EXPECT_EQ(list->columnWidth(1), 68);
    EXPECT_TRUE(fills_the_list());
    // 3 and then 123 failed pictures lengthen the status text. The column must widen to show it
    // while the title column gives up the same amount.
    for (int failed : {3, 123}) {
        window().item_set_state(1, ItemState::Done, failed);
        settle();
        EXPECT_TRUE(shows_whole(1)) << failed;
        EXPECT_TRUE(fills_the_list()) << failed;
    }
    // A wider window must not bring the status column back below what its text needs.
    window().resize(window().first_size() + QSize(300, 0));
    settle();
    EXPECT_TRUE(shows_whole(1));
    EXPECT_TRUE(fills_the_list());

    // Removing the only long status straight from the list must bring the column back to 68, with
    // the title column taking up the freed room.
    list_.remove_at(1);
    settle();
    EXPECT_EQ(list->columnWidth(1), 68);
    EXPECT_TRUE(fills_the_list());
}

TEST_F(MainWindowTest, StartsWithTheListCommandsOffAndTheBoxesAsStored) {
    // Stored values: 0 unchecks the main pictures, 1 checks the address box, and 7 is neither
    // state, so the colour box keeps its default. The description box has no value stored and also
    // keeps its default.
    settings_.reg_write_dword(kProgramKey, kValueMainPictures, 0);
    settings_.reg_write_dword(kProgramKey, kValueSaveAddress, 1);
    settings_.reg_write_dword(kProgramKey, kValueColourPictures, 7);  // no box state: default
    // With an empty list, every list command but "add" is off, and so are the start and
    // open-folder buttons. The size fields are off because the filter starts unchecked.
    for (const char* name : {"selectAllButton", "invertSelectionButton", "removeSelectedButton",
                             "exportUrlsButton", "clearItemsButton", "startButton",
                             "openFolderButton", "minWidthField", "minHeightField"}) {
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(button("addItemButton")->isEnabled());
    // Only the start button shows; pause and stop take its place during a run.
    EXPECT_FALSE(button("startButton")->isHidden());
    EXPECT_TRUE(button("pauseButton")->isHidden());
    EXPECT_TRUE(button("stopButton")->isHidden());
    EXPECT_FALSE(check("mainPicturesBox")->isChecked());
    EXPECT_TRUE(check("colourPicturesBox")->isChecked());
    EXPECT_TRUE(check("descPicturesBox")->isChecked());
    EXPECT_TRUE(check("saveAddressBox")->isChecked());
    EXPECT_FALSE(check("sizeFilterBox")->isChecked());

    // Checking the filter enables both size fields at once.
    check("sizeFilterBox")->click();
    EXPECT_TRUE(find("minWidthField")->isEnabled());
    EXPECT_TRUE(find("minHeightField")->isEnabled());
}

TEST_F(MainWindowTest, FirstRunChecksThreeContentBoxes) {
    // With nothing stored, the three content boxes start checked and the address box and the
    // folder field start empty.
    EXPECT_TRUE(check("mainPicturesBox")->isChecked());
    EXPECT_TRUE(check("colourPicturesBox")->isChecked());
    EXPECT_TRUE(check("descPicturesBox")->isChecked());
    EXPECT_FALSE(check("saveAddressBox")->isChecked());
    EXPECT_EQ(find<QLineEdit>("folderField")->text(), QString());
}

// ---- starting a run ----------------------------------------------------------------

TEST_F(MainWindowTest, EveryStartRefusalShowsItsMessageAndFocus) {
    add_item("一件");
    // A folder path that does not exist under the temporary folder.
    std::string missing = temp_.path() + "/gone";
    // Exists, but beside it no item folder could hold its files (at most 216 bytes with
    // colour pictures).
    std::string long_folder = temp_.path() + "/" + std::string(230 - temp_.path().size() - 1, 'L');
    ASSERT_EQ(folder_create(long_folder.c_str()), 1);
    // One way of being refused: how to arrange it, the warning it must show and the control that
    // must get the focus.
    struct Refusal {
        const char* what;
        std::function<void()> arrange;
        std::string message;
        const char* focus;
    };
    const Refusal refusals[] = {
        {"only the address box",
         [&] {
             for (const char* box : {"mainPicturesBox", "colourPicturesBox", "descPicturesBox"}) {
                 check(box)->setChecked(false);
             }
             check("saveAddressBox")->setChecked(true);
         },
         "请至少选择一项下载内容", "mainPicturesBox"},
        {"no folder", [&] { window().set_download_folder(""); }, "请选择[图片下载到]的文件夹",
         "chooseFolderButton"},
        {"folder deleted", [&] { window().set_download_folder(missing); },
         format_text("[图片下载到]的文件夹路径不存在：\n\n%s\n\n请重新选择。", missing.c_str()),
         "chooseFolderButton"},
        {"folder too long for the item folders", [&] { window().set_download_folder(long_folder); },
         format_text("[图片下载到]的文件夹路径不存在：\n\n%s\n\n请重新选择。", long_folder.c_str()),
         "chooseFolderButton"},
        {"pasted width",
         [&] {
             check("sizeFilterBox")->setChecked(true);
             find<QLineEdit>("minWidthField")->setText(QStringLiteral("12a"));
         },
         "过滤最小图片的宽必须为整数", "minWidthField"},
        {"pasted height",
         [&] {
             check("sizeFilterBox")->setChecked(true);
             find<QLineEdit>("minHeightField")->setText(QStringLiteral(" 5"));
         },
         "过滤最小图片的高必须为整数", "minHeightField"},
    };
    // Every case first restores settings under which a start would pass (three boxes on, filter
    // off, 200 x 200, an existing folder), so only the case's own change can cause the refusal.
    for (const Refusal& r : refusals) {
        for (const char* box : {"mainPicturesBox", "colourPicturesBox", "descPicturesBox"}) {
            check(box)->setChecked(true);
        }
        check("sizeFilterBox")->setChecked(false);
        find<QLineEdit>("minWidthField")->setText(QStringLiteral("200"));
        find<QLineEdit>("minHeightField")->setText(QStringLiteral("200"));
        window().set_download_folder(temp_.path());
        r.arrange();
        // boxes_ is not cleared between cases, so the new box is counted from here.
        std::size_t before = boxes_.calls().size();

        button("startButton")->click();

        // Exactly one warning per refused start.
        ASSERT_EQ(boxes_.calls().size(), before + 1) << r.what;
        EXPECT_EQ(boxes_.calls().back().text, r.message) << r.what;
        EXPECT_EQ(boxes_.calls().back().caption, "提示") << r.what;
        EXPECT_EQ(boxes_.calls().back().icon, MsgIcon::Warning) << r.what;
        // The window records which widget it asked to focus. ASSERT because the next line
        // dereferences it.
        ASSERT_NE(window().last_focus_request(), nullptr) << r.what;
        EXPECT_EQ(window().last_focus_request()->objectName(), QLatin1String(r.focus)) << r.what;
        // A refused start changes nothing: no worker, still Idle, the start button enabled.
        EXPECT_FALSE(window().worker_running()) << r.what;
        EXPECT_EQ(run_state(), RunState::Idle) << r.what;
        EXPECT_TRUE(button("startButton")->isEnabled()) << r.what;
        // The boxes are not stored by a refused start; the next test shows that a start that goes
        // ahead stores them.
        EXPECT_FALSE(has_dword(kValueMainPictures)) << "nothing stored: " << r.what;
    }
}

TEST_F(MainWindowTest, AnEmptyWidthMeansNoLimitAndTheStartStoresTheBoxes) {
    // With no pictures the worker ends quickly, so the test can wait for it.
    add_item("一件");  // no pictures: the run only makes its folder
    window().set_download_folder(temp_.path());
    check("sizeFilterBox")->setChecked(true);
    check("colourPicturesBox")->setChecked(false);
    find<QLineEdit>("minWidthField")->setText(QString());
    find<QLineEdit>("minHeightField")->setText(QStringLiteral("150"));

    // The start disables its button at once, before the worker has ended.
    button("startButton")->click();
    EXPECT_FALSE(button("startButton")->isEnabled());
    ASSERT_TRUE(wait_until([&] { return !window().worker_running(); }));

    // An empty width with the filter on becomes 0, meaning no lower limit; the height's 150 is
    // taken as typed.
    EXPECT_EQ(run_control().filter_min_width.load(), 0);
    EXPECT_EQ(run_control().filter_min_height.load(), 150);
    EXPECT_EQ(run_control().run_folder(), temp_.path());
    // Each starts at 9, which is no box state, so a value the start failed to store would show as
    // 9.
    std::uint32_t main = 9, colour = 9, desc = 9, address = 9;
    settings_.reg_read_dword(kProgramKey, kValueMainPictures, &main);
    settings_.reg_read_dword(kProgramKey, kValueColourPictures, &colour);
    settings_.reg_read_dword(kProgramKey, kValueDescPictures, &desc);
    settings_.reg_read_dword(kProgramKey, kValueSaveAddress, &address);
    // Main, colour, description, address: 1 for checked and 0 for unchecked, as the boxes were at
    // the start.
    EXPECT_EQ(std::vector<std::uint32_t>({main, colour, desc, address}),
              std::vector<std::uint32_t>({1, 0, 1, 0}));
    // After the worker has ended, the window is back in Idle with the start button shown and
    // enabled.
    EXPECT_EQ(run_state(), RunState::Idle);
    EXPECT_FALSE(button("startButton")->isHidden());
    EXPECT_TRUE(button("startButton")->isEnabled());
}

// ---- the list commands -------------------------------------------------------------

TEST_F(MainWindowTest, ClearButtonActsAtOnceForEqualStatesAndOffersItsMenuForMixed) {
    // Three Ready items share one state, so the button reads "清空" and clears at once, with no
    // menu.
    for (const char* title : {"甲", "乙", "丙"}) add_item(title);
    EXPECT_EQ(button("clearItemsButton")->text(), ui_text("清空宝贝(&R)"));
    button("clearItemsButton")->click();
    EXPECT_TRUE(menus_.calls().empty());
    EXPECT_EQ(list_.count(), 0);
    EXPECT_EQ(status("statusCount"), "0 个宝贝");
    EXPECT_FALSE(button("clearItemsButton")->isEnabled());

    for (const char* title : {"甲", "乙", "丙"}) add_item(title);
    // One Done item among Ready ones makes the states mixed. update_clear_button is called by hand
    // to read the list again, and the caption gains "▼".
    window().item_set_state(1, ItemState::Done);
    window().update_clear_button();
    EXPECT_EQ(button("clearItemsButton")->text(), ui_text("清理宝贝(&R) ▼"));

    // The menu script answers the next popup with "remove the Done items".
    menus_.choose_next(ctl::kCmdRemoveDone);
    button("clearItemsButton")->click();
    ASSERT_EQ(menus_.calls().size(), 1u);
    const PopupCall& call = menus_.calls()[0];
    EXPECT_EQ(call.menu, QStringLiteral("clearMenu"));
    QPushButton* clear = button("clearItemsButton");
    // The menu pops up under the button, at its bottom-left corner in screen coordinates.
    EXPECT_EQ(call.position, clear->mapToGlobal(clear->rect().bottomLeft()));
    // Only 乙, the Done item, is removed. The two left are both Ready, so the caption goes back to
    // "清空".
    EXPECT_EQ(list_.count(), 2);
    EXPECT_EQ(list_.at(0)->title, "甲");
    EXPECT_EQ(list_.at(1)->title, "丙");
    EXPECT_EQ(status("statusCount"), "2 个宝贝");
    EXPECT_EQ(button("clearItemsButton")->text(), ui_text("清空宝贝(&R)"));
}

// Clearing and removing ask nothing; Ctrl+Z (or the list's menu) brings back what the
// last removal took, in its rows and states, until the list changes again.
TEST_F(MainWindowTest, UndoBringsBackTheLastRemovalInItsRowsAndStates) {
    add_item("甲");
    add_item("乙", ItemState::Done);
    add_item("丙");
    add_item("丁", ItemState::Skipped);
    // Concatenates the titles in row order, so a single string shows both which items are there
    // and their order.
    auto titles = [&] {
        std::string all;
        for (int row = 0; row < list_.count(); ++row) all += list_.at(row)->title;
        return all;
    };
    auto press_undo = [&] { QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier); };
    // Rows 1 (Done) and 3 (Skipped) are removed, so restoring their states is visible too.
    select_rows({1, 3});
    button("removeSelectedButton")->click();
    EXPECT_EQ(titles(), "甲丙");
    // Ctrl+Z typed in the list restores both items to their old rows, between 甲 and 丙 and after
    // them.
    press_undo();
    EXPECT_EQ(titles(), "甲乙丙丁");
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::Done);
    EXPECT_EQ(list_.at(3)->state.load(), ItemState::Skipped);
    EXPECT_EQ(status("statusCount"), "4 个宝贝");

    // Clearing all by command is undone just like a removal of selected rows.
    window().run_command(ctl::kCmdRemoveAll);  // Alt+R on a list of equal states
    EXPECT_EQ(list_.count(), 0);
    window().run_command(ctl::kCmdUndoRemoval);  // the list's menu entry
    EXPECT_EQ(titles(), "甲乙丙丁");
    EXPECT_TRUE(button("clearItemsButton")->isEnabled());

    // A later change of the list forgets the removal; undo then does nothing.
    window().run_command(ctl::kCmdRemoveDone);
    // Removing the Done item and then adding 戊 changes the list after the removal, so the next
    // Ctrl+Z must leave 乙 gone.
    add_item("戊");
    press_undo();
    EXPECT_EQ(titles(), "甲丙丁戊");
}

TEST_F(MainWindowTest, ExportWritesAddressesJoinedByCrLfWithoutAFinalLineEnd) {
    // The first address is already percent-encoded and must be written as is.
    add_item("甲", ItemState::Done, "http://shop.example/1?name=%E7%BA%A2");
    add_item("乙", ItemState::Done, "http://shop.example/2");
    // An empty address still counts as a line. Joining the three with CR LF therefore ends in
    // "\r\n" followed by the empty last address, which has no line end of its own.
    add_item("丙", ItemState::Done, "");
    std::string path = temp_.file("地址.txt");
    dialogs_.next_save_file(ui_text(path));

    // With every row Done the button exports at once, asking only for the file to save to.
    button("exportUrlsButton")->click();  // every row Done: no menu, all at once
    EXPECT_TRUE(menus_.calls().empty());
    ASSERT_EQ(dialogs_.save_requests().size(), 1u);
    EXPECT_EQ(dialogs_.save_requests()[0].title, ui_text("宝贝地址保存到..."));
    EXPECT_EQ(dialogs_.save_requests()[0].name, ui_text("宝贝地址.txt"));
    std::string bytes;
    // The path holds non-ASCII characters, so it is turned into a file-system path before reading.
    ASSERT_TRUE(test_support::read_file(file_system_path(path), &bytes));
    EXPECT_EQ(bytes, "http://shop.example/1?name=%E7%BA%A2\r\nhttp://shop.example/2\r\n");
    EXPECT_NE(log_text().find("宝贝地址已保存到 " + path), std::string::npos);
}

TEST_F(MainWindowTest, ExportWithNoMatchWritesAnEmptyFileAndAFailureIsReported) {
    // Mixed states, so the export button offers its menu.
    add_item("甲", ItemState::Done, "http://shop.example/1");
    add_item("乙", ItemState::Ready, "http://shop.example/2");
    std::string path = temp_.file("skipped.txt");
    // An old file with content, to show that the export replaces it.
    ASSERT_TRUE(test_support::write_file(path, "old content"));
    dialogs_.next_save_file(ui_text(path));
    menus_.choose_next(ctl::kCmdExportSkipped);

    button("exportUrlsButton")->click();
    ASSERT_EQ(menus_.calls().size(), 1u);
    EXPECT_EQ(menus_.calls()[0].menu, QStringLiteral("exportMenu"));
    // "?" marks the string, so a file that was not read is not taken for an empty one.
    std::string bytes = "?";
    ASSERT_TRUE(test_support::read_file(path, &bytes));
    // No item was Skipped, so the file is left empty and the log still reports it as saved.
    EXPECT_EQ(bytes, "");
    EXPECT_NE(log_text().find("宝贝地址已保存到 " + path), std::string::npos);

    // A file in folders that do not exist cannot be opened, which gives the error box below.
    dialogs_.next_save_file(ui_text(temp_.file("no/such/folder/a.txt")));
    window().run_command(ctl::kCmdExportAll);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "fopen() error!");
    EXPECT_EQ(box(0).caption, "错误");
    EXPECT_EQ(box(0).icon, MsgIcon::Error);

    // No save file is queued this time, so the dialog answers as cancelled and nothing more is
    // shown.
    window().run_command(ctl::kCmdExportAll);  // cancelled: nothing
    EXPECT_EQ(boxes_.calls().size(), 1u);
}

// A popup menu shown for real, not answered by a script: the entry the user picks must
// run its command once, although the menu both returns it and announces it.
TEST(PopupMenuShownTest, ChosenEntryRunsItsCommandOnce) {
    // The run control is shared by the whole program; without the fixture this test resets it by
    // hand.
    run_control().reset();
    test_support::TempDir temp{"zelvo-popup"};
    SettingsStore settings{temp.file("config/settings.ini")};
    ItemList list;
    MessageBoxScript boxes;
    FileDialogScript dialogs;
    DesktopScript desktop;
    // A window of the test's own, without the fixture's menu script, so the export menu is shown
    // for real.
    MainWindow window(settings, default_web_addresses(), list);
    window.show();
    // One Done and one Ready item, so the states are mixed and the export button opens its menu.
    for (ItemState state : {ItemState::Done, ItemState::Ready}) {
        auto record = std::make_unique<ItemRecord>();
        record->title = state == ItemState::Done ? "甲" : "乙";
        record->page_url =
            state == ItemState::Done ? "http://shop.example/1" : "http://shop.example/2";
        list.append(std::move(record));
        list.set_state(list.count() - 1, state);
    }
    // refresh_controls and settle let the window take in the items appended straight to the list.
    window.refresh_controls();
    settle();
    std::string path = temp.file("urls.txt");
    dialogs.next_save_file(ui_text(path));
    // A second file is queued. If the command ran twice, the second run would write again.txt.
    dialogs.next_save_file(ui_text(temp.file("again.txt")));

    // A zero-delay timer fires only once an event loop runs, here the menu's own loop while it is
    // shown. It makes "export all" the active entry and presses Return in the menu.
    QTimer::singleShot(0, &window, [&window] {
        QMenu* menu = window.export_menu();
        for (QAction* entry : menu->actions()) {
            if (entry->data().toInt() == ctl::kCmdExportAll) menu->setActiveAction(entry);
        }
        press_key(menu, Qt::Key_Return);
    });
    // The export button's own id, taking the same path as a click.
    window.run_command(ctl::kExportUrls);

    // One save request and no again.txt mean the command ran once.
    EXPECT_EQ(dialogs.save_requests().size(), 1u);
    std::string bytes;
    ASSERT_TRUE(test_support::read_file(native_path(path), &bytes));
    // Two addresses, joined by CR LF with no line end after the last.
    EXPECT_EQ(bytes, "http://shop.example/1\r\nhttp://shop.example/2");
    EXPECT_EQ(file_exists(temp.file("again.txt").c_str()), 0);
}

TEST_F(MainWindowTest, DeleteAndContextDeleteDoNothingWhileARunIsActive) {
    for (const char* title : {"甲", "乙", "丙"}) add_item(title);
    // Rows 0 and 2 are selected, which leaves 乙 when the removal goes ahead.
    select_rows({0, 2});
    EXPECT_EQ(status("statusSelection"), "选中 2 个宝贝");
    // In each active state neither the Delete key nor the context menu's delete entry may remove
    // anything. The state is printed as an int on failure.
    for (RunState state : {RunState::Downloading, RunState::Paused, RunState::Stopping}) {
        run_control().set_state(state);
        press_key(view(), Qt::Key_Delete);
        // The context menu is answered with "delete" before it is requested, because the script
        // answers the next popup.
        menus_.choose_next(ctl::kCmdDeleteRows);
        emit view()->customContextMenuRequested(QPoint(5, 5));
        EXPECT_EQ(list_.count(), 3) << static_cast<int>(state);
    }
    // Back in Idle, the same key removes the two selected rows.
    run_control().set_state(RunState::Idle);
    press_key(view(), Qt::Key_Delete);
    ASSERT_EQ(list_.count(), 1);
    EXPECT_EQ(list_.at(0)->title, "乙");
    EXPECT_EQ(status("statusCount"), "1 个宝贝");

    select_rows({0});
    menus_.choose_next(ctl::kCmdDeleteRows);
    emit view()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(list_.count(), 0);
}

TEST_F(MainWindowTest, ContextMenuGreysWhatCannotApply) {
    // Collects the enabled flags of a recorded popup's entries, skipping separators (id 0), in
    // menu order.
    auto enabled = [&](std::size_t call) {
        std::vector<bool> states;
        for (const PopupEntry& entry : menus_.calls().at(call).entries) {
            if (entry.id != 0) states.push_back(entry.enabled);
        }
        return states;
    };
    // The first popup, on an empty list, is recorded as call 0.
    emit view()->customContextMenuRequested(QPoint(5, 5));
    // Delete, undo (nothing removed yet), reset all, reset the failed.
    EXPECT_EQ(enabled(0), (std::vector<bool>{false, false, false, false})) << "empty list";
    add_item("甲", ItemState::Done);
    emit view()->customContextMenuRequested(QPoint(5, 5));
    // A Done item, even unselected, makes "reset all to ready" apply. Nothing is selected, so
    // "delete" does not, and with no failed pictures neither does "reset the failed".
    EXPECT_EQ(enabled(1), (std::vector<bool>{false, false, true, false})) << "nothing selected";

    select_rows({0});
    run_control().set_state(RunState::Downloading);
    // Downloading, with one row selected, and the popup answered with "reset all".
    menus_.choose_next(ctl::kCmdResetStates);  // the reset works in any run state
    emit view()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(enabled(2), (std::vector<bool>{true, false, true, false}));
    // The reset brings the item back to Ready, whose status cell is empty.
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Ready);
    EXPECT_EQ(view()->model()->index(0, 1).data().toString(), QString());
}

// An item that ended with failed pictures stays Done (cleaning by state treats it so)
// but says so in its status cell; the context menu sends only such items back to Ready.
TEST_F(MainWindowTest, FailedPicturesShowInTheListAndTheirItemsCanBeFetchedAgain) {
    add_item("甲", ItemState::Done);
    add_item("乙");
    add_item("丙");
    // The third argument gives the number of failed pictures: 2 for 乙 and 1 for 丙.
    list_.set_state(1, ItemState::Done, 2);
    list_.set_state(2, ItemState::Done, 1);
    settle();
    auto status = [&](int row) { return view()->model()->index(row, 1).data().toString(); };
    EXPECT_EQ(status(0), ui_text("完成"));
    // The status cell adds the failed count to "完成".
    EXPECT_EQ(status(1), ui_text("完成(失败2)"));
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::Done);

    // Removing the Done items takes all three, since items with failed pictures are Done.
    window().run_command(ctl::kCmdRemoveDone);  // answered by the clean command as Done
    EXPECT_EQ(list_.count(), 0);

    add_item("甲", ItemState::Done);
    add_item("乙");
    // 乙 is Done with 3 failed pictures; 甲 is Done with none.
    list_.set_state(1, ItemState::Done, 3);
    run_control().set_state(RunState::Downloading);
    menus_.choose_next(ctl::kCmdResetFailed);
    emit view()->customContextMenuRequested(QPoint(5, 5));
    // During a run the reset of the failed is refused.
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::Done) << "not during a run";
    run_control().set_state(RunState::Idle);
    menus_.choose_next(ctl::kCmdResetFailed);
    emit view()->customContextMenuRequested(QPoint(5, 5));
    // Back in Idle it resets only 乙, the item with failed pictures: back to Ready with a zero
    // count and an empty status cell, while 甲 stays Done.
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
    EXPECT_EQ(list_.at(1)->state.load(), ItemState::Ready);
    EXPECT_EQ(list_.at(1)->failed_pictures.load(), 0);
    EXPECT_EQ(status(1), QString());
}

// The run's end puts the pause button back to "暂停" even when the run ended paused
// (a pause pressed after the worker's last check point), so the next run's first press
// pauses with the right caption.
TEST_F(MainWindowTest, RunEndedWhilePausedLeavesThePauseButtonReadingPause) {
    // Built from the run control and the window's download host, and kept for the whole test,
    // during which the pause caption is checked against it.
    const PauseEvents pause_events(run_control(), window().download_host());
    add_item("甲");
    DownloadHost& host = window().download_host();
    run_control().set_state(RunState::Downloading);
    // The host is told a run of one item began, which brings up the pause and stop buttons.
    host.run_started(1);
    button("pauseButton")->click();
    ASSERT_EQ(button("pauseButton")->text(), ui_text("继续(&P)"));
    // The state goes to Idle while the caption still reads "继续", as when the worker ends after a
    // late pause.
    run_control().set_state(RunState::Idle);  // the worker ended its run regardless
    host.run_ended(RunReport{});
    EXPECT_EQ(button("pauseButton")->text(), ui_text("暂停(&P)"));
    EXPECT_FALSE(button("startButton")->isHidden());
    EXPECT_TRUE(button("startButton")->isEnabled());

    // A second run must start with "暂停" and pause on its first press.
    run_control().set_state(RunState::Downloading);
    host.run_started(1);
    button("pauseButton")->click();
    EXPECT_EQ(run_state(), RunState::Paused);
    EXPECT_EQ(button("pauseButton")->text(), ui_text("继续(&P)"));
}

// The count is the latest report's, however fast reports come and however long the next
// one takes; pause shows as such; after the run the total stays.
TEST_F(MainWindowTest, PictureStatusShowsTheLatestCountPausedAndTheRunsTotal) {
    const PauseEvents pause_events(run_control(), window().download_host());
    add_item("甲");
    DownloadHost& host = window().download_host();
    // The status bar part where the picture count shows.
    auto* part = find<QLabel>("statusPictures");
    run_control().set_state(RunState::Downloading);
    host.run_started(1);
    EXPECT_TRUE(part->text().isEmpty());
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Nineteen reports as fast as the worker can send them: i pictures of 37, with i * 1000 as
        // the third value.
        for (int i = 1; i <= 19; ++i) host.pictures({i, 37, i * 1000});
        done = true;
    });
    // Waits up to 3000 ms for the last report's count to show once the worker is done, since a
    // later report must not be lost behind earlier ones.
    const bool shown =
        wait_until([&] { return done && part->text().startsWith(ui_text("图片 19/37 · ")); }, 3000);
    // The worker must be done before join, so a hung report fails here instead of blocking.
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(shown) << part->text().toStdString();
    // While running, the text ends in a rate per second.
    EXPECT_TRUE(part->text().endsWith(u"/s")) << part->text().toStdString();

    // Pausing replaces the rate with "已暂停"; continuing brings the rate back.
    button("pauseButton")->click();
    EXPECT_EQ(status("statusPictures"), "图片 19/37 · 已暂停");
    button("pauseButton")->click();
    EXPECT_TRUE(part->text().endsWith(u"/s")) << part->text().toStdString();

    run_control().set_state(RunState::Idle);
    // After the run ends, the total shows instead of the rate, taken from the last report's third
    // value of 19000.
    host.run_ended(RunReport{});
    // The bytes of the pictures the run saved, not what the transfers received.
    EXPECT_EQ(status("statusPictures"), "图片 19/37 · 共 19 KB");
}

// The bar counts the run's pictures, not its items, and stays full after a run that went
// through; a stopped run's bar shows how far it came.
TEST_F(MainWindowTest, ProgressBarCountsPicturesAndStaysFullAfterTheRun) {
    add_item("甲");
    add_item("乙");
    DownloadHost& host = window().download_host();
    auto* bar = find<QProgressBar>("progressBar");
    // Twice, once for a run that finishes and once for one that is stopped; each run_started
    // brings the bar back to 0.
    for (RunEnding ending : {RunEnding::Finished, RunEnding::Stopped}) {
        run_control().set_state(RunState::Downloading);
        host.run_started(2);
        EXPECT_EQ(bar->value(), 0);
        // 3 pictures of 26, then one item done. The bar follows the pictures: maximum 26, value 3.
        host.pictures({3, 26, 0});
        host.progress(1);
        EXPECT_EQ(bar->maximum(), 26);
        EXPECT_EQ(bar->value(), 3);
        host.pictures({20, 26, 0});
        run_control().set_state(RunState::Idle);
        RunReport report;
        report.ending = ending;
        host.run_ended(report);
        // A finished run fills the bar to its maximum of 26; a stopped one keeps the last count,
        // 20.
        EXPECT_EQ(bar->value(), ending == RunEnding::Finished ? 26 : 20);
        settle();
    }
}

// The window tells a run's end from its report alone: a fault's box, then the question
// whether to open the folder, whose Yes opens it; an item folder that cannot be made ends
// the process instead.
TEST_F(MainWindowTest, RunEndBoxesComeFromTheReport) {
    // The question a stopped run asks; it is also the second box after a fault.
    const std::string stopped = "任务已中止，是否要打开文件夹查看已下载的图片？";
    const MessageBoxCall stopped_box{nullptr, stopped, "提示", MsgIcon::Information,
                                     MsgButtons::YesNo};
    // Builds a report with an ending, the kind of picture at fault and `failed` failed entries,
    // whose count is what the failure message shows.
    auto report = [](RunEnding ending, int failed = 0, PictureKind kind = PictureKind::Main) {
        RunReport r;
        r.ending = ending;
        r.fault_kind = kind;
        r.failed.resize(failed);
        return r;
    };
    const struct {
        const char* name;
        RunReport report;
        std::vector<MessageBoxCall> boxes;
        bool ends_process;
    } cases[] = {
        {"done",
         report(RunEnding::Finished),
         {{nullptr, "宝贝图片已下载完成，是否要打开文件夹查看图片？", "完成", MsgIcon::Information,
           MsgButtons::YesNo}},
         false},
        {"failures",
         report(RunEnding::Finished, 2),
         {{nullptr,
           "宝贝图片已下载完成，但有 2 张图片下载失败（可在宝贝列表的右键菜单中把有失败图片的宝贝"
           "重置为下载准备就绪，再次下载）。\n\n是否要打开文件夹查看图片？",
           "完成", MsgIcon::Warning, MsgButtons::YesNo}},
         false},
        {"stopped", report(RunEnding::Stopped), {stopped_box}, false},
        {"colour file",
         report(RunEnding::FileNotCreated, 1, PictureKind::Colour),
         {{nullptr, "任务中断：无法创建新文件@2，请联系我们的客服。", "错误", MsgIcon::Error,
           MsgButtons::Ok},
          stopped_box},
         false},
        {"disk full",
         report(RunEnding::DiskFull, 1),
         {{nullptr, "任务中断：无法向文件写入数据，可能是硬盘空间不足，请联系我们的客服。", "错误",
           MsgIcon::Error, MsgButtons::Ok},
          stopped_box},
         false},
        {"folder",
         report(RunEnding::FolderNotMade),
         {{nullptr, "创建 [宝贝文件夹] 失败", "错误", MsgIcon::Error, MsgButtons::Ok}},
         true},
    };
    // The folder the Yes answer opens; the cases expect exactly this path in desktop_.folders.
    run_control().set_run_folder(temp_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no recorded boxes, exits or opened folders.
        boxes_.clear();
        desktop_.exit_codes.clear();
        desktop_.folders.clear();
        // Every box before the last is answered Ok and the last one Yes, so each question to open
        // the folder is accepted.
        for (std::size_t i = 1; i < c.boxes.size(); ++i) boxes_.answer_next(MsgAnswer::Ok);
        boxes_.answer_next(MsgAnswer::Yes);
        window().run_ended(c.report);
        settle();
        // The number of boxes is checked first, because the loop below indexes them.
        ASSERT_EQ(boxes_.calls().size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(box(i).text, c.boxes[i].text);
            EXPECT_EQ(box(i).caption, c.boxes[i].caption);
            EXPECT_EQ(box(i).icon, c.boxes[i].icon);
            EXPECT_EQ(box(i).buttons, c.boxes[i].buttons);
        }
        // Only a folder that could not be made ends the process, with 0; no folder is opened then.
        EXPECT_EQ(desktop_.exit_codes, c.ends_process ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(desktop_.folders, c.ends_process ? std::vector<std::string>{}
                                                   : std::vector<std::string>{temp_.path()});
    }
}

TEST_F(MainWindowTest, SelectionCommandsAndKeys) {
    for (const char* title : {"甲", "乙", "丙"}) add_item(title);
    // Inverting a selection of row 1 selects rows 0 and 2, so the first selected row is 0.
    select_rows({1});
    button("invertSelectionButton")->click();
    settle();
    EXPECT_EQ(window().item_list_first_selected(), 0);
    EXPECT_EQ(status("statusSelection"), "选中 2 个宝贝");
    EXPECT_TRUE(button("selectAllButton")->isEnabled());

    view()->clearSelection();
    // Ctrl+A sent to the list selects every row, which disables "select all".
    press_key(view(), Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(status("statusSelection"), "选中 3 个宝贝");
    EXPECT_FALSE(button("selectAllButton")->isEnabled()) << "everything is selected";

    window().append_log("一行");
    auto* log = find<QPlainTextEdit>("logView");
    // Ctrl+A in the log selects its whole text. selectedText separates blocks with U+2029, which
    // is turned into '\n' before comparing with toPlainText.
    press_key(log, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(log->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'),
              log->toPlainText());
}

TEST_F(MainWindowTest, DoubleClickOpensTheFirstSelectedPage) {
    add_item("甲", ItemState::Ready, "http://shop.example/1");
    add_item("乙", ItemState::Ready, "http://shop.example/2");
    // A double click with no row selected opens nothing.
    emit view()->doubleClicked(view()->model()->index(0, 0));
    EXPECT_TRUE(desktop_.urls.empty()) << "no row selected";
    // Rows 1 and 0 are selected and row 1 is double-clicked, but the page opened is row 0's: the
    // first selected row, not the clicked one.
    select_rows({1, 0});
    emit view()->doubleClicked(view()->model()->index(1, 0));
    EXPECT_EQ(desktop_.urls, std::vector<std::string>{"http://shop.example/1"});

    // Item data gives page addresses in GBK; the browser gets UTF-8.
    add_item("丙", ItemState::Ready, "http://shop.example/3?color=红");
    select_rows({2});
    emit view()->doubleClicked(view()->model()->index(2, 0));
    EXPECT_EQ(desktop_.urls.back(), "http://shop.example/3?color=%E7%BA%A2");

    // An item with no address shows a box and opens nothing, so the list of opened addresses stays
    // at 2.
    add_item("丁", ItemState::Ready, "");
    select_rows({3});
    emit view()->doubleClicked(view()->model()->index(3, 0));
    EXPECT_EQ(desktop_.urls.size(), 2u);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "该宝贝没有网址");
    EXPECT_EQ(box(0).caption, "提示");
}

// ---- keys ------------------------------------------------------------------------

class KeyTest : public MainWindowTest {
protected:
    // Makes the window the active one, so that it has the keyboard.
    MainWindow& active_window() {
        // Activates the window and makes it the application's active window, then waits for that
        // to take effect.
        MainWindow& w = window();
        w.activateWindow();
        // Offscreen, a closed modal dialog leaves no window active, as no window manager
        // hands the activation back.
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // Runs `press`; returns the entry dialog's text when that opened the dialog (which is
    // then closed) within a moment, or nullopt.
    std::optional<QString> entry_text_after(const std::function<void()>& press) {
        std::optional<QString> text;
        // Polls every 5 ms. Because a timer also fires inside the dialog's own modal event loop,
        // it can read the dialog's text and reject it while `press` is still blocked in that loop.
        QTimer watch;  // fires inside the dialog's own event loop
        QObject::connect(&watch, &QTimer::timeout, [&] {
            ManualEntryDialog* dialog = window().entry_dialog();
            if (!dialog->isVisible()) return;
            text =
                dialog->findChild<QPlainTextEdit*>(QStringLiteral("itemDataEdit"))->toPlainText();
            dialog->reject();
        });
        watch.start(5);
        press();
        // Waits up to 300 ms and ignores the outcome: a dialog that never showed leaves `text`
        // empty, which is the nullopt answer.
        wait_until([&] { return text.has_value(); }, 300);
        return text;
    }
};

// Tab passes through the window's controls once each, in reading order, and leaves the
// list at once instead of walking its cells.
TEST_F(KeyTest, TabVisitsEveryControlOnceAndTheListIsOneStop) {
    // The setup enables every control that could take the focus: items, a selection, the filter's
    // fields and a folder, which turns on the open and start buttons.
    add_item("甲");
    add_item("乙");
    select_rows({0});
    check("sizeFilterBox")->setChecked(true);
    window().set_download_folder(temp_.path());
    active_window();
    view()->setFocus();
    std::vector<std::string> visited;
    // At most 50 steps, so a focus that never comes back to the list ends the loop instead of
    // hanging.
    for (int step = 0; step < 50; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The walk ends when the focus returns to the list after at least one step.
        if (focus == view() && !visited.empty()) break;
        visited.push_back(focus->objectName().toStdString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Nineteen stops. Hidden pause and stop buttons, labels and the progress bar never take the
    // focus, and the read-only folder field does.
    EXPECT_EQ(visited,
              (std::vector<std::string>{
                  "itemList", "addItemButton", "selectAllButton", "invertSelectionButton",
                  "removeSelectedButton", "exportUrlsButton", "clearItemsButton", "mainPicturesBox",
                  "colourPicturesBox", "descPicturesBox", "saveAddressBox", "sizeFilterBox",
                  "minWidthField", "minHeightField", "folderField", "chooseFolderButton",
                  "openFolderButton", "startButton", "logView"}));
}

// The menu bar is reached from the keyboard: its entries' Alt keys, and F10 followed by
// the arrows and Enter.
TEST_F(KeyTest, MenuBarAnswersItsAltKeysAndF10) {
    MainWindow& w = active_window();
    // Alt+C typed into the list must open the settings dialog.
    QTest::keyClick(view(), Qt::Key_C, Qt::AltModifier);
    ASSERT_NE(window().settings_dialog(), nullptr) << "Alt+C opens 设置";
    window().settings_dialog()->reject();
    settle();

    // The closed dialog leaves no active window, so the window is activated again before F10.
    active_window();
    view()->setFocus();
    // F10 makes the first menu bar entry active; Right moves to the next and Left back, and Return
    // runs the active one.
    QTest::keyClick(view(), Qt::Key_F10);
    ASSERT_NE(w.menuBar()->activeAction(), nullptr);
    EXPECT_EQ(w.menuBar()->activeAction()->data().toInt(), ctl::kCmdSettings);
    QTest::keyClick(w.menuBar(), Qt::Key_Right);
    EXPECT_EQ(w.menuBar()->activeAction()->data().toInt(), ctl::kCmdShortcut);
    QTest::keyClick(w.menuBar(), Qt::Key_Left);
    QTest::keyClick(w.menuBar(), Qt::Key_Return);
    settle();
    ASSERT_NE(window().settings_dialog(), nullptr) << "F10, Enter opens 设置";
    window().settings_dialog()->reject();
}

// After the clear button's Alt key shows its menu, the first entry stands ready for Enter.
TEST_F(KeyTest, StateMenuOpensWithItsFirstEntryReady) {
    add_item("甲");
    add_item("乙", ItemState::Done);
    // One Ready and one Done item: mixed states, so the clear command shows its menu.
    window().update_clear_button();
    // Runs the clear button's command, as its Alt key does.
    window().run_command(ctl::kClearItems);
    ASSERT_EQ(menus_.calls().size(), 1u);
    ASSERT_NE(window().clear_menu()->activeAction(), nullptr);
    // The menu comes up with its first entry, "remove the Done items", already active.
    EXPECT_EQ(window().clear_menu()->activeAction()->data().toInt(), ctl::kCmdRemoveDone);
}

TEST_F(KeyTest, EveryButtonHasItsOwnAltKey) {
    std::set<QKeySequence> keys;
    // findChildren also finds the hidden pause and stop buttons, so their keys count too.
    for (QPushButton* b : window().findChildren<QPushButton*>()) {
        QKeySequence key = QKeySequence::mnemonic(b->text());
        EXPECT_FALSE(key.isEmpty()) << b->objectName().toStdString();
        // insert returns false for a key already taken by another button.
        EXPECT_TRUE(keys.insert(key).second) << "taken twice: " << b->objectName().toStdString();
    }
    // Eleven push buttons, each with its own key.
    EXPECT_EQ(keys.size(), 11u);
    MainWindow& w = active_window();
    // Alt+A on the window opens the entry dialog empty: an empty string, not nullopt, which would
    // mean no dialog.
    EXPECT_EQ(entry_text_after([&] { QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier); }),
              QString());
}

// A run takes the focus from the controls it disables (the start button, the add button)
// to its pause button: the folder field, next in line, is neither focused nor selected.
TEST_F(KeyTest, StartingARunLeavesTheFolderFieldAlone) {
    add_item("甲");
    window().set_download_folder(temp_.path());
    // refresh_controls after setting the folder, so the start button is enabled before the first
    // press.
    window().refresh_controls();
    // The focus starts on the start button and then on the add button; the run disables both.
    for (const char* focused : {"startButton", "addItemButton"}) {
        SCOPED_TRACE(focused);
        active_window();
        QPushButton* start = button("startButton");
        ASSERT_TRUE(start->isEnabled());
        button(focused)->setFocus();
        start->click();
        EXPECT_FALSE(find<QLineEdit>("folderField")->hasSelectedText());
        EXPECT_NE(QApplication::focusWidget(), find("folderField"));
        // The run must end before the next case; its item is then set back to Ready so the next
        // start has work.
        ASSERT_TRUE(wait_until([&] { return !window().worker_running(); }));
        list_.set_state(0, ItemState::Ready);
    }
}

TEST_F(KeyTest, F1OpensTheHelp) {
    MainWindow& w = active_window();
    QTest::keyClick(&w, Qt::Key_F1);
    // The help is a dialog named helpWindow among the window's children.
    auto* help = w.findChild<QDialog*>(QStringLiteral("helpWindow"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
}

// Ctrl+V opens the entry dialog holding the clipboard's text, except while a run lasts
// (no item is added then) and in a field that takes the text itself.
TEST_F(KeyTest, CtrlVAddsTheClipboardsItemDataThroughTheEntryDialog) {
    add_item("甲");
    active_window();
    // Item data as the entry dialog takes it, a title line and then a picture line.
    const QString data = ui_text("宝贝\nhttp://img.example/m1.jpg,,,");
    QGuiApplication::clipboard()->setText(data);
    // As a user does: the window active, the keyboard in the control.
    auto paste = [this](QWidget* target) {
        active_window();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    };
    // Ctrl+V in the list and in the log opens the entry dialog holding the clipboard's text.
    EXPECT_EQ(entry_text_after([&] { paste(view()); }), data);
    EXPECT_EQ(entry_text_after([&] { paste(find("logView")); }), data);

    check("sizeFilterBox")->setChecked(true);
    auto* width = find<QLineEdit>("minWidthField");
    // The field is emptied first, so after the paste it holds exactly the clipboard's "35".
    width->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("35"));
    // In the width field Ctrl+V pastes into the field and opens no dialog.
    EXPECT_EQ(entry_text_after([&] { paste(width); }), std::nullopt);
    EXPECT_EQ(width->text(), QStringLiteral("35"));

    run_control().set_state(RunState::Downloading);
    // refresh_controls shows the run on the controls, after which Ctrl+V opens nothing.
    window().refresh_controls();
    EXPECT_EQ(entry_text_after([&] { paste(view()); }), std::nullopt);
}

TEST_F(MainWindowTest, RefreshDuringARunDisablesChoicesAndLeavesThemWhenPaused) {
    add_item("甲");
    run_control().set_state(RunState::Downloading);
    window().refresh_controls();
    // In Downloading these choices are all disabled.
    for (const char* name :
         {"addItemButton", "selectAllButton", "exportUrlsButton", "clearItemsButton",
          "mainPicturesBox", "saveAddressBox", "sizeFilterBox", "chooseFolderButton"}) {
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    }
    run_control().set_state(RunState::Paused);
    window().refresh_controls();
    // A pause does not bring back the add button.
    EXPECT_FALSE(find("addItemButton")->isEnabled());
    run_control().set_state(RunState::Idle);
    window().refresh_controls();
    EXPECT_TRUE(find("addItemButton")->isEnabled());
    // In Idle with an item in the list, the add and start buttons come back.
    EXPECT_TRUE(find("startButton")->isEnabled());
}

// ---- the log -----------------------------------------------------------------------

// What the user selected in the log stays selected while a run writes new lines.
TEST_F(MainWindowTest, ASelectionInTheLogStaysAsLinesArrive) {
    window().append_log("第一行");
    window().append_log("第二行");
    auto* log = find<QPlainTextEdit>("logView");
    // A cursor at the document's start moved to its end with KeepAnchor, which selects everything
    // written so far.
    QTextCursor all(log->document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    log->setTextCursor(all);
    const QString selected = log->textCursor().selectedText();
    window().append_log("第三行");
    // A line written afterwards neither moves nor extends the user's selection.
    EXPECT_EQ(log->textCursor().selectedText(), selected);
    EXPECT_FALSE(log->textCursor().selectedText().contains(ui_text("第三行")));
}

TEST_F(MainWindowTest, LogLinesCarryTheTimeAndTheLogEmptiesAt130049Characters) {
    window().append_log("第一行");
    // Each line starts with the time as hh:mm:ss and a space, which the regex checks at the start
    // of the text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "))
                    .match(find<QPlainTextEdit>("logView")->toPlainText())
                    .hasMatch());
    // substr(8) skips the 8 characters of the time.
    EXPECT_EQ(log_text().substr(8), " 第一行\n");
    // The CR LF inside the text turns into a single line break in the log.
    window().append_log("信息：\r\n第二行");  // a line end inside a text is one line end
    const std::string two_lines = " 信息：\n第二行\n";
    EXPECT_EQ(log_text().substr(log_text().size() - two_lines.size()), two_lines);

    // Each line counts its time, a space, its text and CR LF: 11 + text.
    auto* log = find<QPlainTextEdit>("logView");
    // The first line is filled to exactly `filled` characters, 11 of them time, space and CR LF.
    // At 130048 nothing is dropped; at 130049 the append of "next" empties the log before writing
    // its own line.
    for (int filled : {130048, 130049}) {
        log->clear();
        window().append_log(std::string(filled - 11, 'a'));
        window().append_log("next");
        std::string text = log_text();
        bool emptied = text.find('a') == std::string::npos;
        EXPECT_EQ(emptied, filled >= 130049) << filled;
        // Either way "next" is the last line; " next\n" is 6 characters.
        EXPECT_EQ(text.substr(text.size() - 6), " next\n");
    }
}

TEST_F(MainWindowTest, OtherThreadsReachTheWindowThroughTheBridge) {
    add_item("甲");
    select_rows({0});
    DownloadHost& host = window().download_host();
    // -2 marks a value the worker never wrote. The join below makes its write visible here.
    int first_selected = -2;
    std::atomic<bool> done{false};
    // Every call is made from a thread that is not the window's, including a query of the
    // selection.
    std::thread worker([&] {
        host.log_line("来自工作线程");
        host.item_state(0, ItemState::InProgress, 0);
        first_selected = window().item_list_first_selected();
        host.run_started(1);
        done = true;
    });
    // Waits until the window thread has handled run_started, which hides the start button.
    ASSERT_TRUE(wait_until([&] { return done && button("startButton")->isHidden(); }));
    worker.join();
    EXPECT_NE(log_text().find("来自工作线程"), std::string::npos);
    EXPECT_EQ(view()->model()->index(0, 1).data().toString(), ui_text("下载中"));
    EXPECT_EQ(first_selected, 0);
    EXPECT_FALSE(button("pauseButton")->isHidden());
}

// The worker's reports cost it no wait for the window: it goes on while the window
// thread is busy, and the window then shows every line in order, written in one go.
TEST_F(MainWindowTest, WorkerReportsDoNotWaitForTheWindowAndArriveInOrderTogether) {
    add_item("甲");
    DownloadHost& host = window().download_host();
    auto* log = find<QPlainTextEdit>("logView");
    int writes = 0;
    // Counts the log's textChanged signals, one for each time the log's text is written.
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] { ++writes; });
    constexpr int kLines = 500;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        host.run_started(1);
        // 500 lines in a row, each with its number, so order and loss can be checked.
        for (int i = 1; i <= kLines; ++i) host.log_line(format_text("第 %d 行", i));
        host.item_state(0, ItemState::InProgress, 0);
        host.progress(1);
        host.pictures({1, 1, 0});  // the bar counts pictures
        done = true;
    });
    // The window thread handles no event meanwhile.
    for (int i = 0; i < 400 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before any event runs, while the window thread has still been away.
    const bool went_on_alone = done;
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(went_on_alone);
    ASSERT_TRUE(wait_until([&] { return find<QProgressBar>("progressBar")->value() == 1; }));

    const std::string text = log_text();
    std::size_t at = 0;
    // Each search starts where the previous line was found, so a line out of order is not found.
    for (int i = 1; i <= kLines; ++i) {
        const std::string line = format_text(" 第 %d 行\n", i);
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << "line " << i << " missing or out of order";
    }
    // At most two writes for all 500 lines.
    EXPECT_LE(writes, 2) << "the lines are written together, not one repaint each";
    EXPECT_EQ(view()->model()->index(0, 1).data().toString(), ui_text("下载中"));
    EXPECT_TRUE(button("startButton")->isHidden());
}

// ---- the dialog "设置" ----------------------------------------------------------------

// ZELVO_CONFIG names the configuration file for one scope.
class ConfigFileScope {
public:
    // Sets ZELVO_CONFIG to `path` for this object's lifetime through ScopedEnv.
    explicit ConfigFileScope(const std::string& path) : env_("ZELVO_CONFIG", path.c_str()) {}

private:
    test_support::ScopedEnv env_;
};

// Each setting shows its range and default and cannot be typed beyond its range; saving
// writes the file, keeping its other lines, and the next run takes the new values.
TEST_F(MainWindowTest, SettingsDialogSavesIntoTheFileForTheNextRun) {
    // The file holds a comment line and a setting the dialog does not show, both of which must
    // survive saving.
    ASSERT_TRUE(
        temp_.write("zelvo.conf", "# 我的设置\nservice.host = a.example\ndownload.parallel = 2\n"));
    ConfigFileScope config(temp_.file("zelvo.conf"));
    AppSettings current = default_app_settings();
    current.download_parallel = 2;
    // The window's current settings, with 2 parallel downloads, are what the dialog shows.
    window().set_run_settings(current);
    window().run_command(ctl::kCmdSettings);
    SettingsDialog* dialog = window().settings_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(gbk_text(dialog->windowTitle()), "设置");
    // The spin boxes are named by their configuration keys.
    auto spin = [&](const char* key) { return dialog->findChild<QSpinBox*>(QLatin1String(key)); };
    ASSERT_NE(spin("download.parallel"), nullptr);
    EXPECT_EQ(spin("download.parallel")->value(), 2);
    std::set<std::string> hints;
    // `hints` is a set, so each count below is 0 or 1: the checks test presence, and the "默认 开"
    // label counts once however many settings show it.
    for (QLabel* label : dialog->findChildren<QLabel*>()) hints.insert(gbk_text(label->text()));
    for (const char* hint :
         {"1 到 16，默认 6", "1 到 100，默认 100", "0 到 10，默认 2", "1 到 3600000，默认 10000",
          "1 到 86400，默认 300", "0 到 100000000，默认 1024"}) {
        EXPECT_EQ(hints.count(hint), 1u) << hint;
    }
    EXPECT_EQ(hints.count("默认 开"), 1u);  // the content check's and HTTP/2's
    ASSERT_NE(dialog->findChild<QCheckBox*>(QStringLiteral("http.version")), nullptr);
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("http.version"))->isChecked());

    // A value beyond its range is taken as typed, and refused by name and range when
    // saving: the dialog stays open on that field.
    auto type_into = [&](QSpinBox* box, const QString& digits) {
        box->setFocus();
        box->selectAll();
        for (QChar digit : digits) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key(digit.unicode()), Qt::NoModifier, digit);
            QCoreApplication::sendEvent(box, &key);
        }
    };
    const struct {
        const char* key;
        const char* typed;
        const char* message;
    } refused[] = {
        {"download.parallel", "99", "“同时下载的图片数”应为 1 到 16 之间的整数"},
        {"http.io_timeout_ms", "0", "“连接收发超时（毫秒）”应为 1 到 3600000 之间的整数"},
    };
    // For each: type a value out of range, save, and expect one box naming the field and its
    // range, the dialog still open and the focus on that field. The old value is put back
    // afterwards, so the next case and the final save start from valid values.
    for (const auto& r : refused) {
        const int before = spin(r.key)->value();
        type_into(spin(r.key), QString::fromLatin1(r.typed));
        // Cleared after typing, so only the save's box is counted.
        boxes_.clear();
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        settle();
        ASSERT_EQ(boxes_.calls().size(), 1u) << r.key;
        EXPECT_EQ(box(0).text, r.message);
        EXPECT_TRUE(dialog->isVisible()) << r.key;
        EXPECT_EQ(dialog->focusWidget(), spin(r.key)) << r.key;
        spin(r.key)->setValue(before);
    }
    boxes_.clear();
    QSpinBox* parallel = spin("download.parallel");
    type_into(parallel, QStringLiteral("9"));
    // interpretText commits the typed "9" to the value.
    parallel->interpretText();
    EXPECT_EQ(parallel->value(), 9);
    spin("download.retries")->setValue(0);
    spin("http.io_timeout_ms")->setValue(2500);
    // These values differ from the defaults, so each shows up in the file below.
    spin("download.streams")->setValue(20);
    dialog->findChild<QCheckBox*>(QStringLiteral("download.check_content"))->setChecked(false);
    dialog->findChild<QCheckBox*>(QStringLiteral("http.version"))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    settle();
    EXPECT_TRUE(boxes_.calls().empty());
    // After a good save the dialog is either gone or hidden.
    EXPECT_TRUE(window().settings_dialog() == nullptr || !window().settings_dialog()->isVisible());

    std::string text;
    ASSERT_TRUE(test_support::read_file(temp_.file("zelvo.conf"), &text));
    // rfind with position 0 is a starts-with test: the three old lines stay first and in order,
    // with only the parallel value replaced by 9.
    EXPECT_EQ(text.rfind("# 我的设置\nservice.host = a.example\ndownload.parallel = 9\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("download.check_content = off\n"), std::string::npos) << text;
    EXPECT_NE(text.find("download.streams = 20\n"), std::string::npos) << text;
    // HTTP/2 switched off is written as version 1.1.
    EXPECT_NE(text.find("http.version = 1.1\n"), std::string::npos) << text;
    // The values the next run takes, read back from the window.
    const AppSettings& next = window().run_settings();
    EXPECT_EQ(next.download_parallel, 9);
    EXPECT_EQ(next.download_retries, 0);
    EXPECT_EQ(next.io_timeout_ms, 2500);
    EXPECT_FALSE(next.download_check_content);
    EXPECT_EQ(next.download_streams, 20);
    EXPECT_FALSE(next.http2);
}

// A file that cannot be read or written keeps the dialog open with the reason.
TEST_F(MainWindowTest, SettingsDialogThatCannotSaveSaysSoAndStays) {
    // A file named "not-a-folder", so a configuration path beneath it can be neither read nor
    // written.
    ASSERT_TRUE(temp_.write("not-a-folder", ""));
    ConfigFileScope config(temp_.file("not-a-folder/zelvo.conf"));
    window().run_command(ctl::kCmdSettings);
    SettingsDialog* dialog = window().settings_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    ASSERT_EQ(boxes_.calls().size(), 1u);
    // The box names the configuration file's path.
    EXPECT_NE(box(0).text.find("配置文件 " + temp_.file("not-a-folder/zelvo.conf")),
              std::string::npos)
        << box(0).text;
    EXPECT_EQ(box(0).icon, MsgIcon::Error);
    EXPECT_TRUE(dialog->isVisible());
    // The failed save leaves the run settings as they were, here 1 parallel download.
    EXPECT_EQ(window().run_settings().download_parallel, 1) << "unchanged";
}

// ---- pause, stop and close (run state set by hand) ------------------------------------

TEST_F(MainWindowTest, PauseAndContinueOnlyFromTheirStates) {
    const PauseEvents pause_events(run_control(), window().download_host());
    // Calls window() only to have the window built before the run state is set by hand.
    window();
    run_control().set_state(RunState::Downloading);
    // In Downloading the button pauses and its caption becomes "继续"; the next press continues.
    // Both are logged.
    button("pauseButton")->click();
    EXPECT_EQ(run_state(), RunState::Paused);
    EXPECT_EQ(button("pauseButton")->text(), ui_text("继续(&P)"));
    button("pauseButton")->click();
    EXPECT_EQ(run_state(), RunState::Downloading);
    EXPECT_EQ(button("pauseButton")->text(), ui_text("暂停(&P)"));
    EXPECT_NE(log_text().find("任务已暂停！"), std::string::npos);
    EXPECT_NE(log_text().find("任务已继续执行！"), std::string::npos);

    // From Idle or Stopping the pause command changes nothing.
    for (RunState state : {RunState::Idle, RunState::Stopping}) {
        run_control().set_state(state);
        window().run_command(ctl::kPause);
        EXPECT_EQ(run_state(), state) << "a stop or an ended run is never undone";
    }
}

// The window shows the pause the run tells of, whichever thread changed the state: the
// caption, the status bar and the log follow the run's paused and continued events.
TEST_F(MainWindowTest, PauseShowsAsTheRunTellsIt) {
    add_item("甲");
    const PauseEvents pause_events(run_control(), window().download_host());
    run_control().set_state(RunState::Downloading);
    window().download_host().run_started(1);
    // Each change runs on a new thread that is joined at once, so it is made off the window thread
    // but is complete before the waits below.
    const auto changed_elsewhere = [](RunState state) {
        std::thread([state] { run_control().set_state(state); }).join();
    };
    changed_elsewhere(RunState::Paused);
    EXPECT_TRUE(wait_until([&] { return button("pauseButton")->text() == ui_text("继续(&P)"); }));
    // Paused with no picture report yet shows a count of 0/0.
    EXPECT_EQ(status("statusPictures"), "图片 0/0 · 已暂停");
    EXPECT_NE(log_text().find("任务已暂停！"), std::string::npos);
    changed_elsewhere(RunState::Downloading);
    EXPECT_TRUE(wait_until([&] { return button("pauseButton")->text() == ui_text("暂停(&P)"); }));
    EXPECT_NE(log_text().find("任务已继续执行！"), std::string::npos);
    // A pause that ends in a stop is not told as continued.
    changed_elsewhere(RunState::Paused);
    changed_elsewhere(RunState::Stopping);
    // flush_run_events lets the window handle the pending run events before the log is read.
    window().flush_run_events();
    const std::string log = log_text();
    // find and rfind agree only when the text is there once, the continue logged earlier, so the
    // pause ending in a stop added none.
    EXPECT_EQ(log.find("任务已继续执行！"), log.rfind("任务已继续执行！"));
}

TEST_F(MainWindowTest, StopAsksAndStopsOnlyARunningRun) {
    // Builds the window before the state is set by hand.
    window();
    run_control().set_state(RunState::Downloading);
    // The box script answers No here, so the run goes on.
    button("stopButton")->click();  // answered No
    EXPECT_EQ(run_state(), RunState::Downloading);
    EXPECT_EQ(box(0).text, "确认中止图片下载任务吗？");
    EXPECT_EQ(box(0).caption, "确认");
    EXPECT_EQ(box(0).buttons, MsgButtons::YesNo);

    // Pauses first, so the confirmed stop below is made from Paused.
    window().run_command(ctl::kPause);
    boxes_.answer_next(MsgAnswer::Yes);
    button("stopButton")->click();
    // A confirmed stop marks the user's stop, disables pause and stop and puts the pause caption
    // back to "暂停".
    EXPECT_EQ(run_state(), RunState::Stopping);
    EXPECT_EQ(run_control().user_stop.load(), 1);
    EXPECT_FALSE(button("pauseButton")->isEnabled());
    EXPECT_FALSE(button("stopButton")->isEnabled());
    EXPECT_EQ(button("pauseButton")->text(), ui_text("暂停(&P)"));

    // Back in Idle with no user stop, as the checks below confirm.
    run_control().reset();
    boxes_.answer_next(MsgAnswer::Yes);
    // A Yes to a stop after the run ended changes nothing.
    window().run_command(ctl::kStop);  // the run ended meanwhile
    EXPECT_EQ(run_state(), RunState::Idle);
    EXPECT_EQ(run_control().user_stop.load(), 0);
}

TEST_F(MainWindowTest, ClosingWhileIdleStoresTheFolderAndEnds) {
    // An idle close stores the folder, hides the window and ends with 0, asking nothing.
    window().set_download_folder(temp_.path());
    window().close();
    EXPECT_EQ(desktop_.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(window().isHidden());
    EXPECT_EQ(stored_folder(), temp_.path());
    EXPECT_TRUE(boxes_.calls().empty());
}

TEST_F(MainWindowTest, ClosingDuringARunAsksFirst) {
    // The state at closing, the answer to the question, whether the run ends while the question is
    // open, and the state and ending expected.
    struct Case {
        RunState state;
        MsgAnswer answer;
        bool run_ends_meanwhile;
        RunState expected_state;
        bool ends_now;
    };
    // Yes during a run stops it and waits, ending only once the run is over. A run that ended
    // meanwhile ends at once on Yes. Closing while Stopping asks nothing and ends at once.
    const Case cases[] = {
        {RunState::Downloading, MsgAnswer::No, false, RunState::Downloading, false},
        {RunState::Downloading, MsgAnswer::Yes, false, RunState::Stopping, false},
        {RunState::Paused, MsgAnswer::No, false, RunState::Paused, false},
        {RunState::Paused, MsgAnswer::Yes, false, RunState::Stopping, false},
        // The answer is the user's own: No keeps the window although the run ended.
        {RunState::Downloading, MsgAnswer::No, true, RunState::Idle, false},
        {RunState::Downloading, MsgAnswer::Yes, true, RunState::Idle, true},
        {RunState::Stopping, MsgAnswer::No, false, RunState::Stopping, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.state) << " answer " << static_cast<int>(c.answer)
                     << (c.run_ends_meanwhile ? " run ends" : ""));
        // A fresh window and run control for each case.
        window_.reset();
        run_control().reset();
        desktop_.exit_codes.clear();
        boxes_.clear();
        window().set_download_folder(temp_.path());
        run_control().set_state(c.state);
        // A paused run's caption, as the window would show it, set by hand.
        if (c.state == RunState::Paused) button("pauseButton")->setText(ui_text("继续(&P)"));
        // The callback runs while the question is open, so a run can end between asking and
        // answering.
        boxes_.answer_next(c.answer, [&] {
            if (c.run_ends_meanwhile) run_control().set_state(RunState::Idle);
        });

        window().close();

        EXPECT_EQ(run_state(), c.expected_state);
        EXPECT_EQ(desktop_.exit_codes, c.ends_now ? std::vector<int>{0} : std::vector<int>{});
        // The folder is stored only when the window ends now.
        EXPECT_EQ(stored_folder(), c.ends_now ? temp_.path() : "");
        // Stopping asks nothing, so the box checks are skipped for it.
        if (c.state != RunState::Stopping) {
            ASSERT_EQ(boxes_.calls().size(), 1u);
            EXPECT_EQ(box(0).text, "当前正在下载宝贝图片，确认要关闭吗？");
            EXPECT_EQ(box(0).caption, "确认");
            EXPECT_EQ(box(0).icon, MsgIcon::Question);
        }
        // A close that turns into a stop does not count as the user's stop, hides the window at
        // once, and a second close asks nothing more and does not end the process yet.
        if (c.expected_state == RunState::Stopping && c.state != RunState::Stopping) {
            EXPECT_EQ(run_control().user_stop.load(), 0);
            EXPECT_TRUE(window().isHidden()) << "one answer closes the window";
            window().close();  // closing already
            EXPECT_EQ(boxes_.calls().size(), 1u);
            EXPECT_TRUE(desktop_.exit_codes.empty());
        }
        // Empties the stored folder, so the next case's stored_folder() check starts from "".
        settings_.reg_write_string(kProgramKey, kValueDownloadFolder, "");
    }
}

// ---- menu bar ----------------------------------------------------------------------

TEST_F(MainWindowTest, MenuBarOpensAddressesAndShowsTheAboutBox) {
    // A site address, a help address and an empty third address.
    WebAddresses web{"https://site.example/", "https://site.example/help", ""};
    window(web).run_command(ctl::kCmdWebsite);
    window().run_command(ctl::kCmdHelp);
    EXPECT_EQ(desktop_.urls,
              (std::vector<std::string>{"https://site.example/", "https://site.example/help"}));
    // With a help address the help opens in the browser, not in a help window.
    EXPECT_EQ(window().findChild<QDialog*>(QStringLiteral("helpWindow")), nullptr);
    window().run_command(ctl::kCmdAbout);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    // rfind with position 0 is a starts-with test for the about text's opening, which names the
    // site.
    EXPECT_EQ(box(0).text.rfind(
                  "Zelvo淘宝宝贝图片下载工具 V8.3\n\n\n下载淘宝、天猫宝贝的主图, 颜色分类图, "
                  "宝贝描述图。\n\n\n官网：https://site.example/\n\n",
                  0),
              0u)
        << box(0).text;
    // The licence, and where the notices of the libraries it links are.
    EXPECT_NE(box(0).text.find("GPL-3.0-or-later"), std::string::npos) << box(0).text;
#ifdef _WIN32
    // The files the zip and the installer put beside the program.
    EXPECT_NE(box(0).text.find("\\LICENSE.txt\n第三方组件的许可见："), std::string::npos)
        << box(0).text;
    EXPECT_NE(box(0).text.find("\\THIRD-PARTY-NOTICES.txt"), std::string::npos) << box(0).text;
#else
    EXPECT_NE(box(0).text.find("/third-party-notices.txt"), std::string::npos) << box(0).text;
#endif
    EXPECT_EQ(box(0).caption, "关于");
    EXPECT_EQ(box(0).icon, MsgIcon::Information);
}

TEST_F(MainWindowTest, WithoutAddressesTheWebsiteIsHiddenAndTheShippedGuideHelps) {
    // With no addresses at all, the website entry is hidden and every other entry shows.
    MainWindow& w = window(WebAddresses{});
    for (QAction* action : w.menuBar()->actions()) {
        EXPECT_EQ(action->isVisible(), action->data().toInt() != ctl::kCmdWebsite)
            << action->data().toInt();
    }
    // Without a help address, the guide shipped with the program opens in a help window.
    w.run_command(ctl::kCmdHelp);
    EXPECT_TRUE(desktop_.urls.empty());
    auto* help = w.findChild<QDialog*>(QStringLiteral("helpWindow"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    auto* page = help->findChild<QTextBrowser*>(QStringLiteral("helpPage"));
    ASSERT_NE(page, nullptr);
    QString guide = page->toPlainText();
    for (const char* part : {"添加宝贝", "过滤宝贝描述图片尺寸小于", "宝贝名称已存在",
                             "ZelvoPictrove/items.list", "ZelvoPictrove/settings.ini"}) {
        EXPECT_TRUE(guide.contains(ui_text(part))) << part;
    }
    // A second help command reuses the one help window.
    w.run_command(ctl::kCmdHelp);
    EXPECT_EQ(w.findChildren<QDialog*>(QStringLiteral("helpWindow")).size(), 1) << "one window";

    w.run_command(ctl::kCmdAbout);
    // Without a site address the about text goes straight on to the licence with no site line.
    EXPECT_EQ(box(0).text.rfind(
                  "Zelvo淘宝宝贝图片下载工具 V8.3\n\n\n下载淘宝、天猫宝贝的主图, 颜色分类图, "
                  "宝贝描述图。\n\n本软件是自由软件",
                  0),
              0u)
        << box(0).text;
}

#ifndef _WIN32  // Linux only (see ZELVO_LINUX_ONLY_TESTS)
// The desktop folder xdg-user-dirs names, the applications menu and the icon theme, in a
// home of the test's own.
class LauncherTest : public MainWindowTest {
protected:
    // Saves HOME and the two XDG folders, points them into a home of the test's own and names the
    // desktop folder 桌面 there.
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            saved_.emplace_back(name, std::getenv(name));
        }
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home_.file("data").c_str(), 1);
        ASSERT_TRUE(
            home_.write("config/user-dirs.dirs", native_path("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n")));
    }
    // Sets the saved values back before the fixture's own teardown.
    void TearDown() override {
        for (auto& [name, value] : saved_) setenv(name, value.c_str(), 1);
        MainWindowTest::TearDown();
    }
    // Reads a whole file, reporting its path when it cannot be read.
    std::string read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(test_support::read_file(native_path(path), &bytes)) << path;
        return bytes;
    }
    test_support::TempDir home_{"zelvo-launcher-home"};
    std::vector<std::pair<const char*, std::string>> saved_;
};

TEST_F(LauncherTest, GoesOnTheNamedDesktopMadeWhenMissingAndIntoTheMenuWithItsIcon) {
    // The shortcut command writes the desktop launcher, the menu entry and the icons.
    window().run_command(ctl::kCmdShortcut);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "在桌面上成功创建了一个快捷方式");
    EXPECT_EQ(box(0).caption, "提示");
    EXPECT_EQ(box(0).icon, MsgIcon::Information);

    std::string program = QCoreApplication::applicationFilePath().toStdString();
    // The desktop folder did not exist; the launcher is made in it.
    std::string desktop = read(home_.path() + "/桌面/下载淘宝宝贝图片.desktop");
    // The launchers are UTF-8 files.
    EXPECT_NE(desktop.find(native_path("Name=下载淘宝宝贝图片\n")), std::string::npos);
    EXPECT_NE(desktop.find("Exec=\"" + program + "\""), std::string::npos);
    EXPECT_NE(desktop.find("Icon=zelvo-pictrove\n"), std::string::npos);
    std::string menu = read(home_.file("data/applications/zelvo-pictrove.desktop"));
    EXPECT_NE(menu.find(native_path("Name=下载淘宝宝贝图片\n")), std::string::npos);
    EXPECT_NE(menu.find(native_path("Comment=Zelvo淘宝宝贝图片下载工具\n")), std::string::npos);
    EXPECT_NE(menu.find("Categories=Network;Graphics;\n"), std::string::npos);
    // An icon at each of four sizes in the user's icon theme folder, each starting with the PNG
    // signature.
    for (int size : {16, 32, 48, 256}) {
        std::string icon = read(home_.file(
            format_text("data/icons/hicolor/%dx%d/apps/zelvo-pictrove.png", size, size)));
        EXPECT_TRUE(icon.starts_with("\x89PNG")) << size;
    }
    // The path the start-up offer looks at is the one the launcher was written to.
    EXPECT_EQ(file_exists(desktop_launcher_path(home_.path() + "/桌面").c_str()), 1)
        << "the start-up offer finds it";
}

TEST_F(LauncherTest, AFailureSaysWhy) {
    // A file where the desktop folder belongs, so the folder cannot be made.
    ASSERT_TRUE(home_.write(native_path("桌面"), "a file where the desktop folder should be"));
    window().run_command(ctl::kCmdShortcut);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    // The reason names the folder that could not be made, and the menu entry is still written.
    EXPECT_EQ(box(0).text,
              "在桌面上创建快捷方式失败\n\n原因：无法创建文件夹 " + home_.path() +
                  "/桌面（可能没有权限，或已有同名的文件）\n\n软件已加入应用程序菜单。");
    EXPECT_EQ(box(0).icon, MsgIcon::Error);
}

// An installed program starts its own binary and leaves the menu entry and the icons to
// the installation: a user's copy would shadow the installed entry and outlive removal.
TEST_F(LauncherTest, AnInstalledProgramWritesOnlyTheDesktopLauncherToItsOwnBinary) {
    // A binary in usr/bin with help in usr/share/zelvo-pictrove, laid out as an installed program.
    const std::string program = home_.file("usr/bin/zelvo");
    ASSERT_TRUE(home_.write("usr/bin/zelvo", ""));
    ASSERT_TRUE(home_.write("usr/share/zelvo-pictrove/help/help.html", "<html></html>"));
    LauncherResult result = install_launchers({kShortcutName, "Zelvo"}, program);
    EXPECT_TRUE(result.desktop) << result.desktop_error;
    EXPECT_TRUE(result.menu);
    EXPECT_EQ(launcher_message(result), "在桌面上成功创建了一个快捷方式");

    std::string desktop = read(home_.path() + "/桌面/下载淘宝宝贝图片.desktop");
    // The launcher starts the given binary in its own folder.
    EXPECT_NE(desktop.find("Exec=\"" + program + "\"\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("Path=" + home_.file("usr/bin") + "\n"), std::string::npos);
    EXPECT_NE(desktop.find("Icon=zelvo-pictrove\n"), std::string::npos);
    // result.menu is true, yet no menu file or icon folder is written; those belong to the
    // installation.
    EXPECT_EQ(file_exists(home_.file("data/applications/zelvo-pictrove.desktop").c_str()), 0);
    EXPECT_EQ(folder_exists(home_.file("data/icons").c_str()), 0);
}
#endif

TEST_F(MainWindowTest, LauncherOfferAsksWithItsButtonTextsAndActsOnTheAnswer) {
    // A Desktop folder under the temporary home.
    ASSERT_EQ(folder_create(temp_.file("Desktop").c_str()), 1);
    boxes_.answer_next(MsgAnswer::Yes);
    std::string desktop;  // where the system puts the launcher: $HOME/Desktop, or Windows' own
    {
        // HOME points at the temporary folder while the offer runs and while the desktop path is
        // read, so both see the same desktop.
        test_support::ScopedEnv home("HOME", temp_.path().c_str());
        offer_desktop_launcher(window(), temp_.file("Desktop"), temp_.path());
        ASSERT_EQ(special_folder_path(kFolderDesktop, &desktop), 1);
    }
    // Two boxes: the question, then the success message.
    ASSERT_EQ(boxes_.calls().size(), 2u);
    EXPECT_EQ(box(0).text, "需要在电脑桌面创建一个软件打开的快捷方式吗？");
    EXPECT_EQ(box(0).caption, "询问");
    EXPECT_EQ(box(0).owner, &window());
    EXPECT_EQ(box(0).buttons, MsgButtons::YesNoCancel);
    // The three buttons carry their own texts: Yes creates the launcher, No ("不用再提示") stops asking
    // and Cancel ("否") only declines for now.
    EXPECT_EQ(std::vector<std::string>({box(0).texts.yes, box(0).texts.no, box(0).texts.cancel}),
              std::vector<std::string>({"是(&Y)", "不用再提示(&D)", "否(&N)"}));
    EXPECT_EQ(box(1).text, "在桌面上成功创建了一个快捷方式");
    EXPECT_EQ(file_exists(desktop_launcher_path(desktop).c_str()), 1);

    // "不用再提示" leaves the marker, and the offer is not made again; "否" asks next time.
    const std::string empty_desktop = temp_.file("Empty");
    ASSERT_EQ(folder_create(empty_desktop.c_str()), 1);
    boxes_.clear();
    // Cancel, shown as "否", leaves the offer due.
    boxes_.answer_next(MsgAnswer::Cancel);
    offer_desktop_launcher(window(), empty_desktop, temp_.path());
    EXPECT_EQ(shortcut_offer_due(empty_desktop, temp_.path()), ShortcutOffer::Due);
    // No, shown as "不用再提示", leaves the marker, after which the offer reports MarkerExists.
    boxes_.answer_next(MsgAnswer::No);
    offer_desktop_launcher(window(), empty_desktop, temp_.path());
    EXPECT_EQ(shortcut_offer_due(empty_desktop, temp_.path()), ShortcutOffer::MarkerExists);
    // A third offer asks nothing: the count stays at the two boxes since the clear.
    offer_desktop_launcher(window(), empty_desktop, temp_.path());
    EXPECT_EQ(boxes_.calls().size(), 2u);
}

// What the maker's service answered, told by the window: the notice asks and its Yes opens
// the notice page, an update informs, opens its page and ends with 0, a failed fetch
// ends with -1.
TEST_F(MainWindowTest, StartupOutcomesAreToldByTheWindow) {
    AppSettings settings = default_app_settings();
    // The service host from which the notice and download pages are built.
    settings.service_host = "127.0.0.1:1";
    const struct {
        RemoteOutcome outcome;
        MsgAnswer answer;
        std::string text;
        MsgIcon icon;
        MsgButtons buttons;
        std::vector<std::string> opened;
        std::vector<int> exit_codes;
    } cases[] = {
        {RemoteOutcome::Notice,
         MsgAnswer::No,
         settings.msg_notice,
         MsgIcon::Question,
         MsgButtons::YesNo,
         {},
         {}},
        {RemoteOutcome::Notice,
         MsgAnswer::Yes,
         settings.msg_notice,
         MsgIcon::Question,
         MsgButtons::YesNo,
         {"http://127.0.0.1:1/notice.html"},
         {}},
        {RemoteOutcome::UpdateRequired,
         MsgAnswer::Ok,
         settings.msg_update,
         MsgIcon::Information,
         MsgButtons::Ok,
         {"http://127.0.0.1:1/download.html"},
         {0}},
        {RemoteOutcome::FetchFailed,
         MsgAnswer::Ok,
         settings.msg_fetch_failed,
         MsgIcon::Error,
         MsgButtons::Ok,
         {},
         {-1}},
    };
    // Each case clears the scripts, answers the one box, and checks the box and what was opened or
    // ended.
    for (const auto& c : cases) {
        boxes_.clear();
        desktop_.urls.clear();
        desktop_.exit_codes.clear();
        boxes_.answer_next(c.answer);
        act_on_remote_outcome(&window(), settings, c.outcome);
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(box(0).text, c.text);
        EXPECT_EQ(box(0).caption, "提示");
        EXPECT_EQ(box(0).icon, c.icon);
        EXPECT_EQ(box(0).buttons, c.buttons);
        EXPECT_EQ(desktop_.urls, c.opened);
        EXPECT_EQ(desktop_.exit_codes, c.exit_codes);
    }
    boxes_.clear();
    // An applied configuration shows no box.
    act_on_remote_outcome(&window(), settings, RemoteOutcome::Applied);
    EXPECT_TRUE(boxes_.calls().empty());

    // A configuration file that cannot be read is told, and the program goes on.
    StartupState state;
    state.file_error = "无法读取配置文件";
    // A file error shows a warning and returns true, so the start goes on with the built-in
    // settings.
    EXPECT_TRUE(tell_startup_before_window(StartupEnd::None, state));
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, "无法读取配置文件\n\n软件将使用内置设置。");
    EXPECT_EQ(box(0).icon, MsgIcon::Warning);
    state.sockets_problem = "WSAStartup() failed!";
    // Failed sockets return false and stop the start. box(2), the third box since the clear, is
    // read here only for its caption.
    EXPECT_FALSE(tell_startup_before_window(StartupEnd::SocketsFailed, state));
    EXPECT_EQ(box(2).caption, "错误");
}

// Started from an archive: the warning, then the service's page on unpacking, or without
// one the guide open at its section on unpacking until the user closes it.
TEST_F(MainWindowTest, StartedFromAnArchiveShowsHowToUnpack) {
    StartupState state;
    state.settings.unzip_url = "https://help.example/unzip";
    // With an unpacking address: the error box, then that address opened, and false to end the
    // start.
    EXPECT_FALSE(tell_startup_before_window(StartupEnd::FromArchive, state));
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(box(0).text, kMsgStartedFromArchive);
    EXPECT_EQ(box(0).icon, MsgIcon::Error);
    EXPECT_EQ(desktop_.urls, (std::vector<std::string>{"https://help.example/unzip"}));

    desktop_.urls.clear();
    // Without an address the guide opens as a modal window instead.
    state.settings.unzip_url.clear();
    // Looks until the section's heading is in view, for two seconds at most.
    bool shown = false;
    bool heading_in_view = false;
    QTimer look;
    int looks = 0;
    // Every 10 ms, while the guide is the active modal widget, looks whether the heading is in
    // view, closing the guide when it is or after 200 looks, that is 2 seconds.
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* guide = qobject_cast<HelpWindow*>(QApplication::activeModalWidget());
        if (guide == nullptr) return;
        shown = true;
        QTextBrowser* page = guide->page();
        // The heading, not the link to it in the table of messages.
        QTextDocument* text = page->document();
        // Searching backward from the document's end finds the heading, which comes after the link
        // to it in the table of messages.
        const QTextCursor heading = text->find(ui_text("8. 先解压缩，再启动软件"),
                                               text->characterCount(), QTextDocument::FindBackward);
        // In view when the heading's cursor rectangle lies inside the page's viewport.
        heading_in_view =
            !heading.isNull() && page->viewport()->rect().contains(page->cursorRect(heading));
        if (heading_in_view || ++looks == 200) guide->reject();
    });
    look.start(10);
    // Returns only after the guide is closed; no address is opened.
    EXPECT_FALSE(tell_startup_before_window(StartupEnd::FromArchive, state));
    EXPECT_TRUE(desktop_.urls.empty());
    ASSERT_TRUE(shown) << "the guide was not shown";
    EXPECT_TRUE(heading_in_view) << "the guide opens at its section on unpacking";
}

TEST_F(MainWindowTest, ChosenFolderIsShownKeptAndOpened) {
    dialogs_.next_folder(ui_text(temp_.path()));
    button("chooseFolderButton")->click();
    // The chosen folder shows with native separators, in the field and as the download folder.
    const std::string shown = test_support::native_separators(temp_.path());
    EXPECT_EQ(find<QLineEdit>("folderField")->text(), ui_text(shown));
    EXPECT_EQ(window().download_folder(), shown);
    // The folder dialog gets no start folder.
    EXPECT_TRUE(dialogs_.folder_requests().at(0).start.isEmpty()) << "the browser starts at home";
    ASSERT_TRUE(button("openFolderButton")->isEnabled());
    // The open button opens the folder as shown.
    button("openFolderButton")->click();
    EXPECT_EQ(desktop_.folders, std::vector<std::string>{shown});
}

}  // namespace
