/*
 * Checks the in-memory item list. Rows are addressed by index, and out-of-range rows and null
 * records are ignored. Each insertion, removal and state change is reported to every observer with
 * its row. RecordingObserver turns those reports into short strings, so one comparison checks both
 * the events and their order.
 */
#include "intake/item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every notification as text, so a test states the whole sequence at once.
class RecordingObserver : public ItemListObserver {
public:
    void item_inserted(int row) override { events.push_back("+" + std::to_string(row)); }
    void item_removed(int row) override { events.push_back("-" + std::to_string(row)); }
    void item_state_changed(int row) override { events.push_back("s" + std::to_string(row)); }
    std::vector<std::string> events;
};

std::unique_ptr<ItemRecord> make_record(const std::string& title,
                                        ItemState state = ItemState::Ready) {
    auto record = std::make_unique<ItemRecord>();
    record->title = title;
    record->state = state;
    return record;
}

std::vector<std::string> titles(const ItemList& list) {
    std::vector<std::string> out;
    for (int row = 0; row < list.count(); ++row) out.push_back(list.at(row)->title);
    return out;
}

TEST(ItemState, StatusTexts) {
    EXPECT_STREQ(item_state_text(ItemState::Ready), "");
    EXPECT_STREQ(item_state_text(ItemState::InProgress), "下载中");
    EXPECT_STREQ(item_state_text(ItemState::Skipped), "跳过");
    EXPECT_STREQ(item_state_text(ItemState::Done), "完成");
    // Numbers outside the four states give the same empty text as Ready.
    EXPECT_STREQ(item_state_text(static_cast<ItemState>(-1)), "");
    EXPECT_STREQ(item_state_text(static_cast<ItemState>(4)), "");
}

TEST(ItemList, AppendFindAndSetState) {
    ItemList list;
    RecordingObserver observer;
    list.add_observer(&observer);
    EXPECT_EQ(list.at(0), nullptr);
    list.append(make_record("连衣裙"));
    list.append(make_record("Shirt"));
    list.append(nullptr);  // ignored
    // The free functions item_list_count and item_list_at give the same answers as the members,
    // and the null record added no row.
    EXPECT_EQ(item_list_count(list), 2);
    EXPECT_EQ(item_list_at(list, 1)->title, "Shirt");
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(2), nullptr);

    // has_title compares whole titles byte for byte, with no case folding and no prefix match.
    EXPECT_EQ(list.has_title("连衣裙"), 1);
    EXPECT_EQ(list.has_title("shirt"), 0);  // exact bytes
    EXPECT_EQ(list.has_title("连衣"), 0);

    list.set_state(1, ItemState::Done);
    list.set_state(5, ItemState::Done);  // out of range: nothing happens
    EXPECT_EQ(list.at(1)->state.load(), ItemState::Done);
    EXPECT_EQ(list.at(0)->state.load(), ItemState::Ready);
    // Only real changes are reported: there is no event for the null record or for row 5.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"+0", "+1", "s1"}));
}

TEST(ItemList, RemovalKeepsOrderAndGoesFromLastRow) {
    ItemList list;
    RecordingObserver observer;
    for (auto [title, state] : {std::pair{"a", ItemState::Done},
                                {"b", ItemState::Ready},
                                {"c", ItemState::Done},
                                {"d", ItemState::InProgress}}) {
        list.append(make_record(title, state));
    }
    // The observer is added after the appends, so only the removals below are recorded.
    list.add_observer(&observer);

    list.remove_by_state(ItemState::Skipped);
    EXPECT_EQ(list.count(), 4);
    list.remove_by_state(ItemState::Done);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"b", "d"}));
    // The Done rows 0 and 2 are removed from the last row up. Each reported row is its index at
    // the moment of removal, and the rows before it are unchanged.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"-2", "-0"}));

    // Row 7 does not exist and is ignored.
    list.remove_at(7);
    list.remove_at(0);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"d"}));
    list.append(make_record("e"));
    observer.events.clear();
    list.remove_by_state(kAllItems);
    EXPECT_EQ(list.count(), 0);
    // kAllItems matches every state, and its rows are again removed from the last row down.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"-1", "-0"}));
}

TEST(ItemList, RecordsDifferInState) {
    struct Case {
        std::vector<ItemState> states;
        int want;
    };
    const Case cases[] = {
        {{}, 0},
        {{ItemState::Done}, 0},
        {{ItemState::Ready, ItemState::Ready, ItemState::Ready}, 0},
        {{ItemState::Ready, ItemState::Ready, ItemState::Done}, 1},
        {{ItemState::Done, ItemState::Ready}, 1},
    };
    for (const Case& c : cases) {
        ItemList list;
        for (ItemState state : c.states)
            list.append(make_record("t" + std::to_string(list.count()), state));
        // The result is 1 only when the list holds at least two different states; empty, single
        // and uniform lists give 0.
        EXPECT_EQ(list.records_differ_in_state(), c.want) << c.states.size();
    }
}

}  // namespace
