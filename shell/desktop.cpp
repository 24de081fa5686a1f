#include "shell/desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/text_utils.h"
#include "http/http_client.h"

namespace {

std::atomic<DesktopScript*> g_script{nullptr};
// A worker and the window thread may both record into the script.
std::mutex g_script_mutex;

bool is_web_address(std::string_view url) {
    std::string text(url);
    return text_starts_with_nocase(text.c_str(), "http://") ||
           text_starts_with_nocase(text.c_str(), "https://");
}

// The desktop's opener first; the two commands take the target as one argument, never
// through a shell.
bool launch(const QUrl& url, const QString& target, const QStringList& fallbacks) {
    if (QDesktopServices::openUrl(url)) return true;
    for (const QString& program : fallbacks) {
        if (QProcess::startDetached(program, {target})) return true;
    }
    return false;
}

template <typename Record>
bool record(Record&& add) {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    DesktopScript* script = g_script.load();
    if (script == nullptr) return false;
    add(*script);
    return true;
}

}  // namespace

bool open_in_browser(std::string_view url) {
    if (!is_web_address(url)) return false;
    if (record([&](DesktopScript& s) { s.urls.emplace_back(url); })) return true;
    QString text = QString::fromLatin1(url.data(), static_cast<qsizetype>(url.size()));
    return launch(QUrl(text, QUrl::TolerantMode), text,
                  {QStringLiteral("xdg-open"), QStringLiteral("x-www-browser")});
}

bool open_folder(std::string_view gbk_folder) {
    if (record([&](DesktopScript& s) { s.folders.emplace_back(gbk_folder); })) return true;
    // As a file address, so that no path can be taken for an option of the opener.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(native_path(gbk_folder)));
    return launch(url, url.toString(QUrl::FullyEncoded), {QStringLiteral("xdg-open")});
}

void end_process(int exit_code) {
    if (record([&](DesktopScript& s) { s.exit_codes.push_back(exit_code); })) return;
    std::fflush(nullptr);
    http_discard_partial_downloads();  // a picture still being fetched leaves nothing behind
    std::_Exit(exit_code);
}

DesktopScript::DesktopScript() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    g_script.store(this);
}

DesktopScript::~DesktopScript() {
    std::lock_guard<std::mutex> lock(g_script_mutex);
    if (g_script.load() == this) g_script.store(nullptr);
}
