// The Windows side of start_opening (opener.h): the shell opens the page or the folder
// with the user's chosen program (ShellExecuteExW). Its own error boxes are turned off, so
// that a failure reaches the user once, told as on Linux.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <QDir>
#include <QTimer>

#include "base/encoding.h"
#include "base/text_format.h"
#include "shell/opener.h"

namespace {

// The system's description of a Windows error (UTF-8), without its line end.
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? wide_to_utf8(std::wstring_view(text, length)) : "";
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

std::string shell_reason(DWORD error) {
    std::string reason;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            reason = kReasonTargetMissing;
            break;
        case ERROR_NO_ASSOCIATION:
            reason = kReasonNoOpener;
            break;
        default:
            reason =
                format_text("系统无法打开它（错误代码 %lu）", static_cast<unsigned long>(error));
    }
    return with_system_words(reason, system_message(error));
}

}  // namespace

void start_opening(const QUrl& url, const QString& target, const QStringList&,
                   std::function<void(const std::string& reasons)> failed, int) {
    // A folder as its path: the shell opens a path in the file manager.
    std::wstring what =
        (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : target).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = what.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) || !failed) return;
    std::string reason = shell_reason(GetLastError());
    // As on Linux: the report comes from the event loop, after this call returned.
    QTimer::singleShot(0, [failed = std::move(failed), reason] { failed(reason); });
}
