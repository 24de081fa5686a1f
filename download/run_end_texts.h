#pragma once
// What a run's end says to the user, made from its report: the texts of the front ends'
// boxes and lines, in one place for the window and the terminal, which each choose how
// to show them. Texts are GBK.
#include <string>

#include "download/run_report.h"

// The log line of a run that stopped before its end, and the window's box text when it
// has nothing to ask.
inline constexpr const char* kRunStoppedText = "任务已中止！";

// The fault that ended the run (a picture's file that cannot be created or written, an
// item folder that cannot be made); null for a run that finished or was stopped.
const char* run_fault_text(const RunReport& report);

// The question whether to open the target folder after a run that finished or stopped;
// empty after FolderNotMade, which ends the window's process instead.
std::string run_folder_question(const RunReport& report);
