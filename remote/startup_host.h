#pragma once
// What the start-up sequence and the start-up worker ask of whoever runs them: the
// window (each call carried to the window thread and waited for), the headless front
// end, or a test's fake. Every call returns only when its effect has happened.
//
// Threads: the start-up worker calls show_message, open_in_browser, end_process and
// post_startup_done from its own thread; the sequence before and after the window is
// created calls everything from the window thread.
#include <string>

#include "base/message.h"

// Texts for the three buttons of a Yes/No/Cancel box whose buttons are renamed.
struct ButtonLabels {
    const char* yes;
    const char* no;
    const char* cancel;
};

class StartupHost {
public:
    virtual ~StartupHost() = default;

    // A message box (GBK texts), owned by the main window when it exists; the answer.
    virtual MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                                   MsgButtons buttons) = 0;
    // A Yes/No/Cancel box with renamed buttons; closing the box answers Cancel.
    virtual MsgAnswer ask_with_labels(const std::string& text, const char* caption, MsgIcon icon,
                                      const ButtonLabels& labels) = 0;
    // Opens a web address in the user's browser; failures are not reported.
    virtual void open_in_browser(const std::string& url) = 0;
    // Creates the desktop launcher and reports the result, as the menu entry
    // "快捷方式" does.
    virtual void create_desktop_shortcut() = 0;
    // Ends the process with the exit code. A fake records it and returns; the caller
    // then returns at once.
    virtual void end_process(int exit_code) = 0;
    // Tells the main window that the start-up worker has finished.
    virtual void post_startup_done() = 0;
};
