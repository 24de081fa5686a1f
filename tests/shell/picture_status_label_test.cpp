#include <gtest/gtest.h>

#include <cstdint>

#include "shell/picture_status.h"
#include "shell/ui_text.h"

// A run over before the label's first tick still shows what it fetched, read with its
// reports, not "0 B/s".
TEST(PictureStatusLabel, ARunShorterThanATickShowsItsSpeed) {
    int64_t received = 5000;
    PictureStatusLabel label(nullptr, [&] { return received; });
    label.run_started();
    received += 1024 * 1024;
    label.report({5, 5, 1024 * 1024});
    // 1 MB over half a second, or over the time a loaded machine took between the calls.
    EXPECT_TRUE(label.text().startsWith(ui_text("图片 5/5 · ")) && label.text().endsWith(u" MB/s"))
        << label.text().toStdString();
    label.run_ended();
    EXPECT_EQ(label.text(), ui_text("图片 5/5 · 共 1.0 MB"));
}
