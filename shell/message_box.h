#pragma once
// The one way the window side asks the user something: a message box with a caption,
// an icon and Ok, Yes/No or Yes/No/Cancel. Texts are GBK. The standard buttons read
// "确定", "是(&Y)", "否(&N)" and "取消"; a caller may rename Yes, No and Cancel.
// Closing the box answers Cancel for Yes/No/Cancel, No for Yes/No and Ok for Ok.
//
// Tests install a MessageBoxScript: every box is then recorded and answered from it
// instead of being shown, so nothing waits for a person. Window thread only.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message.h"

class QWidget;

// Replacement texts (GBK) for the buttons; an empty text keeps the standard one.
struct ButtonTexts {
    std::string yes;
    std::string no;
    std::string cancel;
};

MsgAnswer message_box(QWidget* owner, std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons, const ButtonTexts& texts = {});

// A question about the running download (stop it? close the window?) whose answer the
// run's end makes moot. While it is open, close_run_question() closes it without an
// answer: it then answers as closing the box does, and sets *closed_by_run when given.
MsgAnswer run_question_box(QWidget* owner, std::string_view text, std::string_view caption,
                           MsgIcon icon, MsgButtons buttons, bool* closed_by_run = nullptr);
// Closes the open run question, if any, and runs `then` on the window thread once that
// box has returned, so that a box shown by `then` never stands on top of it. False (and
// `then` not taken) when no run question is open.
bool close_run_question(std::function<void()> then);
// True from close_run_question() until the closed box has returned.
bool run_question_closing();

// One box as it would have been shown.
struct MessageBoxCall {
    QWidget* owner = nullptr;
    std::string text;
    std::string caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    ButtonTexts texts;
};

class MessageBoxScript {
public:
    // Installs itself for the whole process until destroyed; scripts do not nest.
    MessageBoxScript();
    ~MessageBoxScript();
    MessageBoxScript(const MessageBoxScript&) = delete;
    MessageBoxScript& operator=(const MessageBoxScript&) = delete;

    // The answer to the next box. `while_shown` runs first, as if it happened while the
    // box was on screen. Boxes beyond the queued answers get the answer of closing them.
    void answer_next(MsgAnswer answer, std::function<void()> while_shown = {});

    const std::vector<MessageBoxCall>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

    // Called by message_box().
    MsgAnswer take(MessageBoxCall call);

private:
    struct Answer {
        MsgAnswer answer;
        std::function<void()> while_shown;
    };
    std::deque<Answer> answers_;
    std::vector<MessageBoxCall> calls_;
};
