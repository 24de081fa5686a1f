/*
 * Keeps the items as owned records in list order. After every insertion, removal and state change
 * it tells each observer, in the order they were added, the row affected. take_at and insert_at
 * together let a record leave and return at its row, and append and remove_at are thin forms of
 * them, so every insertion and removal passes through the same notifications.
 */
#include "intake/item.h"

#include <algorithm>

const char* item_state_text(ItemState state) {
    // Ready has no case of its own, so it gets "" from the default, just as an unknown value does.
    switch (state) {
        case ItemState::InProgress:
            return "下载中";
        case ItemState::Skipped:
            return "跳过";
        case ItemState::Done:
            return "完成";
        default:
            return "";
    }
}

ItemRecord* ItemList::at(int row) const {
    if (row < 0 || row >= count()) return nullptr;
    return records_[static_cast<std::size_t>(row)].get();
}

void ItemList::append(std::unique_ptr<ItemRecord> record) {
    insert_at(count(), std::move(record));
}

void ItemList::insert_at(int row, std::unique_ptr<ItemRecord> record) {
    // A null record, or a row outside 0 to count(), is ignored without telling the observers.
    if (!record || row < 0 || row > count()) return;
    records_.insert(records_.begin() + row, std::move(record));
    for (ItemListObserver* o : observers_) o->item_inserted(row);
}

int ItemList::has_title(std::string_view title) const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if ((*it)->title == title) return 1;
    }
    return 0;
}

void ItemList::set_state(int row, ItemState state, int failed_pictures) {
    ItemRecord* record = at(row);
    if (record == nullptr) return;
    // The count is stored before the state, so a thread that loads the new state afterwards also
    // sees the count that goes with it.
    record->failed_pictures.store(state == ItemState::Done ? failed_pictures : 0);
    record->state.store(state);
    for (ItemListObserver* o : observers_) o->item_state_changed(row);
}

void ItemList::remove_at(int row) {
    take_at(row);
}

std::unique_ptr<ItemRecord> ItemList::take_at(int row) {
    if (at(row) == nullptr) return nullptr;
    std::unique_ptr<ItemRecord> record = std::move(records_[static_cast<std::size_t>(row)]);
    records_.erase(records_.begin() + row);
    for (ItemListObserver* o : observers_) o->item_removed(row);
    return record;
}

void ItemList::remove_by_state(ItemFilter filter) {
    // Walking from the last row means each removal shifts only rows already visited. Every removal
    // sends its own notification.
    for (int row = count() - 1; row >= 0; --row) {
        if (filter.matches(records_[static_cast<std::size_t>(row)]->state.load())) remove_at(row);
    }
}

int ItemList::records_differ_in_state() const {
    // Comparing neighbours is enough: all states are equal exactly when no adjacent pair differs.
    for (std::size_t row = 1; row < records_.size(); ++row) {
        if (records_[row]->state.load() != records_[row - 1]->state.load()) return 1;
    }
    return 0;
}

void ItemList::add_observer(ItemListObserver* observer) {
    if (observer != nullptr) observers_.push_back(observer);
}

void ItemList::remove_observer(ItemListObserver* observer) {
    // Every copy of the pointer is removed, since add_observer does not refuse duplicates.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}
