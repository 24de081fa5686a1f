// The desktop launcher offer: when it is made, and what each of its answers leaves behind.
#include "remote/shortcut_offer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "tests/remote/fake_startup_host.h"
#include "tests/support/temp_dir.h"

using test_support::TempDir;

namespace {

struct OfferFixture : ::testing::Test {
    TempDir desktop{"zelvo-desktop"};
    TempDir program{"zelvo-program"};
    FakeStartupHost host;

    ShortcutOffer offer() { return offer_desktop_shortcut(desktop.path(), program.path(), host); }
    bool marker_exists() {
        return file_exists(no_shortcut_marker_path(program.path()).c_str()) == 1;
    }
};

}  // namespace

TEST_F(OfferFixture, SkippedWhenTheLauncherOrTheMarkerExists) {
    // The name is GBK inside the program and UTF-8 on disk.
    std::ofstream(file_system_path(desktop_launcher_path(desktop.path()))) << "[Desktop Entry]\n";
    EXPECT_EQ(offer(), ShortcutOffer::LauncherExists);

    TempDir empty_desktop{"zelvo-desktop"};
    ASSERT_TRUE(program.write(kNoShortcutMarker, ""));
    EXPECT_EQ(offer_desktop_shortcut(empty_desktop.path(), program.path(), host),
              ShortcutOffer::MarkerExists);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(OfferFixture, YesCreatesTheLauncher) {
    host.answer = MsgAnswer::Yes;
    EXPECT_EQ(offer(), ShortcutOffer::Created);
    ASSERT_EQ(host.messages.size(), 1u);
    const ShownMessage& asked = host.messages[0];
    EXPECT_EQ(asked.text, "需要在电脑桌面创建一个软件打开的快捷方式吗？");
    EXPECT_EQ(asked.caption, "询问");
    EXPECT_EQ(asked.icon, MsgIcon::Question);
    EXPECT_EQ(asked.labels, (std::vector<std::string>{"是(&Y)", "不用再提示(&D)", "否(&N)"}));
    EXPECT_EQ(host.shortcuts_created, 1);
    EXPECT_FALSE(marker_exists());
}

TEST_F(OfferFixture, NeverAgainWritesTheMarkerAndTheOfferStops) {
    host.answer = MsgAnswer::No;
    EXPECT_EQ(offer(), ShortcutOffer::NeverAgain);
    EXPECT_TRUE(marker_exists());
    EXPECT_EQ(host.shortcuts_created, 0);
    EXPECT_EQ(offer(), ShortcutOffer::MarkerExists);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(OfferFixture, NeverAgainMakesAMissingMarkerFolder) {
    // An installed program keeps the marker in a configuration folder that may not exist yet.
    std::string marker_folder = program.file("config/ZelvoPictrove");
    host.answer = MsgAnswer::No;
    EXPECT_EQ(offer_desktop_shortcut(desktop.path(), marker_folder, host),
              ShortcutOffer::NeverAgain);
    EXPECT_EQ(file_exists(no_shortcut_marker_path(marker_folder).c_str()), 1);
    EXPECT_EQ(offer_desktop_shortcut(desktop.path(), marker_folder, host),
              ShortcutOffer::MarkerExists);
}

TEST_F(OfferFixture, NoAsksAgainAtTheNextStart) {
    host.answer = MsgAnswer::Cancel;
    EXPECT_EQ(offer(), ShortcutOffer::Later);
    EXPECT_FALSE(marker_exists());
    EXPECT_EQ(offer(), ShortcutOffer::Later);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.shortcuts_created, 0);
}
