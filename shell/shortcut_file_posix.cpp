// The POSIX side of shortcut_file.h: a freedesktop ".desktop" launcher, UTF-8, marked
// executable so that the desktop offers to start it.
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/encoding.h"
#include "base/files.h"
#include "shell/shortcut_file.h"

namespace {

// A value of the file: backslashes doubled (the format's escape), '%' doubled in the
// command line (field codes).
std::string escape_value(std::string_view utf8, bool command_line) {
    std::string out;
    for (char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%' && command_line)
            out += "%%";
        else
            out += c;
    }
    return out;
}

// The program as one quoted word of the command line.
std::string quote_program(std::string_view utf8) {
    std::string quoted = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string launcher_text(const std::string& name, const char* target, const char* arguments,
                          const char* description, const char* working_folder,
                          const char* icon_path, const char* categories) {
    std::string command = quote_program(gbk_to_utf8(target));
    if (*arguments != '\0') command += ' ' + gbk_to_utf8(arguments);

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + escape_value(name, false) + "\n";
    if (*description != '\0')
        text += "Comment=" + escape_value(gbk_to_utf8(description), false) + "\n";
    text += "Exec=" + escape_value(command, true) + "\n";
    if (*working_folder != '\0')
        text += "Path=" + escape_value(gbk_to_utf8(working_folder), false) + "\n";
    if (*icon_path != '\0') text += "Icon=" + escape_value(gbk_to_utf8(icon_path), false) + "\n";
    text += "Terminal=false\n";
    if (*categories != '\0') text += std::string("Categories=") + categories + "\n";
    return text;
}

}  // namespace

bool write_shortcut_file(const ShortcutFile& f) {
    std::string text = launcher_text(f.utf8_name, f.target, f.arguments, f.description,
                                     f.working_folder, f.icon_path, f.categories);
    const char* link_path = f.link_path;
    // Written beside the launcher and renamed over it, so an old launcher stays whole
    // when writing fails.
    std::string temporary = std::string(link_path) + ".part";
    std::FILE* file = file_open(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    QFile launcher(QString::fromStdString(native_path(temporary)));
    written =
        written && launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    if (!written || !file_rename(temporary.c_str(), link_path)) {
        int reason = errno;  // for the caller's message, past the clean-up
        file_remove(temporary.c_str());
        errno = reason;
        return false;
    }
    return true;
}
