#include "shell/desktop.h"

#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/encoding.h"
#include "base/files.h"
#include "base/temporary_files.h"
#include "base/text_format.h"
#include "base/text_utils.h"
#include "shell/opener.h"
#include "shell/ui_text.h"

const char* const kMsgPageNotOpened = "无法打开网页：";
const char* const kMsgFolderNotOpened = "无法打开文件夹：";

namespace {

std::atomic<DesktopScript*> g_script{nullptr};
// The tasks of the living BeforeExit objects, in the order they were made.
std::mutex g_exit_mutex;
std::vector<const std::function<void()>*> g_exit_tasks;
// A worker and the window thread may both record into the script.
std::mutex g_script_mutex;

bool is_web_address(std::string_view url) {
    std::string text(url);
    return text_starts_with_nocase(text.c_str(), "http://") ||
           text_starts_with_nocase(text.c_str(), "https://");
}

std::mutex g_report_mutex;
std::function<void(const std::string&)> g_report;

// Tells the user (or, before a window took the reports, the terminal) why nothing opened.
void report_failure(const char* what, std::string_view target, const std::string& reasons) {
    std::string message =
        format_text("%s\n\n%s\n\n原因：%s", what, std::string(target).c_str(), reasons.c_str());
    std::function<void(const std::string&)> report;
    {
        std::lock_guard<std::mutex> lock(g_report_mutex);
        report = g_report;
    }
    if (report) {
        report(message);
    } else {
        std::fprintf(stderr, "%s\n", gbk_to_utf8(message).c_str());
    }
}

// Records a request into the test's script; true when the request ends there.
template <typename Record>
bool record(Record&& add) {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    DesktopScript* script = g_script.load();
    if (script == nullptr) return false;
    add(*script);
    return !script->carry_out;
}

// How long openers are watched: the usual time, or the test's own.
int opener_watch_ms() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    DesktopScript* script = g_script.load();
    return script != nullptr && script->opener_watch_ms > 0 ? script->opener_watch_ms
                                                            : kOpenerWatchMs;
}

}  // namespace

bool open_in_browser(std::string_view url) {
    if (!is_web_address(url)) return false;
    // A page address may hold GBK text (decoded from item data); the browser gets it as
    // UTF-8, percent-encoded.
    QUrl address(ui_text(url), QUrl::TolerantMode);
    QString encoded = address.toString(QUrl::FullyEncoded);
    if (record([&](DesktopScript& s) { s.urls.push_back(encoded.toStdString()); })) return true;
    std::string shown(url);
    start_opening(
        address, encoded, {QStringLiteral("xdg-open"), QStringLiteral("x-www-browser")},
        [shown](const std::string& reasons) { report_failure(kMsgPageNotOpened, shown, reasons); },
        opener_watch_ms());
    return true;
}

bool open_folder(std::string_view gbk_folder) {
    if (record([&](DesktopScript& s) { s.folders.emplace_back(gbk_folder); })) return true;
    std::string folder(gbk_folder);
    if (!folder_exists(folder.c_str())) {
        report_failure(kMsgFolderNotOpened, folder, "文件夹不存在");
        return false;
    }
    // As a file address, so that no path can be taken for an option of the opener.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(native_path(folder)));
    start_opening(
        url, url.toString(QUrl::FullyEncoded), {QStringLiteral("xdg-open")},
        [folder](const std::string& reasons) {
            report_failure(kMsgFolderNotOpened, folder, reasons);
        },
        opener_watch_ms());
    return true;
}

void set_open_failure_report(std::function<void(const std::string& gbk_message)> report) {
    std::lock_guard<std::mutex> lock(g_report_mutex);
    g_report = std::move(report);
}

void end_process(int exit_code) {
    std::vector<const std::function<void()>*> tasks;
    {
        std::lock_guard<std::mutex> lock(g_exit_mutex);
        tasks = g_exit_tasks;
    }
    for (const std::function<void()>* task : tasks) (*task)();
    {
        std::lock_guard<std::mutex> lock(g_script_mutex);
        if (DesktopScript* script = g_script.load()) {
            script->exit_codes.push_back(exit_code);
            return;
        }
    }
    std::fflush(nullptr);
    discard_temporary_files();  // a picture still being fetched leaves nothing behind
    std::_Exit(exit_code);
}

BeforeExit::BeforeExit(std::function<void()> task) : task_(std::move(task)) {
    std::lock_guard<std::mutex> lock(g_exit_mutex);
    g_exit_tasks.push_back(&task_);
}

BeforeExit::~BeforeExit() {
    std::lock_guard<std::mutex> lock(g_exit_mutex);
    std::erase(g_exit_tasks, &task_);
}

DesktopScript::DesktopScript() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    g_script.store(this);
}

DesktopScript::~DesktopScript() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    if (g_script.load() == this) g_script.store(nullptr);
}
