#pragma once
// A DownloadHost for tests: records every event in order. Called on the worker's thread
// (paused and continued on the thread that changes the run state); the test's thread may
// wait for a log line while the worker runs.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/host.h"
#include "intake/item.h"

class FakeHost : public DownloadHost {
public:
    explicit FakeHost(ItemList& list) : list_(list) {}

    // Runs on the worker's thread after each log line is recorded.
    std::function<void(const std::string&)> on_log;
    // Runs on the worker's thread after each picture count is recorded.
    std::function<void(const PictureProgress&)> on_pictures;

    // Every event as a line: "started <rows>", "log <text>", "state <row> <state>"
    // (and " failed <n>" when n > 0), "position <pos>", "paused", "continued",
    // "stopping <command|file|disk>", "ended". Picture counts are kept apart
    // (pictures()), and the report of "ended" too (report()).
    std::vector<std::string> calls() const;
    std::vector<std::string> log() const;
    std::vector<PictureProgress> pictures() const;
    std::optional<RunReport> report() const;
    // Blocks until a log line equal to `line` has been recorded.
    void wait_for_log(const std::string& line);

    void run_started(int rows) override { record("started " + std::to_string(rows)); }
    void log_line(const std::string& text) override;
    void item_state(int row, ItemState state, int failed) override;
    void progress(int items) override { record("position " + std::to_string(items)); }
    void pictures(const PictureProgress& progress) override;
    void paused() override { record("paused"); }
    void continued() override { record("continued"); }
    void stopping(RunStop why) override;
    void run_ended(const RunReport& report) override;

private:
    void record(std::string call);

    ItemList& list_;
    mutable std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<std::string> calls_;
    std::vector<std::string> log_;
    std::vector<PictureProgress> pictures_;
    std::optional<RunReport> report_;
};
