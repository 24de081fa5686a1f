#include "intake/item_removal.h"

#include <algorithm>

ItemRemoval::ItemRemoval(ItemList& list) : list_(list) {
    list_.add_observer(this);
}

ItemRemoval::~ItemRemoval() {
    list_.remove_observer(this);
}

// Last row first, so that every row named is still the row of the record meant; kept in
// ascending rows, so that putting them back in that order restores each row.
void ItemRemoval::remove_rows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::pair<int, std::unique_ptr<ItemRecord>>> taken;
    busy_ = true;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (std::unique_ptr<ItemRecord> record = list_.take_at(*row)) {
            taken.emplace_back(*row, std::move(record));
        }
    }
    busy_ = false;
    std::reverse(taken.begin(), taken.end());
    // A removal that took nothing leaves the one before it to undo.
    if (!taken.empty()) taken_ = std::move(taken);
}

void ItemRemoval::remove_by_state(ItemFilter filter) {
    std::vector<int> rows;
    for (int row = 0; row < list_.count(); ++row) {
        if (filter.matches(list_.at(row)->state.load())) rows.push_back(row);
    }
    remove_rows(std::move(rows));
}

void ItemRemoval::undo() {
    std::vector<std::pair<int, std::unique_ptr<ItemRecord>>> taken = std::move(taken_);
    taken_.clear();
    busy_ = true;
    for (auto& [row, record] : taken)
        list_.insert_at(std::min(row, list_.count()), std::move(record));
    busy_ = false;
}

void ItemRemoval::forget() {
    if (!busy_) taken_.clear();
}
