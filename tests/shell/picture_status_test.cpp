#include "shell/picture_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(PictureStatus, CountAndSpeedText) {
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
}

// Shown at most every quarter of a second, the speed measured since the text shown last;
// the last known picture always shows.
TEST(PictureStatus, RateThinsOutReportsAndMeasuresSinceTheLastText) {
    PictureRate rate;
    rate.reset(1000);
    EXPECT_EQ(rate.update({1, 10, 100000}, 1100), std::nullopt);
    EXPECT_EQ(rate.update({2, 10, 1048576}, 1500),
              std::optional<std::string>("图片 2/10 · 2.0 MB/s"));
    EXPECT_EQ(rate.update({3, 10, 2097152}, 1600), std::nullopt);
    EXPECT_EQ(rate.update({10, 10, 2097152 + 524288}, 1750),
              std::optional<std::string>("图片 10/10 · 6.0 MB/s"));
}
