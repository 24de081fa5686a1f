#pragma once
// The headless front end's side of the engine: the download run's events and the start-up
// outcome shown on a terminal. Log lines and notices go to standard output in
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
#include "remote/remote_settings.h"

// Writes GBK texts to a terminal stream as UTF-8 lines (CR LF becomes LF).
void write_terminal_line(std::FILE* stream, const std::string& gbk_text);

class TerminalHost : public DownloadHost {
public:
    explicit TerminalHost(ItemList& list) : list_(list) {}

    void run_started(int rows) override { progress_maximum_ = rows; }
    void log_line(const std::string& text) override;
    void item_state(int row, ItemState state, int failed) override;
    void progress(int items) override;
    void pictures(const PictureProgress&) override {}
    void paused() override {}
    void continued() override {}
    void stopping(RunStop) override {}
    void run_ended(const RunReport&) override {}

private:
    ItemList& list_;
    int progress_maximum_ = 0;
};

// The run's end as the terminal tells it: the fault that ended it on standard error,
// then the window's closing question with the answer the terminal gives (No).
void show_run_end(const RunReport& report);

// One failed picture as a line of the failed list (UTF-8, no line end): the item's
// title, the kind, the number, the address and the error text, separated by tabs. Tabs
// and line ends inside a field become spaces.
std::string failed_picture_line(const ItemList& list, const FailedPicture& picture);

// What the maker's service answered, as the window would tell it: a notice's question
// answered No, an update's page printed instead of opened, a failure on standard error.
// False when the answer ends the program (an update is required, or the fetch failed).
bool show_remote_outcome(const AppSettings& settings, RemoteOutcome outcome);
