#pragma once
// The item list as the window's view sees it: one row per record of the ItemList, two
// columns, "宝贝名称" (the title, left) and "状态" (the status text, centred). The model
// follows the list through ItemListObserver, so every append, removal and state change
// made through the list shows at once.
//
// Threads: the list must be changed on the model's (the window's) thread; a state
// change reported from another thread is carried over and shown there.
#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "intake/item.h"

// The status cell of a record (GBK): the state's text, and for an item that ended with
// failed pictures "完成(失败N)".
std::string item_status_text(const ItemRecord& record);

class ItemListModel : public QAbstractTableModel, public ItemListObserver {
    Q_OBJECT
public:
    enum Column { TitleColumn = 0, StateColumn = 1 };

    // Observes `list` until destroyed; the list must outlive the model.
    explicit ItemListModel(ItemList& list, QObject* parent = nullptr);
    ~ItemListModel() override;

    ItemList& list() { return list_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void item_inserted(int row) override;
    void item_removed(int row) override;
    void item_state_changed(int row) override;

private:
    ItemList& list_;
    std::vector<QString> titles_;  // one per row shown, converted once
};
