// Pasted item data: any paste is accepted as a sound record or rejected with a message.
// First byte: bit 0 is the require-description flag; the rest is the paste.
#include <cstdint>
#include <set>
#include <string>

#include "base/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "intake/item_data.h"

namespace {

// Fails when any picture address repeats: the set drops duplicates, so its size equals the list's
// only when every address is distinct. An empty list passes.
void check_unique(const std::vector<std::string>& pictures) {
    std::set<std::string> seen(pictures.begin(), pictures.end());
    FUZZ_CHECK(seen.size() == pictures.size());
}

// Each address must begin with "http" in any letter case. Only the prefix is checked, so "https"
// addresses pass as well.
void check_pictures(const std::vector<std::string>& pictures) {
    for (const std::string& address : pictures) {
        FUZZ_CHECK(text_starts_with_nocase(address.c_str(), "http"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // With no bytes there is no flag byte to read.
    if (size < 1) return 0;
    // Only bit 0 counts: first bytes 0x01 and 0x03 both require description pictures.
    const int require_desc = data[0] & 1;
    std::string_view paste(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Built once and shared by every input. Its one record is titled "dup", so the checks below
    // require that an accepted paste never carries that title.
    static ItemList* list = [] {
        auto* made = new ItemList;
        auto existing = std::make_unique<ItemRecord>();
        existing->title = "dup";
        made->append(std::move(existing));
        return made;
    }();

    ItemDataResult result = parse_item_data(paste, require_desc, *list);
    // A refused paste must give both a reason other than None and a message. An accepted one must
    // give neither.
    if (result.record == nullptr) {
        FUZZ_CHECK(result.rejection != ItemDataRejection::None && result.message != nullptr);
    } else {
        const ItemRecord& r = *result.record;
        FUZZ_CHECK(result.rejection == ItemDataRejection::None && result.message == nullptr);
        FUZZ_CHECK(!r.title.empty() && r.title.size() <= kTitleMaxBytes && r.title != "dup");
        FUZZ_CHECK(r.title.find_first_of("\r\n") == std::string::npos);
        FUZZ_CHECK(!r.main_images.empty());
        FUZZ_CHECK(!require_desc || !r.desc_images.empty());
        // Colour names may be absent, but when present there is one per colour picture.
        FUZZ_CHECK(r.colour_names.empty() || r.colour_names.size() == r.colour_images.size());
        check_pictures(r.main_images);
        check_pictures(r.colour_images);
        check_pictures(r.desc_images);
        check_unique(r.main_images);
        check_unique(r.desc_images);
    }
    // Decoding runs on every paste, accepted or not, and its result is never longer than the
    // paste.
    std::optional<std::string> decoded = decode_item_text(paste);
    if (decoded) FUZZ_CHECK(decoded->size() <= paste.size());
    return 0;
}
