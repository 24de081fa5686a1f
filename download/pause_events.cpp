#include "download/pause_events.h"

#include "download/host.h"

PauseEvents::PauseEvents(RunControl& control, DownloadHost& host) : control_(control), host_(host) {
    watcher_ = control_.add_state_watcher([this] { changed(); });
}

PauseEvents::~PauseEvents() {
    control_.remove_state_watcher(watcher_);
}

// Reads the state as it is now, so two quick changes may be told as none: what the host
// shows ends where the state did.
void PauseEvents::changed() {
    const RunState state = control_.state();
    if (state == RunState::Paused && !paused_) {
        paused_ = true;
        host_.paused();
    } else if (state != RunState::Paused && paused_) {
        paused_ = false;
        if (state == RunState::Downloading) host_.continued();
    }
}
