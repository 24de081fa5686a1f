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

class QWidget;

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// The boxes' captions (GBK).
inline constexpr const char* kCaptionNotice = "提示";
inline constexpr const char* kCaptionError = "错误";
inline constexpr const char* kCaptionConfirm = "确认";
inline constexpr const char* kCaptionAsk = "询问";
inline constexpr const char* kCaptionDone = "完成";

// Replacement texts (GBK) for the buttons; an empty text keeps the standard one.
struct ButtonTexts {
    std::string yes;
    std::string no;
    std::string cancel;
};

MsgAnswer message_box(QWidget* owner, std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons, const ButtonTexts& texts = {});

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
