#include "remote/program_folder.h"

#include "base/config.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/system.h"

const char* const kMsgStartedFromArchive =
    "请不要直接从压缩包中启动软件，请先解压缩后再启动软件。\n\n点击[确定]"
    "按钮，查看正确的解压缩方式。";

std::string program_folder_from(std::string_view exe_path, std::string_view current_folder) {
    std::size_t last = exe_path.find_last_of("/\\");
    if (exe_path.empty() || last == std::string_view::npos) return std::string(current_folder);
    bool root = last == 0 || exe_path[last - 1] == ':';
    return std::string(exe_path.substr(0, root ? last + 1 : last));
}

std::string find_program_folder() {
    std::string current = current_folder();
    std::string folder = program_folder_from(executable_path(), current.empty() ? "." : current);
    return utf8_to_gbk(folder).value_or(folder);
}

std::string installed_data_folder(std::string_view program_folder) {
    std::size_t last = program_folder.find_last_of('/');
    if (last == std::string_view::npos) return {};
    std::string folder = std::string(program_folder.substr(0, last)) + "/share/" + kInstalledName;
    return folder_exists(folder.c_str()) ? folder : std::string();
}

std::string shortcut_marker_folder(std::string_view program_folder) {
    const bool installed = !installed_data_folder(program_folder).empty() ||
                           file_exists((std::string(program_folder) + "/uninstall.exe").c_str());
    if (!installed) return std::string(program_folder);
    std::string folder = Config::user_folder();
    return utf8_to_gbk(folder).value_or(folder);
}

bool started_from_archive(std::string_view program_folder) {
    return program_folder.find('$') != std::string_view::npos &&
           program_folder.find("\\Temp\\") != std::string_view::npos;
}
