#pragma once
// What leaves the program for the desktop session: web addresses opened in the user's
// browser, folders opened in the file manager, and the end of the process.
//
// Only http and https addresses are opened: an address comes from pasted item data or
// a configuration file and must not start a local program or open a local file.
// When every way fails the user is told why (set_open_failure_report), possibly later:
// an opener is watched for a moment for its error (opener.h).
//
// Tests install a DesktopScript: the requests are then recorded instead of carried out,
// and end_process() returns after recording the exit code. Window thread only (the
// hosts carry the workers' requests there), except the script's own members.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Opens a web address (GBK; text beyond ASCII is sent as percent-encoded UTF-8) with
// xdg-open, then x-www-browser, then Qt's opener. False for an address that is not http
// or https; true once opening has started.
bool open_in_browser(std::string_view url);

// Opens a folder (GBK path) in the file manager through xdg-open (or Qt's opener when
// there is none). False, reported at once, when the folder does not exist.
bool open_folder(std::string_view gbk_folder);

// Where a failure to open is told: `report` receives "无法打开网页：" or "无法打开文件夹："
// with the address and "原因：" with the reasons (GBK). Without one it goes to the
// standard error. The window sets it; null removes it.
void set_open_failure_report(std::function<void(const std::string& gbk_message)> report);
extern const char* const kMsgPageNotOpened;
extern const char* const kMsgFolderNotOpened;

// Ends the process at once with the exit code: no window is destroyed first and no
// other thread is waited for (a worker may still be running). What is still waiting to
// be saved is saved first by the BeforeExit tasks, in the order they were made.
void end_process(int exit_code);

// A task that end_process runs before the process ends, for as long as this object
// lives. It runs on the thread that calls end_process (the window thread, for every
// caller in the program); under a DesktopScript it runs too.
class BeforeExit {
public:
    explicit BeforeExit(std::function<void()> task);
    ~BeforeExit();
    BeforeExit(const BeforeExit&) = delete;
    BeforeExit& operator=(const BeforeExit&) = delete;

private:
    std::function<void()> task_;
};

class DesktopScript {
public:
    DesktopScript();  // installs itself for the whole process until destroyed
    ~DesktopScript();
    DesktopScript(const DesktopScript&) = delete;
    DesktopScript& operator=(const DesktopScript&) = delete;

    std::vector<std::string> urls;     // addresses given to the browser, as encoded for it
    std::vector<std::string> folders;  // GBK folders given to the file manager
    std::vector<int> exit_codes;       // end_process calls
    // Also carry the openings out (a test of the real openers); end_process stays recorded.
    bool carry_out = false;
    // How long each opener carried out is watched for an error; 0 keeps the usual time.
    int opener_watch_ms = 0;
};
