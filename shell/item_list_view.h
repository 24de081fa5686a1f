#pragma once
// The view of the item list: full-row selection of any number of rows, grid lines, rows
// 19 pixels high, the selection shown also without focus, and a tooltip with the whole
// title when the cell cuts it short. Window thread only.
#include <QTableView>

class ItemListView : public QTableView {
    Q_OBJECT
public:
    explicit ItemListView(QWidget* parent = nullptr);

    // Index of the first selected row (lowest index), or -1.
    int first_selected_row() const;
    int selected_row_count() const;
    // The title column's width: its first width plus `extra` pixels (the list grew).
    void widen_title_column(int extra);

protected:
    bool viewportEvent(QEvent* event) override;
};
