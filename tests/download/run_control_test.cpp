/*
 * Tests RunControl's run state, its gate, its watchers and its reset. pass_gate returns the
 * current state at once, except in Paused, where it blocks and counts itself in waiting_at_gate
 * until the state moves. change_state(from, to) changes the state only when it equals `from` and
 * returns 1, otherwise 0. Every state change calls each registered watcher, and reset returns the
 * state and every flag to their starting values.
 */
#include "download/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

class RunControlTest : public ::testing::Test {
protected:
    // Each test starts from Idle with every flag cleared.
    void SetUp() override { control_.reset(); }
    RunControl control_;
};

// Outside Paused, the gate does not block and hands back the state it found.
TEST_F(RunControlTest, GateLetsEveryStateButPausedThrough) {
    for (RunState state : {RunState::Idle, RunState::Downloading, RunState::Stopping}) {
        control_.set_state(state);
        EXPECT_EQ(control_.pass_gate(), state);
    }
}

// A paused worker is released both by continuing and by stopping.
TEST_F(RunControlTest, PausedWorkerWaitsUntilContinueOrStop) {
    for (RunState leave_with : {RunState::Downloading, RunState::Stopping}) {
        control_.set_state(RunState::Paused);
        std::atomic<bool> passed{false};
        std::thread worker([&] {
            EXPECT_EQ(control_.pass_gate(), leave_with);
            passed = true;
        });
        while (control_.waiting_at_gate.load() == 0) std::this_thread::yield();
        // waiting_at_gate is nonzero, so the worker is inside the gate, and it must not have
        // passed yet.
        EXPECT_FALSE(passed.load());
        control_.set_state(leave_with);
        worker.join();
        EXPECT_TRUE(passed.load());
        // The worker leaves the waiting count when it goes through the gate.
        EXPECT_EQ(control_.waiting_at_gate.load(), 0);
    }
}

// The gate has no timed re-check: a move out of Paused that did not wake it would leave the
// worker waiting for good. The bound only turns such a hang into a failure.
TEST_F(RunControlTest, EveryMoveOutOfPausedWakesAWaitingWorker) {
    struct Case {
        const char* what;
        std::function<void(RunControl&)> move;
        RunState leave_with;
    };
    const Case cases[] = {
        {"continue",
         [](RunControl& c) {
             // The state was Paused, so the compare-and-set succeeds and returns 1.
             EXPECT_EQ(c.change_state(RunState::Paused, RunState::Downloading), 1);
         },
         RunState::Downloading},
        {"stop",
         [](RunControl& c) { EXPECT_EQ(c.change_state(RunState::Paused, RunState::Stopping), 1); },
         RunState::Stopping},
        {"reset", [](RunControl& c) { c.reset(); }, RunState::Idle},
    };
    for (const Case& c : cases) {
        control_.set_state(RunState::Paused);
        std::promise<RunState> left;
        std::future<RunState> leaving = left.get_future();
        std::thread worker([&] { left.set_value(control_.pass_gate()); });
        while (control_.waiting_at_gate.load() == 0) std::this_thread::yield();
        c.move(control_);
        // On timeout the test sets Stopping, which releases the worker so that join does not hang.
        if (leaving.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << " left the worker waiting at the gate";
            control_.set_state(RunState::Stopping);
        }
        worker.join();
        EXPECT_EQ(leaving.get(), c.leave_with) << c.what;
        EXPECT_EQ(control_.waiting_at_gate.load(), 0) << c.what;
    }
}

// While the state is Stopping, a continue from Paused returns 0 and leaves Stopping in place. Only
// a state that really is Paused is moved to Downloading.
TEST_F(RunControlTest, ContinueNeverOverwritesAStopTheWorkerSet) {
    control_.set_state(RunState::Stopping);
    EXPECT_EQ(control_.change_state(RunState::Paused, RunState::Downloading), 0);
    EXPECT_EQ(control_.state(), RunState::Stopping);
    control_.set_state(RunState::Paused);
    EXPECT_EQ(control_.change_state(RunState::Paused, RunState::Downloading), 1);
    EXPECT_EQ(control_.state(), RunState::Downloading);
}

// The transfers ahead wait on their own lock and learn of a pause, continue or stop only
// through a watcher; the run's pause events have one of their own.
TEST_F(RunControlTest, WatchersHearEveryChangeAndNothingAfterTheyAreRemoved) {
    std::vector<RunState> heard;
    int other = 0;
    // The watcher reads state() when it is called, so it records the new state.
    const int key = control_.add_state_watcher([&] { heard.push_back(control_.state()); });
    const int other_key = control_.add_state_watcher([&] { ++other; });
    control_.set_state(RunState::Downloading);
    control_.change_state(RunState::Downloading, RunState::Paused);
    control_.change_state(RunState::Downloading, RunState::Stopping);  // refused: no change
    control_.change_state(RunState::Paused, RunState::Stopping);
    control_.remove_state_watcher(key);
    control_.set_state(RunState::Idle);
    EXPECT_EQ(heard,
              (std::vector<RunState>{RunState::Downloading, RunState::Paused, RunState::Stopping}));
    // There are four calls: Downloading, Paused, Stopping and Idle. The refused change_state calls
    // no watcher, and Idle reaches only the watcher still registered.
    EXPECT_EQ(other, 4);
    control_.remove_state_watcher(other_key);
}

TEST_F(RunControlTest, ResetClearsEveryFlag) {
    control_.set_state(RunState::Stopping);
    control_.user_stop = 1;
    control_.filter_min_width = 200;
    control_.filter_min_height = 100;
    // The run folder keeps non-ASCII text exactly as it was given.
    control_.set_run_folder("/tmp/图片");
    EXPECT_EQ(control_.run_folder(), "/tmp/图片");
    // One reset clears the state, user_stop, both minimum sizes and the run folder.
    control_.reset();
    EXPECT_EQ(control_.state(), RunState::Idle);
    EXPECT_EQ(control_.user_stop.load(), 0);
    EXPECT_EQ(control_.filter_min_width.load(), 0);
    EXPECT_EQ(control_.filter_min_height.load(), 0);
    EXPECT_EQ(control_.run_folder(), "");
}

}  // namespace
