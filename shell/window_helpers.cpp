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

QSize frame_size(const QWidget* window) {
    return window->frameGeometry().size() - window->geometry().size();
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

void center_on_screen(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QSize frame = frame_size(window);
    int x = (screen->geometry().width() - window->width()) / 2 - frame.width() / 2;
    int y = (screen->availableGeometry().height() - window->height()) / 2 - frame.height() / 2;
    window->move(x, y);
}

int ui_font_pixel_size(int base_pixels, int dpi) {
    if (dpi <= 96) return base_pixels;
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
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    }
    return {};
}

const QFont& ui_font() {
    static const QFont font = [] {
        QFont made = QGuiApplication::font();
        QString family = ui_font_family(QFontDatabase::families());
        if (!family.isEmpty()) made.setFamily(family);
        QScreen* screen = QGuiApplication::primaryScreen();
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
    for (QWidget* child : window->findChildren<QWidget*>()) apply_ui_font(child);
}

QWidget* add_tooltip(QWidget* control, std::string_view gbk_text) {
    if (control == nullptr || gbk_text.empty()) return nullptr;
    QToolTip::setFont(ui_font());
    control->setToolTip(ui_text(gbk_text));
    return control;
}

int button_get_check(const QAbstractButton* box) {
    return box->isChecked() ? 1 : 0;
}

void button_set_check(QAbstractButton* box, int state) {
    box->setChecked(state == 1);
}
