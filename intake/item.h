#pragma once
// ItemRecord, ItemState and ItemList: the items the program knows, in list order.
//
// Texts are GBK byte strings; picture and page addresses are plain ASCII.
// The list owns its records and each record its lists and texts.
//
// Threads: the window thread appends, removes and resets; the download worker reads
// records and changes states (through its host, which carries the change to the
// window thread) while appending and removing are disabled. `state` is atomic so
// that the reset command, which runs in any run state, never races the worker.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ItemState : int {
    Ready = 0,       // ""
    InProgress = 1,  // "下载中"
    Skipped = 2,     // "跳过"
    Done = 3,        // "完成"
};

// The status text of a state (GBK); "" for an unknown value.
const char* item_state_text(ItemState state);

// Which records a command by state acts on: those in one state, or every record.
class ItemFilter {
public:
    // A state is a filter for itself.
    constexpr ItemFilter(ItemState state) : state_(state) {}
    static constexpr ItemFilter all() { return ItemFilter(); }

    constexpr bool matches(ItemState state) const { return !state_ || *state_ == state; }

private:
    constexpr ItemFilter() = default;
    std::optional<ItemState> state_;
};

inline constexpr ItemFilter kAllItems = ItemFilter::all();

inline constexpr std::size_t kTitleMaxBytes = 255;

struct ItemRecord {
    std::string title;     // at most kTitleMaxBytes, never a split GBK character
    std::string page_url;  // possibly empty; kept whole, never cut to a width
    std::atomic<ItemState> state{ItemState::Ready};
    // Pictures that failed in the run that made the item Done (0 in any other state).
    std::atomic<int> failed_pictures{0};
    std::vector<std::string> main_images;
    // Parallel to colour_images, or empty; an entry may be absent (null).
    std::vector<std::optional<std::string>> colour_names;
    std::vector<std::string> colour_images;
    std::vector<std::string> desc_images;  // may be empty
};

// Told about every change of the list so that a view (and the saved copy) can follow
// it. Called on the thread that makes the change, in the order the observers were added.
class ItemListObserver {
public:
    virtual ~ItemListObserver() = default;
    // A record joined the list at `row`: appended, or put back where it was.
    virtual void item_inserted(int row) = 0;
    virtual void item_removed(int row) = 0;
    virtual void item_state_changed(int row) = 0;
};

class ItemList {
public:
    int count() const { return static_cast<int>(records_.size()); }
    // Null when the row is out of range.
    ItemRecord* at(int row) const;
    // Appends at the end; the record shows the empty status text.
    void append(std::unique_ptr<ItemRecord> record);
    // 1 when some record's title equals the text (exact bytes), scanning from the last row.
    int has_title(std::string_view title) const;
    // Sets the state and the failed-picture count kept with Done (0 otherwise); the
    // status text follows from them.
    void set_state(int row, ItemState state, int failed_pictures = 0);
    // Removes and releases one record; rows keep their relative order.
    void remove_at(int row);
    // Removes one record and hands it over; null when the row is out of range.
    std::unique_ptr<ItemRecord> take_at(int row);
    // Puts a record in at `row` (0 to count()); the rows from there move down one.
    void insert_at(int row, std::unique_ptr<ItemRecord> record);
    // Removes every record the filter matches, last row first.
    void remove_by_state(ItemFilter filter);
    // 1 when some row's state differs from the row before it; 0 with fewer than two rows.
    int records_differ_in_state() const;

    void add_observer(ItemListObserver* observer);
    void remove_observer(ItemListObserver* observer);

private:
    std::vector<std::unique_ptr<ItemRecord>> records_;
    std::vector<ItemListObserver*> observers_;
};

// Second names still used by the headless front end; they go when it calls the members.
inline int item_list_count(const ItemList& list) {
    return list.count();
}
inline ItemRecord* item_list_at(const ItemList& list, int row) {
    return list.at(row);
}
