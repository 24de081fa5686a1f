#pragma once
// The events of a download run, told to whoever runs it: the window, the headless front
// end, or a test's recorder. The worker only reports: it never waits for an answer, and
// what a front end shows or does about an event (a box, a question, opening the folder,
// ending the process) is its own to decide from the events and the run's report. A host
// may apply events later (the window gathers them up to a few dozen times a second), but
// in the order they were made, and no call may wait for the user. The worker's thread
// calls, except for paused and continued (download/pause_events.h).
#include <cstdint>
#include <string>

#include "download/run_report.h"
#include "intake/item.h"

// The pictures of the run for a progress display.
struct PictureProgress {
    int done = 0;       // pictures taken so far: saved, failed or filtered out
    int known = 0;      // pictures the run will take, as known so far
    int64_t bytes = 0;  // bytes of the pictures this run saved, each counted once
};

// Why a run is stopping before its end.
enum class RunStop {
    Command,         // the stop command, a closing window or an interrupt
    FileNotCreated,  // a picture's file could not be created
    DiskFull,        // a picture's file could not be written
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
    // The run's pause has taken hold: no transfer of it requests or reads until it is
    // lifted (continued) or the run stops. Called on the thread that changed the state.
    virtual void paused() = 0;
    virtual void continued() = 0;
    // The run stops before its end, told once, when the worker first acts on it.
    virtual void stopping(RunStop why) = 0;
    // The run is over and the state reads Idle again; no transfer of it is left. The
    // report says why it ended.
    virtual void run_ended(const RunReport& report) = 0;
};
