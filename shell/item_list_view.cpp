#include "shell/item_list_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kRowHeight = 19;
constexpr int kTitleWidth = 489;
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

    QObject::connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] {
        horizontalHeader()->resizeSection(0, kTitleWidth);
        horizontalHeader()->resizeSection(1, kStateWidth);
    });
}

int ItemListView::first_selected_row() const {
    if (selectionModel() == nullptr) return -1;
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
}

int ItemListView::selected_row_count() const {
    return selectionModel() != nullptr ? static_cast<int>(selectionModel()->selectedRows().size())
                                       : 0;
}

void ItemListView::widen_title_column(int extra) {
    horizontalHeader()->resizeSection(0, kTitleWidth + std::max(extra, 0));
}

bool ItemListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QModelIndex index = indexAt(help->pos());
    QString text = index.data(Qt::DisplayRole).toString();
    int room = columnWidth(index.column()) - kCellMargins;
    if (index.isValid() && fontMetrics().horizontalAdvance(text) > std::max(room, 0)) {
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}
