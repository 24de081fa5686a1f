/*
 * Checks a run's start conditions in a fixed order and returns the first problem found; also maps
 * a run's options to the contents it saves.
 */
#include "download/run_checks.h"

#include <string>

#include "base/files.h"

RunStartProblem check_run_start(const RunContents& contents, std::string_view gbk_folder) {
    if (!contents.main_pictures && !contents.colour_pictures && !contents.desc_pictures) {
        return RunStartProblem::NothingChosen;
    }
    if (gbk_folder.empty()) return RunStartProblem::NoFolder;
    // Length is tested before existence, so a folder that is too long is reported without asking
    // the file system.
    if (gbk_folder.size() > max_run_folder_bytes(contents)) return RunStartProblem::FolderTooLong;
    if (!folder_exists(std::string(gbk_folder).c_str())) return RunStartProblem::FolderMissing;
    return RunStartProblem::None;
}

RunContents run_contents(const RunOptions& options) {
    RunContents contents;
    contents.main_pictures = options.main_pictures;
    contents.colour_pictures = options.colour_pictures;
    contents.desc_pictures = options.desc_pictures;
    contents.address_file = options.save_address;
    return contents;
}
