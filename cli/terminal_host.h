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
    struct Choices {
        bool main_pictures = true;
        bool colour_pictures = true;
        bool desc_pictures = true;
        bool save_address = false;
        bool size_filter = false;
    };

    TerminalHost(ItemList& list, Choices choices) : list_(list), choices_(choices) {}

    void append_log(const std::string& text) override;
    void item_set_state(int row, ItemState state) override;
    void ensure_row_visible(int row) override {}
    void set_progress_range(int maximum) override { progress_maximum_ = maximum; }
    void set_progress_position(int position) override;
    void show_run_buttons() override {}
    void show_start_button() override {}
    void enable_start_button() override {}
    void refresh_controls() override {}
    void update_clear_button() override {}
    void set_close_enabled(bool enabled) override {}
    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override;
    bool is_checked(ContentBox box) override;
    void open_folder(const std::string& folder) override {}
    void end_process(int exit_code) override { ended_ = true; }

    // Pictures whose download failed ("下载失败@" lines of the log).
    int failed_pictures() const { return failed_pictures_; }
    // The worker ended the run early through end_process (item folder not creatable).
    bool ended() const { return ended_; }

private:
    ItemList& list_;
    Choices choices_;
    int progress_maximum_ = 0;
    int failed_pictures_ = 0;
    bool ended_ = false;
};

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
