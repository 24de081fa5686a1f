#pragma once
// Tells a run's host when its pause takes hold and when it is lifted, as the run state
// changes, on whichever thread changes it. The transfers are held at that same moment
// (download/run_control.h), wherever the worker is waiting, so a front end can show the
// pause from the event alone. A pause that ends in a stop is not continued.
#include "download/run_control.h"

class DownloadHost;

class PauseEvents {
public:
    // Watches `control` until destroyed; `host` must outlive it.
    PauseEvents(RunControl& control, DownloadHost& host);
    ~PauseEvents();
    PauseEvents(const PauseEvents&) = delete;
    PauseEvents& operator=(const PauseEvents&) = delete;

private:
    void changed();

    RunControl& control_;
    DownloadHost& host_;
    int watcher_ = -1;
    bool paused_ = false;  // told paused and not yet continued; calls are serialized
};
