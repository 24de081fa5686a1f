/*
 * Stands in for the start-up host. Every box shown is stored in messages and answered with answer.
 * Each browser opening, shortcut, exit and start-up notice is stored or counted instead of acted
 * on. Tests set answer before the code under test runs and inspect the fields afterwards.
 */
#pragma once
// A start-up host that records every call and answers message boxes from a script.
#include <string>
#include <vector>

#include "remote/startup_host.h"
#include "tests/support/shown_message.h"

class FakeStartupHost : public StartupHost {
public:
    MsgAnswer answer = MsgAnswer::Ok;  // given to every box

    std::vector<ShownMessage> messages;
    std::vector<std::string> opened;
    std::vector<int> exit_codes;
    int shortcuts_created = 0;
    int startup_done = 0;

    MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                           MsgButtons buttons) override {
        messages.push_back({text, caption, icon, buttons});
        return answer;
    }
    MsgAnswer ask_with_labels(const std::string& text, const char* caption, MsgIcon icon,
                              const ButtonLabels& labels) override {
        // Labelled questions are stored as YesNoCancel boxes together with their three labels.
        messages.push_back(
            {text, caption, icon, MsgButtons::YesNoCancel, {labels.yes, labels.no, labels.cancel}});
        return answer;
    }
    void open_in_browser(const std::string& url) override { opened.push_back(url); }
    void create_desktop_shortcut() override { ++shortcuts_created; }
    // The process is not ended, only the code is stored, so code after the call keeps running in a
    // test.
    void end_process(int exit_code) override { exit_codes.push_back(exit_code); }
    void post_startup_done() override { ++startup_done; }
};
