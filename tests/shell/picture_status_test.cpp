#include "shell/picture_status.h"

#include <gtest/gtest.h>

#include <string>

TEST(PictureStatus, Texts) {
    const struct {
        int done, known;
        double speed;
        const char* text;
    } cases[] = {
        {0, 0, 0, "图片 0/0 · 0 B/s"},
        {57, 380, 3.2 * 1024 * 1024, "图片 57/380 · 3.2 MB/s"},
        {1, 2, 1536, "图片 1/2 · 2 KB/s"},
        {5, 9, 900, "图片 5/9 · 900 B/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture_status_text(c.done, c.known, c.speed), c.text) << c.text;
    }
    EXPECT_EQ(picture_paused_text(3, 37), "图片 3/37 · 已暂停");
    EXPECT_EQ(picture_total_text(37, 37, 47395635), "图片 37/37 · 共 45.2 MB");
}

// Bytes over wall time across the last three seconds: a steady 1.5 MB/s reads 1.5 MB/s
// whatever the sampling, a stall brings the figure down within the window, and the
// figure never comes from the time of one sample alone.
TEST(PictureStatus, SpeedIsBytesOverWallTimeInASlidingWindow) {
    constexpr double kRate = 1.5 * 1024 * 1024;
    TransferSpeed speed;
    speed.reset(10000, 500);
    EXPECT_EQ(speed.bytes_per_second(), 0);
    for (int ms = 500; ms <= 10000; ms += 500) {
        speed.sample(10000 + ms, 500 + static_cast<int64_t>(kRate * ms / 1000));
        EXPECT_NEAR(speed.bytes_per_second(), kRate, 1.0) << ms;
    }
    const int64_t at_stall = 500 + static_cast<int64_t>(kRate * 10);
    speed.sample(21500, at_stall);  // nothing arrived for 1.5 of the last 3 seconds
    EXPECT_NEAR(speed.bytes_per_second(), kRate * 1.5 / 3.0, 1.0);
    speed.sample(23500, at_stall);
    EXPECT_EQ(speed.bytes_per_second(), 0);
}

// The first pictures of a run, done within milliseconds of its start, are measured over
// half a second at least.
TEST(PictureStatus, SpeedIsNeverTakenOverAMomentAlone) {
    TransferSpeed speed;
    speed.reset(0, 0);
    speed.sample(20, 1024 * 1024);
    EXPECT_NEAR(speed.bytes_per_second(), 2.0 * 1024 * 1024, 1.0);
    speed.sample(1000, 3 * 1024 * 1024);
    EXPECT_NEAR(speed.bytes_per_second(), 3.0 * 1024 * 1024, 1.0);
}
