// The desktop program's entry: the start-up sequence around the main window.
#include <QApplication>

#include "shell/program.h"
#include "shell/translations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    install_qt_translations(app);
    return run_program(app);
}
