#pragma once
// The view of the item list: full-row selection of any number of rows, grid lines, rows
// 19 pixels high, the selection shown also without focus, and a tooltip with the whole
// title when the cell cuts it short. The status column is as wide as its longest text
// (never narrower than at first) and the title column takes the rest of the width. The
// list is one stop of the Tab key. Window thread only.
#include <QTableView>

class ItemListView : public QTableView {
    Q_OBJECT
public:
    explicit ItemListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Index of the first selected row (lowest index), or -1.
    int first_selected_row() const;
    int selected_row_count() const;
    // The width the status cell of `row` needs to show its whole text.
    int state_cell_width(int row) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // To the widest status text of all rows.
    void fit_state_column();
    // Wide enough for the rows first..last, never narrower.
    void widen_state_column(int first, int last);
};
