#pragma once
// The save dialog with the program's path limits: a chosen folder longer than 259 bytes
// (counted with its closing separator) or a chosen path longer than 259 bytes is refused
// with a message, since every path is built in a 260-byte buffer. Paths are GBK.
// Window thread only.
#include <string>
#include <string_view>

#include "base/limits.h"

class QWidget;

// Runs the save dialog. `filter` holds ";;"-separated filters ("文本文件 (*.txt)");
// empty offers every file. *filter_index (1-based, may be null) gives the filter shown
// first when `filter` is given and receives the chosen one. *folder (may be null) gives
// the initial folder and receives the chosen one ("/" for the root). *path (may be null)
// gives the proposed file name and receives the chosen full path, or is emptied when a
// limit refuses the choice. Returns 1 for a usable choice, 0 when cancelled or refused.
int choose_save_file(QWidget* owner, std::string_view title, std::string_view filter,
                     int* filter_index, std::string_view default_ext, std::string* folder,
                     std::string* path);

// The two refusals (GBK), formatted with the limit, the length, the text and the limit.
extern const char* const kMsgFolderTooLong;
extern const char* const kMsgPathTooLong;
// Refusal of a chosen path that has a character without a GBK form.
extern const char* const kMsgPathNotUsable;
