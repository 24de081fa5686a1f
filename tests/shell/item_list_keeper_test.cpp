// The item list kept across restarts: saved on every kind of change, restored with its
// states, a damaged file set aside and reported, the last change saved at quit.
#include "shell/item_list_keeper.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTableView>

#include "base/files.h"
#include "intake/item_store.h"
#include "shell/control_ids.h"
#include "shell/ui_text.h"
#include "shell_fixture.h"

namespace {

using shell_test::wait_until;

// Each test saves the shared item list to a file under the temporary directory and collects what
// the keeper reports through its callback.
class ItemListKeeperTest : public shell_test::WindowTest {
protected:
    // The fixture does not create these folders, so a successful save has to make them.
    std::string path_ = temp_.file("data/ZelvoPictrove/items.list");
    std::vector<std::string> reports_;

    // A saved list holds only what a paste could make: a title and a main picture.
    ItemListKeeperTest() { item_pictures_ = {"http://img.example/m.jpg"}; }

    // Held in a unique_ptr so a test can destroy the keeper before the window.
    std::unique_ptr<ItemListKeeper> keeper(ItemList& list) {
        return std::make_unique<ItemListKeeper>(
            list, path_, [this](const std::string& message) { reports_.push_back(message); });
    }
    // The titles and states in the file, or "unreadable".
    std::string saved() {
        ItemRecords records;
        std::string error;
        // Any result but Loaded becomes "unreadable"; the error text is not looked at.
        if (load_item_file(path_.c_str(), &records, &error) != ItemFileLoad::Loaded) {
            return "unreadable";
        }
        std::string text;
        for (const auto& record : records) {
            // Each record becomes title:state as an integer with a trailing space; here new items
            // show 0, Skipped 2 and Done 3.
            text +=
                record->title + ":" + std::to_string(static_cast<int>(record->state.load())) + " ";
        }
        return text;
    }
};

TEST_F(ItemListKeeperTest, EveryChangeIsSavedAndComesBackWithItsState) {
    auto keeping = keeper(list_);
    add_item("甲");
    add_item("乙", ItemState::Done);
    add_item("丙", ItemState::Skipped);
    // Saving is deferred: pending() stays true after a change until the keeper writes, so every
    // check first waits for it.
    ASSERT_TRUE(wait_until([&] { return !keeping->pending(); }));
    EXPECT_EQ(saved(), "甲:0 乙:3 丙:2 ");

    // The in-progress state is written to the file, yet loading brings the item back as new (0).
    window().item_set_state(0, ItemState::InProgress);  // as a run does
    ASSERT_TRUE(wait_until([&] { return !keeping->pending(); }));
    EXPECT_EQ(saved(), "甲:0 乙:3 丙:2 ") << "an item in progress comes back ready";
    std::string bytes;
    ASSERT_TRUE(test_support::read_file(native_path(path_), &bytes));
    EXPECT_NE(bytes.find("item 1\ntitle 2:甲"), std::string::npos) << "yet the file has it";

    // The menu fixture answers the context menu with the reset command, which sets every state to
    // 0.
    menus_.choose_next(ctl::kCmdResetStates);
    emit find<QTableView>("itemList")->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(wait_until([&] { return !keeping->pending(); }));
    EXPECT_EQ(saved(), "甲:0 乙:0 丙:0 ");

    select_rows({1});
    window().run_command(ctl::kRemoveSelected);
    ASSERT_TRUE(wait_until([&] { return !keeping->pending(); }));
    EXPECT_EQ(saved(), "甲:0 丙:0 ");
    // Successful saves produce no report.
    EXPECT_TRUE(reports_.empty());

    // The next start: the list, its states and the window's counts come back.
    keeping.reset();
    window_.reset();
    ItemList restored;
    bool may_save = false;
    // An empty message means the file loaded without trouble, and may_save reports that the file
    // may be written again.
    EXPECT_EQ(restore_item_list(path_, restored, &may_save), "");
    EXPECT_TRUE(may_save);
    ASSERT_EQ(restored.count(), 2);
    EXPECT_EQ(restored.at(1)->title, "丙");
}

TEST_F(ItemListKeeperTest, TheLastChangeIsSavedWhenTheProcessEnds) {
    auto keeping = keeper(list_);
    add_item("甲", ItemState::Done);
    // Right after the change the save is still pending.
    EXPECT_TRUE(keeping->pending()) << "gathered, not yet written";
    // Closing while idle ends the process at once, and the pending change is written on the way,
    // since pending() is false afterwards.
    window().close();  // idle: the process ends at once
    EXPECT_EQ(desktop_.exit_codes, std::vector<int>{0});
    EXPECT_FALSE(keeping->pending());
    EXPECT_EQ(saved(), "甲:3 ");
}

TEST_F(ItemListKeeperTest, AFailedSaveIsReportedOnceUntilOneSucceeds) {
    // A plain file where the data folder should be makes every save fail.
    ASSERT_TRUE(test_support::write_file(temp_.file("data/ZelvoPictrove"), "a file, no folder"));
    auto keeping = keeper(list_);
    add_item("甲");
    keeping->flush();
    add_item("乙");
    keeping->flush();
    // Two failed saves give a single report.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].starts_with("宝贝列表保存失败：")) << reports_[0];

    // With the blocking file gone, the next save writes all three items and nothing new is
    // reported.
    ASSERT_EQ(file_remove(temp_.file("data/ZelvoPictrove").c_str()), 1);
    add_item("丙");
    keeping->flush();
    EXPECT_EQ(saved(), "甲:0 乙:0 丙:0 ");
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(ItemListKeeperTest, ADamagedFileIsSetAsideAndReportedAndTheListStartsEmpty) {
    // The header and item count are there, but the file stops mid-item, with no end marker.
    ASSERT_TRUE(test_support::write_file(path_, "ZelvoPictrove item list 1\nitems 3\nitem"));
    ItemList restored;
    bool may_save = false;
    std::string message = restore_item_list(path_, restored, &may_save);
    // The message gives the reason, the file's path and the name it was moved to; the first free
    // suffix is .damaged-1.
    EXPECT_EQ(message, format_text(kMsgItemListDamaged, "文件不完整（没有结尾标记）", path_.c_str(),
                                   (path_ + ".damaged-1").c_str()));
    EXPECT_TRUE(may_save);
    EXPECT_EQ(restored.count(), 0);
    EXPECT_EQ(file_exists((path_ + ".damaged-1").c_str()), 1);

    // A file that can neither be read nor moved is never overwritten.
    ASSERT_TRUE(test_support::write_file(path_, "garbage"));
    // With .damaged-1 left from the first half, every suffix from 1 to 999 is in use.
    for (int n = 2; n < 1000; ++n) {  // every name to set it aside under is taken
        std::string taken = path_ + ".damaged-" + std::to_string(n);
        test_support::write_file(taken, "");
    }
    message = restore_item_list(path_, restored, &may_save);
    // Neither readable nor movable: may_save is false, and the message names the reason and the
    // path only.
    EXPECT_FALSE(may_save);
    EXPECT_EQ(message,
              format_text(kMsgItemListNotSaved, "这不是本软件的宝贝列表文件", path_.c_str()));
}

TEST_F(ItemListKeeperTest, ARestoredListShowsInTheWindow) {
    {
        // Scoped so the list used to build the file is gone before the restore; the file holds one
        // Done item.
        ItemList before;
        auto record = std::make_unique<ItemRecord>();
        record->title = "甲";
        record->main_images = {"http://img.example/m.jpg"};
        before.append(std::move(record));
        before.set_state(0, ItemState::Done);
        ASSERT_TRUE(test_support::write_file(path_, encode_item_list(before)));
    }
    bool may_save = false;
    ASSERT_EQ(restore_item_list(path_, list_, &may_save), "");
    // These three calls bring the window's count label, controls and clear button in line with the
    // list restored into list_.
    window().show_item_count();
    window().refresh_controls();
    window().update_clear_button();
    auto* view = find<QTableView>("itemList");
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 1).data().toString(), ui_text("完成"));
    EXPECT_EQ(gbk_text(find<QLabel>("statusCount")->text()), "1 个宝贝");
    // Start is enabled because the restored list has an item.
    EXPECT_TRUE(find("startButton")->isEnabled());
}

}  // namespace
