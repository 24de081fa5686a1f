#pragma once
// Pasted item data: a title line, then comma-separated lists of picture addresses,
// colour names and the page address. Turned into one new ItemRecord or a rejection
// with the exact message the entry dialog shows.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "intake/item.h"

enum class ItemDataRejection { None, Empty, Malformed, NoDescriptionPictures, TitleExists };

struct ItemDataResult {
    std::unique_ptr<ItemRecord> record;  // set when accepted (state Ready)
    ItemDataRejection rejection = ItemDataRejection::None;
    const char* message = nullptr;  // GBK message of the rejection, null when accepted
    // With Malformed: which line is wrong and what was expected there (GBK), shown with
    // the message.
    std::string detail;

    // The message, and the detail on a line of its own when there is one.
    std::string full_message() const;
};

// The rejection messages (GBK).
extern const char* const kMsgItemDataEmpty;
extern const char* const kMsgItemDataMalformed;
extern const char* const kMsgItemDataNoDesc;
extern const char* const kMsgItemDataTitleExists;

// Parses one paste (GBK text as the dialog holds it). `list` is only read, for the
// title test. Pattern diagnostics are printed on standard output.
ItemDataResult parse_item_data(std::string_view text, int require_desc, const ItemList& list);

// The rules every record keeps, whether it comes from a paste or from the saved list, so
// that the list never holds what a paste could not have made: a title of 1 to
// kTitleMaxBytes bytes without control bytes, at least one main picture, every picture
// address starting with "http" (in any case), no address twice among the main pictures or
// among the description pictures, and colour names parallel to the colour pictures or
// none. Null when the record keeps them, else the broken rule (GBK). Titles that two
// records share are the list's rule (ItemList::has_title).
const char* item_record_fault(const ItemRecord& record);

// Percent-decodes a copy ("+" is a space) and converts the UTF-8 result to GBK;
// nullopt unless it converts whole (well-formed UTF-8, every character with a GBK
// form), so that a name is used exactly or not at all.
std::optional<std::string> decode_item_text(std::string_view text);
