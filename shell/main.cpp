// The desktop program's entry: the start-up sequence around the main window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/program_info.h"
#include "shell/program.h"
#include "shell/translations.h"

namespace {

// Exit status when there is no display to show the window on (listed in man zelvo).
constexpr int kExitNoDisplay = 3;

// Qt would abort without a display; a program started from a terminal on a server says
// why and what to use instead. A platform chosen by hand (QT_QPA_PLATFORM, -platform)
// is Qt's to judge.
bool display_missing(int argc, char** argv) {
#ifdef _WIN32
    return false;
#else
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return false;
    }
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(version_text("zelvo").c_str(), stdout);
        return 0;
    }
    if (display_missing(argc, argv)) {
        // UTF-8 for the terminal: a u8 literal is not turned into GBK like the program's texts.
        std::fputs(
            reinterpret_cast<const char*>(
                u8"zelvo: 没有找到图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），"
                u8"无法打开窗口。\n"
                u8"没有显示器时请用命令行版 zelvo-cli：zelvo-cli --to 文件夹 宝贝数据文件...\n"
                u8"（详见 zelvo-cli --help 或 man zelvo-cli）\n"),
            stderr);
        return kExitNoDisplay;
    }
    QApplication app(argc, argv);
    install_qt_translations(app);
    return run_program(app);
}
