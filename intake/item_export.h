#pragma once
#include "intake/item.h"

// Writes the page_url of every record the filter matches, in row
// order, joined by CR LF with no line end after the last; no match gives an empty
// file. Replaces an existing file. 1 on success, 0 when the file cannot be created
// or written.
int write_item_urls(const ItemList& list, ItemFilter filter, const char* gbk_path);
