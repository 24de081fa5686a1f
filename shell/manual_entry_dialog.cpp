/*
 * Builds and runs the dialog for adding one item by hand: a fixed-size window with a prompt, a
 * link, a multi-line edit, a check box and an add button, all placed at absolute coordinates.
 * open_modal resets the controls, fills the edit and blocks in exec until the dialog closes.
 * add_item converts the edit's text with pasted_text and passes it, the check box state and the
 * list to parse_item_data; it then either appends the record, runs item_added_ and stores the
 * check box state, or shows the rejection and leaves the dialog open. eventFilter handles Tab on
 * the link and left clicks in the edit.
 */
#include "shell/manual_entry_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/gbk_text.h"
#include "base/limits.h"
#include "intake/item_data.h"
#include "shell/desktop.h"
#include "shell/help_window.h"
#include "shell/message_box.h"
#include "shell/settings_store.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"
#include "shell/window_icon.h"

namespace {

// The size is fixed because the children below sit at absolute positions rather than in a layout.
constexpr int kClientWidth = 549;
constexpr int kClientHeight = 258;

// The edit's text as the program reads it: GBK with CR LF line ends.
std::string pasted_text(const QPlainTextEdit& edit) {
    QString text = edit.toPlainText();
    // QPlainTextEdit ends lines with LF alone, so "a\nb" becomes "a\r\nb" before conversion.
    text.replace(u'\n', QStringLiteral("\r\n"));
    std::string gbk = gbk_text(text);
    // resize keeps only the leading bytes, up to the length of the cut that gbk_cut makes at
    // kMaxPasteBytes.
    gbk.resize(gbk_cut(gbk, kMaxPasteBytes).size());
    return gbk;
}

}  // namespace

ManualEntryDialog::ManualEntryDialog(ItemList& list, SettingsStore& settings,
                                     std::string item_data_page, std::function<void()> item_added,
                                     QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      list_(list),
      settings_(settings),
      item_data_page_(std::move(item_data_page)),
      item_added_(std::move(item_added)) {
    setObjectName(QStringLiteral("manualEntryDialog"));
    setWindowTitle(ui_text("添加宝贝"));
    setWindowIcon(window_icon());
    // WindowModal blocks input only to the owner window and its parents, not to other top-level
    // windows.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kClientWidth, kClientHeight);

    prompt_ = new QLabel(ui_text("输入宝贝图片的相关数据，一次添加一个宝贝："), this);
    prompt_->setObjectName(QStringLiteral("entryPrompt"));
    prompt_->setGeometry(14, 15, 300, 17);

    link_ = new QLabel(QStringLiteral("<a href=\"page\">%1</a>")
                           .arg(ui_text("--> 获取宝贝图片相关数据").toHtmlEscaped()),
                       this);
    link_->setObjectName(QStringLiteral("itemDataLink"));
    link_->setGeometry(386, 15, 168, 21);
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With TabFocus, a mouse click on the link opens it without moving focus away from the edit.
    link_->setFocusPolicy(Qt::TabFocus);
    // The label would keep Tab and Shift+Tab to walk its links; it has one, so both leave.
    link_->installEventFilter(this);
    connect(link_, &QLabel::linkActivated, this, [this] { open_item_data_page(); });

    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("itemDataEdit"));
    edit_->setGeometry(14, 44, 518, 156);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves focus to the next control instead of typing a tab character into the item data.
    edit_->setTabChangesFocus(true);
    // Mouse events reach the viewport, not the QPlainTextEdit itself, so the filter goes on the
    // viewport.
    edit_->viewport()->installEventFilter(this);

    check_ = new QCheckBox(ui_text("验证宝贝详情细节图数量"), this);
    check_->setObjectName(QStringLiteral("checkDescCountBox"));
    check_->setGeometry(14, 221, 168, 21);

    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("addToListButton"));
    add_->setGeometry(396, 218, 138, 25);
    // With autoDefault off, the button does not become the default button when it gets focus, so
    // Enter does not press it.
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, this, [this] { add_item(); });

    apply_ui_font_to_children(this);
    // Gives the freshly built dialog the same starting state that every opening gets.
    reset();
}

void ManualEntryDialog::reset() {
    edit_->clear();
    add_->setText(ui_text("添加到宝贝列表(&A)"));
    add_->setEnabled(true);
    // The value starts at 1, so the box is checked unless the read writes a different value.
    std::uint32_t stored = 1;
    settings_.reg_read_dword(kProgramKey, kValueCheckDescCount, &stored);
    // Values above 1 count as checked: a stored 7 gives 1, a stored 0 leaves the box unchecked.
    button_set_check(check_, stored <= 1 ? static_cast<int>(stored) : 1);
}

void ManualEntryDialog::open_modal(const QString& text) {
    reset();
    edit_->setPlainText(text);
    center_on_screen(this);
    edit_->setFocus();
    exec();
    // exec returns once accept or a close ends the loop, and the dialog is then hidden so it can
    // be reused.
    hide();
}

void ManualEntryDialog::add_item() {
    ItemDataResult result = parse_item_data(pasted_text(*edit_), button_get_check(check_), list_);
    if (!result.record) {
        message_box(this, result.full_message(), kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
        // The rejected text stays in the edit and focus returns to it so the user can correct it.
        edit_->setFocus();
        return;
    }
    list_.append(std::move(result.record));
    if (item_added_) item_added_();
    // The check box state is saved only after an item is actually added.
    settings_.reg_write_dword(kProgramKey, kValueCheckDescCount, button_get_check(check_));
    // accept ends the exec loop in open_modal.
    accept();
}

void ManualEntryDialog::open_item_data_page() {
    // Without the maker's page the guide tells how such data looks and is made by hand.
    // Owned by this dialog, the guide can be read while the dialog waits for the data.
    if (item_data_page_.empty()) {
        show_help_window(this, kHelpItemDataSection);
        return;
    }
    open_in_browser(item_data_page_);
}

bool ManualEntryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Tab moves focus forward and Shift+Tab moves it back; returning true keeps the label
            // from handling the key itself.
            focusNextPrevChild(key == Qt::Key_Tab);
            return true;
        }
    }
    // in_release_ lets the re-sent release pass through this filter to the edit instead of being
    // caught again.
    if (watched == edit_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !in_release_) {
        // The edit handles the release first (it may place the caret), then all is selected.
        in_release_ = true;
        QCoreApplication::sendEvent(watched, event);
        in_release_ = false;
        // Selecting after the edit has handled the release keeps its caret placement from
        // collapsing the selection.
        edit_->selectAll();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
