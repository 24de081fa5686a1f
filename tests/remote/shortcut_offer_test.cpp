// The desktop launcher offer: when it is due, and what "不用再提示" leaves behind. The
// question and what its answers do are the window's (tests/shell).
#include "remote/shortcut_offer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "tests/support/temp_dir.h"

using test_support::TempDir;

namespace {

struct OfferFixture : ::testing::Test {
    TempDir desktop{"zelvo-desktop"};
    TempDir program{"zelvo-program"};

    ShortcutOffer due() { return shortcut_offer_due(desktop.path(), program.path()); }
    bool marker_exists() {
        return file_exists(no_shortcut_marker_path(program.path()).c_str()) == 1;
    }
};

}  // namespace

TEST_F(OfferFixture, SkippedWhenTheLauncherOrTheMarkerExists) {
    EXPECT_EQ(due(), ShortcutOffer::Due);
    // The name is GBK inside the program and UTF-8 on disk.
    std::ofstream(file_system_path(desktop_launcher_path(desktop.path()))) << "[Desktop Entry]\n";
    EXPECT_EQ(due(), ShortcutOffer::LauncherExists);

    TempDir empty_desktop{"zelvo-desktop"};
    ASSERT_TRUE(program.write(kNoShortcutMarker, ""));
    EXPECT_EQ(shortcut_offer_due(empty_desktop.path(), program.path()),
              ShortcutOffer::MarkerExists);
}

TEST_F(OfferFixture, NeverAgainWritesTheMarkerAndTheOfferStops) {
    EXPECT_EQ(kShortcutButtons.never, std::string("不用再提示(&D)"));
    decline_shortcut_offer(program.path());
    EXPECT_TRUE(marker_exists());
    EXPECT_EQ(due(), ShortcutOffer::MarkerExists);
}

TEST_F(OfferFixture, NeverAgainMakesAMissingMarkerFolder) {
    // An installed program keeps the marker in a configuration folder that may not exist yet.
    std::string marker_folder = program.file("config/ZelvoPictrove");
    decline_shortcut_offer(marker_folder);
    EXPECT_EQ(file_exists(no_shortcut_marker_path(marker_folder).c_str()), 1);
    EXPECT_EQ(shortcut_offer_due(desktop.path(), marker_folder), ShortcutOffer::MarkerExists);
}
