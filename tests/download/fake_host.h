#pragma once
// A DownloadHost for tests: records every call in order, answers the content boxes
// from a table and the message boxes from a queue. Called on the worker's thread;
// the test's thread may wait for a log line while the worker runs.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/host.h"
#include "intake/item.h"

struct ShownMessage {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgButtons buttons;
    bool operator==(const ShownMessage&) const = default;
};

class FakeHost : public DownloadHost {
public:
    explicit FakeHost(ItemList& list) : list_(list) {}

    // Content boxes; every box is ticked unless set otherwise.
    std::map<ContentBox, bool> boxes;
    // Answers for the next message boxes; when empty, Yes/No boxes answer No.
    std::deque<MsgAnswer> answers;
    // Runs on the worker's thread after each log line is recorded.
    std::function<void(const std::string&)> on_log;

    // Every call as a line: "log <text>", "state <row> <state>", "visible <row>",
    // "range <max>", "position <pos>", "run buttons", "start button", "enable start",
    // "refresh", "clear button", "close <0|1>", "message <text>", "open <folder>",
    // "end <code>".
    std::vector<std::string> calls() const;
    std::vector<std::string> log() const;
    std::vector<ShownMessage> messages() const;
    std::optional<int> exit_code() const;
    // Blocks until a log line equal to `line` has been recorded.
    void wait_for_log(const std::string& line);

    void append_log(const std::string& text) override;
    void item_set_state(int row, ItemState state) override;
    void ensure_row_visible(int row) override { record("visible " + std::to_string(row)); }
    void set_progress_range(int maximum) override { record("range " + std::to_string(maximum)); }
    void set_progress_position(int position) override {
        record("position " + std::to_string(position));
    }
    void show_run_buttons() override { record("run buttons"); }
    void show_start_button() override { record("start button"); }
    void enable_start_button() override { record("enable start"); }
    void refresh_controls() override { record("refresh"); }
    void update_clear_button() override { record("clear button"); }
    void set_close_enabled(bool enabled) override { record(enabled ? "close 1" : "close 0"); }
    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override;
    bool is_checked(ContentBox box) override;
    void open_folder(const std::string& folder) override { record("open " + folder); }
    void end_process(int exit_code) override;

private:
    void record(std::string call);

    ItemList& list_;
    mutable std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<std::string> calls_;
    std::vector<std::string> log_;
    std::vector<ShownMessage> messages_;
    std::optional<int> exit_code_;
};
