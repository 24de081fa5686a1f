#include "shell/run_event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What the window would show: the log lines as written and the actions as applied.
struct Shown {
    std::vector<std::string> items;
    RunEventQueue queue{[this](const std::vector<std::string>& lines) {
                            items.insert(items.end(), lines.begin(), lines.end());
                        },
                        nullptr};
};

void from_worker(const std::function<void()>& post) {
    std::thread(post).join();
}

}  // namespace

// A worker that reports faster than the window applies must not keep the window in one
// flush for the whole run: what another thread reports during a flush waits for the next.
TEST(RunEventQueue, AFlushTakesWhatWasQueuedWhenItBegan) {
    Shown shown;
    from_worker([&] {
        shown.queue.post_log("a");
        shown.queue.post([&] {
            shown.items.push_back("X");
            from_worker([&] { shown.queue.post_log("late"); });
        });
        shown.queue.post_log("b");
    });
    shown.queue.flush();
    EXPECT_EQ(shown.items, (std::vector<std::string>{"X", "a", "b"}));
    shown.queue.flush();
    EXPECT_EQ(shown.items, (std::vector<std::string>{"X", "a", "b", "late"}));
}

// A report the window thread makes is due at once: during a flush, that flush takes it,
// after the reports queued before it. A batch's lines are written in one go, after its
// other reports.
TEST(RunEventQueue, TheWindowThreadsOwnReportsAreAppliedInTheSameFlush) {
    Shown shown;
    from_worker([&] {
        shown.queue.post_log("a");
        shown.queue.post([&] {
            shown.items.push_back("Y");
            shown.queue.post_log("here");
        });
        shown.queue.post_log("b");
    });
    shown.queue.flush();
    EXPECT_EQ(shown.items, (std::vector<std::string>{"Y", "a", "b", "here"}));
    shown.queue.post_log("now");
    EXPECT_EQ(shown.items.back(), "now") << "outside a flush it is written at once";
}
