#pragma once
// What leaves the program for the desktop session: web addresses opened in the user's
// browser, folders opened in the file manager, and the end of the process.
//
// Only http and https addresses are opened: an address comes from pasted item data or
// a configuration file and must not start a local program or open a local file.
// Nothing is reported to the caller when every way fails.
//
// Tests install a DesktopScript: the requests are then recorded instead of carried out,
// and end_process() returns after recording the exit code. Window thread only, except
// open_in_browser and end_process, which a worker may also call.
#include <string>
#include <string_view>
#include <vector>

// Opens a web address (ASCII) with the desktop's opener, then with xdg-open, then
// with x-www-browser. Returns whether one of them took it (or false for an address
// that is not http or https).
bool open_in_browser(std::string_view url);

// Opens a folder (GBK path) in the file manager, through the desktop's opener or xdg-open.
bool open_folder(std::string_view gbk_folder);

// Ends the process at once with the exit code: no window is destroyed first and no
// other thread is waited for (a worker may still be running). Settings are written
// when they change, so nothing is lost.
void end_process(int exit_code);

class DesktopScript {
public:
    DesktopScript();  // installs itself for the whole process until destroyed
    ~DesktopScript();
    DesktopScript(const DesktopScript&) = delete;
    DesktopScript& operator=(const DesktopScript&) = delete;

    std::vector<std::string> urls;     // addresses given to the browser
    std::vector<std::string> folders;  // GBK folders given to the file manager
    std::vector<int> exit_codes;       // end_process calls
};
