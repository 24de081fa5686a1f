/*
 * Every message_box call goes through ask. When a MessageBoxScript is installed, the script
 * records the call and answers it from its queue; otherwise show_box builds a QMessageBox with the
 * mapped icon and buttons, runs it modally and maps the clicked button back to a MsgAnswer. Both
 * paths use closing_answer, so a box that is closed and a scripted box with no queued answer give
 * the same answer.
 */
#include "shell/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "shell/ui_text.h"

namespace {

// The script that is installed, set by its constructor; while it is non-null, no box is shown on
// screen.
MessageBoxScript* g_script = nullptr;

// The answer for a box closed without a choice; the final return covers values outside the enum.
MsgAnswer closing_answer(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgAnswer::Ok;
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Cancel;
    }
    return MsgAnswer::Cancel;
}

QMessageBox::Icon qt_icon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

void add_button(QMessageBox& box, QMessageBox::StandardButton which, const char* standard,
                const std::string& renamed) {
    // An empty renamed text keeps the standard label: with texts.yes empty, the Yes button reads
    // "是(&Y)".
    box.addButton(which)->setText(ui_text(renamed.empty() ? standard : renamed));
}

MsgAnswer show_box(const MessageBoxCall& call) {
    QMessageBox box(qt_icon(call.icon), ui_text(call.caption), ui_text(call.text),
                    QMessageBox::NoButton, call.owner);
    switch (call.buttons) {
        case MsgButtons::Ok:
            add_button(box, QMessageBox::Ok, "确定", {});
            // The escape button is the one that Escape presses, so Escape answers as a close does.
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case MsgButtons::YesNo:
            add_button(box, QMessageBox::Yes, "是(&Y)", call.texts.yes);
            add_button(box, QMessageBox::No, "否(&N)", call.texts.no);
            box.setEscapeButton(QMessageBox::No);
            break;
        case MsgButtons::YesNoCancel:
            add_button(box, QMessageBox::Yes, "是(&Y)", call.texts.yes);
            add_button(box, QMessageBox::No, "否(&N)", call.texts.no);
            add_button(box, QMessageBox::Cancel, "取消", call.texts.cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MsgAnswer::Ok;
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        // Any other result, such as one from closing the box, maps to the closing answer for its
        // buttons.
        default:
            return closing_answer(call.buttons);
    }
}

MsgAnswer ask(MessageBoxCall call) {
    if (g_script != nullptr) return g_script->take(std::move(call));
    return show_box(call);
}

}  // namespace

MsgAnswer message_box(QWidget* owner, std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons, const ButtonTexts& texts) {
    return ask({owner, std::string(text), std::string(caption), icon, buttons, texts});
}

MessageBoxScript::MessageBoxScript() {
    g_script = this;
}

MessageBoxScript::~MessageBoxScript() {
    // The pointer is cleared only if it still points at this script, so destroying one does not
    // uninstall another.
    if (g_script == this) g_script = nullptr;
}

void MessageBoxScript::answer_next(MsgAnswer answer, std::function<void()> while_shown) {
    answers_.push_back({answer, std::move(while_shown)});
}

MsgAnswer MessageBoxScript::take(MessageBoxCall call) {
    MsgButtons buttons = call.buttons;
    calls_.push_back(std::move(call));
    // The call is recorded even without a queued answer; for example, a Yes/No box then gets No.
    if (answers_.empty()) return closing_answer(buttons);
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    // while_shown runs after the call is recorded and before the answer is returned.
    if (next.while_shown) next.while_shown();
    return next.answer;
}
