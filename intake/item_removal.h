#pragma once
// Removing records from the list so that the last removal can be undone: the records it
// took, in their states, go back to the rows they had, until the list changes in any
// other way. Window thread only, like every change of the list's rows.
#include <memory>
#include <utility>
#include <vector>

#include "intake/item.h"

class ItemRemoval : public ItemListObserver {
public:
    explicit ItemRemoval(ItemList& list);
    ~ItemRemoval() override;
    ItemRemoval(const ItemRemoval&) = delete;
    ItemRemoval& operator=(const ItemRemoval&) = delete;

    // Removes the rows given (any order, each once) and keeps them for undo().
    void remove_rows(std::vector<int> rows);
    // Removes every record the filter matches and keeps them for undo().
    void remove_by_state(ItemFilter filter);
    // Something to put back: the last change of the list was a removal.
    bool can_undo() const { return !taken_.empty(); }
    // Puts the last removal's records back in their rows and states.
    void undo();

    void item_inserted(int) override { forget(); }
    void item_removed(int) override { forget(); }
    void item_state_changed(int) override { forget(); }

private:
    void forget();

    ItemList& list_;
    bool busy_ = false;  // the list's changes are this object's own
    // The removed records by the row each had, in ascending rows.
    std::vector<std::pair<int, std::unique_ptr<ItemRecord>>> taken_;
};
