#pragma once
// The hosts of the headless front end: the download worker's and the start-up worker's
// requests answered on a terminal. Log lines and notices go to standard output in
// UTF-8, errors and warnings to standard error. Questions get the answer a person would
// most likely give without a window: No (so no folder or page is opened), Ok to a
// notice, Cancel to a three-way question.
//
// Threads: one worker at a time calls a host; the host holds no lock.
#include <cstdio>
#include <string>

#include "download/host.h"
#include "download/run_report.h"
#include "intake/item.h"
#include "remote/startup_host.h"

// Writes GBK texts to a terminal stream as UTF-8 lines (CR LF becomes LF).
void write_terminal_line(std::FILE* stream, const std::string& gbk_text);

// The answer given to a message box and the line it is shown as.
MsgAnswer terminal_answer(MsgButtons buttons);
void show_terminal_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgAnswer answer);

class TerminalHost : public DownloadHost {
public:
    explicit TerminalHost(ItemList& list) : list_(list) {}

    void run_started(int rows) override { progress_maximum_ = rows; }
    void log_line(const std::string& text) override;
    void item_state(int row, ItemState state, int failed) override;
    void progress(int items) override;
    void pictures(const PictureProgress&) override {}
    MsgAnswer question(const std::string& text, const char* caption, MsgIcon icon,
                       MsgButtons buttons) override;
    void run_closing() override {}
    void open_folder(const std::string& folder) override {}
    void run_ended(const RunReport&) override {}
    void end_process(int exit_code) override {}

private:
    ItemList& list_;
    int progress_maximum_ = 0;
};

// One failed picture as a line of the failed list (UTF-8, no line end): the item's
// title, the kind, the number, the address and the error text, separated by tabs. Tabs
// and line ends inside a field become spaces.
std::string failed_picture_line(const ItemList& list, const FailedPicture& picture);

// The start-up worker's host: no window, so pages are printed instead of opened.
class TerminalStartupHost : public StartupHost {
public:
    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override;
    MsgAnswer ask_with_labels(const std::string& text, const char* caption, MsgIcon icon,
                              const ButtonLabels& labels) override;
    void open_in_browser(const std::string& url) override;
    void create_desktop_shortcut() override {}
    void end_process(int exit_code) override { ended_ = true; }
    void post_startup_done() override {}

    bool ended() const { return ended_; }

private:
    bool ended_ = false;
};
