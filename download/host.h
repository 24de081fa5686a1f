#pragma once
// The events of a download run, told to whoever runs it: the window, the headless front
// end, or a test's fake. The worker reports; each front end decides what its own
// controls do with a report. A host may show reports a moment later (the window gathers
// them up to a few dozen times a second), but always in the order they were made and
// all of them before the answer to a later question() or the effect of run_ended() and
// end_process(); those return only when done. Only the worker's thread calls.
#include <string>

#include "base/message.h"
#include "download/run_report.h"
#include "intake/item.h"

// The pictures of the run for a progress display. The bytes received, across all
// transfers as they arrive, are counted by the HTTP client (file_sink_bytes_total()).
struct PictureProgress {
    int done = 0;   // pictures taken so far: saved, failed or filtered out
    int known = 0;  // pictures the run will take, as known so far
};

class DownloadHost {
public:
    virtual ~DownloadHost() = default;

    // The run has begun (the state reads Downloading) over `rows` rows: the front end
    // shows its run controls; item progress runs from 0 to rows and stands at 0.
    virtual void run_started(int rows) = 0;
    // One log line (GBK, without time; the host adds the time of day).
    virtual void log_line(const std::string& text) = 0;
    // The row's new state (item_set_state); `failed` counts the pictures of the item
    // that failed, told with Done. A row set InProgress has been reached: the window
    // scrolls it into view.
    virtual void item_state(int row, ItemState state, int failed) = 0;
    // Items walked so far, on the scale given by run_started().
    virtual void progress(int items) = 0;
    virtual void pictures(const PictureProgress& progress) = 0;
    // A message box owned by the main window (GBK texts); returns the answer.
    virtual MsgAnswer question(const std::string& text, const char* caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
    // The run's closing question follows; the window keeps its Close entry grey until
    // run_ended().
    virtual void run_closing() = 0;
    // Opens a folder (GBK path) in the desktop's file manager.
    virtual void open_folder(const std::string& folder) = 0;
    // The run is over and the state reads Idle again; no transfer of it is left.
    virtual void run_ended(const RunReport& report) = 0;
    // Ends the process with the exit code (an item folder that cannot be made). A test's
    // fake records it and returns; the worker then returns at once.
    virtual void end_process(int exit_code) = 0;
};
