/*
 * Sizes and places top-level windows inside the screen's available area, counting the frame the
 * window system adds, and builds the one interface font from a preferred CJK family and the
 * screen's dpi. center_on_screen and keep_on_screen both take the frame from frame_allowance and
 * clamp with moved_inside. ui_font is made once on first call and then shared by apply_ui_font and
 * add_tooltip; it needs the application object, since it asks for the primary screen and the
 * default font.
 */
#include "shell/window_helpers.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include "shell/ui_text.h"

namespace {

// The default interface font's height on the system the program was made for.
constexpr int kBasePixels = 12;
// A usual title bar with its border, taken for the frame while it is not known.
constexpr QSize kAssumedFrame(8, 44);

QRect available_area(const QWidget* window) {
    QScreen* screen = window->screen();
    // A window not yet shown may have no screen; with no screen at all the area is empty and
    // callers do nothing.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

int menu_bar_height(QWidget* window) {
    auto* main = qobject_cast<QMainWindow*>(window);
    if (main == nullptr || main->menuWidget() == nullptr) return 0;
    return main->menuWidget()->sizeHint().height();
}

}  // namespace

void fit_client_size(QWidget* window, int width, int height, QWidget* extra) {
    int menu = menu_bar_height(window);
    int extra_height = extra != nullptr ? extra->height() : 0;
    // In Qt the menu bar lies inside the widget, above the area the caller sized.
    window->resize(width, menu + height + menu + extra_height);
}

QSize frame_allowance(const QWidget* window) {
    // Before the first show frame and geometry are equal, so the difference is zero and the
    // assumed 8 x 44 is used; width and height are raised each on its own.
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(kAssumedFrame);
}

QRect moved_inside(QRect frame, const QRect& available) {
    // Right and bottom are pulled in first, then left and top, so a frame wider than the area ends
    // at its left edge: a 2000-pixel frame at x 100 in an area 0..1919 moves right to x -80, then
    // left to x 0.
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    return frame;
}

void center_on_screen(QWidget* window) {
    QRect available = available_area(window);
    if (available.isEmpty()) return;
    QRect frame(QPoint(), window->size() + frame_allowance(window));
    frame.moveCenter(available.center());
    // A window's position is that of its frame.
    window->move(moved_inside(frame, available).topLeft());
}

void keep_on_screen(QWidget* window) {
    QRect available = available_area(window);
    if (available.isEmpty() || window->isMaximized() || window->isFullScreen()) return;
    QSize frame = frame_allowance(window);
    // The minimum size wins over the screen bound, so a window whose minimum exceeds the area
    // stays larger than it.
    QSize size =
        window->size().boundedTo(available.size() - frame).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    // Moved only when it must be: before the first show a window's position may not yet
    // count its frame.
    QPoint place = moved_inside(QRect(window->pos(), size + frame), available).topLeft();
    if (place != window->pos()) window->move(place);
}

int ui_font_pixel_size(int base_pixels, int dpi) {
    if (dpi <= 96) return base_pixels;
    // At 120 dpi the factor is 24 * 1.041666 / 100 + 1, about 1.25, so 12 pixels become 9.6,
    // truncated to 9; at 144 dpi it is about 1.5 and gives 8.
    float factor = static_cast<float>((dpi - 96) * 1.041666 / 100 + 1);
    return static_cast<int>(static_cast<float>(base_pixels) / factor);
}

QString ui_font_family(const QStringList& installed) {
    const QString preferred[] = {
        ui_text("宋体"),
        QStringLiteral("SimSun"),
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("AR PL UMing CN"),
    };
    for (const QString& family : preferred) {
        // Families are tried in the array's order and compared without case; the Chinese SimSun
        // name, converted from GBK by ui_text, comes first.
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    }
    return {};
}

const QFont& ui_font() {
    // Built by the lambda on the first call and kept for the program's life; a later change of
    // screen or dpi does not change it.
    static const QFont font = [] {
        QFont made = QGuiApplication::font();
        QString family = ui_font_family(QFontDatabase::families());
        if (!family.isEmpty()) made.setFamily(family);
        QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen 96 dpi is taken, which leaves the base height unchanged.
        int dpi = screen != nullptr ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
        made.setPixelSize(ui_font_pixel_size(kBasePixels, dpi));
        made.setWeight(QFont::Normal);
        return made;
    }();
    return font;
}

void apply_ui_font(QWidget* control) {
    if (control == nullptr) return;
    control->setFont(ui_font());
    control->update();
}

void apply_ui_font_to_children(QWidget* window) {
    if (window == nullptr) return;
    apply_ui_font(window);
    // findChildren searches recursively, so every descendant gets the font, not only direct
    // children.
    for (QWidget* child : window->findChildren<QWidget*>()) apply_ui_font(child);
}

QWidget* add_tooltip(QWidget* control, std::string_view gbk_text) {
    if (control == nullptr || gbk_text.empty()) return nullptr;
    // QToolTip's font is global, so each call sets it for every tooltip.
    QToolTip::setFont(ui_font());
    control->setToolTip(ui_text(gbk_text));
    return control;
}

int button_get_check(const QAbstractButton* box) {
    return box->isChecked() ? 1 : 0;
}

void button_set_check(QAbstractButton* box, int state) {
    // Any state other than 1 unchecks the box.
    box->setChecked(state == 1);
}
