#pragma once
// The checks before a run starts, written once for both front ends: each shows the
// problem found in its own way and with its own texts, and starts nothing.
#include <cstddef>
#include <string_view>

#include "download/file_naming.h"
#include "download/run_options.h"

enum class RunStartProblem {
    None,
    NothingChosen,  // none of the three picture kinds ("保存宝贝地址" alone does not count)
    NoFolder,       // the target folder is empty
    FolderTooLong,  // over max_run_folder_bytes: some item folder could not be made
    FolderMissing,  // names no existing folder
};

// Checks the content choices and the target folder (GBK), in that order.
RunStartProblem check_run_start(const RunContents& contents, std::string_view gbk_folder);

// The contents a run with these options saves.
RunContents run_contents(const RunOptions& options);
