/*
 * Shows the program's guide in a dialog. The page is the installed copy when the installation has
 * one, else the copy built into the program's resources. show_help_window looks for the owner's
 * window by the object name the constructor sets, and makes a new one only when none is found, so
 * later calls reuse the same window.
 */
#include "shell/help_window.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "base/files.h"
#include "remote/program_folder.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"

const char* const kHelpItemDataSection = "item-data";
const char* const kHelpUnpackingSection = "unpacking";

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 560;

}  // namespace

QUrl help_page_address(const std::string& program_folder) {
    std::string data = installed_data_folder(program_folder);
    std::string page = data + "/help/help.html";
    // An empty data folder would turn the page path into one under the root folder, so that case
    // falls back to the built-in copy.
    if (!data.empty() && file_exists(page.c_str())) return QUrl::fromLocalFile(ui_text(page));
    return QUrl(QStringLiteral("qrc:/help/help.html"));
}

HelpWindow::HelpWindow(QWidget* owner) : QDialog(owner), page_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(ui_text("使用帮助"));
    page_->setObjectName(QStringLiteral("helpPage"));
    page_->setOpenExternalLinks(true);
    page_->setSource(help_page_address(find_program_folder()));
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
