#include "download/run_control.h"

#include "http/transfer_cancel.h"

namespace {

// Once stopping, the run asks for nothing more (no repetition, retry or transfer ahead).
void hold_requests(RunControl& control, RunState state) {
    if (state != RunState::Stopping) return;
    int expected = kTransferGoOn;
    control.transfer_cancel.compare_exchange_strong(expected, kTransferNoNewRequest);
}

}  // namespace

void RunControl::set_run_folder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    run_folder_ = folder;
}

std::string RunControl::run_folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return run_folder_;
}

void RunControl::set_state(RunState state) {
    {
        // Stored under the lock so that a worker between its check and its wait
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        state_.store(state);
    }
    changed(state);
}

int RunControl::change_state(RunState from, RunState to) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.load() != from) return 0;
        state_.store(to);
    }
    changed(to);
    return 1;
}

// A pause holds the transfers before the watchers hear of it; any other change is heard
// before the transfers and the worker go on, so what the run reports next follows it.
void RunControl::changed(RunState state) {
    hold_requests(*this, state);
    const bool paused = state == RunState::Paused;
    if (paused) transfer_pause.hold(true);
    {
        std::lock_guard<std::mutex> lock(watcher_mutex_);
        for (const auto& [key, watcher] : watchers_) watcher();
    }
    if (!paused) transfer_pause.hold(false);
    resumed_.notify_all();
}

int RunControl::add_state_watcher(std::function<void()> watcher) {
    std::lock_guard<std::mutex> lock(watcher_mutex_);
    watchers_.emplace(next_watcher_, std::move(watcher));
    return next_watcher_++;
}

void RunControl::remove_state_watcher(int key) {
    std::lock_guard<std::mutex> lock(watcher_mutex_);
    watchers_.erase(key);
}

RunState RunControl::pass_gate() {
    RunState state = state_.load();
    if (state != RunState::Paused) return state;
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_at_gate;
    // Every change is made under the lock and notified, so no wake-up is missed; the
    // loop only absorbs spurious ones.
    while ((state = state_.load()) == RunState::Paused) resumed_.wait(lock);
    --waiting_at_gate;
    return state;
}

void RunControl::reset() {
    user_stop.store(0);
    filter_min_width.store(0);
    filter_min_height.store(0);
    set_run_folder(std::string());
    set_state(RunState::Idle);
    transfer_cancel.store(kTransferGoOn);
}

RunControl& run_control() {
    static RunControl control;
    return control;
}
