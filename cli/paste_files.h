#pragma once
// Item data files of the headless front end: each holds one paste as a person would
// paste it into the entry dialog (UTF-8), turned into GBK as the dialog's text is and
// given to parse_item_data with the dialog's rejections.
#include <string>
#include <vector>

#include "base/limits.h"
#include "intake/item.h"

// Reads a file ("-": standard input) and converts it from UTF-8 to GBK with CR LF line
// ends, as the dialog gives its text (a leading byte order mark is dropped). False with
// a GBK reason when it cannot be read, is not UTF-8 or is larger than the dialog takes.
bool read_paste_file(const std::string& name, std::string* gbk_text, std::string* error);

// Adds one item per file, in order. A file that cannot be read or is rejected is
// reported on standard error with its name and message, and the others go on.
// Returns the number of items added.
int add_items_from_files(const std::vector<std::string>& names, bool require_desc, ItemList& list);
