/*
 * Builds the program's --version text and finds its licence and third-party notices. On Windows
 * both files sit beside the program under their Windows names. Elsewhere an installed program's
 * files are found in <prefix>/share/doc/<package>, located through installed_data_folder. In a
 * build tree the notices fall back to the program folder and there is no licence.
 */
#include "remote/program_info.h"

#include "remote/app_settings.h"
#include "remote/program_folder.h"

std::string version_text(std::string_view program) {
    return std::string(program) + " " + kProgramVersion +
           "\n"
           "Copyright (C) 2026 The Zelvo developers\n"
           "License " +
           kLicenceId +
           ": GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

const char* const kAboutLicence =
    "本软件是自由软件，依照 GNU 通用公共许可证第 3 版或（由你选择）任何更新的版本"
    "（GPL-3.0-or-later）发布，不提供任何担保。";

#ifdef _WIN32
// The package name is not used on Windows, where both files sit beside the program.
std::string third_party_notices_path(std::string_view program_folder, std::string_view) {
    return std::string(program_folder) + "\\" + kWindowsNoticesFileName;
}

std::string licence_path(std::string_view program_folder, std::string_view) {
    return std::string(program_folder) + "\\" + kWindowsLicenceFileName;
}
#else
namespace {

// <prefix>/share/doc/<package>/<name> for an installed program, else empty.
std::string installed_doc_file(std::string_view program_folder, std::string_view package,
                               const char* name) {
    const std::string data = installed_data_folder(program_folder);
    // A build tree has no data folder, so the caller gets an empty path and chooses its own
    // fallback.
    if (data.empty()) return {};
    // <prefix>/share/zelvo-pictrove -> <prefix>/share/doc/<package>
    const std::string share = data.substr(0, data.rfind('/'));
    return share + "/doc/" + std::string(package) + "/" + name;
}

}  // namespace

std::string third_party_notices_path(std::string_view program_folder, std::string_view package) {
    const std::string installed = installed_doc_file(program_folder, package, kNoticesFileName);
    if (!installed.empty()) return installed;
    return std::string(program_folder) + "/" + kNoticesFileName;
}

std::string licence_path(std::string_view program_folder, std::string_view package) {
    // There is no fallback beside the program, so a build tree gets an empty path.
    return installed_doc_file(program_folder, package, "copyright");
}
#endif
