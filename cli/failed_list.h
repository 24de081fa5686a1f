#pragma once
// The failed list of a run (--failed-list FILE): checked before the run, so that a path
// that cannot be written is refused at once, and written at the run's end. Lines of an
// earlier run never stay behind: an earlier list is removed when the run starts (a run
// quit at once leaves none), and at the end the file is replaced whole by this run's
// lines, or stays absent when nothing failed. A device or pipe (/dev/stdout) is written
// to directly and never removed. Texts are GBK; the path is the command line's (UTF-8).
#include <string>

// False with a message when the path has no GBK form, names a folder, or lies in a
// folder that is missing or cannot be written; the message names the path and the cause.
// Removes a list of an earlier run at the path. *gbk_path: the path as the program takes it.
bool prepare_failed_list(const std::string& utf8_path, std::string* gbk_path,
                         std::string* gbk_message);

// Writes the lines (UTF-8, each ending in LF) whole through a temporary file renamed over
// the path; none when `lines` is empty. False with a message naming the path and the cause.
bool write_failed_list(const std::string& gbk_path, const std::string& lines,
                       std::string* gbk_message);
