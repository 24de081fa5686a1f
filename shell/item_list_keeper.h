#pragma once
// Keeps the item list saved across restarts, in the user's data folder
// ($XDG_DATA_HOME/ZelvoPictrove, by default ~/.local/share/ZelvoPictrove; on Windows
// %APPDATA%\ZelvoPictrove, beside zelvo.conf).
//
// Every change of the list (an item added or removed, a state changed, a reset) marks
// the list changed; a short timer gathers the changes of a moment into one save, so that a
// run changing states quickly writes the file a few times a second at most, and less
// often for a list so long that its saving takes a noticeable time. A pending
// save is made at once when the process ends through end_process() and when the keeper
// goes. A failed save is reported once (until a save succeeds again).
//
// Threads: made and used on the window thread; a change reported from another thread is
// carried there.
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "intake/item.h"
#include "shell/desktop.h"

// "<data folder>/ZelvoPictrove/items.list" (GBK); empty when the folder has no GBK form.
std::string default_item_list_path();

// Fills `list` from the file at start. Returns an empty text for a first start or a good
// file; otherwise the message (GBK) to show the user once: why the file could not be
// read, where it was set aside, and, when it could not be set aside, that this run will
// not save the list (*may_save := false) so that the file is never overwritten.
std::string restore_item_list(const std::string& gbk_path, ItemList& list, bool* may_save);

class ItemListKeeper : public QObject, public ItemListObserver {
    Q_OBJECT
public:
    // Follows `list` (which must outlive the keeper) and saves it to `gbk_path`.
    // `report` receives a failed save's message (GBK).
    ItemListKeeper(ItemList& list, std::string gbk_path,
                   std::function<void(const std::string&)> report, QObject* parent = nullptr);
    ~ItemListKeeper() override;

    // Saves now when a change is waiting.
    void flush();
    bool pending() const { return pending_; }

    void item_inserted(int row) override;
    void item_removed(int row) override;
    void item_state_changed(int row) override;

private:
    void changed();
    void save();
    void save_file();

    ItemList& list_;
    std::string path_;
    std::function<void(const std::string&)> report_;
    QTimer timer_;
    bool pending_ = false;
    bool failing_ = false;  // the last save failed and was reported
    BeforeExit flush_at_exit_;
};

// "宝贝列表保存失败：..." and the other messages (GBK), formatted with a reason and paths.
extern const char* const kMsgItemListSaveFailed;
extern const char* const kMsgItemListDamaged;
extern const char* const kMsgItemListNotSaved;
extern const char* const kMsgItemListNoFolder;
