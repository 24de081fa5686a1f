/*
 * Shows the engine's GBK texts on a terminal. write_terminal_line drops the CR of each CR LF,
 * converts the text to UTF-8 and adds a newline, and every other output here goes through it.
 * TerminalHost keeps the row count from run_started to print progress as "n/max" and passes item
 * states on to the list. show_run_end and show_remote_outcome print questions followed by the
 * fixed answer No.
 */
#include "cli/terminal_host.h"

#include "base/encoding.h"
#include "base/text_utils.h"
#include "cli/console.h"
#include "download/run_end_texts.h"

namespace {

// The terminal answers every question as a person without a window most likely would:
// No, so that no folder or page is opened.
constexpr const char* kAnsweredNo = " -> 否";

std::string without_carriage_returns(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "a\r\nb\rc" becomes "a\nb\rc".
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

void TerminalHost::log_line(const std::string& text) {
    // The buffer starts zeroed, so it reads as an empty string if clock_text writes nothing.
    char clock[16] = {};
    clock_text(clock, sizeof clock);
    write_terminal_line(stdout, std::string(clock) + " " + text);
}

void TerminalHost::item_state(int row, ItemState state, int failed) {
    list_.set_state(row, state, failed);
}

void TerminalHost::progress(int items) {
    // A count of zero or less prints nothing.
    if (items <= 0) return;
    write_terminal_line(stdout,
                        "进度 " + std::to_string(items) + "/" + std::to_string(progress_maximum_));
}

void show_run_end(const RunReport& report) {
    // A fault line is printed only when run_fault_text returns one.
    if (const char* fault = run_fault_text(report)) write_terminal_line(stderr, fault);
    const std::string question = run_folder_question(report);
    // An empty question prints nothing at all.
    if (!question.empty()) {
        write_terminal_line(stdout, question + kAnsweredNo);
    }
}

std::string failed_picture_line(const ItemList& list, const FailedPicture& picture) {
    // Tabs and line ends would break the line's fields; other control bytes are escaped.
    auto field = [](std::string gbk) {
        for (char& c : gbk) {
            // These are replaced before escaping, so tabs stay the only field separators.
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        }
        return gbk_to_utf8(escape_control_bytes(gbk));
    };
    // A row with no record gives an empty title field.
    const ItemRecord* record = list.at(picture.row);
    return field(record != nullptr ? record->title : std::string()) + '\t' +
           field(picture_kind_name(picture.kind)) + '\t' + std::to_string(picture.number) + '\t' +
           field(picture.url) + '\t' + field(picture.error);
}

bool show_remote_outcome(const AppSettings& settings, RemoteOutcome outcome) {
    // The page is used only for UpdateRequired.
    const std::string page = remote_outcome_page(settings, outcome);
    switch (outcome) {
        case RemoteOutcome::Notice:
            write_terminal_line(stdout, settings.msg_notice + kAnsweredNo);
            return true;
        case RemoteOutcome::UpdateRequired:
            write_terminal_line(stdout, settings.msg_update);
            if (!page.empty()) write_terminal_line(stdout, "请在浏览器中打开：" + page);
            return false;
        case RemoteOutcome::FetchFailed:
            write_terminal_line(stderr, settings.msg_fetch_failed);
            return false;
        case RemoteOutcome::NoService:
        // These two outcomes print nothing and let the program go on.
        case RemoteOutcome::Applied:
            break;
    }
    return true;
}
