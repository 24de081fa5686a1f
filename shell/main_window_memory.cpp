// What the main window remembers between runs beyond the content boxes (the size filter,
// its own size, place and state) and how it places its controls when it grows.
#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>
#include <QResizeEvent>
#include <utility>

#include "shell/desktop.h"
#include "shell/main_window.h"
#include "shell/main_window_layout.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"

namespace {

// Room for a stored size: four digits and the terminating zero.
constexpr std::size_t kSizeTextCapacity = 5;
// Room for the stored window geometry (base64 of Qt's record, well under this).
constexpr std::size_t kGeometryCapacity = 1024;

bool is_size_text(const std::string& text) {
    if (text.size() >= kSizeTextCapacity) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// The filter box and its two numbers come back as they were left, and every later change
// is kept at once (a run may end the process before any close).
void MainWindow::restore_size_filter() {
    const std::pair<QLineEdit*, const char*> fields[] = {{min_width_, kValueMinWidth},
                                                         {min_height_, kValueMinHeight}};
    for (auto [field, name] : fields) {
        std::string text;
        if (settings_.reg_read_string(kProgramKey, name, &text, kSizeTextCapacity) &&
            is_size_text(text)) {
            field->setText(ui_text(text));
        }
        connect(field, &QLineEdit::textChanged, this, [this, field, name] {
            settings_.reg_write_string(kProgramKey, name, gbk_text(field->text()));
        });
    }
    std::uint32_t on = 0;
    settings_.reg_read_dword(kProgramKey, kValueSizeFilter, &on);
    button_set_check(size_filter_, on == 1 ? 1 : 0);
    connect(size_filter_, &QCheckBox::toggled, this, [this] {
        settings_.reg_write_dword(kProgramKey, kValueSizeFilter, button_get_check(size_filter_));
    });
}

// Each control keeps the edges its row of the layout names: the list and the log share
// the extra height (or give it up, down to what a small screen leaves), what lies
// between them moves with the list, the right-hand buttons keep to the right edge, and
// what lies in a group box moves with it.
void MainWindow::build_layout() {
    for (const ControlPlace& row : main_window_layout::kPlaces) {
        auto* control = centralWidget()->findChild<QWidget*>(QLatin1String(row.name));
        if (control != nullptr) layout_.add(control, row.anchors);
    }
    layout_.set_room_to_give(main_window_layout::kListRoomToGive,
                             main_window_layout::kLogRoomToGive);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!first_size_.isValid()) return;  // still being built
    layout_.apply(size() - first_size_);
}

void MainWindow::restore_window_geometry() {
    std::string stored;
    if (settings_.reg_read_string(kProgramKey, kValueWindowGeometry, &stored, kGeometryCapacity)) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(stored)));
    }
    // A place kept on a larger screen, or a first size taller than this screen, would
    // leave the title bar or the status bar out of reach.
    keep_on_screen(this);
    save_geometry_at_exit_ = std::make_unique<BeforeExit>([this] { save_window_geometry(); });
}

void MainWindow::save_window_geometry() {
    settings_.reg_write_string(kProgramKey, kValueWindowGeometry,
                               saveGeometry().toBase64().toStdString());
}
