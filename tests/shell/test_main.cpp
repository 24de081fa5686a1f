// Entry of the widget tests: one QApplication for the whole run, offscreen on a screen of a
// known size (ZELVO_TEST_SCREEN_WIDTH x _HEIGHT, 1366 x 768 unless the executable says
// otherwise), with HOME and the configuration and data folders moved into a temporary
// folder, so that no test can touch the user's real settings or desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "base/text_format.h"
#include "tests/support/temp_dir.h"

#ifndef ZELVO_TEST_SCREEN_WIDTH
#define ZELVO_TEST_SCREEN_WIDTH 1366
#define ZELVO_TEST_SCREEN_HEIGHT 768
#endif

int main(int argc, char** argv) {
    test_support::TempDir home("zelvo-shell-home");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) == "offscreen") {
        std::string screen = home.file("screen.json");
        test_support::write_file(
            screen, format_text("{ \"screens\": [ { \"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                "\"width\": %d, \"height\": %d, \"logicalDpi\": 96, "
                                "\"logicalBaseDpi\": 96, \"dpr\": 1 } ] }",
                                ZELVO_TEST_SCREEN_WIDTH, ZELVO_TEST_SCREEN_HEIGHT));
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
    }
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file(".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
