#pragma once
// Counts the download workers a window has started that have not returned yet. A worker
// holds a shared reference, so it can report its end even after the window is gone.
// Any thread.
#include <condition_variable>
#include <functional>
#include <mutex>

class WorkerTracker {
public:
    void started();
    void finished();
    bool running() const;
    // Returns once no worker runs, calling `pump` in between so that the workers' calls
    // to the waiting thread are answered.
    void wait(const std::function<void()>& pump);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};
