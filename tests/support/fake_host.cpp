/*
 * Turns each DownloadHost event into a text line in calls_, and also keeps log lines, picture
 * counts and the last report in fields of their own. mutex_ guards all of them, so the worker's
 * thread can write while the test's thread reads. The getters return copies taken under the lock,
 * and each log line wakes any wait_for_log through logged_.
 */
#include "tests/support/fake_host.h"

#include <algorithm>

void FakeHost::record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakeHost::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeHost::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<PictureProgress> FakeHost::pictures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
}

std::optional<RunReport> FakeHost::report() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return report_;
}

void FakeHost::wait_for_log(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait and after each wake-up, so a line logged
    // earlier returns at once. There is no time-out: a line that is never logged blocks the
    // caller.
    logged_.wait(lock, [&] { return std::find(log_.begin(), log_.end(), line) != log_.end(); });
}

void FakeHost::log_line(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("log " + text);
        log_.push_back(text);
    }
    // Notified after the lock is released. on_log also runs without the lock, so the callback can
    // call calls() or log() without blocking on the mutex, which is not recursive.
    logged_.notify_all();
    if (on_log) on_log(text);
}

void FakeHost::item_state(int row, ItemState state, int failed) {
    // The item list changes before the call is recorded, and outside mutex_.
    list_.set_state(row, state, failed);
    std::string call =
        "state " + std::to_string(row) + " " + std::to_string(static_cast<int>(state));
    if (failed > 0) call += " failed " + std::to_string(failed);
    record(std::move(call));
}

void FakeHost::pictures(const PictureProgress& progress) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pictures_.push_back(progress);
    }
    if (on_pictures) on_pictures(progress);
}

void FakeHost::stopping(RunStop why) {
    // A RunStop value other than these three records nothing.
    switch (why) {
        case RunStop::Command:
            return record("stopping command");
        case RunStop::FileNotCreated:
            return record("stopping file");
        case RunStop::DiskFull:
            return record("stopping disk");
    }
}

void FakeHost::run_ended(const RunReport& report) {
    // "ended" and its report are stored under one lock, so a reader never sees one without the
    // other.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("ended");
    report_ = report;
}
