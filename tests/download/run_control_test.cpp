#include "download/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override { control_.reset(); }
    RunControl control_;
};

TEST_F(RunControlTest, GateLetsEveryStateButPausedThrough) {
    for (RunState state : {Idle, Downloading, Stopping}) {
        control_.set_state(state);
        EXPECT_EQ(control_.pass_gate(), state);
    }
}

TEST_F(RunControlTest, PausedWorkerWaitsUntilContinueOrStop) {
    for (RunState leave_with : {Downloading, Stopping}) {
        control_.set_state(Paused);
        std::atomic<bool> passed{false};
        std::thread worker([&] {
            EXPECT_EQ(control_.pass_gate(), leave_with);
            passed = true;
        });
        while (control_.waiting_at_gate.load() == 0) std::this_thread::yield();
        EXPECT_FALSE(passed.load());
        control_.set_state(leave_with);
        worker.join();
        EXPECT_TRUE(passed.load());
        EXPECT_EQ(control_.waiting_at_gate.load(), 0);
    }
}

TEST_F(RunControlTest, ContinueNeverOverwritesAStopTheWorkerSet) {
    control_.set_state(Stopping);
    EXPECT_EQ(control_.change_state(Paused, Downloading), 0);
    EXPECT_EQ(control_.run_state.load(), Stopping);
    control_.set_state(Paused);
    EXPECT_EQ(control_.change_state(Paused, Downloading), 1);
    EXPECT_EQ(control_.run_state.load(), Downloading);
}

TEST_F(RunControlTest, ResetClearsEveryFlag) {
    control_.set_state(Stopping);
    control_.user_stop = 1;
    control_.exit_after_run = 1;
    control_.filter_min_width = 200;
    control_.filter_min_height = 100;
    control_.set_run_folder("/tmp/图片");
    EXPECT_EQ(control_.run_folder(), "/tmp/图片");
    control_.reset();
    EXPECT_EQ(control_.run_state.load(), Idle);
    EXPECT_EQ(control_.user_stop.load(), 0);
    EXPECT_EQ(control_.exit_after_run.load(), 0);
    EXPECT_EQ(control_.filter_min_width.load(), 0);
    EXPECT_EQ(control_.filter_min_height.load(), 0);
    EXPECT_EQ(control_.run_folder(), "");
}

}  // namespace
