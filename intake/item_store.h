#pragma once
// The item list kept on disk between runs: every record with its texts, addresses and
// state, in list order.
//
// The file is text with a fixed grammar (version 1, or 2 when some item has failed pictures):
//   ZelvoPictrove item list <version>\n
//   items <count>\n
//   per item:   item <state>\n [version 2: failed <n>\n] title <text>\n page <text>\n
//               main <n>\n <n texts>
//               colour_names <n>\n <n texts or "-\n" for none> colour_images <n>\n
//               <n texts> desc <n>\n <n texts>
//   end <CRC-32 of everything before "end", 8 lower-case hex digits>\n
// where <state> is 0 Ready, 1 InProgress, 2 Skipped or 3 Done, numbers that never change,
// and a text is "<byte count>:<bytes>\n", so any GBK byte may appear in it. Reading checks
// all of it (size, grammar, counts, limits of the fields, checksum) and takes nothing from a
// file that fails any check. Any thread; the list must not change while it is written.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "intake/item.h"

using ItemRecords = std::vector<std::unique_ptr<ItemRecord>>;

// The largest list file read or written: a larger one is damaged on reading and refused
// on saving. Each item's texts must also fit in what one paste can hold (kMaxPasteBytes).
inline constexpr std::size_t kMaxItemFileBytes = std::size_t{32} << 20;

// The CRC-32 (as zlib's) that closes a file over the bytes before its end line.
std::uint32_t item_file_checksum(std::string_view bytes);

// The file's bytes for the list.
std::string encode_item_list(const ItemList& list);

// The records of a file's bytes. An item saved InProgress comes back Ready: the run that
// was working on it is over. False with a GBK reason in *error when the bytes are not a
// whole, valid list; *records is then left empty.
bool decode_item_list(std::string_view bytes, ItemRecords* records, std::string* error);

enum class ItemFileLoad {
    Loaded,      // the records are in *records (possibly none)
    Missing,     // there is no file: a first start
    Damaged,     // the file is there but is no valid list (*error says why)
    Unreadable,  // the file could not be read (*error says why)
};

ItemFileLoad load_item_file(const char* gbk_path, ItemRecords* records, std::string* error);

// Writes the list whole or not at all: into "<path>.part", flushed to the disk, then
// renamed over the file. 1 on success; 0 with a GBK reason in *error, the old file
// untouched.
int save_item_file(const ItemList& list, const char* gbk_path, std::string* error);

// Renames a file that cannot be loaded to "<path>.damaged-<n>" with the first free n, so
// that a new list never overwrites it. 1 with the new name in *new_path, else 0.
int set_aside_item_file(const char* gbk_path, std::string* new_path);
