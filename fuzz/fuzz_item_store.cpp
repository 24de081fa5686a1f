// The saved item list: any file is either taken whole as sound records or refused with a
// reason, and what is taken is written back the same way. First byte: bit 0 set closes the
// rest with its right checksum line, so that the grammar behind the checksum is explored.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.h"
#include "intake/item_data.h"
#include "intake/item_store.h"

namespace {

void check_record(const ItemRecord& record) {
    FUZZ_CHECK(item_record_fault(record) == nullptr);
    ItemState state = record.state.load();
    FUZZ_CHECK(state == ItemState::Ready || state == ItemState::Skipped ||
               state == ItemState::Done);
    FUZZ_CHECK(record.colour_names.empty() ||
               record.colour_names.size() == record.colour_images.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) != 0) {
        char end[16];
        std::snprintf(end, sizeof end, "end %08x\n", item_file_checksum(bytes));
        bytes += end;
    }
    ItemRecords records;
    std::string error;
    if (!decode_item_list(bytes, &records, &error)) {
        FUZZ_CHECK(records.empty());
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    ItemList list;
    for (auto& record : records) {
        check_record(*record);
        list.append(std::move(record));
    }
    std::string written = encode_item_list(list);
    ItemRecords again;
    FUZZ_CHECK(decode_item_list(written, &again, &error));
    FUZZ_CHECK(static_cast<int>(again.size()) == list.count());
    ItemList second;
    for (auto& record : again) second.append(std::move(record));
    FUZZ_CHECK(encode_item_list(second) == written);
    return 0;
}
