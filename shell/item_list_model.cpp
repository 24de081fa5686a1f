/*
 * Shows the ItemList as a two-column table model. Titles are converted once into titles_, which is
 * also what rowCount counts, while the status column is read from the live record each time it is
 * asked for. As an observer, the model inserts into and erases from titles_ between Qt's begin and
 * end row notifications. It turns each state change into a dataChanged for that row's status cell,
 * queued to the model's thread when the change is reported from elsewhere.
 */
#include "shell/item_list_model.h"

#include <QThread>

#include "base/text_format.h"
#include "shell/ui_text.h"

ItemListModel::ItemListModel(ItemList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    for (int row = 0; row < list_.count(); ++row) titles_.push_back(ui_text(list_.at(row)->title));
    list_.add_observer(this);
}

ItemListModel::~ItemListModel() {
    list_.remove_observer(this);
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

std::string item_status_text(const ItemRecord& record) {
    const ItemState state = record.state.load();
    const int failed = record.failed_pictures.load();
    // Still Done to every command that goes by state; only the text tells the failures.
    if (state == ItemState::Done && failed > 0) return format_text("完成(失败%d)", failed);
    return item_state_text(state);
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    // The bound is the rows the view has been told of (titles_), not the list's own count.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole) {
        return index.column() == StateColumn ? int(Qt::AlignCenter)
                                             : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == TitleColumn) return titles_[static_cast<std::size_t>(index.row())];
    // A null record gives an empty status cell rather than a crash.
    const ItemRecord* record = list_.at(index.row());
    return record != nullptr ? ui_text(item_status_text(*record)) : QString();
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        return section == TitleColumn ? ui_text("宝贝名称") : ui_text("状态");
    }
    if (role == Qt::TextAlignmentRole) {
        return section == StateColumn ? int(Qt::AlignCenter)
                                      : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// The list has already changed when it tells us; the rows shown follow one step behind,
// so the view always sees a count that matches what it was told.
void ItemListModel::item_inserted(int row) {
    beginInsertRows({}, row, row);
    const ItemRecord* record = list_.at(row);
    // Reads the title after the list has already inserted the record, so row indexes the new
    // record.
    titles_.insert(titles_.begin() + row, record != nullptr ? ui_text(record->title) : QString());
    endInsertRows();
}

void ItemListModel::item_removed(int row) {
    beginRemoveRows({}, row, row);
    titles_.erase(titles_.begin() + row);
    endRemoveRows();
}

void ItemListModel::item_state_changed(int row) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, row] { item_state_changed(row); }, Qt::QueuedConnection);
        return;
    }
    // A queued change can arrive after its row was removed, or refer to a row not shown yet; such
    // changes are dropped.
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, StateColumn), index(row, StateColumn), {Qt::DisplayRole});
}
