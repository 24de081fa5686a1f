#pragma once
// A DownloadHost for tests: records every event in order and answers the message boxes
// from a queue. Called on the worker's thread; the test's thread may wait for a log
// line while the worker runs.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/host.h"
#include "intake/item.h"
#include "tests/support/shown_message.h"

class FakeHost : public DownloadHost {
public:
    explicit FakeHost(ItemList& list) : list_(list) {}

    // Answers for the next message boxes; when empty, Yes/No boxes answer No.
    std::deque<MsgAnswer> answers;
    // Runs on the worker's thread after each log line is recorded.
    std::function<void(const std::string&)> on_log;

    // Every event as a line: "started <rows>", "log <text>", "state <row> <state>"
    // (and " failed <n>" when n > 0), "position <pos>", "closing", "message <text>",
    // "open <folder>", "ended", "end <code>". Picture counts are kept apart (pictures()).
    std::vector<std::string> calls() const;
    std::vector<std::string> log() const;
    std::vector<ShownMessage> messages() const;
    std::vector<PictureProgress> pictures() const;
    std::optional<int> exit_code() const;
    std::optional<RunReport> report() const;
    // Blocks until a log line equal to `line` has been recorded.
    void wait_for_log(const std::string& line);

    void run_started(int rows) override { record("started " + std::to_string(rows)); }
    void log_line(const std::string& text) override;
    void item_state(int row, ItemState state, int failed) override;
    void progress(int items) override { record("position " + std::to_string(items)); }
    void pictures(const PictureProgress& progress) override;
    MsgAnswer question(const std::string& text, const char* caption, MsgIcon icon,
                       MsgButtons buttons) override;
    void run_closing() override { record("closing"); }
    void open_folder(const std::string& folder) override { record("open " + folder); }
    void run_ended(const RunReport& report) override;
    void end_process(int exit_code) override;

private:
    void record(std::string call);

    ItemList& list_;
    mutable std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<std::string> calls_;
    std::vector<std::string> log_;
    std::vector<ShownMessage> messages_;
    std::vector<PictureProgress> pictures_;
    std::optional<int> exit_code_;
    std::optional<RunReport> report_;
};
