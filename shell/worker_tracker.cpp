#include "shell/worker_tracker.h"

#include <chrono>

void WorkerTracker::started() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
}

void WorkerTracker::finished() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    idle_.notify_all();
}

bool WorkerTracker::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ > 0;
}

void WorkerTracker::wait(const std::function<void()>& pump) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_ > 0) {
        lock.unlock();
        pump();
        lock.lock();
        // Short waits: a worker blocked on the pumped thread posts no wake-up of its own.
        idle_.wait_for(lock, std::chrono::milliseconds(5), [this] { return running_ == 0; });
    }
}
