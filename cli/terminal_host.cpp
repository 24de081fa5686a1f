#include "cli/terminal_host.h"

#include "base/encoding.h"
#include "base/text_utils.h"
#include "cli/console.h"

namespace {

const char* answer_text(MsgAnswer answer) {
    switch (answer) {
        case MsgAnswer::Yes:
            return "是";
        case MsgAnswer::No:
            return "否";
        case MsgAnswer::Cancel:
            return "取消";
        default:
            return "确定";
    }
}

std::string without_carriage_returns(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        result += text[i];
    }
    return result;
}

}  // namespace

void write_terminal_line(std::FILE* stream, const std::string& gbk_text) {
    std::string line = gbk_to_utf8(without_carriage_returns(gbk_text));
    line += '\n';
    console_write(stream, line);
}

MsgAnswer terminal_answer(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;
    }
}

void show_terminal_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgAnswer answer) {
    bool trouble = icon == MsgIcon::Error || icon == MsgIcon::Warning;
    std::string line = std::string("[") + caption + "] " + text;
    if (answer != MsgAnswer::Ok) line += std::string(" -> ") + answer_text(answer);
    write_terminal_line(trouble ? stderr : stdout, line);
}

void TerminalHost::log_line(const std::string& text) {
    char clock[16] = {};
    clock_text(clock, sizeof clock);
    write_terminal_line(stdout, std::string(clock) + " " + text);
}

void TerminalHost::item_state(int row, ItemState state, int failed) {
    list_.set_state(row, state, failed);
}

void TerminalHost::progress(int items) {
    if (items <= 0) return;
    write_terminal_line(stdout,
                        "进度 " + std::to_string(items) + "/" + std::to_string(progress_maximum_));
}

MsgAnswer TerminalHost::question(const std::string& text, const char* caption, MsgIcon icon,
                                 MsgButtons buttons) {
    MsgAnswer answer = terminal_answer(buttons);
    show_terminal_message(text, caption, icon, answer);
    return answer;
}

std::string failed_picture_line(const ItemList& list, const FailedPicture& picture) {
    // Tabs and line ends would break the line's fields; other control bytes are escaped.
    auto field = [](std::string gbk) {
        for (char& c : gbk) {
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        }
        return gbk_to_utf8(escape_control_bytes(gbk));
    };
    const ItemRecord* record = list.at(picture.row);
    return field(record != nullptr ? record->title : std::string()) + '\t' +
           field(picture_kind_name(picture.kind)) + '\t' + std::to_string(picture.number) + '\t' +
           field(picture.url) + '\t' + field(picture.error);
}

MsgAnswer TerminalStartupHost::show_message(const std::string& text, const char* caption,
                                            MsgIcon icon, MsgButtons buttons) {
    MsgAnswer answer = terminal_answer(buttons);
    show_terminal_message(text, caption, icon, answer);
    return answer;
}

MsgAnswer TerminalStartupHost::ask_with_labels(const std::string& text, const char* caption,
                                               MsgIcon icon, const ButtonLabels& labels) {
    show_terminal_message(text, caption, icon, MsgAnswer::Cancel);
    return MsgAnswer::Cancel;
}

void TerminalStartupHost::open_in_browser(const std::string& url) {
    write_terminal_line(stdout, "请在浏览器中打开：" + url);
}
