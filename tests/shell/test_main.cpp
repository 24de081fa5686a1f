// Entry of the widget tests: one QApplication for the whole run, offscreen on a screen of a
// known size (ZELVO_TEST_SCREEN_WIDTH x _HEIGHT, 1366 x 768 unless the executable says
// otherwise), with HOME and the configuration and data folders moved into a temporary
// folder, so that no test can touch the user's real settings or desktop. On Windows the
// settings live in the registry and %APPDATA%: the tests run in wine's own prefix.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#ifndef ZELVO_TEST_SCREEN_WIDTH
#define ZELVO_TEST_SCREEN_WIDTH 1366
#define ZELVO_TEST_SCREEN_HEIGHT 768
#endif

int main(int argc, char** argv) {
    test_support::TempDir home("zelvo-shell-home");
    // Set for the whole run: the ScopedEnv objects stay until main returns.
    std::vector<std::unique_ptr<test_support::ScopedEnv>> env;
    auto set = [&env](const char* name, const std::string& value) {
        env.push_back(std::make_unique<test_support::ScopedEnv>(name, value.c_str()));
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) == "offscreen") {
        std::string screen = home.file("screen.json");
        test_support::write_file(
            screen, format_text("{ \"screens\": [ { \"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                "\"width\": %d, \"height\": %d, \"logicalDpi\": 96, "
                                "\"logicalBaseDpi\": 96, \"dpr\": 1 } ] }",
                                ZELVO_TEST_SCREEN_WIDTH, ZELVO_TEST_SCREEN_HEIGHT));
        // Named relative to the current folder while the application starts: Qt splits the
        // platform's options at ':', and a Windows path has one after its drive.
        set("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
    }
#ifdef _WIN32
    // Offscreen, Qt draws text with its own FreeType from one folder of fonts: the one the
    // runner names (wine's own fonts have no Chinese), else the system's.
    const char* fonts = std::getenv("ZELVO_TEST_FONT_DIR");
    const char* windows = std::getenv("WINDIR");
    if (fonts != nullptr) {
        set("QT_QPA_FONTDIR", fonts);
    } else if (windows != nullptr) {
        set("QT_QPA_FONTDIR", std::string(windows) + "\\Fonts");
    }
#else
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.file(".config"));
    set("XDG_DATA_HOME", home.file(".local/share"));
    set("XDG_RUNTIME_DIR", home.path());
#endif
    const std::filesystem::path started_in = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    QApplication app(argc, argv);
    std::filesystem::current_path(started_in);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
