// The saved item list: how long a list of 1,000 realistic items takes to encode, write
// (with its flush to the disk) and read back whole, as at each save and at start-up.
//   zelvo_bench_item_store [--items N] [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/monotonic_clock.h"
#include "intake/item_store.h"
#include "tests/support/temp_dir.h"

namespace {

// A shop's item: 5 main pictures, 8 colours with names, 25 description pictures.
std::unique_ptr<ItemRecord> sample_item(int n) {
    // Every picture address of an item starts with this prefix; only the suffix varies.
    const std::string cdn = "https://img.alicdn.com/imgextra/i1/2200000000000/O1CN01";
    auto item = std::make_unique<ItemRecord>();
    item->title = "2024新款夏季纯棉短袖T恤男宽松圆领半袖打底衫 " + std::to_string(n);
    item->page_url = "https://item.taobao.com/item.htm?id=61234567" + std::to_string(n);
    // Items 0, 3, 6 and so on are Done and the rest Ready, so both states are saved and read back.
    item->state.store(n % 3 == 0 ? ItemState::Done : ItemState::Ready);
    for (int k = 0; k < 5; ++k)
        item->main_images.push_back(cdn + "main" + std::to_string(k) + ".jpg");
    for (int k = 0; k < 8; ++k) {
        item->colour_images.push_back(cdn + "colour" + std::to_string(k) + ".jpg");
        item->colour_names.push_back("颜色" + std::to_string(k) + " XL码");
    }
    for (int k = 0; k < 25; ++k)
        item->desc_images.push_back(cdn + "desc" + std::to_string(k) + ".jpg");
    return item;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // The middle element after sorting; with an even count, the upper of the two middle values (10
    // rounds: index 5).
    return values[values.size() / 2];
}

template <typename Step>
double timed_ms(Step&& step) {
    const double start = monotonic_seconds();
    step();
    return (monotonic_seconds() - start) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    int items = 1000;
    int rounds = 9;
    // Flags are read in pairs; an unknown flag is skipped with its value, and a last flag without
    // a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--items") == 0) items = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    ItemList list;
    // The list is built once, so every round encodes and saves the same records.
    for (int n = 0; n < items; ++n) list.append(sample_item(n));
    test_support::TempDir folder("zelvo-bench-items");
    std::string path = folder.file("items.list");

    std::vector<double> encode, save, load;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // bytes keeps the encoded size of the last round for the summary line.
        encode.push_back(timed_ms([&] { bytes = encode_item_list(list).size(); }));
        std::string error;
        save.push_back(timed_ms([&] {
            if (!save_item_file(list, path.c_str(), &error))
                std::fprintf(stderr, "%s\n", error.c_str());
        }));
        // A new records object each round, so one round's records never carry into the next.
        ItemRecords records;
        load.push_back(timed_ms([&] {
            // A load that is not Loaded or brings back a different count ends the run with status
            // 1, while a failed save is only printed.
            if (load_item_file(path.c_str(), &records, &error) != ItemFileLoad::Loaded ||
                static_cast<int>(records.size()) != items) {
                std::fprintf(stderr, "load failed\n");
                std::exit(1);
            }
        }));
    }
    std::printf("item list, %d items, %zu bytes, median of %d rounds:\n", items, bytes, rounds);
    std::printf(
        "  encode %8.1f ms\n  save   %8.1f ms (written, flushed to disk, renamed)\n"
        "  load   %8.1f ms (read, checked, records made)\n",
        median(encode), median(save), median(load));
    return 0;
}
