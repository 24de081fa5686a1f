/*
 * Sets up a non-editable table view that selects whole rows, and keeps its status column wide
 * enough for every status text. Once the header has both sections, the title column stretches, and
 * the status column is fixed and then sized. From then on the model's signals drive the width:
 * inserted rows and changed data only widen the column, while removed rows, a reset, a new model
 * or a font change measure every row again. Selection queries work on whole selected rows. The
 * viewport's tooltip event shows a cell's text only when that text is wider than its column.
 */
#include "shell/item_list_view.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kRowHeight = 19;
constexpr int kTitleColumn = 0;
constexpr int kStateColumn = 1;
// The status column's first width; it grows with a longer text.
constexpr int kStateWidth = 68;
// Room the cell leaves around its text.
constexpr int kCellMargins = 8;

}  // namespace

ItemListView::ItemListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the list for the next control instead of moving from cell to cell.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Keep the selection as visible when the list has no focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);

    // The header gets its sections only from a model, so the resize modes are set whenever the
    // section count changes, and only once the status column exists.
    QObject::connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] {
        if (horizontalHeader()->count() <= kStateColumn) return;
        horizontalHeader()->setSectionResizeMode(kTitleColumn, QHeaderView::Stretch);
        horizontalHeader()->setSectionResizeMode(kStateColumn, QHeaderView::Fixed);
        fit_state_column();
    });
}

void ItemListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (model == nullptr) return;
    // A changed or added row can only widen the column; it is measured again whole
    // when rows go, so that a run of many state changes measures only what changed.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                widen_state_column(top.row(), bottom.row());
            });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { widen_state_column(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { fit_state_column(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { fit_state_column(); });
    fit_state_column();
}

int ItemListView::state_cell_width(int row) const {
    QModelIndex index = model()->index(row, kStateColumn);
    QStyleOptionViewItem option;
    // The delegate is asked with the view's own item options, so the width follows the font and
    // style the cell is drawn with.
    initViewItemOption(&option);
    // The grid line takes a pixel of the column.
    return itemDelegateForIndex(index)->sizeHint(option, index).width() + (showGrid() ? 1 : 0);
}

void ItemListView::fit_state_column() {
    if (model() == nullptr || horizontalHeader()->count() <= kStateColumn) return;
    // Starts from kStateWidth rather than the current width, so that the column narrows again once
    // long texts are gone.
    int width = kStateWidth;
    for (int row = 0; row < model()->rowCount(); ++row) {
        width = std::max(width, state_cell_width(row));
    }
    horizontalHeader()->resizeSection(kStateColumn, width);
}

void ItemListView::widen_state_column(int first, int last) {
    if (model() == nullptr || horizontalHeader()->count() <= kStateColumn) return;
    int width = columnWidth(kStateColumn);
    // Limited to rows that exist, since a signal's range may begin below zero or end past the last
    // row.
    for (int row = std::max(first, 0); row <= last && row < model()->rowCount(); ++row) {
        width = std::max(width, state_cell_width(row));
    }
    // Resizing only on a real change spares a header update for each of many state changes that
    // fit already.
    if (width != columnWidth(kStateColumn)) horizontalHeader()->resizeSection(kStateColumn, width);
}

void ItemListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit_state_column();
}

int ItemListView::first_selected_row() const {
    if (selectionModel() == nullptr) return -1;
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        // The lowest row is searched for, because selectedRows is not taken to be in row order.
        if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
}

int ItemListView::selected_row_count() const {
    return selectionModel() != nullptr ? static_cast<int>(selectionModel()->selectedRows().size())
                                       : 0;
}

bool ItemListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QModelIndex index = indexAt(help->pos());
    QString text = index.data(Qt::DisplayRole).toString();
    // Example: a 100-pixel column leaves 92 pixels, so a text 95 pixels wide gets a tooltip and
    // one 90 pixels wide does not. The max covers columns narrower than the margins.
    int room = columnWidth(index.column()) - kCellMargins;
    if (index.isValid() && fontMetrics().horizontalAdvance(text) > std::max(room, 0)) {
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    } else {
        // Any tooltip still up from another cell is hidden, and the event is left unaccepted.
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}
