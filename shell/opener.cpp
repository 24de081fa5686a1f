/*
 * Builds the GBK failure reasons that the openers report. The two reason constants are shared by
 * both platforms. with_system_words appends a cleaned first line of the system's own message, and
 * opener_exit_reason turns xdg-open's known exit codes into words, falling back to the program's
 * name and exit code for anything else.
 */
#include "shell/opener.h"

#include "base/encoding.h"
#include "base/text_format.h"
#include "shell/ui_text.h"

const char* const kReasonTargetMissing = "要打开的文件或文件夹不存在";
const char* const kReasonNoOpener =
    "系统中没有可以打开它的程序（没有安装或设置文件管理器、浏览器）";

namespace {

// Enough of a tool's message to say what went wrong.
constexpr std::size_t kMaxMessageBytes = 300;

// Only the first line is kept, capped at kMaxMessageBytes before conversion. If conversion fails
// the result is empty and no system words are added. Control bytes become escapes, so a tab shows
// as "\x09", while bytes at or above 0x80 pass through unchanged, which keeps GBK characters
// intact.
std::string first_line_shown(const std::string& utf8) {
    std::string line = utf8.substr(0, utf8.find('\n'));
    if (line.size() > kMaxMessageBytes) line.resize(kMaxMessageBytes);
    std::string gbk = utf8_to_gbk(line).value_or(std::string());
    std::string shown;
    for (unsigned char c : gbk) {
        if (c < 0x20 || c == 0x7F) {
            shown += format_text("\\x%02X", c);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace

std::string with_system_words(std::string reason, const std::string& utf8_message) {
    // The system's own words are in the system's language, and marked as such.
    std::string message = first_line_shown(utf8_message);
    if (!message.empty()) reason += "（系统的说明：" + message + "）";
    return reason;
}

std::string opener_exit_reason(const QString& program, int exit_code,
                               const std::string& error_output) {
    std::string reason;
    if (program == QLatin1String("xdg-open") && exit_code == 2) {
        reason = kReasonTargetMissing;
    } else if (program == QLatin1String("xdg-open") && exit_code == 3) {
        reason = kReasonNoOpener;
    } else if (program == QLatin1String("xdg-open") && exit_code == 4) {
        reason = "打开它的程序没有成功运行";
    } else {
        reason = format_text("程序 %s 出错退出（返回值 %d）", gbk_text(program).c_str(), exit_code);
    }
    return with_system_words(reason, error_output);
}
