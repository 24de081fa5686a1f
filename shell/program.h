#pragma once
// The desktop program from start to end: settings, the HTTP client, the main window and
// the event loop. Window thread only; returns the exit code (most ends come earlier,
// through end_process).
class QApplication;

int run_program(QApplication& app);
