#include "shell/help_window.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/ui_text.h"
#include "shell/window_helpers.h"

const char* const kHelpItemDataSection = "item-data";

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 560;

}  // namespace

HelpWindow::HelpWindow(QWidget* owner) : QDialog(owner), page_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(ui_text("使用帮助"));
    page_->setObjectName(QStringLiteral("helpPage"));
    page_->setOpenExternalLinks(true);
    page_->setSource(QUrl(QStringLiteral("qrc:/help/help.html")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    apply_ui_font_to_children(this);
    resize(kWidth, kHeight);
}

HelpWindow* show_help_window(QWidget* owner, const char* section) {
    auto* window = owner->findChild<HelpWindow*>(QStringLiteral("helpWindow"));
    if (window == nullptr) window = new HelpWindow(owner);
    window->show();
    window->raise();
    window->activateWindow();
    if (section != nullptr) window->page()->scrollToAnchor(QLatin1String(section));
    return window;
}
