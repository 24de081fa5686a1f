// The desktop program's entry: the start-up sequence around the main window.
#include <QApplication>

#include "shell/program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return run_program(app);
}
