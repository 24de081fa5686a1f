#pragma once
// The run state shared by the window (or the headless front end) and the download
// worker. Process-wide by design: there is one run at a time.
//
// Pause is a gate, not a thread suspension: the window sets Paused, and the worker
// waits at its next check point (between pictures, between items) until the state
// leaves Paused. The worker never waits while holding a lock; the transfers under way
// (the worker's own included) wait at the run's transfer pause before their next request
// or read.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "http/transfer_cancel.h"

enum class RunState : int { Idle = 0, Downloading = 1, Paused = 2, Stopping = 3 };

struct RunControl {
    std::atomic<int> user_stop{0};  // 1: stopped by the stop command or a fatal error
    std::atomic<int> filter_min_width{0};
    std::atomic<int> filter_min_height{0};
    // Workers waiting at the pause gate right now (0 or 1): lets a caller see that the
    // worker has reached a check point while paused.
    std::atomic<int> waiting_at_gate{0};
    // The HTTP client's cancel flag (http/transfer_cancel.h) for the run's own requests:
    // raised to "no new request" as the state becomes Stopping, cleared by reset().
    std::atomic<int> transfer_cancel{0};
    // Held while the state is Paused: the run's transfers neither start a request nor
    // read (http/transfer_cancel.h).
    TransferPause transfer_pause;

    // The target folder of the current run (GBK, at most 259 bytes), taken when it starts.
    void set_run_folder(const std::string& folder);
    std::string run_folder() const;

    // Any thread; lock-free, so cancel checks inside a transfer may call it often.
    RunState state() const { return state_.load(); }
    // Change the state and wake a worker waiting at the gate. Stopping also keeps the
    // run from starting any further request.
    void set_state(RunState state);
    // Window side: moves from `from` to `to` only if the state is still `from`, so a
    // click cannot overwrite a state the worker set in the same instant. 1 if moved.
    int change_state(RunState from, RunState to);
    // Worker side: returns at once unless the state is Paused; otherwise waits
    // until it is not. Returns the state it leaves with.
    RunState pass_gate();
    // Watchers are called after every change of the state, on the changing thread, one
    // call at a time, with no lock of this control but theirs held. Adding returns the
    // key that removes it; removing waits for a call under way, so the watcher may be
    // destroyed once it is removed.
    int add_state_watcher(std::function<void()> watcher);
    void remove_state_watcher(int key);

    // Back to Idle with every flag cleared (tests and a fresh run).
    void reset();

private:
    void changed(RunState state);

    // Changed only under mutex_ and followed by a notify of resumed_, so a worker
    // waiting at the gate sees every change.
    std::atomic<RunState> state_{RunState::Idle};
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    std::string run_folder_;
    std::mutex watcher_mutex_;
    std::map<int, std::function<void()>> watchers_;
    int next_watcher_ = 0;
};

RunControl& run_control();
