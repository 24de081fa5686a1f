/*
 * Writes the page addresses of the records a filter matches into a file, in one pass over the
 * rows, writing the separator before each match except the first.
 */
#include "intake/item_export.h"

#include <cstdio>

#include "base/files.h"

int write_item_urls(const ItemList& list, ItemFilter filter, const char* gbk_path) {
    std::FILE* file = file_open(gbk_path, "wb");
    if (file == nullptr) return 0;
    bool ok = true;
    bool first = true;
    for (int row = 0; row < list.count() && ok; ++row) {
        const ItemRecord* record = list.at(row);
        if (!filter.matches(record->state.load())) continue;
        if (!first) ok = std::fwrite("\r\n", 1, 2, file) == 2;
        first = false;
        const std::string& url = record->page_url;
        // A matching record with no page address still gets its separator, so it shows up as an
        // empty line.
        if (ok && !url.empty()) ok = std::fwrite(url.data(), 1, url.size(), file) == url.size();
    }
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}
